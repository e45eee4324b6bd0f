# Build-time settings of the app. Defaults are neutral placeholders; a release
# build passes the real values with -D.
set(QZ_API_BASE_URL "https://api.orvane.invalid" CACHE STRING "Base URL of the service (https only)")
set(QZ_LEGACY_API_HOST "https://legacy.orvane.invalid" CACHE STRING "Earlier origin of the service")
set(QZ_SENTRY_DSN "" CACHE STRING "Crash-report DSN; empty switches crash reporting off")
set(QZ_SENTRY_TUNNEL_URL "" CACHE STRING "Crash-report tunnel URL; empty means <base URL>/api/tunnel")
option(QZ_SENTRY_ENABLED "Crash reporting switch (also needs a DSN)" OFF)
set(QZ_CHANNEL_OVERRIDE "" CACHE STRING "Distribution channel override for the launch report")
set(QZ_COMPANY_LEGAL_NAME_ZH "示例开发者主体" CACHE STRING "The maker's legal name in Chinese, shown in the about box and legal footer")
set(QZ_COMPANY_LEGAL_NAME_EN "Example Developer Entity" CACHE STRING "The maker's legal name in English")
set(QZ_ICP_FILING_NUMBER "ICP备00000000号" CACHE STRING "Website filing number shown in the legal footer")
set(QZ_SUPPORT_EMAIL "support@orvane.invalid" CACHE STRING "Support e-mail address the about box copies")
set(QZ_FALLBACK_DEVICE_ID "orvane-totp-fallback-device-id-0001" CACHE STRING "Device identifier used when the host gives none")
set(QZ_WEBSITE_URL "https://www.orvane.invalid" CACHE STRING "The maker's web site (download page for sharing and reviews)")
set(QZ_STORE_URL_APPLE "https://apps.apple.com/app/id0000000000" CACHE STRING "The app's page in Apple's App Store")
set(QZ_STORE_URL_APPGALLERY "https://appgallery.huawei.com/app/C000000000" CACHE STRING "The app's page in Huawei AppGallery")
set(QZ_STORE_URL_MICROSOFT "https://apps.microsoft.com/detail/000000000000" CACHE STRING "The app's page in the Microsoft Store")
set(QZ_STORE_URL_GOOGLE_PLAY "https://play.google.com/store/apps/details?id=invalid.orvane.totp" CACHE STRING "The app's Google Play listing")
set(QZ_STORE_URL_XIAOMI "https://app.mi.com/details?id=invalid.orvane.totp" CACHE STRING "The app's page in the Xiaomi app store")

if(QZ_SENTRY_ENABLED)
  set(QZ_SENTRY_ENABLED_BOOL true)
else()
  set(QZ_SENTRY_ENABLED_BOOL false)
endif()

configure_file(${CMAKE_SOURCE_DIR}/src/config/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/config/build_settings.h @ONLY)
