// A sweep of page damage over a real store, run by hand (skipped unless
// QZ_STORE_DAMAGE_TRIALS is set):
//
//   QZ_STORE_DAMAGE_TRIALS=300 QT_QPA_PLATFORM=offscreen build/tests/core_tests
//     --gtest_filter='StorePageDamageSweep.*'   (one command line)
//
// A store of 40 records (and a kept copy of it) is damaged one page at a time:
// every page of the data file in turn, then random pages among those that
// hold rows, each with one of several kinds of damage (a page of garbage, of
// zeros, a run of random bytes, one flipped bit). Each trial starts the app in
// a process of its own (a crash then shows as a crash): the store is opened
// and checked as at a start, and the session loads the vault. The start must
// either stop with the failure page, or show every record that reads and
// count the rest on the banner (no record hidden, none started empty); after
// a stop, the page's restore must bring all 40 back. A store that opened is
// then used: a record is added and the program started twice more (each
// start keeps copies and prunes); the last start must still show or count
// all 41 (a stop there must restore them), and where the banner offers a
// restore it must bring records back without losing any. QZ_STORE_DAMAGE_SEED
// picks another run of random choices.

#include "store_damage_support.h"

#include "core/repositories/store_restore.h"
#include "core/services/storage/lmdb_store_copies.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <cstdio>
#include <random>

using namespace store_damage;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRecords = 40;
constexpr qint64 kPage = 4096;
const char kTrialDirectory[] = "QZ_STORE_DAMAGE_TRIAL_DIR";

bool copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        if (!QFile::copy(path, target)) return false;
    }
    return true;
}

enum class Kind { garbage, zeros, randomRun, oneBit };

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::garbage:
        return "garbage";
    case Kind::zeros:
        return "zeros";
    case Kind::randomRun:
        return "random-run";
    case Kind::oneBit:
        return "one-bit";
    }
    return "?";
}

void damagePage(QByteArray &bytes, qint64 page, Kind kind, std::mt19937 &random)
{
    const qint64 start = page * kPage;
    const qint64 end = std::min<qint64>(start + kPage, bytes.size());
    switch (kind) {
    case Kind::garbage:
    case Kind::zeros:
        // The page header's first bytes stay: only what follows it.
        for (qint64 i = start + 16; i < end; ++i)
            bytes[i] = kind == Kind::garbage ? char(0xA7) : char(0);
        break;
    case Kind::randomRun: {
        std::uniform_int_distribution<qint64> at(start, std::max(start, end - 64));
        const qint64 from = at(random);
        for (qint64 i = from; i < std::min(end, from + 64); ++i)
            bytes[i] = char(random() & 0xFF);
        break;
    }
    case Kind::oneBit: {
        std::uniform_int_distribution<qint64> at(start, end - 1);
        const qint64 i = at(random);
        bytes[i] = char(bytes[i] ^ (1 << (random() % 8)));
        break;
    }
    }
}

struct TrialOutcome
{
    bool ran = false;
    bool crashed = false;
    bool stopped = false;
    int shown = -1;
    int damaged = -1;
    int afterRestore = -1;
    // After use (a record added, two more starts): shown and counted at the
    // last start, whether it stopped, and after the banner's restore.
    int laterShown = -1;
    int laterDamaged = -1;
    bool laterStopped = false;
    bool laterOffered = false;
    int bannerRestoredShown = -1;
    int bannerRestoredDamaged = -1;
    QString log;
};

