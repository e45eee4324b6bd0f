#pragma once

#include <QString>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class ApiClient;
class ChannelMessenger;

// What the launch report reads from outside. Empty members take the shipped
// behaviour; tests fix the clock, the host and the agreement.
struct InstallTrackingEnvironment
{
    // The current time in microseconds since the epoch.
    std::function<qint64()> nowMicros;
    // Carries the device-channel calls; null: the process's messenger.
    ChannelMessenger *messenger = nullptr;
    // Whether the privacy agreement is accepted; empty: PrivacyService.
    std::function<QCoro::Task<bool>()> privacyAccepted;
    // The distribution-channel override; none: the build setting.
    std::optional<QString> channelOverride;
    // The operating system's version text; empty: the system's own.
    std::function<QString()> systemOsVersion;
};

// The silent launch report ("/api/stats/app-launch"): an installation id, the
// distribution channel, the app version and basic device facts, sent only
// after the privacy agreement is accepted and at most once per version, day
// (UTC+8) and 6 hours, unless the user has signed in since the last report.
// Nothing here raises; failures only write a debug line, and a failed report
// stores nothing, so the next launch tries again. Use on the UI thread.
class InstallTrackingService
{
public:
    // Time between two reports of the same version on the same day.
    static constexpr qint64 kReportIntervalMs = 21'600'000;

    static InstallTrackingService &instance();

    explicit InstallTrackingService(InstallTrackingEnvironment environment = {});

    // Sends the report when the rules above allow. `api` must outlive the call.
    QCoro::Task<> reportLaunchIfNeeded(ApiClient *api);
    // Remembers whether a user is signed in (false at start); a change from
    // signed out to signed in starts a report without waiting.
    void notifyAuthChanged(ApiClient *api, bool signedIn);

    // The channel stored by the last report attempt, or none.
    std::optional<QString> getLastChannel() const;
    // The distribution channel: the override, else by platform, else (Android)
    // by installer package, then by brand or manufacturer, else "direct_install".
    QString resolveChannel(const std::optional<QString> &brand, const std::optional<QString> &installerPackage,
                           const std::optional<QString> &manufacturer) const;
    // The stored installation id, else the host's device id, else a new
    // "dev_<ms>_<1000..1999>" id; stored and reused for ever.
    QCoro::Task<QString> getOrCreateDeviceId();

    // The day of `msSinceEpoch` in UTC+8, as "yyyy-MM-dd".
    static QString dayKey(qint64 msSinceEpoch);

private:
    QCoro::Task<> report(ApiClient *api);
    qint64 nowMicros() const;

    InstallTrackingEnvironment m_environment;
    bool m_signedIn = false;
};
