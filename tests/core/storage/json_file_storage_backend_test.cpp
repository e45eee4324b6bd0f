/*
 * Drives a key-value store that keeps its entries as one JSON object in one file, against the real
 * file system. A typical case builds a backend on a path, calls load() first and checks its
 * outcome, then changes values and compares the file on disk. The setters write before they
 * return, so the file can be read right after a set without a flush or close. Content that cannot
 * be used is moved to a name beside the original, which frees the path for a new file. The last
 * case reaches the same behaviour through AppStorage.
 */
#include "core/services/storage/json_file_storage_backend.h"

#include "core/services/storage/app_storage.h"
#include "storage_test_support.h"
#include "support/async.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace storage_test;
using Outcome = JsonFileStorageBackend::LoadOutcome;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder of its
// own, removed with the fixture.
class JsonFileStorageBackendTest : public ::testing::Test
{
protected:
    // Only names the file: until a test or the backend writes it, load() answers NoFile.
    QString path() const { return m_dir.filePath(QStringLiteral("app_storage.json")); }

    QTemporaryDir m_dir;
};

TEST_F(JsonFileStorageBackendTest, WritesCompactJsonInInsertionOrder)
{
    JsonFileStorageBackend backend(path());
    EXPECT_EQ(backend.load().outcome, Outcome::NoFile);
    backend.setString(QStringLiteral("a"), QStringLiteral("x\"y"));
    backend.setInt(QStringLiteral("b"), 5);
    backend.setBool(QStringLiteral("c"), true);
    backend.setString(QStringLiteral("a"), QStringLiteral("中"));
    EXPECT_EQ(readFile(path()), QByteArray(R"({"a":"中","b":5,"c":true})"));
    backend.remove(QStringLiteral("b"));
    EXPECT_EQ(readFile(path()), QByteArray(R"({"a":"中","c":true})"));
    EXPECT_TRUE(backend.lastWriteSucceeded());
    EXPECT_EQ(modeOf(path()), 0600);
    EXPECT_EQ(entriesOf(m_dir.path()), QStringList{QStringLiteral("app_storage.json")});
}

TEST_F(JsonFileStorageBackendTest, KeepsValuesOfOtherShapesAndChecksJsonTypes)
{
    // The two literals join into one object. 18446744073709551615 is 2^64 - 1, beyond a signed
    // 64-bit integer, so getInt() must give nothing rather than a wrapped number.
    ASSERT_TRUE(writeFile(path(), R"({"nested":{"x":[1,2]},"float":1.0,"big":18446744073709551615,"neg":-3,)"
                                  R"("num_text":"12","null":null})"));
    JsonFileStorageBackend backend(path());
    EXPECT_EQ(backend.load().outcome, Outcome::Loaded);
    // 1.0 is a whole number but a JSON float: the type in the file decides, not the value.
    EXPECT_FALSE(backend.getInt(QStringLiteral("float")).has_value());
    EXPECT_FALSE(backend.getInt(QStringLiteral("big")).has_value());
    EXPECT_EQ(backend.getInt(QStringLiteral("neg")), -3);
    EXPECT_FALSE(backend.getInt(QStringLiteral("num_text")).has_value());
    EXPECT_EQ(backend.getString(QStringLiteral("num_text")), QStringLiteral("12"));
    EXPECT_FALSE(backend.getString(QStringLiteral("null")).has_value());
    EXPECT_FALSE(backend.getString(QStringLiteral("nested")).has_value());

    // Setting one key rewrites the whole file, so values that no getter can return must be carried
    // over from load().
    backend.setBool(QStringLiteral("new"), false);
    // An ordered parse is needed for the check of the first key: nlohmann's default object sorts
    // its keys, and "big" would come before "nested".
    const auto rewritten = nlohmann::ordered_json::parse(readFile(path()).toStdString());
    EXPECT_EQ(rewritten.at("nested").dump(), R"({"x":[1,2]})");
    EXPECT_EQ(rewritten.at("big").get<std::uint64_t>(), 18446744073709551615ULL);
    EXPECT_EQ(rewritten.begin().key(), "nested");
    EXPECT_EQ(rewritten.at("new"), false);
}

