#include "config/app_config.h"

#include "config/build_settings.h"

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
    return BuildSettings::kSentryEnabled && !sentryDsn().trimmed().isEmpty();
}

QString AppConfig::clientVersion()
{
    return QString::fromUtf8(BuildSettings::kAppVersion);
}
