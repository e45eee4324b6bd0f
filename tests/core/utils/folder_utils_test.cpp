/*
 * Checks the user's folder order: how it is written to storage as a JSON array, read back, and
 * applied to a list of folder names. Sorting puts the names found in the saved order first and the
 * others after them by code units. Most tests plant or inspect the raw stored text under one key,
 * which separates reading faults from writing faults. The last one takes the order through a store
 * on disk that is closed and opened again.
 */
#include "core/utils/folder_utils.h"

#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/storage/storage_test_support.h"
#include "support/async.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The storage is one instance for the whole process, so it is reset on both sides of each test;
// otherwise an order saved by one test would sort the folders of the next.
class FolderOrderTest : public ::testing::Test
{
protected:
    void SetUp() override { AppStorage::resetForTesting(); }
    void TearDown() override { AppStorage::resetForTesting(); }

    // Writes the raw text past `saveFolderOrder`, so that a test can plant text the saving code
    // would not produce.
    static void store(const QString &value)
    {
        AppStorage::instance().setStringSync(StorageKeys::folderCustomDisplayOrder, value);
    }
    static std::optional<QString> stored()
    {
        return AppStorage::instance().getStringSync(StorageKeys::folderCustomDisplayOrder);
    }
};

} // namespace

TEST_F(FolderOrderTest, SavedOrderFirstThenTheRestByCodeUnits)
{
    // "X" is saved but not among the given names, so it does not appear. "C" (0x43) comes before
    // "a" (0x61) in the rest.
    store(uR"(["B","X","A"])"_s);
    EXPECT_EQ(FolderUtils::sortFolders({u"a"_s, u"A"_s, u"C"_s, u"B"_s}),
              (QStringList{u"B"_s, u"A"_s, u"C"_s, u"a"_s}));
}

TEST_F(FolderOrderTest, WithoutASavedOrderNamesSortByCodeUnits)
{
    // No number or language rules apply: "10" precedes "9" because '1' is the smaller code unit,
    // and capitals precede small letters.
    EXPECT_EQ(FolderUtils::sortFolders({u"工作"_s, u"b"_s, u"Z"_s, u"a"_s, u"A"_s, u"10"_s, u"9"_s}),
              (QStringList{u"10"_s, u"9"_s, u"A"_s, u"Z"_s, u"a"_s, u"b"_s, u"工作"_s}));
    EXPECT_TRUE(FolderUtils::sortFolders({}).isEmpty());
}

TEST_F(FolderOrderTest, GivenNamesAreTrimmedAndDeduplicated)
{
    // Both sides are trimmed before they are matched, so the saved " A " places the given "A", and
    // " C " and "C" become one folder.
    store(uR"(["B","B"," A "])"_s);
    EXPECT_EQ(FolderUtils::sortFolders({u" C "_s, u"A"_s, u""_s, u"   "_s, u"C"_s, u"B "_s, u"A"_s}),
              (QStringList{u"B"_s, u"A"_s, u"C"_s}));
}

TEST_F(FolderOrderTest, SavedOrderReadsOnlyJsonArrays)
{
    const QString unusable[] = {
        u""_s, u"   "_s, u"not json"_s, u"{}"_s, uR"({"a":["A"]})"_s, uR"("A")"_s, u"42"_s, u"null"_s, u"[\"A\""_s,
    };
    for (const QString &value : unusable) {
        store(value);
        EXPECT_TRUE(FolderUtils::getSavedFolderOrder().isEmpty()) << value.toStdString();
        // The folders fall back to their plain order.
        EXPECT_EQ(FolderUtils::sortFolders({u"b"_s, u"B"_s, u"a"_s}), (QStringList{u"B"_s, u"a"_s, u"b"_s}))
            << value.toStdString();
    }
    AppStorage::instance().removeSync(StorageKeys::folderCustomDisplayOrder);
    EXPECT_TRUE(FolderUtils::getSavedFolderOrder().isEmpty());
}

TEST_F(FolderOrderTest, SavedOrderElementsTakeTheirTextForm)
{
    // Null and blank elements vanish, while numbers, booleans and nested values turn into their
    // compact JSON text. The second "A" stays, since reading does not remove repeats; sorting
    // still lists it once.
    store(uR"([" A ", "", "  ", null, 5, true, "工作", "A", ["x"], {"k":1}])"_s);
    EXPECT_EQ(FolderUtils::getSavedFolderOrder(),
              (QStringList{u"A"_s, u"5"_s, u"true"_s, u"工作"_s, u"A"_s, uR"(["x"])"_s, uR"({"k":1})"_s}));
    EXPECT_EQ(FolderUtils::sortFolders({u"true"_s, u"工作"_s, u"5"_s, u"A"_s}),
              (QStringList{u"A"_s, u"5"_s, u"true"_s, u"工作"_s}));
}

TEST_F(FolderOrderTest, SavingTrimsDropsEmptiesAndRepeats)
{
    FolderUtils::saveFolderOrder({u" A "_s, u"A"_s, u""_s, u"B"_s});
    EXPECT_EQ(stored(), uR"(["A","B"])"_s);
    EXPECT_EQ(FolderUtils::getSavedFolderOrder(), (QStringList{u"A"_s, u"B"_s}));
}

TEST_F(FolderOrderTest, SavingWritesNonAsciiAsItIsAndReplaces)
{
    FolderUtils::saveFolderOrder({u"工作"_s, u"Mail \"x\""_s});
    EXPECT_EQ(stored(), uR"(["工作","Mail \"x\""])"_s);

    FolderUtils::saveFolderOrder({u"B"_s});
    EXPECT_EQ(stored(), uR"(["B"])"_s);

    FolderUtils::saveFolderOrder({});
    // An empty list is stored as "[]" and replaces the old order; the key is not removed.
    EXPECT_EQ(stored(), u"[]"_s);
    EXPECT_TRUE(FolderUtils::getSavedFolderOrder().isEmpty());
}

TEST_F(FolderOrderTest, SavedOrderSurvivesReopeningTheStore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto environment = storage_test::environmentWith(dir.path());

    runSync(AppStorage::initialize(environment));
    // Without this check the test could pass on a backend that is not the one on disk.
    ASSERT_EQ(AppStorage::backendKind(), AppStorage::BackendKind::Mmkv);
    FolderUtils::saveFolderOrder({u"工作"_s, u"Z"_s, u"a"_s});

    AppStorage::resetForTesting();
    // The order is gone after the reset, so what is read after the next start must come from the
    // directory.
    EXPECT_TRUE(FolderUtils::getSavedFolderOrder().isEmpty());

    runSync(AppStorage::initialize(environment));
    EXPECT_EQ(FolderUtils::getSavedFolderOrder(), (QStringList{u"工作"_s, u"Z"_s, u"a"_s}));
    EXPECT_EQ(FolderUtils::sortFolders({u"a"_s, u"B"_s, u"Z"_s, u"工作"_s}),
              (QStringList{u"工作"_s, u"Z"_s, u"a"_s, u"B"_s}));
}
