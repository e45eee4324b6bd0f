#pragma once

#include <QString>

// The build configuration: fixed when the app is built (see
// cmake/BuildSettings.cmake).
class AppConfig
{
public:
    AppConfig() = delete;

    // The HTTPS origin of the service (API, event stream, captcha page, downloads).
    static QString apiBaseUrl();
    // The crash-report DSN; empty in a build without crash reporting.
    static QString sentryDsn();
    // True when the build switched crash reporting on and gave a DSN that is
    // not blank. Everything that touches crash reporting checks this first.
    static bool isSentryEnabled();
    // The client version the HTTP client sends and new records carry: "3.3.0".
    static QString clientVersion();
};