TrialOutcome runTrial(const QString &folder)
{
    TrialOutcome outcome;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kTrialDirectory), folder);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"QT_LOGGING_RULES"_s, u"*.debug=false"_s);
    environment.remove(u"GTEST_TOTAL_SHARDS"_s);
    environment.remove(u"GTEST_SHARD_INDEX"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=StorePageDamageTrial.*"_s});
    if (!child.waitForStarted(10000) || !child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(5000);
        outcome.crashed = true;
        return outcome;
    }
    const QByteArray output = child.readAll();
    outcome.log = QString::fromUtf8(output.right(2000));
    outcome.crashed = child.exitStatus() != QProcess::NormalExit;
    const qsizetype at = output.indexOf("trial-outcome ");
    if (at < 0) return outcome;
    outcome.ran = true;
    const QList<QByteArray> fields = output.mid(at).split('\n').first().split(' ');
    for (const QByteArray &field : fields) {
        const QList<QByteArray> pair = field.split('=');
        if (pair.size() != 2) continue;
        if (pair[0] == "stopped") outcome.stopped = pair[1] == "1";
        if (pair[0] == "shown") outcome.shown = pair[1].toInt();
        if (pair[0] == "damaged") outcome.damaged = pair[1].toInt();
        if (pair[0] == "restored") outcome.afterRestore = pair[1].toInt();
        if (pair[0] == "later-shown") outcome.laterShown = pair[1].toInt();
        if (pair[0] == "later-damaged") outcome.laterDamaged = pair[1].toInt();
        if (pair[0] == "later-stopped") outcome.laterStopped = pair[1] == "1";
        if (pair[0] == "later-offered") outcome.laterOffered = pair[1] == "1";
        if (pair[0] == "banner-shown") outcome.bannerRestoredShown = pair[1].toInt();
        if (pair[0] == "banner-damaged") outcome.bannerRestoredDamaged = pair[1].toInt();
    }
    return outcome;
}

} // namespace

namespace {

// After a stop: the failure page's restore and the start after it; the
// records shown then, or -1.
int restoreWholeCopy(const QString &folder, const QString &storePath)
{
    AppStorage::resetForTesting();
    if (!StoreRestore::restoreNewestGoodKeepingNewer(storePath).ok) return -1;
    runSync(AppStorage::initialize(AppStorageEnvironment::at(folder)));
    if (!AppStorage::opening().ok) return -1;
    DemoSession session(DemoSession::Options{});
    return int(session.controller().records().size());
}

// The session's search of the kept copies has ended.
void settleSearch(SessionController &controller)
{
    testsupport::waitUntil([&] { return !controller.isSearchingKeptCopies(); }, std::chrono::seconds(30));
}

} // namespace

// One trial, in a process of its own: the start on the damaged store, and
// after a stop the restore and the start after it; after an opening, use.
TEST(StorePageDamageTrial, RunsOne)
{
    const QString folder = qEnvironmentVariable(kTrialDirectory);
    if (folder.isEmpty()) GTEST_SKIP() << "runs only as a trial of StorePageDamageSweep";
    AppStorage::resetForTesting();
    runSync(AppStorage::initialize(AppStorageEnvironment::at(folder)));
    const AppStorage::Opening opening = AppStorage::opening();
    int shown = -1;
    int damaged = -1;
    int restored = -1;
    int laterShown = -1;
    int laterDamaged = -1;
    bool laterStopped = false;
    bool laterOffered = false;
    int bannerShown = -1;
    int bannerDamaged = -1;
    if (opening.ok) {
        {
            DemoSession session(DemoSession::Options{});
            shown = int(session.controller().records().size());
            damaged = session.controller().damagedRecordCount();
            settleSearch(session.controller());
            runSync(session.controller().saveRecord(record(issuerName(kRecords))));
        }
        // Two more starts, each keeping (and pruning) copies, then the last.
        for (int start = 0; start < 3 && !laterStopped; ++start) {
            AppStorage::resetForTesting();
            runSync(AppStorage::initialize(AppStorageEnvironment::at(folder)));
            const AppStorage::Opening later = AppStorage::opening();
            if (!later.ok) {
                laterStopped = true;
                laterShown = later.copiesAvailable ? restoreWholeCopy(folder, later.storePath) : -1;
                laterDamaged = 0;
                break;
            }
            DemoSession session(DemoSession::Options{});
            SessionController &controller = session.controller();
            settleSearch(controller);
            if (start < 2) continue;
            laterShown = int(controller.records().size());
            laterDamaged = controller.damagedRecordCount();
            laterOffered = laterDamaged > 0 && controller.canRestoreDamagedRecords();
            if (laterOffered && controller.restoreDamagedRecords()) {
                clearQuitRequest();
                AppStorage::resetForTesting();
                runSync(AppStorage::initialize(AppStorageEnvironment::at(folder)));
                if (AppStorage::opening().ok) {
                    DemoSession after(DemoSession::Options{});
                    bannerShown = int(after.controller().records().size());
                    bannerDamaged = after.controller().damagedRecordCount();
                }
            }
        }
    } else if (opening.copiesAvailable) {
        restored = restoreWholeCopy(folder, opening.storePath);
    }
    AppStorage::resetForTesting();
    std::printf("trial-outcome stopped=%d shown=%d damaged=%d restored=%d later-shown=%d later-damaged=%d "
                "later-stopped=%d later-offered=%d banner-shown=%d banner-damaged=%d\n",
                opening.ok ? 0 : 1, shown, damaged, restored, laterShown, laterDamaged, laterStopped ? 1 : 0,
                laterOffered ? 1 : 0, bannerShown, bannerDamaged);
    std::fflush(stdout);
}

