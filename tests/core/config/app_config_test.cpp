#include "config/app_config.h"
#include "config/build_settings.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

TEST(AppConfig, ReadsTheBuildSettings)
{
    EXPECT_EQ(AppConfig::clientVersion(), u"3.3.0"_s);
    EXPECT_TRUE(AppConfig::apiBaseUrl().startsWith(u"https://"_s));
    // Crash reporting needs both the switch and a DSN that is not blank.
    EXPECT_EQ(AppConfig::isSentryEnabled(),
              BuildSettings::kSentryEnabled && !QString::fromUtf8(BuildSettings::kSentryDsn).trimmed().isEmpty());
}
