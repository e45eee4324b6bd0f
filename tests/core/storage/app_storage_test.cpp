/*
 * Checks how the settings store picks a backend at start-up, where its JSON file goes, and how
 * typed values are kept. The store is one process-wide instance, so the fixture resets it around
 * each test and supplies a fresh temporary folder. A test builds an environment from a support
 * folder and variables, and initialising with it selects LMDB, the JSON file or memory. Writes
 * then go through the singleton and are checked through it, in the raw LMDB database, or in the
 * file's bytes. The typed tests run the same bodies against all three backends, so they may state
 * only behaviour the three share.
 */
#include "core/services/storage/app_storage.h"

#include "core/services/storage/memory_storage_backend.h"
#include "storage_test_support.h"
#include "support/async.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace storage_test;

namespace {

AppStorage &storage()
{
    return AppStorage::instance();
}

// Waits for the asynchronous initialisation, so callers can check the chosen backend on the next
// line. It can be called again within a test, either after a reset or directly on top of a running
// backend.
void initializeWith(const AppStorageEnvironment &environment)
{
    runSync(AppStorage::initialize(environment));
}

class AppStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without a
        // usable folder.
        ASSERT_TRUE(m_dir.isValid());
        AppStorage::resetForTesting();
    }
    // Runs before the fixture's members are destroyed, so the store is reset while the temporary
    // folder still exists.
    void TearDown() override { AppStorage::resetForTesting(); }

    QString support() const { return m_dir.path(); }
    QString jsonPath() const { return m_dir.filePath(AppStorage::kJsonFileName); }
    // A regular file where the LMDB folder belongs makes the store unusable.
    void blockLmdb() const { ASSERT_TRUE(writeFile(m_dir.filePath(AppStorage::kMmkvRootFolderName), "blocker")); }

    // GoogleTest builds a new fixture object for each test, so files never pass between tests.
    // Within one test the folder stays, which is what lets the persistence tests initialise a
    // second time on the same files.
    QTemporaryDir m_dir;
};

// ---- Backend choice ----

TEST_F(AppStorageTest, PrefersLmdbUnderTheSupportFolder)
{
    initializeWith(environmentWith(support()));
    // Mmkv in these names stands for the LMDB backend.
    EXPECT_EQ(AppStorage::backendKind(), AppStorage::BackendKind::Mmkv);
    EXPECT_TRUE(AppStorage::usingMmkv());
    ASSERT_NE(AppStorage::mmkvEnvironment(), nullptr);
    // The folder name is spelled out rather than taken from the constant, so a change to the name
    // on disk fails here.
    EXPECT_EQ(AppStorage::mmkvEnvironment()->directory(), m_dir.filePath(QStringLiteral("lmdb")));
    EXPECT_FALSE(AppStorage::jsonFilePath().has_value());

    storage().setStringSync(QStringLiteral("app_theme_mode"), QStringLiteral("dark"));
    EXPECT_FALSE(QFileInfo::exists(jsonPath()));
    // The value sits in the named database, not the environment's main one.
    auto settings = AppStorage::mmkvEnvironment()->existingDatabase(AppStorage::kMmkvStoreId);
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(LmdbValue::decodeString(*settings->get(QStringLiteral("app_theme_mode"))), QStringLiteral("dark"));
}

TEST_F(AppStorageTest, FallsBackToTheJsonFileWhenLmdbIsUnusable)
{
    blockLmdb();
    initializeWith(environmentWith(support()));
    EXPECT_EQ(AppStorage::backendKind(), AppStorage::BackendKind::JsonFile);
    EXPECT_FALSE(AppStorage::usingMmkv());
    EXPECT_EQ(AppStorage::mmkvEnvironment(), nullptr);
    EXPECT_EQ(AppStorage::jsonFilePath(), jsonPath());
    // Nothing is written until the first change.
    EXPECT_FALSE(QFileInfo::exists(jsonPath()));

    storage().setStringSync(QStringLiteral("app_locale"), QStringLiteral("en"));
    // The whole file is compared byte for byte: one compact object with the key at top level, and
    // no spaces or trailing newline.
    EXPECT_EQ(readFile(jsonPath()), QByteArray(R"({"app_locale":"en"})"));
    // Only the owner may read or write the settings file.
    EXPECT_EQ(modeOf(jsonPath()), 0600);
}

TEST_F(AppStorageTest, FallsBackToMemoryWithoutAnyFolderAndKeepsEarlierWrites)
{
    // Written before any initialisation. The value has to be held in memory already, and settling
    // on the memory backend must not discard it.
    storage().setStringSync(QStringLiteral("early"), QStringLiteral("kept"));
    initializeWith(environmentWith(QString()));
    EXPECT_EQ(AppStorage::backendKind(), AppStorage::BackendKind::Memory);
    EXPECT_FALSE(AppStorage::usingMmkv());
    EXPECT_EQ(storage().getStringSync(QStringLiteral("early")), QStringLiteral("kept"));
}

