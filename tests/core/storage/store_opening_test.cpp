#include "core/services/storage/app_storage.h"
#include "core/services/storage/lmdb_copy_marks.h"
#include "core/utils/atomic_file.h"
#include "storage_test_support.h"
#include "support/async.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace storage_test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Cause = AppStorage::Opening::Cause;

AppStorage &openedStorage()
{
    return AppStorage::instance();
}

// Sets the modification time of `path` to `secondsAgo` seconds in the past.
bool age(const QString &path, int secondsAgo)
{
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Overwrites `length` bytes of `path` from `offset` with `fill`.
bool overwrite(const QString &path, qint64 offset, qint64 length, char fill)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    if (!file.seek(offset)) return false;
    const qint64 size = std::min(length, file.size() - offset);
    return size > 0 && file.write(QByteArray(size, fill)) == size;
}

class StoreOpeningTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppStorage::resetForTesting();
    }
    void TearDown() override { AppStorage::resetForTesting(); }

    // A start of the app on the temporary support folder; the previous
    // start's store is closed first.
    const AppStorage::Opening &start()
    {
        AppStorage::resetForTesting();
        AppStorageEnvironment environment = environmentWith(m_dir.path());
        environment.clock = m_clock;
        runSync(AppStorage::initialize(std::move(environment)));
        return AppStorage::opening();
    }

public:
    QString root() const { return m_dir.filePath(AppStorage::kMmkvRootFolderName); }
    QString dataFile() const { return root() + u"/data.mdb"_s; }
    QString jsonPath() const { return m_dir.filePath(AppStorage::kJsonFileName); }
    QString choicePath() const { return m_dir.filePath(AppStorage::kChoiceFileName); }
    QByteArray choice() const { return readFile(choicePath()).trimmed(); }

protected:
    QTemporaryDir m_dir;
    // The wall clock the starts read; none: the system's.
    std::function<QDateTime()> m_clock;
};

// ---- Never switch stores silently ----

struct DamageCase
{
    const char *name;
    std::function<void(const StoreOpeningTest &)> damage;
    Cause cause;
};

class UnopenableStoreTest : public StoreOpeningTest, public ::testing::WithParamInterface<DamageCase>
{
};

TEST_P(UnopenableStoreTest, StopsTheStartWithTheCauseAndNeverFallsBack)
{
    ASSERT_TRUE(start().ok);
    ASSERT_TRUE(openedStorage().setStringSync(u"k"_s, u"in lmdb"_s).ok());
    AppStorage::resetForTesting();
    GetParam().damage(*this);

    const AppStorage::Opening &opening = start();
    EXPECT_FALSE(opening.ok);
    EXPECT_EQ(opening.kind, AppStorage::BackendKind::Unavailable);
    EXPECT_EQ(AppStorage::backendKind(), AppStorage::BackendKind::Unavailable);
    EXPECT_EQ(opening.cause, GetParam().cause);
    EXPECT_EQ(opening.storePath, root());
    EXPECT_FALSE(opening.detail.isEmpty());
    EXPECT_FALSE(AppStorage::usingMmkv());

    // Nothing seems to work that would be gone at the next start.
    EXPECT_TRUE(openedStorage().readStringSync(u"k"_s).failed());
    EXPECT_FALSE(openedStorage().setStringSync(u"k"_s, u"elsewhere"_s).ok());
    EXPECT_FALSE(QFileInfo::exists(jsonPath()));
    EXPECT_EQ(choice(), QByteArray("lmdb"));
}

INSTANTIATE_TEST_SUITE_P(Damage, UnopenableStoreTest,
                         ::testing::Values(DamageCase{"DamagedHeader",
                                                      [](const StoreOpeningTest &fixture) {
                                                          ASSERT_TRUE(overwrite(fixture.dataFile(), 0, 8192, '\0'));
                                                      },
                                                      Cause::Damaged},
                                           DamageCase{"DataFileIsAFolder",
                                                      [](const StoreOpeningTest &fixture) {
                                                          ASSERT_TRUE(QFile::remove(fixture.dataFile()));
                                                          ASSERT_TRUE(QDir().mkpath(fixture.dataFile() + u"/x"_s));
                                                      },
                                                      Cause::Other},
                                           DamageCase{"StoreFolderReplacedByAFile",
                                                      [](const StoreOpeningTest &fixture) {
                                                          ASSERT_TRUE(QDir(fixture.root()).removeRecursively());
                                                          ASSERT_TRUE(writeFile(fixture.root(), "not a folder"));
                                                      },
                                                      Cause::Other}),
                         [](const auto &param) { return std::string(param.param.name); });

