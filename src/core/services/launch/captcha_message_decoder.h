#pragma once

#include <QString>

#include <optional>

// What one message of the captcha page's `CaptchaBridge` channel means: the
// verification result to hand on, or the failure code the page closes with.
// This desktop skips the captcha step, so only the decoding is kept; the
// phone builds' page feeds it the channel's texts.
struct CaptchaPageOutcome
{
    // The trimmed verification parameter; none for a failure.
    std::optional<QString> verifyParam;
    // "invalid_captcha_payload", "captcha_error" or the page's own error
    // text; empty on success.
    QString failureCode;

    bool succeeded() const { return verifyParam.has_value(); }
};

namespace CaptchaMessageDecoder {

inline constexpr char kInvalidPayload[] = "invalid_captcha_payload";
inline constexpr char kCaptchaError[] = "captcha_error";

// Decodes one channel text. Never fails: text that is not a JSON object is
// the invalid-payload failure.
CaptchaPageOutcome decode(const QString &message);

} // namespace CaptchaMessageDecoder
