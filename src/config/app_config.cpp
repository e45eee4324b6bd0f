/*
 * Decodes compile-time BuildSettings constants from UTF-8 into a QString on each call.
 */
#include "config/app_config.h"

#include "config/build_settings.h"
#include "core/utils/text_utils.h"

QString AppConfig::apiBaseUrl()
{
    return QString::fromUtf8(BuildSettings::kApiBaseUrl);
}

QString AppConfig::sentryDsn()
{
    return QString::fromUtf8(BuildSettings::kSentryDsn);
}

bool AppConfig::isSentryEnabled()
{
    // The switch is tested first, so a disabled build skips decoding the DSN.
    return BuildSettings::kSentryEnabled && !TextUtils::isBlank(sentryDsn());
}

QString AppConfig::clientVersion()
{
    return QString::fromUtf8(BuildSettings::kAppVersion);
}