// The store's own data file with a mode that shuts its owner out: it gets
// 0600 back and the store opens as it was, instead of the start stopping and
// offering an older copy. (Tests run as root, whom no mode refuses: the mode
// itself is what is checked.)
TEST_F(StoreOpeningTest, AnOwnDataFileShutToItsOwnerGetsItsModeBack)
{
    ASSERT_TRUE(start().ok);
    ASSERT_TRUE(openedStorage().setStringSync(u"k"_s, u"v"_s).ok());
    AppStorage::resetForTesting();
    ASSERT_EQ(::chmod(QFile::encodeName(dataFile()).constData(), 0), 0);
    ASSERT_EQ(modeOf(dataFile()), 0);

    ASSERT_TRUE(start().ok);
    EXPECT_EQ(modeOf(dataFile()), 0600);
    EXPECT_EQ(openedStorage().getStringSync(u"k"_s), u"v"_s);
}

TEST_F(StoreOpeningTest, TheChoiceOfLmdbIsRecorded)
{
    const AppStorage::Opening &opening = start();
    EXPECT_TRUE(opening.ok);
    EXPECT_EQ(opening.kind, AppStorage::BackendKind::Mmkv);
    EXPECT_EQ(choice(), QByteArray("lmdb"));
    EXPECT_EQ(modeOf(m_dir.filePath(AppStorage::kChoiceFileName)), 0600);
}

TEST_F(StoreOpeningTest, TheJsonFileIsUsedOnlyWhereNoStoreCanBeAndThenKept)
{
    // A file where the store's folder belongs: no LMDB store can be made.
    ASSERT_TRUE(writeFile(root(), "blocker"));
    EXPECT_EQ(start().kind, AppStorage::BackendKind::JsonFile);
    EXPECT_EQ(choice(), QByteArray("json"));
    ASSERT_TRUE(openedStorage().setStringSync(u"k"_s, u"in json"_s).ok());

    // The store could be made now, but the data is in the file.
    ASSERT_TRUE(QFile::remove(root()));
    const AppStorage::Opening &opening = start();
    EXPECT_TRUE(opening.ok);
    EXPECT_EQ(opening.kind, AppStorage::BackendKind::JsonFile);
    EXPECT_EQ(openedStorage().getStringSync(u"k"_s), u"in json"_s);
    EXPECT_FALSE(QFileInfo::exists(root()));
}

TEST_F(StoreOpeningTest, AJsonFileOfAnEarlierStartKeepsBeingUsed)
{
    ASSERT_TRUE(writeFile(jsonPath(), R"({"k":"from before"})"));
    EXPECT_EQ(start().kind, AppStorage::BackendKind::JsonFile);
    EXPECT_EQ(openedStorage().getStringSync(u"k"_s), u"from before"_s);
    EXPECT_EQ(choice(), QByteArray("json"));
}

// ---- Last good copies ----

