// A save under a file-size limit (ulimit -f), in a child process that starts
// as the program does and then limits its own file size with setrlimit: the
// save fails with the full-disk message instead of the process dying of
// SIGXFSZ, and every record stored before is still there.

#include "app/app_entry.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/session_texts.h"
#include "core/services/storage/app_storage.h"
#include "features/session/session_controller.h"
#include "support/async.h"
#include "support/demo_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const char kChildDirectory[] = "QZ_FILE_SIZE_LIMIT_CHILD_DIR";

TotpRecord record(const QString &issuer, const QString &notes = {})
{
    TotpRecordChanges changes{.name = issuer.toLower(), .issuer = issuer, .secret = u"JBSWY3DPEHPK3PXP"_s};
    if (!notes.isEmpty()) changes.notes = notes;
    return TotpRecord().copyWith(changes);
}

QStringList issuers(SessionController &controller)
{
    QStringList names;
    for (const TotpRecord &r : controller.records())
        names.append(r.issuer().value_or(QString()));
    names.sort();
    return names;
}

} // namespace

// The child: skipped unless the parent below starts it.
TEST(FileSizeLimitChild, SavesUntilTheLimitStopsThem)
{
    const QString dir = qEnvironmentVariable(kChildDirectory);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as the child of FileSizeLimit.ASaveUnderTheLimitFailsAsOnAFullDisk";
    AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
    runSync(prepareApp(AppStorageEnvironment::at(dir)));
    ASSERT_TRUE(preparedStorageOpening().ok);
    {
        DemoSession::Options options;
        options.records = {record(u"A"_s), record(u"B"_s), record(u"C"_s)};
        DemoSession session(options);
        ASSERT_EQ(session.controller().records().size(), 3);
        // No write may grow the data file from here on.
        const qint64 size = QFileInfo(dir + u"/lmdb/data.mdb"_s).size();
        const rlimit limit{rlim_t(size), RLIM_INFINITY};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        bool failed = false;
        int saved = 0;
        for (int i = 0; i < 20 && !failed; ++i) {
            try {
                runSync(session.controller().saveRecord(record(u"Big%1"_s.arg(i), QString(12000, u'n'))));
                ++saved;
            } catch (const std::exception &) {
                failed = true;
            }
        }
        EXPECT_TRUE(failed);
        // For the parent, which looks at the store afterwards.
        std::printf("saved-before-the-limit=%d\n", saved);
        std::fflush(stdout);
        EXPECT_EQ(session.controller().lastError().value_or(QString()).toStdString(),
                  SessionTexts::storageFull(false).toStdString());
    }
    AppStorage::resetForTesting();
    AppLocaleState::setSystemLocaleProvider({});
}

// The parent: starts the child and, once it ended as a process ends, opens
// the store again.
TEST(FileSizeLimit, ASaveUnderTheLimitFailsAsOnAFullDisk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildDirectory), dir.path());
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.remove(u"GTEST_TOTAL_SHARDS"_s);
    environment.remove(u"GTEST_SHARD_INDEX"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=FileSizeLimitChild.*"_s});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.constData();
    ASSERT_EQ(child.exitCode(), 0) << output.constData();

    AppStorage::resetForTesting();
    runSync(AppStorage::initialize(AppStorageEnvironment::at(dir.path())));
    ASSERT_TRUE(AppStorage::opening().ok);
    const qsizetype at = output.indexOf("saved-before-the-limit=");
    ASSERT_GE(at, 0) << output.constData();
    const int saved = output.mid(at + 23, output.indexOf('\n', at) - at - 23).toInt();
    QStringList expected{u"A"_s, u"B"_s, u"C"_s};
    for (int i = 0; i < saved; ++i)
        expected.append(u"Big%1"_s.arg(i));
    expected.sort();
    {
        // Nothing stored before the limit is lost, and the failed save left
        // no trace.
        DemoSession session(DemoSession::Options{});
        EXPECT_EQ(issuers(session.controller()).join(u' ').toStdString(), expected.join(u' ').toStdString());
        EXPECT_EQ(session.controller().damagedRecordCount(), 0);
    }
    AppStorage::resetForTesting();
}
