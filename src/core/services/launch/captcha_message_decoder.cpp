/*
 * Turns one JSON text from the captcha page into either a verification parameter or a failure
 * code. Success is tested first, so an "error" member is looked at only when the success form does
 * not hold.
 */
#include "core/services/launch/captcha_message_decoder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace CaptchaMessageDecoder {

CaptchaPageOutcome decode(const QString &message)
{
    CaptchaPageOutcome outcome;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        outcome.failureCode = QString::fromLatin1(kInvalidPayload);
        return outcome;
    }
    const QJsonObject object = document.object();
    const QJsonValue success = object.value(QStringLiteral("success"));
    const QJsonValue param = object.value(QStringLiteral("captchaVerifyParam"));
    // Both types must match: "success" given as the string "true" falls through to the error
    // branch.
    if (success.isBool() && success.toBool() && param.isString()) {
        outcome.verifyParam = param.toString().trimmed();
        return outcome;
    }
    const QJsonValue error = object.value(QStringLiteral("error"));
    // Undefined means the member is absent; an explicit null is present but no string, so it ends
    // as an invalid payload.
    if (error.isUndefined()) {
        outcome.failureCode = QString::fromLatin1(kCaptchaError);
    } else if (error.isString()) {
        outcome.failureCode = error.toString();
    } else {
        outcome.failureCode = QString::fromLatin1(kInvalidPayload);
    }
    return outcome;
}

} // namespace CaptchaMessageDecoder