TEST_F(AppStorageTest, AMemoryFallbackAfterAFileStoreStartsEmpty)
{
    blockLmdb();
    initializeWith(environmentWith(support()));
    storage().setBoolSync(QStringLiteral("flag"), true);
    // Initialises again without a reset, so the memory backend replaces a live JSON one. Values
    // from the file store must not carry over, unlike the early writes in the test above.
    initializeWith(environmentWith(QString()));
    EXPECT_EQ(AppStorage::backendKind(), AppStorage::BackendKind::Memory);
    EXPECT_FALSE(storage().getBoolSync(QStringLiteral("flag")).has_value());
}

TEST_F(AppStorageTest, JsonFolderFollowsTheLookUpRules)
{
    // This local hides the fixture's support() for the rest of the test. The table's paths are
    // made up, since only the returned string is compared.
    const QString support = QStringLiteral("/support");
    struct Case
    {
        const char *name;
        QString support;
        QMap<QString, QString> variables;
        // An empty string means no folder was found, the case in which initialisation ends up on
        // memory.
        QString expected;
    };
    // The support folder is used as it stands, while the variables get an application subfolder
    // appended. The order is APPDATA, LOCALAPPDATA, USERPROFILE, then HOME. A variable that is set
    // but empty still ends the search among the first three: with APPDATA empty, LOCALAPPDATA=/lad
    // and HOME=/home/u, the result lies under /home/u/.local/share and /lad is never used.
    const Case cases[] = {
        {"support folder wins", support, {{QStringLiteral("HOME"), QStringLiteral("/home/u")}}, support},
        {"APPDATA", {}, {{QStringLiteral("APPDATA"), QStringLiteral("/ad")}}, QStringLiteral("/ad/orvane-totp")},
        {"LOCALAPPDATA when APPDATA is unset",
         {},
         {{QStringLiteral("LOCALAPPDATA"), QStringLiteral("/lad")},
          {QStringLiteral("USERPROFILE"), QStringLiteral("/up")}},
         QStringLiteral("/lad/orvane-totp")},
        {"USERPROFILE",
         {},
         {{QStringLiteral("USERPROFILE"), QStringLiteral("/up")}},
         QStringLiteral("/up/orvane-totp")},
        {"empty APPDATA goes to HOME, skipping the others",
         {},
         {{QStringLiteral("APPDATA"), QString()},
          {QStringLiteral("LOCALAPPDATA"), QStringLiteral("/lad")},
          {QStringLiteral("HOME"), QStringLiteral("/home/u")}},
         QStringLiteral("/home/u/.local/share/orvane-totp")},
        {"HOME only",
         {},
         {{QStringLiteral("HOME"), QStringLiteral("/home/u")}},
         QStringLiteral("/home/u/.local/share/orvane-totp")},
        {"empty HOME", {}, {{QStringLiteral("HOME"), QString()}}, QString()},
        {"nothing", {}, {}, QString()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AppStorage::jsonFileDirectory(environmentWith(c.support, c.variables)), c.expected) << c.name;
    }
}

TEST_F(AppStorageTest, WithoutTheSupportFolderTheFileGoesUnderHome)
{
    // Only a path: the test doesn't create this folder, so the store has to make the whole chain
    // of folders below it.
    const QString home = m_dir.filePath(QStringLiteral("home"));
    initializeWith(
        environmentWith(QString(), {{QStringLiteral("APPDATA"), QString()}, {QStringLiteral("HOME"), home}}));
    const QString expected = home + QStringLiteral("/.local/share/orvane-totp/app_storage.json");
    EXPECT_EQ(AppStorage::jsonFilePath(), expected);

    storage().setIntSync(QStringLiteral("n"), 7);
    EXPECT_EQ(readFile(expected), QByteArray(R"({"n":7})"));
    // The created folder is open to its owner alone, matching the 0600 mode of the file.
    EXPECT_EQ(modeOf(home + QStringLiteral("/.local/share/orvane-totp")), 0700);
}

// ---- Persistence ----

