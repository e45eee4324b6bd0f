/*
 * Builds the captcha part of a request body in one of two exclusive shapes, chosen by whether the
 * verify parameter holds any text.
 */
#include "core/models/captcha_validate.h"

#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

CaptchaValidate::CaptchaValidate(std::optional<QString> captchaVerifyParam, std::optional<QString> lotNumber,
                                 std::optional<QString> captchaOutput, std::optional<QString> passToken,
                                 std::optional<QString> genTime)
    : m_captchaVerifyParam(std::move(captchaVerifyParam)), m_lotNumber(std::move(lotNumber)),
      m_captchaOutput(std::move(captchaOutput)), m_passToken(std::move(passToken)), m_genTime(std::move(genTime))
{}

nlohmann::ordered_json CaptchaValidate::toJson() const
{
    using JsonRead::textOrNull;
    // The dereference below relies on this test counting an unset parameter as blank.
    if (!TextUtils::isBlank(m_captchaVerifyParam))
        return {{"captchaVerifyParam", JsonRead::toUtf8(TextUtils::trimmed(*m_captchaVerifyParam))}};
    // All four keys are written even when unset, so the body keeps the same shape with null
    // values.
    return {{"lot_number", textOrNull(m_lotNumber)},
            {"captcha_output", textOrNull(m_captchaOutput)},
            {"pass_token", textOrNull(m_passToken)},
            {"gen_time", textOrNull(m_genTime)}};
}
