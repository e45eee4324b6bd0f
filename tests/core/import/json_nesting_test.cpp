// Outside JSON nested far deeper than any real file is refused before it is
// parsed: a 100 KB value nested 50,000 deep once overflowed the stack when
// the parsed tree was copied.
#include "core/api/api_failure.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/aegis_parser.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/json_depth.h"
#include "import_test_support.h"

#include <gtest/gtest.h>

using namespace import_test;
using namespace Qt::Literals::StringLiterals;

namespace {

// `{"<key>":[[[...]]],"sibling":1}` with `depth` brackets in the value.
QByteArray deeplyNestedObject(const char *key, int depth)
{
    return QByteArray("{\"") + key + "\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + ",\"sibling\":1}";
}

TEST(JsonNesting, DepthIsCountedOutsideTextsOnly)
{
    struct Case
    {
        QByteArray text;
        int limit;
        bool exceeds;
    };
    const std::vector<Case> cases = {
        {"[[[]]]", 3, false},
        {"[[[[]]]]", 3, true},
        {R"({"a":{"b":{"c":1}}})", 3, false},
        {R"({"a":{"b":{"c":{}}}})", 3, true},
        // Brackets inside texts, also after an escaped quote, are not nesting.
        {R"(["[[[[[[", "\"[[[[[[", {}])", 3, false},
        // Siblings do not add up.
        {"[[],[],[],[],[],[]]", 2, false},
        // Stray closing brackets do not make room for deeper nesting.
        {"]]]][[[[", 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(JsonDepth::exceeds(c.text, c.limit), c.exceeds);
    }
    EXPECT_FALSE(JsonDepth::exceeds(deeplyNestedObject("a", JsonDepth::kMaxDepth - 1)));
    EXPECT_TRUE(JsonDepth::exceeds(deeplyNestedObject("a", JsonDepth::kMaxDepth)));
    EXPECT_TRUE(JsonDepth::parseOrDiscarded(deeplyNestedObject("a", 50'000)).is_discarded());
    EXPECT_EQ(JsonDepth::parseOrDiscarded(R"({"a":[1]})").at("a").size(), 1u);
}

TEST(JsonNesting, ImportsRefuseDeepFilesWithAMessage)
{
    const QString deep = QString::fromLatin1(deeplyNestedObject("items", 50'000));
    const QString expected = english().invalidJsonPrefix() + english().jsonNestedTooDeep();
    try {
        (void)ImportFormatDetector::detectAndParse(deep, u"deep.json"_s, english());
        FAIL() << "a 50,000-deep file was read";
    } catch (const FormatException &error) {
        EXPECT_EQ(error.message(), expected);
    }
    // A small hand-written export nested just past the limit gets the same answer.
    try {
        (void)AegisParser::parse(fixture("aegis_deep_nesting.json"), english());
        FAIL() << "the nested Aegis export was read";
    } catch (const FormatException &error) {
        EXPECT_EQ(error.message(), expected);
    }
}

TEST(JsonNesting, BackupsAndServiceRepliesRefuseDeepText)
{
    const QByteArray deep = deeplyNestedObject("entries", 50'000);
    EXPECT_THROW((void)BackupRestoreService::parsePayloadJson(QString::fromLatin1(deep), english()), FormatException);

    // A failure body too deep to read gives the transport message, not the body's text.
    const ApiFailure failure{ApiFailureKind::BadResponse, 500, deeplyNestedObject("error", 50'000), {}};
    const ApiException error = apiExceptionFor(failure);
    EXPECT_EQ(error.message(), transportFailureMessage(failure.kind, failure.statusCode, failure.engineMessage));
}

} // namespace
