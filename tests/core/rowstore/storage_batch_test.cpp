/*
 * Runs the same batch and key-listing checks through the AppStorage singleton on LMDB, the JSON
 * file and the memory store. The fixture brings up the backend named by the test parameter and
 * resets the singleton before and after each test, so no stored values carry over. A second suite
 * covers only the two backends on disk and opens the same folder twice to show that a batch was
 * persisted.
 */
#include "core/services/storage/app_storage.h"
#include "core/services/storage/memory_storage_backend.h"
#include "core/storage/storage_test_support.h"
#include "support/async.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Batches and key listing on each backend AppStorage can run on.
class StorageBatchTest : public ::testing::TestWithParam<AppStorage::BackendKind>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppStorage::resetForTesting();
        // The memory case skips initialize and runs on what the reset leaves behind.
        if (GetParam() == AppStorage::BackendKind::Memory) return;
        if (GetParam() == AppStorage::BackendKind::JsonFile) {
            // A plain file takes the place of the LMDB root folder, so LMDB cannot open there and
            // initialize falls back to the JSON file.
            ASSERT_TRUE(storage_test::writeFile(m_dir.filePath(AppStorage::kMmkvRootFolderName), "blocker"));
        }
        runSync(AppStorage::initialize(storage_test::environmentWith(m_dir.path())));
        // Without this check a failed fallback would let the JSON case pass on LMDB.
        ASSERT_EQ(AppStorage::backendKind(), GetParam());
    }
    // Runs before m_dir is destroyed, so AppStorage is reset before its folder is deleted.
    void TearDown() override { AppStorage::resetForTesting(); }

    AppStorage &storage() { return AppStorage::instance(); }

    QTemporaryDir m_dir;
};

INSTANTIATE_TEST_SUITE_P(Backends, StorageBatchTest,
                         ::testing::Values(AppStorage::BackendKind::Mmkv, AppStorage::BackendKind::JsonFile,
                                           AppStorage::BackendKind::Memory),
                         [](const auto &param) {
                             switch (param.param) {
                             case AppStorage::BackendKind::Mmkv:
                                 return "Lmdb";
                             case AppStorage::BackendKind::JsonFile:
                                 return "JsonFile";
                             case AppStorage::BackendKind::Memory:
                             case AppStorage::BackendKind::Unavailable:
                                 break;
                             }
                             return "Memory";
                         });

TEST_P(StorageBatchTest, AppliesChangesInOrder)
{
    storage().setStringSync(u"p:1"_s, u"a"_s);
    storage().setStringSync(u"p:2"_s, u"b"_s);
    storage().setStringSync(u"q:1"_s, u"c"_s);
    // Stored first so that the batch has a real key to remove.
    storage().setIntSync(u"gone"_s, 1);
    EXPECT_EQ(storage().keysWithPrefixSync(u"p:"_s), (QStringList{u"p:1"_s, u"p:2"_s}));

    StorageBatch batch;
    batch.removePrefix(u"p:"_s);
    batch.setString(u"p:3"_s, u"new"_s); // after the prefix removal, so it stays
    batch.setInt(u"n"_s, -7);
    batch.remove(u"gone"_s);
    batch.removePrefix(QString()); // an empty prefix removes nothing
    storage().applySync(batch);

    EXPECT_EQ(storage().keysWithPrefixSync(u"p:"_s), QStringList{u"p:3"_s});
    EXPECT_EQ(storage().getStringSync(u"p:3"_s), u"new"_s);
    EXPECT_EQ(storage().getStringSync(u"q:1"_s), u"c"_s);
    EXPECT_EQ(storage().getIntSync(u"n"_s), -7);
    EXPECT_FALSE(storage().getIntSync(u"gone"_s).has_value());

    if (GetParam() == AppStorage::BackendKind::JsonFile) {
        // The exact bytes also pin the key order: q:1 was there before the batch, then p:3 and n
        // follow in batch order.
        EXPECT_EQ(storage_test::readFile(*AppStorage::jsonFilePath()), QByteArray(R"({"q:1":"c","p:3":"new","n":-7})"));
    }
}

// A separate suite name allows a shorter backend list; the TEST_P cases of the base suite do not
// run again here.
class PersistentStorageBatchTest : public StorageBatchTest
{
};

INSTANTIATE_TEST_SUITE_P(Backends, PersistentStorageBatchTest,
                         ::testing::Values(AppStorage::BackendKind::Mmkv, AppStorage::BackendKind::JsonFile),
                         [](const auto &param) {
                             return param.param == AppStorage::BackendKind::Mmkv ? "Lmdb" : "JsonFile";
                         });

TEST_P(PersistentStorageBatchTest, BatchesSurviveAReopen)
{
    StorageBatch batch;
    batch.setString(u"row"_s, u"r"_s);
    batch.setString(u"list"_s, u"[1]"_s);
    storage().applySync(batch);

    // Drops the open storage but keeps m_dir. In the JSON case the blocker file is still in place,
    // so the second initialize falls back again.
    AppStorage::resetForTesting();
    runSync(AppStorage::initialize(storage_test::environmentWith(m_dir.path())));
    EXPECT_EQ(storage().getStringSync(u"row"_s), u"r"_s);
    EXPECT_EQ(storage().getStringSync(u"list"_s), u"[1]"_s);
}

} // namespace
