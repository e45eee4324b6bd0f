// The captcha page's channel messages: a verification result or the failure
// code the page closes with.

#include "core/services/launch/captcha_message_decoder.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct CaptchaMessageCase
{
    // Becomes part of the test's name, so it has to be unique in the table and limited to letters,
    // digits and underscores.
    const char *name;
    QString message;
    // Set only where a success is expected; nullopt also makes the test expect succeeded() to be
    // false.
    std::optional<QString> verifyParam;
    QString failureCode;
};

class CaptchaMessageDecoderTest : public ::testing::TestWithParam<CaptchaMessageCase>
{
};

// Both members are compared in each case, so a success that carries a failure code, or a failure
// that carries a parameter, is caught too.
TEST_P(CaptchaMessageDecoderTest, DecodesTheMessage)
{
    const CaptchaMessageCase &c = GetParam();
    const CaptchaPageOutcome outcome = CaptchaMessageDecoder::decode(c.message);
    EXPECT_EQ(outcome.verifyParam, c.verifyParam);
    EXPECT_EQ(outcome.failureCode, c.failureCode);
    EXPECT_EQ(outcome.succeeded(), c.verifyParam.has_value());
}

// This code stands for a message of the wrong shape: no JSON object, or an "error" that is present
// but not text, null included. The other one is for an object that reports neither a usable
// success nor an error.
const QString kInvalidCaptchaPayload = u"invalid_captcha_payload"_s;
const QString kCaptchaErrorCode = u"captcha_error"_s;

// The raw strings pass \n on as a JSON escape, so the parser sees a real line break and trimming
// leaves "abc". Success must be the boolean true: the text "true" gives captcha_error even with a
// parameter beside it. The bare number 1 is valid JSON but no object, so it counts as an invalid
// payload.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptchaMessageDecoderTest,
    ::testing::Values(
        CaptchaMessageCase{"success", uR"({"success":true,"captchaVerifyParam":"abc"})"_s, u"abc"_s, {}},
        CaptchaMessageCase{"success_trimmed", uR"({"success":true,"captchaVerifyParam":"  abc \n"})"_s, u"abc"_s, {}},
        CaptchaMessageCase{"success_without_param", uR"({"success":true})"_s, std::nullopt, kCaptchaErrorCode},
        CaptchaMessageCase{"success_param_not_text", uR"({"success":true,"captchaVerifyParam":7})"_s, std::nullopt,
                           kCaptchaErrorCode},
        CaptchaMessageCase{"success_not_boolean", uR"({"success":"true","captchaVerifyParam":"abc"})"_s, std::nullopt,
                           kCaptchaErrorCode},
        CaptchaMessageCase{"failure_with_error", uR"({"success":false,"error":"user_closed"})"_s, std::nullopt,
                           u"user_closed"_s},
        CaptchaMessageCase{"error_without_success", uR"({"error":"timeout"})"_s, std::nullopt, u"timeout"_s},
        CaptchaMessageCase{"empty_object", u"{}"_s, std::nullopt, kCaptchaErrorCode},
        CaptchaMessageCase{"error_not_text", uR"({"success":false,"error":42})"_s, std::nullopt,
                           kInvalidCaptchaPayload},
        CaptchaMessageCase{"error_null", uR"({"success":false,"error":null})"_s, std::nullopt, kInvalidCaptchaPayload},
        CaptchaMessageCase{"array", uR"(["success"])"_s, std::nullopt, kInvalidCaptchaPayload},
        CaptchaMessageCase{"plain_text", u"ok"_s, std::nullopt, kInvalidCaptchaPayload},
        CaptchaMessageCase{"empty_text", QString(), std::nullopt, kInvalidCaptchaPayload},
        CaptchaMessageCase{"number", u"1"_s, std::nullopt, kInvalidCaptchaPayload}),
    [](const ::testing::TestParamInfo<CaptchaMessageCase> &caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