TEST_F(AppStorageTest, LmdbSettingsSurviveAReopen)
{
    initializeWith(environmentWith(support()));
    storage().setStringSync(QStringLiteral("s"), QStringLiteral("文本"));
    storage().setIntSync(QStringLiteral("i"), -42);
    // A stored false must come back as an optional holding false, which differs from the empty
    // optional of a missing key.
    storage().setBoolSync(QStringLiteral("b"), false);
    storage().setStringSync(QStringLiteral("gone"), QStringLiteral("x"));
    storage().removeSync(QStringLiteral("gone"));

    AppStorage::resetForTesting();
    // Proves the reset really dropped the open store, so the values read further down can only
    // have come from disk.
    EXPECT_FALSE(storage().getStringSync(QStringLiteral("s")).has_value());

    initializeWith(environmentWith(support()));
    ASSERT_TRUE(AppStorage::usingMmkv());
    EXPECT_EQ(storage().getStringSync(QStringLiteral("s")), QStringLiteral("文本"));
    EXPECT_EQ(storage().getIntSync(QStringLiteral("i")), -42);
    EXPECT_EQ(storage().getBoolSync(QStringLiteral("b")), false);
    EXPECT_FALSE(storage().getStringSync(QStringLiteral("gone")).has_value());
}

TEST_F(AppStorageTest, JsonSettingsSurviveARestart)
{
    blockLmdb();
    initializeWith(environmentWith(support()));
    storage().setStringSync(QStringLiteral("s"), QStringLiteral("v"));
    // The lowest 64-bit value, -9223372036854775808, would be lost if the file's numbers passed
    // through a narrower integer type.
    storage().setIntSync(QStringLiteral("i"), std::numeric_limits<qint64>::min());
    storage().setBoolSync(QStringLiteral("b"), true);

    AppStorage::resetForTesting();
    initializeWith(environmentWith(support()));
    // Fatal, so the load report below is dereferenced only when the JSON backend is active.
    ASSERT_EQ(AppStorage::backendKind(), AppStorage::BackendKind::JsonFile);
    EXPECT_EQ(AppStorage::jsonFileLoadReport()->outcome, JsonFileStorageBackend::LoadOutcome::Loaded);
    EXPECT_EQ(storage().getStringSync(QStringLiteral("s")), QStringLiteral("v"));
    EXPECT_EQ(storage().getIntSync(QStringLiteral("i")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(storage().getBoolSync(QStringLiteral("b")), true);
}

TEST_F(AppStorageTest, TheRowStoreCanShareTheSettingsEnvironment)
{
    initializeWith(environmentWith(support()));
    auto environment = AppStorage::mmkvEnvironment();
    ASSERT_NE(environment, nullptr);
    // LMDB must not be opened twice on one path in the same process, so a second open has to hand
    // back the same environment object.
    EXPECT_EQ(LmdbEnvironment::open(m_dir.filePath(QStringLiteral("lmdb"))).get(), environment.get());

    auto rows = environment->database(QStringLiteral("qz_vault_rows_v1"));
    rows.put(QStringLiteral("_sync_cursor"), LmdbValue::encodeInt(5));
    // The row went into another named database of the same environment, so the same key must stay
    // invisible to the settings.
    EXPECT_FALSE(storage().getIntSync(QStringLiteral("_sync_cursor")).has_value());
}

// ---- Typed reads, on every backend ----

enum class Kind { Mmkv, JsonFile, Memory };

class AppStorageTypedTest : public AppStorageTest, public ::testing::WithParamInterface<Kind>
{
protected:
    void SetUp() override
    {
        // The base step must come first: it resets the store and checks the folder that blockLmdb
        // and support() use.
        AppStorageTest::SetUp();
        switch (GetParam()) {
        case Kind::Mmkv:
            initializeWith(environmentWith(support()));
            ASSERT_EQ(AppStorage::backendKind(), AppStorage::BackendKind::Mmkv);
            break;
        case Kind::JsonFile:
            blockLmdb();
            initializeWith(environmentWith(support()));
            // Stops the body from running, and perhaps passing, against the wrong backend. It also
            // catches a blocker file that could not be written, because an assertion failing
            // inside blockLmdb returns only from that helper.
            ASSERT_EQ(AppStorage::backendKind(), AppStorage::BackendKind::JsonFile);
            break;
        case Kind::Memory:
            // No support folder and no variables leave nowhere to put a file.
            initializeWith(environmentWith(QString()));
            ASSERT_EQ(AppStorage::backendKind(), AppStorage::BackendKind::Memory);
            break;
        }
    }
};

// The values "1", 1 and true are easy to convert into one another, so any lenient conversion in a
// backend would show up here. A wrong type reads the same as a missing key.
TEST_P(AppStorageTypedTest, AReadOfAnotherTypeGivesNothing)
{
    auto &s = storage();
    s.setStringSync(QStringLiteral("text"), QStringLiteral("1"));
    s.setIntSync(QStringLiteral("int"), 1);
    s.setBoolSync(QStringLiteral("bool"), true);

    EXPECT_EQ(s.getStringSync(QStringLiteral("text")), QStringLiteral("1"));
    EXPECT_FALSE(s.getIntSync(QStringLiteral("text")).has_value());
    EXPECT_FALSE(s.getBoolSync(QStringLiteral("text")).has_value());

    EXPECT_EQ(s.getIntSync(QStringLiteral("int")), 1);
    EXPECT_FALSE(s.getStringSync(QStringLiteral("int")).has_value());
    EXPECT_FALSE(s.getBoolSync(QStringLiteral("int")).has_value());

    EXPECT_EQ(s.getBoolSync(QStringLiteral("bool")), true);
    EXPECT_FALSE(s.getStringSync(QStringLiteral("bool")).has_value());
    EXPECT_FALSE(s.getIntSync(QStringLiteral("bool")).has_value());

    EXPECT_FALSE(s.getStringSync(QStringLiteral("missing")).has_value());
    EXPECT_FALSE(s.getIntSync(QStringLiteral("missing")).has_value());
    EXPECT_FALSE(s.getBoolSync(QStringLiteral("missing")).has_value());
}

TEST_P(AppStorageTypedTest, OverwritesChangeTheTypeAndRemoveClears)
{
    auto &s = storage();
    s.setStringSync(QStringLiteral("k"), QStringLiteral("text"));
    // A key holds one value whatever its type, so the 9 replaces the text instead of sitting
    // beside it.
    s.setIntSync(QStringLiteral("k"), 9);
    EXPECT_FALSE(s.getStringSync(QStringLiteral("k")).has_value());
    EXPECT_EQ(s.getIntSync(QStringLiteral("k")), 9);
    s.setStringSync(QStringLiteral("empty"), QString());
    // Qt treats null and empty strings as equal, so this shows that the key exists with empty
    // text, not that null is preserved.
    EXPECT_EQ(s.getStringSync(QStringLiteral("empty")), QString());
    s.removeSync(QStringLiteral("k"));
    // Removing a key that was never set must pass quietly.
    s.removeSync(QStringLiteral("never-set"));
    EXPECT_FALSE(s.getIntSync(QStringLiteral("k")).has_value());
}

TEST_P(AppStorageTypedTest, AsynchronousAndSynchronousFormsShareTheBackend)
{
    auto &s = storage();
    runSync(s.setString(QStringLiteral("s"), QStringLiteral("a")));
    runSync(s.setInt(QStringLiteral("i"), 3));
    runSync(s.setBool(QStringLiteral("b"), false));
    EXPECT_EQ(s.getStringSync(QStringLiteral("s")), QStringLiteral("a"));
    EXPECT_EQ(s.getIntSync(QStringLiteral("i")), 3);
    EXPECT_EQ(s.getBoolSync(QStringLiteral("b")), false);

    // Overwrites the asynchronously stored "a", so the next read shows that the asynchronous
    // getter sees synchronous writes too.
    s.setStringSync(QStringLiteral("s"), QStringLiteral("b"));
    EXPECT_EQ(runSync(s.getString(QStringLiteral("s"))), QStringLiteral("b"));
    EXPECT_EQ(runSync(s.getInt(QStringLiteral("i"))), 3);
    EXPECT_EQ(runSync(s.getBool(QStringLiteral("b"))), false);
    runSync(s.remove(QStringLiteral("s")));
    EXPECT_FALSE(runSync(s.getString(QStringLiteral("s"))).has_value());
    EXPECT_FALSE(runSync(s.getBool(QStringLiteral("s"))).has_value());
}

// The lambda supplies the last part of each test name, as in AReadOfAnotherTypeGivesNothing/Lmdb,
// in place of a bare index. GoogleTest needs these names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Backends, AppStorageTypedTest, ::testing::Values(Kind::Mmkv, Kind::JsonFile, Kind::Memory),
                         [](const ::testing::TestParamInfo<Kind> &kind) {
                             switch (kind.param) {
                             case Kind::Mmkv:
                                 return std::string("Lmdb");
                             case Kind::JsonFile:
                                 return std::string("JsonFile");
                             case Kind::Memory:
                                 return std::string("Memory");
                             }
                             // Reached only by a value outside the three enumerators, since each
                             // case returns.
                             return std::string();
                         });

TEST_F(AppStorageTest, LmdbBytesOfAnUnknownLayoutReadAsNothing)
{
    initializeWith(environmentWith(support()));
    auto settings = AppStorage::mmkvEnvironment()->database(AppStorage::kMmkvStoreId);
    // Writes raw bytes into the settings database, bypassing the typed setters and their encoding.
    // Each typed read must then give an empty optional rather than an error or a made-up value.
    settings.put(QStringLiteral("odd"), "garbage");
    EXPECT_FALSE(storage().getStringSync(QStringLiteral("odd")).has_value());
    EXPECT_FALSE(storage().getIntSync(QStringLiteral("odd")).has_value());
    EXPECT_FALSE(storage().getBoolSync(QStringLiteral("odd")).has_value());
}

} // namespace