TEST_F(JsonFileStorageBackendTest, BlankFilesStartEmptyWithoutBeingSetAside)
{
    // U+3000 ideographic space, U+00A0 no-break space and U+FEFF count as white space too.
    for (const QByteArray &blank :
         {QByteArray(), QByteArray(" \n\t "), QByteArray("\xEF\xBB\xBF\n"), QByteArray("\xE3\x80\x80"),
          QByteArray("\xC2\xA0\r\n"), QByteArray("\xEF\xBB\xBF \xEF\xBB\xBF")}) {
        // Replaces the {"n":1} left by the round before. The first round has a file of zero bytes,
        // which counts as Blank and not as NoFile.
        ASSERT_TRUE(writeFile(path(), blank));
        JsonFileStorageBackend backend(path());
        EXPECT_EQ(backend.load().outcome, Outcome::Blank);
        backend.setInt(QStringLiteral("n"), 1);
        EXPECT_EQ(readFile(path()), QByteArray(R"({"n":1})"));
        EXPECT_EQ(entriesOf(m_dir.path()), QStringList{QStringLiteral("app_storage.json")});
    }
}

TEST_F(JsonFileStorageBackendTest, UnusableFilesAreSetAsideNeverOverwritten)
{
    // Valid JSON nested far deeper than anything this app writes, with a
    // sibling key after the deep value: building it would exhaust the stack.
    const QByteArray deep = "{\"k\":" + QByteArray(50000, '[') + QByteArray(50000, ']') + ",\"app_locale\":\"en\"}";
    struct Case
    {
        const char *name;
        QByteArray content;
    };
    // The array and the number are valid JSON but not an object, so they hold no keys. The
    // trailing garbage follows a complete object, and still the whole file is refused instead of
    // its first part being used.
    const Case cases[] = {
        {"invalid JSON", R"({"app_locale":"en",)"}, {"an array", R"(["a","b"])"},         {"a number", "42"},
        {"invalid UTF-8", "{\"k\":\"\xff\xfe\"}"},  {"trailing garbage", R"({"a":1} x)"}, {"nested too deeply", deep},
    };
    for (const auto &c : cases) {
        // A folder per case, so that the count of 2 at the end covers just the new file and the
        // copy set aside in this round.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("app_storage.json"));
        ASSERT_TRUE(writeFile(file, c.content));

        JsonFileStorageBackend backend(file);
        const auto report = backend.load();
        ASSERT_EQ(report.outcome, Outcome::SetAside) << c.name;
        EXPECT_TRUE(report.setAsidePath.startsWith(file + QStringLiteral(".corrupt-"))) << c.name;
        EXPECT_EQ(readFile(report.setAsidePath), c.content) << c.name;
        // Two of the contents do spell out "app_locale" with the value "en"; nothing read before
        // the failure may stay in the store.
        EXPECT_FALSE(backend.getString(QStringLiteral("app_locale")).has_value()) << c.name;

        backend.setString(QStringLiteral("app_locale"), QStringLiteral("zh"));
        EXPECT_EQ(readFile(file), QByteArray(R"({"app_locale":"zh"})")) << c.name;
        // Read once more after the write, which must go to the original path and leave the copy
        // alone.
        EXPECT_EQ(readFile(report.setAsidePath), c.content) << c.name;
        EXPECT_EQ(entriesOf(dir.path()).size(), 2) << c.name;
    }
}

TEST_F(JsonFileStorageBackendTest, ASecondSetAsideOnTheSameSecondGetsItsOwnName)
{
    // Both loads run back to back, so a name made from the time in whole seconds could come out
    // the same twice. The second must then pick another name, or it would replace the first copy.
    // The different contents show which copy is which.
    ASSERT_TRUE(writeFile(path(), "{"));
    const QString first = JsonFileStorageBackend(path()).load().setAsidePath;
    ASSERT_TRUE(writeFile(path(), "["));
    const QString second = JsonFileStorageBackend(path()).load().setAsidePath;
    EXPECT_NE(first, second);
    EXPECT_EQ(readFile(first), QByteArray("{"));
    EXPECT_EQ(readFile(second), QByteArray("["));
}