TEST(StorePageDamageSweep, NoRecordIsHiddenNoStartCrashesAndNoneStartsEmpty)
{
    const int trials = qEnvironmentVariableIntValue("QZ_STORE_DAMAGE_TRIALS");
    if (trials <= 0) GTEST_SKIP() << "a long run by hand: set QZ_STORE_DAMAGE_TRIALS";
    const int seed =
        qEnvironmentVariableIsSet("QZ_STORE_DAMAGE_SEED") ? qEnvironmentVariableIntValue("QZ_STORE_DAMAGE_SEED") : 1;
    std::mt19937 random(seed);

    // The pristine store: 40 records, and the copy a start keeps of them.
    QTemporaryDir pristine;
    ASSERT_TRUE(pristine.isValid());
    {
        StoreFolder seeding;
        QList<TotpRecord> records;
        for (int i = 0; i < kRecords; ++i)
            records.append(record(issuerName(i)));
        seeding.start(records);
        ASSERT_TRUE(seeding.openStore().ok);
        seeding.close();
        ASSERT_TRUE(copyFolder(seeding.path(), pristine.path()));
    }
    const QString dataPath = pristine.filePath(u"lmdb/data.mdb"_s);
    QFile dataFile(dataPath);
    ASSERT_TRUE(dataFile.open(QIODevice::ReadOnly));
    const QByteArray data = dataFile.readAll();
    dataFile.close();
    const qint64 pages = data.size() / kPage;
    // The pages that hold rows (their payloads' field name is in them).
    QList<qint64> rowPages;
    for (qint64 page = 0; page < pages; ++page)
        if (data.mid(page * kPage, kPage).contains("encrypted_payload")) rowPages.append(page);
    ASSERT_FALSE(rowPages.isEmpty());

    // Every page of the file with each kind, then random row pages.
    QList<std::pair<qint64, Kind>> plan;
    for (qint64 page = 0; page < pages && plan.size() < trials; ++page)
        for (const Kind kind : {Kind::garbage, Kind::zeros, Kind::randomRun, Kind::oneBit})
            plan.append({page, kind});
    const qsizetype wholeFile = plan.size();
    std::uniform_int_distribution<qsizetype> pickRow(0, rowPages.size() - 1);
    while (plan.size() < std::max<qsizetype>(trials, wholeFile + trials / 2))
        plan.append({rowPages.at(pickRow(random)), Kind(random() % 4)});

    int stopped = 0, allShown = 0, withBanner = 0, hidden = 0, empty = 0, crashed = 0, restoredAll = 0,
        restoreShort = 0;
    // After use: lost (a record neither shown nor counted), stopped later
    // (and restored in full), restores the banner offered, and how many of
    // them lost a record or brought none back.
    int lostWithUse = 0, stoppedLater = 0, bannerOffered = 0, bannerShort = 0, bannerNotOffered = 0;
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const auto [page, kind] = plan.at(i);
        QTemporaryDir trial;
        ASSERT_TRUE(trial.isValid());
        ASSERT_TRUE(copyFolder(pristine.path(), trial.path()));
        QByteArray damaged = data;
        damagePage(damaged, page, kind, random);
        QFile file(trial.filePath(u"lmdb/data.mdb"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(damaged), damaged.size());
        file.close();

        const TrialOutcome outcome = runTrial(trial.path());
        const std::string where = "trial " + std::to_string(i) + " page " + std::to_string(page) + " (" +
                                  (rowPages.contains(page) ? "rows" : "other") + ") " + kindName(kind);
        if (outcome.crashed || !outcome.ran) {
            ++crashed;
            ADD_FAILURE() << where << " crashed: " << outcome.log.toStdString();
            continue;
        }
        if (outcome.stopped) {
            ++stopped;
            if (outcome.afterRestore == kRecords) {
                ++restoredAll;
            } else {
                ++restoreShort;
                ADD_FAILURE() << where << " restored " << outcome.afterRestore;
            }
            continue;
        }
        if (outcome.shown + outcome.damaged < kRecords) {
            ++hidden;
            ADD_FAILURE() << where << " shows " << outcome.shown << " and counts " << outcome.damaged;
        } else if (outcome.shown == 0) {
            ++empty;
            ADD_FAILURE() << where << " started empty, counting " << outcome.damaged;
        } else if (outcome.damaged == 0) {
            ++allShown;
        } else {
            ++withBanner;
        }
        if (outcome.laterStopped) ++stoppedLater;
        if (outcome.laterShown + outcome.laterDamaged < kRecords + 1) {
            ++lostWithUse;
            ADD_FAILURE() << where << " after use shows " << outcome.laterShown << " and counts "
                          << outcome.laterDamaged << (outcome.laterStopped ? " (stopped, restored)" : "");
        }
        if (outcome.laterDamaged > 0 && !outcome.laterOffered && !outcome.laterStopped) {
            // Counted, with no copy offered: values no id names, or rows no
            // copy holds so that they open. Said, not failed.
            ++bannerNotOffered;
            std::printf("no restore offered: %s, %d shown, %d counted (at the first start %d and %d)\n", where.c_str(),
                        outcome.laterShown, outcome.laterDamaged, outcome.shown, outcome.damaged);
            // QZ_STORE_DAMAGE_KEEP names a folder to keep such stores in, for a look.
            const QString keep = qEnvironmentVariable("QZ_STORE_DAMAGE_KEEP");
            if (!keep.isEmpty()) copyFolder(trial.path(), keep + u"/trial-"_s + QString::number(i));
        }
        if (outcome.laterOffered) {
            ++bannerOffered;
            if (outcome.bannerRestoredShown + outcome.bannerRestoredDamaged < kRecords + 1 ||
                outcome.bannerRestoredShown <= outcome.laterShown) {
                ++bannerShort;
                ADD_FAILURE() << where << " the banner's restore shows " << outcome.bannerRestoredShown
                              << " and counts " << outcome.bannerRestoredDamaged << ", from " << outcome.laterShown;
            }
        }
    }
    std::printf(
        "store page damage sweep (seed %d): %lld trials (%lld over every page of the %lld-page file, the rest on "
        "the %lld row pages): stopped on the failure page %d (restore brought all %d back %d, short %d); "
        "opened with every record shown %d, with the banner counting the rest %d; hidden %d, empty %d, "
        "crashed %d; after use (a record added, three starts): lost %d, stopped %d, banner restores %d "
        "(short %d), counted with no restore offered %d\n",
        seed, static_cast<long long>(plan.size()), static_cast<long long>(wholeFile), static_cast<long long>(pages),
        static_cast<long long>(rowPages.size()), stopped, kRecords, restoredAll, restoreShort, allShown, withBanner,
        hidden, empty, crashed, lostWithUse, stoppedLater, bannerOffered, bannerShort, bannerNotOffered);
    std::fflush(stdout);
}
