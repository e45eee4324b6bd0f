#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The service's captcha settings for SMS requests. An immutable value.
class CaptchaConfig
{
public:
    CaptchaConfig() = default;
    CaptchaConfig(QString version, std::optional<QString> verificationPagePath);

    // Reads the captcha configuration reply's "data". Every one of its seven
    // keys ("scene", "version", "captchaId", "prefix", "sceneId", "region",
    // "verificationPagePath") must be a text or null, else JsonTypeError; a
    // non-object also throws. Only the version ("unknown" when absent) and the
    // page path are kept, trimmed.
    static CaptchaConfig fromJson(const nlohmann::ordered_json &map);

    // "v2" for the web-page flow, "v1" for the old configuration, "unknown".
    const QString &version() const { return m_version; }
    // Path of the captcha page, resolved against the service base URL.
    const std::optional<QString> &verificationPagePath() const { return m_verificationPagePath; }

    // Exactly "v2" (case-sensitive) with a page path that is neither null nor empty.
    bool supportsWebViewFlow() const;

private:
    QString m_version = QStringLiteral("unknown");
    std::optional<QString> m_verificationPagePath;
};