TEST_F(JsonFileStorageBackendTest, AFileThatCannotBeOpenedIsSetAsideToo)
{
    // A folder under the file's name cannot be read as a file. Its entry "inner" must turn up
    // under the new name, which shows that the folder was moved with its content and the path is
    // free again.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("app_storage.json/inner")));
    JsonFileStorageBackend backend(path());
    const auto report = backend.load();
    ASSERT_EQ(report.outcome, Outcome::SetAside);
    EXPECT_TRUE(QFileInfo(report.setAsidePath + QStringLiteral("/inner")).isDir());
    backend.setBool(QStringLiteral("b"), true);
    EXPECT_EQ(readFile(path()), QByteArray(R"({"b":true})"));
}

TEST_F(JsonFileStorageBackendTest, TheReadFailureIsLoggedWithoutTheFileContent)
{
    // The string is never closed, so parsing fails inside the value. A parser message that quotes
    // the text it last read, as nlohmann's does, would carry the token into the log.
    ASSERT_TRUE(writeFile(path(), R"({"qz_auth_token":"ak1:TOPSECRETTOKEN)"));
    DebugLog log;
    JsonFileStorageBackend backend(path());
    backend.load();
    EXPECT_TRUE(log.joined().contains(QStringLiteral("读取本地 JSON 存储失败: "))) << log.joined().toStdString();
    EXPECT_FALSE(log.joined().contains(QStringLiteral("TOPSECRET"))) << log.joined().toStdString();
    EXPECT_FALSE(log.joined().contains(QStringLiteral("qz_auth_token"))) << log.joined().toStdString();
}

TEST_F(JsonFileStorageBackendTest, AFailedWriteKeepsTheValueInMemory)
{
    // The folder of the file is a regular file: the write cannot succeed.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    // A path below a regular file cannot exist, so load() reports NoFile, and only the later write
    // runs into the blocker.
    ASSERT_TRUE(writeFile(blocker, "x"));
    JsonFileStorageBackend backend(blocker + QStringLiteral("/app_storage.json"));
    EXPECT_EQ(backend.load().outcome, Outcome::NoFile);

    DebugLog log;
    backend.setString(QStringLiteral("qz_auth_token"), QStringLiteral("ak1:TOPSECRET"));
    // The failure shows in lastWriteSucceeded(), while the getter still returns the new value for
    // as long as this backend lives.
    EXPECT_FALSE(backend.lastWriteSucceeded());
    EXPECT_EQ(backend.getString(QStringLiteral("qz_auth_token")), QStringLiteral("ak1:TOPSECRET"));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("写入本地 JSON 存储失败: ")));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("TOPSECRET")));
    EXPECT_EQ(readFile(blocker), QByteArray("x"));
}

TEST_F(JsonFileStorageBackendTest, TheAppReportsASetAsideFile)
{
    QTemporaryDir support;
    // A regular file where the other store wants its folder leaves the JSON file as the one that
    // gets loaded.
    ASSERT_TRUE(writeFile(support.filePath(AppStorage::kMmkvRootFolderName), "blocker"));
    ASSERT_TRUE(writeFile(support.filePath(AppStorage::kJsonFileName), "not json"));
    // AppStorage keeps its state for the whole process. It is reset here to drop what earlier
    // tests left, and at the end so that later tests do not inherit a store in a deleted folder.
    AppStorage::resetForTesting();
    runSync(AppStorage::initialize(environmentWith(support.path())));
    const auto report = AppStorage::jsonFileLoadReport();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->outcome, Outcome::SetAside);
    EXPECT_EQ(readFile(report->setAsidePath), QByteArray("not json"));
    AppStorage::resetForTesting();
}

} // namespace
