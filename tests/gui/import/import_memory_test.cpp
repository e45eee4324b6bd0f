// Peak memory of the import roads on the largest inputs they accept: one
// link of about 20 MB, and a 20 MB list of links. Each road runs in a process
// of its own (this suite started again), which reports how far its peak
// resident memory rose above what it held before the input was read; the
// road must stay within four times the input.
#include "core/services/backup/backup_restore_service.h"
#include "core/services/backup/import_file_service.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "features/totp/add/clipboard_import_recognizer.h"

#include "support/async.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr const char *kMemoryRoadVariable = "QZ_IMPORT_MEMORY_ROAD";
constexpr const char *kMemoryFileVariable = "QZ_IMPORT_MEMORY_FILE";

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when missing.
qint64 statusBytes(const QByteArray &key)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith(QByteArray(key + ':'))) continue;
        return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak of resident memory afresh: the peak getrusage reports
// (ru_maxrss) keeps the parent's across fork and exec, so the process's own
// high-water mark is reset and read instead.
bool restartResidentPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// One road, as its process runs it: the file's bytes read as that road reads
// them, and what the road hands on (the candidates the preview shows) still
// held when the peak is read.
TEST(ImportMemoryProcess, RunsOneRoad)
{
    const QString road = qEnvironmentVariable(kMemoryRoadVariable);
    const QString path = qEnvironmentVariable(kMemoryFileVariable);
    if (road.isEmpty()) GTEST_SKIP() << "runs only as a road of the memory measurement";
    // The singletons the roads use, made before the measurement starts.
    (void)RescueBackupService::instance();
    const AppLocalizations texts{QLocale(QLocale::English)};
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(restartResidentPeak());
    const qint64 before = statusBytes("VmRSS");
    qint64 candidates = -1;
    if (road == u"file"_s) {
        const DetectedImportResult result = runSync(ImportFileService::readAndDetect(path));
        candidates = result.records.size() + result.skippedCount();
    } else if (road == u"paste"_s) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray pasted = file.readAll();
        const ClipboardImportMatch match =
            runSync(ClipboardImportRecognizer::recognizeOnWorker(std::move(pasted), texts));
        DetectedImportResult counted;
        counted.skipped = match.skipped;
        candidates = match.records.size() + counted.skippedCount() +
                     (match.kind == ClipboardImportMatch::Kind::otpauthLink ? 1 : 0);
    } else if (road == u"restore"_s) {
        BackupRestoreService service;
        const InspectedBackup inspected = runSync(service.inspectBackupFile(path));
        const DetectedImportResult result =
            runSync(ImportFileService::detectBytes(inspected.rawContent, inspected.fileName));
        candidates = result.records.size() + result.skippedCount();
    }
    QThreadPool::globalInstance()->waitForDone();
    std::printf("qz-import-memory %lld %lld\n", static_cast<long long>(statusBytes("VmHWM") - before),
                static_cast<long long>(candidates));
    std::fflush(stdout);
}

struct MemoryRun
{
    qint64 added = -1;
    qint64 entries = -1;
};

MemoryRun measureRoad(const QString &road, const QString &path)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kMemoryRoadVariable), road);
    environment.insert(QString::fromLatin1(kMemoryFileVariable), path);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.remove(u"GTEST_TOTAL_SHARDS"_s);
    environment.remove(u"GTEST_SHARD_INDEX"_s);
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=ImportMemoryProcess.RunsOneRoad"_s});
    if (!process.waitForFinished(300'000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    MemoryRun run;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("qz-import-memory ")) continue;
        const QList<QByteArray> fields = line.split(' ');
        run.added = fields.value(1).toLongLong();
        run.entries = fields.value(2).toLongLong();
    }
    return run;
}

// Distinct 16-character secrets.
QByteArray memorySecret(int i)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QByteArray secret(16, 'A');
    quint64 v = quint64(i) * 2654435761u + 12345;
    for (int k = 0; k < 16; ++k) {
        secret[k] = kAlphabet[v % 32];
        v = v / 32 + quint64(k) * 7919;
    }
    return secret;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryUnderSanitizer = true;
#else
constexpr bool kMemoryUnderSanitizer = false;
#endif
#else
constexpr bool kMemoryUnderSanitizer = false;
#endif

TEST(ImportMemory, EveryRoadStaysWithinFourTimesItsInput)
{
    // The sanitizer's shadow memory and quarantine would be counted as the road's.
    if (kMemoryUnderSanitizer) GTEST_SKIP() << "peak memory means nothing under the sanitizers";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr qint64 kSize = 20'000'000;
    // One link of 20 MB, its secret most of it.
    QByteArray oneLink = "otpauth://totp/Big:huge?issuer=Big&secret=";
    oneLink += QByteArray(kSize - oneLink.size() - 1, 'A');
    oneLink += '\n';
    // 20 MB of ordinary links, one a line.
    QByteArray list;
    list.reserve(kSize + 128);
    for (int i = 0; list.size() < kSize - 100; ++i)
        list += "otpauth://totp/Svc:u" + QByteArray::number(i) + "?secret=" + memorySecret(i) + "&issuer=Svc\n";
    const struct
    {
        const char *what;
        QByteArray bytes;
    } inputs[] = {{"one link", oneLink}, {"a list of links", list}};
    for (const auto &input : inputs) {
        const QString path = dir.filePath(QString::fromLatin1(input.what).replace(u' ', u'_') + u".txt"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(input.bytes);
        file.close();
        for (const QString &road : {u"file"_s, u"paste"_s, u"restore"_s}) {
            SCOPED_TRACE(std::string(input.what) + " by " + road.toStdString());
            const MemoryRun run = measureRoad(road, path);
            ASSERT_GE(run.added, 0) << "the road's process gave no figure";
            EXPECT_GT(run.entries, 0);
            std::printf("%s by %s: %.1f MB above the start for %.1f MB (%.2f times)\n", input.what,
                        road.toUtf8().constData(), double(run.added) / 1e6, double(input.bytes.size()) / 1e6,
                        double(run.added) / double(input.bytes.size()));
            EXPECT_LE(run.added, 4 * input.bytes.size());
        }
    }
}

} // namespace
