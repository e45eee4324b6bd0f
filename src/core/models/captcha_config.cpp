/*
 * Turns the captcha settings reply into a value and decides from it whether the web-page flow can
 * run.
 */
#include "core/models/captcha_config.h"

#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

CaptchaConfig::CaptchaConfig(QString version, std::optional<QString> verificationPagePath)
    : m_version(std::move(version)), m_verificationPagePath(std::move(verificationPagePath))
{}

CaptchaConfig CaptchaConfig::fromJson(const nlohmann::ordered_json &map)
{
    JsonRead::requireObject(map, QStringLiteral("data"));
    // The reply's other keys are not kept, but a wrong type there still marks a
    // malformed reply.
    for (const char *key : {"scene", "captchaId", "prefix", "sceneId", "region"})
        JsonRead::text(map, {key});
    CaptchaConfig config;
    // Trimming here lets a reply of " v2 " pass the exact comparison in supportsWebViewFlow.
    config.m_version = TextUtils::trimmed(JsonRead::text(map, {"version"})).value_or(QStringLiteral("unknown"));
    config.m_verificationPagePath = TextUtils::trimmed(JsonRead::text(map, {"verificationPagePath"}));
    return config;
}

bool CaptchaConfig::supportsWebViewFlow() const
{
    // The path is tested for presence before it is dereferenced, so this order of conditions must
    // stay.
    return m_version == u"v2" && m_verificationPagePath && !m_verificationPagePath->isEmpty();
}