TEST_F(StoreOpeningTest, AStoreThatChangedGetsACompactedCopyAndTwoAreKept)
{
    ASSERT_TRUE(start().ok);
    EXPECT_TRUE(AppStorage::storeCopies().isEmpty()); // a new store has nothing to keep
    openedStorage().setStringSync(u"a"_s, u"1"_s);

    ASSERT_TRUE(start().ok);
    ASSERT_EQ(AppStorage::storeCopies().size(), 1);
    const QString first = AppStorage::storeCopies().first().path;
    // Unchanged: no new copy.
    ASSERT_TRUE(start().ok);
    EXPECT_EQ(AppStorage::storeCopies().size(), 1);

    openedStorage().setStringSync(u"b"_s, u"2"_s);
    ASSERT_TRUE(start().ok);
    EXPECT_EQ(AppStorage::storeCopies().size(), 2);
    openedStorage().setStringSync(u"c"_s, u"3"_s);
    ASSERT_TRUE(start().ok);
    const auto copies = AppStorage::storeCopies();
    ASSERT_EQ(copies.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_GE(copies[0].madeAt, copies[1].madeAt);
    for (const auto &copy : copies) {
        EXPECT_EQ(modeOf(copy.path), 0600);
        EXPECT_GT(copy.size, 0);
    }
    EXPECT_EQ(modeOf(root() + LmdbStoreCopies::kFolderSuffix), 0700);
    EXPECT_TRUE(entriesOf(root() + LmdbStoreCopies::kFolderSuffix).filter(u".tmp-"_s).isEmpty());
}

TEST_F(StoreOpeningTest, DamagedPagesStopTheStartAndTheNewestCopyBringsTheDataBack)
{
    ASSERT_TRUE(start().ok);
    for (int i = 0; i < 300; ++i)
        openedStorage().setStringSync(u"key-%1"_s.arg(i, 4, 10, QLatin1Char('0')), QString(40, QLatin1Char('v')));
    ASSERT_TRUE(start().ok); // keeps a copy
    ASSERT_EQ(AppStorage::storeCopies().size(), 1);
    AppStorage::resetForTesting();
    // Every page after the two header pages turns to garbage.
    ASSERT_TRUE(overwrite(dataFile(), 8192, 1 << 30, char(0xA7)));

    const AppStorage::Opening &failed = start();
    ASSERT_FALSE(failed.ok);
    EXPECT_EQ(failed.cause, Cause::Damaged);
    EXPECT_TRUE(failed.copiesAvailable);
    const auto copies = AppStorage::storeCopies();
    ASSERT_FALSE(copies.isEmpty());
    ASSERT_TRUE(AppStorage::restoreStoreCopy(copies.first()).ok());
    // The damaged file stays aside for a closer look.
    EXPECT_EQ(QDir(root()).entryList({u"data.mdb.damaged-*"_s}).size(), 1);

    ASSERT_TRUE(start().ok);
    EXPECT_EQ(openedStorage().getStringSync(u"key-0299"_s), QString(40, QLatin1Char('v')));
    EXPECT_EQ(openedStorage().keysWithPrefixSync(u"key-"_s).size(), 300);
    EXPECT_EQ(modeOf(dataFile()), 0600);
}

// The restore of whatever copy passes the check is for a store that could not
// be opened; a store in use is replaced only by a copy chosen for it (see
// AKeptCopyIsRestoredOverTheStoreInUseAfterItIsClosed).
TEST_F(StoreOpeningTest, AStoreInUseIsNeverReplacedByTheLastGoodCopyUnasked)
{
    ASSERT_TRUE(start().ok);
    openedStorage().setStringSync(u"a"_s, u"1"_s);
    ASSERT_TRUE(start().ok);
    ASSERT_EQ(AppStorage::storeCopies().size(), 1);
    EXPECT_FALSE(AppStorage::restoreLastGoodCopy().ok());
    EXPECT_TRUE(AppStorage::usingMmkv());
    EXPECT_EQ(openedStorage().getStringSync(u"a"_s), u"1"_s);
}

// The clock set back a year (or turned back by anything else) never makes the
// copy of the state the store has now count as older than one before it: the
// restore after a cut data file brings back that state, the records added
// since included and the deleted ones not.
TEST_F(StoreOpeningTest, ACopyOfTheNewestStateStaysNewestWhenTheClockIsSetBack)
{
    ASSERT_TRUE(start().ok);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(openedStorage().setStringSync(u"record-%1"_s.arg(i, 2, 10, QLatin1Char('0')), u"v"_s).ok());
    ASSERT_TRUE(start().ok); // a copy of the 20, made at the right time
    for (int i = 20; i < 25; ++i)
        ASSERT_TRUE(openedStorage().setStringSync(u"record-%1"_s.arg(i, 2, 10, QLatin1Char('0')), u"v"_s).ok());
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(openedStorage().removeSync(u"record-%1"_s.arg(i, 2, 10, QLatin1Char('0'))).ok());
    m_clock = [] { return QDateTime::currentDateTimeUtc().addYears(-1); };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(start().ok);
    AppStorage::resetForTesting();
    ASSERT_TRUE(QFile::resize(dataFile(), 0));

    const AppStorage::Opening &failed = start();
    ASSERT_FALSE(failed.ok);
    ASSERT_TRUE(failed.copiesAvailable);
    ASSERT_TRUE(AppStorage::restoreLastGoodCopy().ok());
    ASSERT_TRUE(start().ok);
    QStringList keys = openedStorage().keysWithPrefixSync(u"record-"_s);
    keys.sort();
    QStringList expected;
    for (int i = 12; i < 25; ++i)
        expected.append(u"record-%1"_s.arg(i, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(keys.join(u' ').toStdString(), expected.join(u' ').toStdString());
}

// Copies kept by an earlier version, named by their time alone, still count:
// older than every copy named with its generation, and among themselves in
// the order of their times.
TEST_F(StoreOpeningTest, CopiesNamedByAnEarlierVersionStillCountAndComeFirstToGo)
{
    ASSERT_TRUE(start().ok);
    openedStorage().setStringSync(u"a"_s, u"1"_s);
    ASSERT_TRUE(start().ok);
    ASSERT_EQ(AppStorage::storeCopies().size(), 1);
    const QString folder = root() + LmdbStoreCopies::kFolderSuffix;
    const QString made = AppStorage::storeCopies().first().path;
    // As the earlier version named them, one of them from the future.
    const QString older = folder + u"/store-20240102T030405006Z.rows-2.mdb"_s;
    const QString future = folder + u"/store-20990102T030405006Z.rows-2.mdb"_s;
    ASSERT_TRUE(QFile::copy(made, older));
    ASSERT_TRUE(QFile::copy(made, future));
    auto names = [] {
        std::vector<std::string> listed;
        for (const LmdbStoreCopies::Copy &copy : AppStorage::storeCopies())
            listed.push_back(QFileInfo(copy.path).fileName().toStdString());
        return listed;
    };
    const std::string madeName = QFileInfo(made).fileName().toStdString();
    EXPECT_EQ(names(), (std::vector<std::string>{madeName, QFileInfo(future).fileName().toStdString(),
                                                 QFileInfo(older).fileName().toStdString()}));
    EXPECT_EQ(AppStorage::storeCopies().at(2).rows, 2);

    openedStorage().setStringSync(u"b"_s, u"2"_s);
    ASSERT_TRUE(start().ok);
    const std::vector<std::string> after = names();
    ASSERT_EQ(after.size(), size_t(LmdbStoreCopies::kKept));
    EXPECT_EQ(after.at(1), madeName);
}

// ---- A store that was there is never started over empty ----

constexpr int kGoneStoreRows = 40;

QString goneStoreKey(int i)
{
    return u"record-%1"_s.arg(i, 3, 10, QLatin1Char('0'));
}

struct GoneStoreCase
{
    const char *name;
    std::function<void(const StoreOpeningTest &)> damage;
};

class GoneStoreTest : public StoreOpeningTest, public ::testing::WithParamInterface<GoneStoreCase>
{
};

TEST_P(GoneStoreTest, IsDamageTwiceOverAndTheGoodCopyStaysToBeRestored)
{
    ASSERT_TRUE(start().ok);
    for (int i = 0; i < kGoneStoreRows; ++i)
        ASSERT_TRUE(openedStorage().setStringSync(goneStoreKey(i), u"secret %1"_s.arg(i)).ok());
    ASSERT_TRUE(start().ok); // keeps the copy of the 40 rows
    const auto good = AppStorage::storeCopies();
    ASSERT_EQ(good.size(), 1);
    const QByteArray goodBytes = readFile(good.first().path);
    AppStorage::resetForTesting();
    GetParam().damage(*this);

    // Two starts in a row: neither starts an empty store, neither writes one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const AppStorage::Opening &opening = start();
        EXPECT_FALSE(opening.ok) << attempt;
        EXPECT_EQ(opening.cause, Cause::Damaged) << attempt;
        EXPECT_TRUE(opening.copiesAvailable) << attempt;
        EXPECT_FALSE(QFileInfo(dataFile()).size() > 0) << attempt;
        const auto copies = AppStorage::storeCopies();
        ASSERT_EQ(copies.size(), 1) << attempt;
        EXPECT_EQ(readFile(copies.first().path), goodBytes) << attempt;
    }

    ASSERT_TRUE(AppStorage::restoreLastGoodCopy().ok());
    ASSERT_TRUE(start().ok);
    EXPECT_EQ(openedStorage().keysWithPrefixSync(u"record-"_s).size(), kGoneStoreRows);
    EXPECT_EQ(openedStorage().getStringSync(goneStoreKey(39)), u"secret 39"_s);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, GoneStoreTest,
    ::testing::Values(
        GoneStoreCase{"Truncated",
                      [](const StoreOpeningTest &fixture) { ASSERT_TRUE(QFile::resize(fixture.dataFile(), 0)); }},
        GoneStoreCase{"Deleted",
                      [](const StoreOpeningTest &fixture) { ASSERT_TRUE(QFile::remove(fixture.dataFile())); }},
        GoneStoreCase{"FolderDeleted",
                      [](const StoreOpeningTest &fixture) { ASSERT_TRUE(QDir(fixture.root()).removeRecursively()); }},
        GoneStoreCase{"FolderAndChoiceDeleted",
                      [](const StoreOpeningTest &fixture) {
                          ASSERT_TRUE(QDir(fixture.root()).removeRecursively());
                          ASSERT_TRUE(QFile::remove(fixture.choicePath()));
                      }}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(StoreOpeningTest, AFirstStartWhoseStoreNeverGotItsDataFileStillStarts)
{
    // A start killed between making the folder and the first write: nothing
    // was ever stored, so this is no damage.
    ASSERT_TRUE(QDir().mkpath(root()));
    const AppStorage::Opening &opening = start();
    EXPECT_TRUE(opening.ok);
    EXPECT_EQ(opening.kind, AppStorage::BackendKind::Mmkv);
}

TEST_F(StoreOpeningTest, AStoreEmptiedOfEveryRowIsNotStartedOnWhileACopyHoldsThem)
{
    ASSERT_TRUE(start().ok);
    openedStorage().setStringSync(u"a"_s, u"1"_s);
    ASSERT_TRUE(start().ok);
    AppStorage::resetForTesting();
    // A valid store without a single row in place of the data file.
    ASSERT_TRUE(QDir(root()).removeRecursively());
    {
        auto environment = LmdbEnvironment::open(root());
        ASSERT_GT(environment->lastTransactionId() + 1, 0u);
    }
    const AppStorage::Opening &opening = start();
    EXPECT_FALSE(opening.ok);
    EXPECT_EQ(opening.cause, Cause::Damaged);
    ASSERT_EQ(AppStorage::storeCopies().size(), 1);
    EXPECT_EQ(AppStorage::storeCopies().first().rows, 2); // the settings database and its one row
    ASSERT_TRUE(AppStorage::restoreLastGoodCopy().ok());
    ASSERT_TRUE(start().ok);
    EXPECT_EQ(openedStorage().getStringSync(u"a"_s), u"1"_s);
}

TEST_F(StoreOpeningTest, ACopyThatLostRowsNeverPushesOutTheOneThatHasThem)
{
    ASSERT_TRUE(start().ok);
    for (int i = 0; i < 5; ++i)
        openedStorage().setStringSync(goneStoreKey(i), u"v"_s);
    ASSERT_TRUE(start().ok);
    // Rows go, one start at a time, three times over.
    for (int i = 0; i < 3; ++i) {
        openedStorage().removeSync(goneStoreKey(i));
        ASSERT_TRUE(start().ok);
    }
    const auto copies = AppStorage::storeCopies();
    ASSERT_EQ(copies.size(), LmdbStoreCopies::kKept + 1);
    EXPECT_EQ(copies.last().rows, 6);
    EXPECT_EQ(copies.first().rows, 3);
}

// A copy marked as the way back to damaged rows is never pruned, however many
// copies come after it, and goes the usual way once its mark is dropped.
TEST_F(StoreOpeningTest, AMarkedCopyOutlivesLaterCopiesUntilItsMarkIsDropped)
{
    ASSERT_TRUE(start().ok);
    openedStorage().setStringSync(goneStoreKey(0), u"v"_s);
    ASSERT_TRUE(start().ok);
    ASSERT_EQ(AppStorage::storeCopies().size(), 1);
    const LmdbStoreCopies::Copy marked = AppStorage::storeCopies().first();
    const LmdbStoreCopies copies(root());
    ASSERT_TRUE(LmdbCopyMarks::keepForDamagedRows(copies, {marked}));
    EXPECT_EQ(modeOf(marked.path + LmdbCopyMarks::kSuffix), 0600);
    // Each later state holds as many rows or more.
    for (int i = 1; i < 5; ++i) {
        openedStorage().setStringSync(goneStoreKey(i), u"v"_s);
        ASSERT_TRUE(start().ok);
    }
    QStringList paths;
    for (const LmdbStoreCopies::Copy &copy : AppStorage::storeCopies())
        paths.append(copy.path);
    EXPECT_EQ(paths.size(), LmdbStoreCopies::kKept + 1);
    EXPECT_TRUE(paths.contains(marked.path));
    EXPECT_TRUE(LmdbCopyMarks::isKeptForDamage(marked));

    ASSERT_TRUE(LmdbCopyMarks::keepForDamagedRows(copies, {}));
    EXPECT_FALSE(LmdbCopyMarks::isKeptForDamage(marked));
    openedStorage().setStringSync(goneStoreKey(9), u"v"_s);
    ASSERT_TRUE(start().ok);
    EXPECT_EQ(AppStorage::storeCopies().size(), LmdbStoreCopies::kKept);
    EXPECT_FALSE(QFileInfo::exists(marked.path));
}

// While the search for the copies that hold damaged rows has not settled
// (a start was ended during it, or the rows could not be opened to tell), no
// copy is pruned: which of them is the way back is not known.
TEST_F(StoreOpeningTest, NoCopyIsPrunedWhileTheSearchForDamagedRowsHasNotSettled)
{
    ASSERT_TRUE(start().ok);
    const LmdbStoreCopies copies(root());
    for (int i = 0; i < 5; ++i) {
        openedStorage().setStringSync(goneStoreKey(i), u"v"_s);
        ASSERT_TRUE(start().ok);
        if (i == 0) {
            ASSERT_TRUE(LmdbCopyMarks::setSearchPending(copies, true));
        }
    }
    EXPECT_EQ(AppStorage::storeCopies().size(), 5);
    ASSERT_TRUE(LmdbCopyMarks::setSearchPending(copies, false));
    openedStorage().setStringSync(goneStoreKey(9), u"v"_s);
    ASSERT_TRUE(start().ok);
    EXPECT_EQ(AppStorage::storeCopies().size(), LmdbStoreCopies::kKept);
}

TEST_F(StoreOpeningTest, TheRestoreSkipsAKeptCopyThatFailsTheCheck)
{
    ASSERT_TRUE(start().ok);
    openedStorage().setStringSync(u"older"_s, u"1"_s);
    ASSERT_TRUE(start().ok);
    openedStorage().setStringSync(u"newer"_s, u"2"_s);
    ASSERT_TRUE(start().ok);
    const auto copies = AppStorage::storeCopies();
    ASSERT_EQ(copies.size(), 2);
    AppStorage::resetForTesting();
    // The newest copy is damaged as well as the store.
    ASSERT_TRUE(overwrite(copies.first().path, 0, 8192, '\0'));
    ASSERT_TRUE(overwrite(dataFile(), 0, 8192, '\0'));
    ASSERT_FALSE(start().ok);
    ASSERT_TRUE(AppStorage::restoreLastGoodCopy().ok());
    ASSERT_TRUE(start().ok);
    EXPECT_EQ(openedStorage().getStringSync(u"older"_s), u"1"_s);
    EXPECT_FALSE(openedStorage().getStringSync(u"newer"_s).has_value());
}

TEST_F(StoreOpeningTest, TheCheckNeverCreatesOrWritesTheStore)
{
    ASSERT_TRUE(QDir().mkpath(root()));
    LmdbStoreCopies copies(root());
    const LmdbStoreCopies::Check check = copies.checkAndKeepCopy();
    EXPECT_TRUE(check.missingData);
    EXPECT_FALSE(check.readable);
    EXPECT_FALSE(QFileInfo::exists(dataFile()));
    EXPECT_TRUE(copies.list().isEmpty());
}

// Each page of a store of 300 rows damaged in turn: the start either stops
// with the damage, or every row of the store it opens can be read without a
// crash (what a changed value means is for the records' own checks). The
// reading runs in a child, so a crash shows as a failure instead of ending
// the suite.
TEST_F(StoreOpeningTest, APageDamagedAnywhereStopsTheStartOrEveryRowStillReads)
{
    ASSERT_TRUE(start().ok);
    for (int i = 0; i < 300; ++i)
        openedStorage().setStringSync(u"key-%1"_s.arg(i, 4, 10, QLatin1Char('0')), QString(40 + i, QLatin1Char('v')));
    ASSERT_TRUE(start().ok);
    AppStorage::resetForTesting();
    const QByteArray pristine = readFile(dataFile());
    const qint64 pages = pristine.size() / 4096;
    ASSERT_GT(pages, 4);
    int stopped = 0;
    for (qint64 page = 2; page < pages; ++page) {
        for (const char fill : {char(0xA7), char(0x00)}) {
            AppStorage::resetForTesting();
            ASSERT_TRUE(writeFile(dataFile(), pristine));
            for (const QString &copy : entriesOf(root() + LmdbStoreCopies::kFolderSuffix))
                QFile::remove(root() + LmdbStoreCopies::kFolderSuffix + u"/"_s + copy);
            ASSERT_TRUE(overwrite(dataFile(), page * 4096 + 16, 4096 - 16, fill));
            const AppStorage::Opening &opening = start();
            if (!opening.ok) {
                EXPECT_EQ(opening.cause, Cause::Damaged) << page << " " << opening.detail.toStdString();
                ++stopped;
                continue;
            }
            const pid_t child = ::fork();
            if (child == 0) {
                for (const QString &key : openedStorage().keysWithPrefixSync(QString()))
                    (void)openedStorage().readStringSync(key);
                for (int i = 0; i < 300; ++i)
                    (void)openedStorage().readStringSync(u"key-%1"_s.arg(i, 4, 10, QLatin1Char('0')));
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "page " << page << " fill " << int(fill) << " status " << status;
        }
    }
    EXPECT_GT(stopped, 0);
}

// A kept copy put back over the store in use (a damaged setting or row asks
// for it): the open store is closed first, every later read fails instead of
// going to the replaced file, the choice of a copy reads its settings, and
// the next start opens the copy.
TEST_F(StoreOpeningTest, AKeptCopyIsRestoredOverTheStoreInUseAfterItIsClosed)
{
    ASSERT_TRUE(start().ok);
    ASSERT_TRUE(openedStorage().setStringSync(u"setting"_s, u"intact"_s).ok());
    ASSERT_TRUE(start().ok); // keeps a copy holding "intact"
    ASSERT_TRUE(openedStorage().setStringSync(u"setting"_s, u"damaged"_s).ok());
    ASSERT_TRUE(start().ok); // keeps the damaged state as the newest copy
    const QList<LmdbStoreCopies::Copy> copies = AppStorage::checkedStoreCopies();
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(AppStorage::stringInStoreCopy(copies.at(0), u"setting"_s), u"damaged"_s);
    EXPECT_EQ(AppStorage::stringInStoreCopy(copies.at(1), u"setting"_s), u"intact"_s);
    EXPECT_FALSE(AppStorage::stringInStoreCopy(copies.at(1), u"absent"_s).has_value());

    const std::shared_ptr<LmdbEnvironment> inUse = AppStorage::mmkvEnvironment();
    ASSERT_TRUE(inUse);
    LmdbDatabase heldElsewhere = inUse->database(AppStorage::kMmkvStoreId); // as the row store holds one
    ASSERT_TRUE(AppStorage::restoreStoreCopy(copies.at(1)).ok());
    EXPECT_FALSE(AppStorage::usingMmkv());
    EXPECT_TRUE(openedStorage().readStringSync(u"setting"_s).failed());
    EXPECT_THROW(heldElsewhere.get(u"setting"_s), LmdbError);

    ASSERT_TRUE(start().ok);
    EXPECT_EQ(openedStorage().getStringSync(u"setting"_s), u"intact"_s);
}

// The check runs in a program of its own, started without a fork of this
// process: a fork would copy whatever lock another thread held at that moment
// into a child that allocates (it stalled under the sanitizers). fork() runs
// the atfork handlers; posix_spawn does not.
namespace {
std::atomic<int> forksSeen{0};
} // namespace

TEST_F(StoreOpeningTest, TheCheckForksNothingOfThisProcess)
{
    static const int registered = ::pthread_atfork([] { ++forksSeen; }, nullptr, nullptr);
    ASSERT_EQ(registered, 0);
    ASSERT_TRUE(start().ok);
    ASSERT_TRUE(openedStorage().setStringSync(u"k"_s, u"v"_s).ok());
    AppStorage::resetForTesting();
    const int before = forksSeen.load();
    LmdbStoreCopies copies(root());
    const LmdbStoreCopies::Check check = copies.checkAndKeepCopy();
    EXPECT_TRUE(check.readable) << check.reason.toStdString();
    EXPECT_GT(check.rows, 0);
    ASSERT_FALSE(copies.list().isEmpty());
    EXPECT_TRUE(copies.checkCopy(copies.list().first()).readable);
    EXPECT_EQ(forksSeen.load(), before);
}

// ---- Temporaries of killed writes ----

TEST(AtomicFileTemporariesTest, OnlyStaleTemporariesOfOurOwnNamesGo)
{
    QTemporaryDir dir;
    struct Case
    {
        QString name;
        int ageSeconds;
        bool removed;
    };
    const QList<Case> cases = {
        {u"app_storage.json.tmp-Ab12Cd"_s, 3600, true},
        {u"device_seal.key.tmp-ZZZZZZ"_s, 3600, true},
        {u"data.mdb.compact-x1Y2z3"_s, 3600, true},
        {u"app_storage.json.tmp-Ab12Cd9"_s, 3600, false}, // not mkostemp's six
        {u"notes.tmp-abc"_s, 3600, false},
        {u"app_storage.json"_s, 3600, false},
        {u"data.mdb"_s, 3600, false},
        {u"fresh.json.tmp-QQQQQQ"_s, 0, false}, // may be a write still running
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(writeFile(dir.filePath(c.name), "whole copy"));
        ASSERT_TRUE(age(dir.filePath(c.name), c.ageSeconds));
    }
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"folder.tmp-AAAAAA"_s)));
    ASSERT_TRUE(age(dir.filePath(u"folder.tmp-AAAAAA"_s), 3600));

    EXPECT_EQ(AtomicFile::removeStaleTemporaries(dir.path()), 3);
    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(c.name)), !c.removed) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath(u"folder.tmp-AAAAAA"_s)).isDir());
}

TEST_F(StoreOpeningTest, TheStartRemovesStaleTemporariesBesideTheStores)
{
    ASSERT_TRUE(start().ok);
    AppStorage::resetForTesting();
    const QStringList stale = {m_dir.filePath(u"app_storage.json.tmp-Ab12Cd"_s),
                               m_dir.filePath(u"storage_backend.tmp-k3y5AB"_s), root() + u"/data.mdb.compact-x1Y2z3"_s};
    for (const QString &path : stale) {
        ASSERT_TRUE(writeFile(path, QByteArray(32, 'k')));
        ASSERT_TRUE(age(path, 600));
    }
    ASSERT_TRUE(start().ok);
    for (const QString &path : stale)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
}

} // namespace
