#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The captcha result sent with an SMS code request. The app fills only the
// verify parameter; the other four fields belong to a second captcha form.
// An immutable value.
class CaptchaValidate
{
public:
    CaptchaValidate() = default;
    explicit CaptchaValidate(std::optional<QString> captchaVerifyParam, std::optional<QString> lotNumber = std::nullopt,
                             std::optional<QString> captchaOutput = std::nullopt,
                             std::optional<QString> passToken = std::nullopt,
                             std::optional<QString> genTime = std::nullopt);

    // {"captchaVerifyParam": trimmed value} when the verify parameter is not
    // blank; otherwise "lot_number", "captcha_output", "pass_token", "gen_time"
    // as stored (null when unset).
    nlohmann::ordered_json toJson() const;

    const std::optional<QString> &captchaVerifyParam() const { return m_captchaVerifyParam; }
    const std::optional<QString> &lotNumber() const { return m_lotNumber; }
    const std::optional<QString> &captchaOutput() const { return m_captchaOutput; }
    const std::optional<QString> &passToken() const { return m_passToken; }
    const std::optional<QString> &genTime() const { return m_genTime; }

private:
    std::optional<QString> m_captchaVerifyParam;
    std::optional<QString> m_lotNumber;
    std::optional<QString> m_captchaOutput;
    std::optional<QString> m_passToken;
    std::optional<QString> m_genTime;
};
