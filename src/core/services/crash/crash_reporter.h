#pragma once

#include "core/services/crash/sentry_event.h"
#include "core/services/crash/sentry_transport.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct CrashReporterOptions
{
    using BeforeSend = std::function<std::optional<SentryEvent>(const SentryEvent &, const SentryHint &)>;
    using BeforeBreadcrumb =
        std::function<std::optional<SentryBreadcrumb>(const std::optional<SentryBreadcrumb> &, const SentryHint &)>;

    // Blank switches the client off.
    QString dsn;
    QString release;
    QString environment = QStringLiteral("production");
    // The client records no performance traces; the rate is kept for the
    // service's view of the configuration only.
    double tracesSampleRate = 0.2;
    bool sendDefaultPii = false;
    int maxBreadcrumbs = 100;
    BeforeSend beforeSend;
    BeforeBreadcrumb beforeBreadcrumb;
    // None: events are built and filtered but nothing leaves the device.
    std::shared_ptr<SentryTransport> transport;

    // The build's configuration: its DSN (empty unless the crash switch is on),
    // the privacy filter as both hooks, a traces sample rate of 0.2 and the
    // tunnel transport when the build's tunnel URL parses as https.
    static CrashReporterOptions fromBuild();
};

// Our own minimal crash-reporting client: collects breadcrumbs, builds
// events and user feedback, runs them through the options' hooks and hands
// the envelopes to the transport. Off until `start` is given a DSN that
// parses. Process-wide; used on the UI thread.
class CrashReporter
{
public:
    static CrashReporter &instance();

    // Turns the client on with `options`; false, and the client stays off,
    // when the DSN is blank or does not parse. Never throws.
    bool start(CrashReporterOptions options);
    // Off again; breadcrumbs and the last event id are forgotten.
    void close();
    bool isEnabled() const { return m_enabled; }
    const CrashReporterOptions &options() const { return m_options; }

    // Runs the breadcrumb hook and keeps the result (at most maxBreadcrumbs,
    // oldest dropped). Does nothing while off.
    void addBreadcrumb(SentryBreadcrumb breadcrumb, const SentryHint &hint = {});

    // Fills in id, time, platform, release, environment and the breadcrumbs,
    // runs the event hook and sends. The event id when the transport accepted
    // it, else `kSentryEmptyEventId` (off, dropped, no transport, failure).
    // Never throws.
    QCoro::Task<QString> captureEvent(SentryEvent event, SentryHint hint = {});
    QCoro::Task<QString> captureMessage(const QString &message, SentryLevel level = SentryLevel::Info);
    QCoro::Task<QString> captureException(const QString &type, const QString &value);
    // Sends a user's comment on an earlier event; same result rule.
    QCoro::Task<QString> captureUserFeedback(SentryUserFeedback feedback);

    // The result of the last capture; the all-zero id when none in this run.
    QString lastEventId() const { return m_lastEventId; }

    // Replaces the clock of event and breadcrumb times; empty restores it.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    CrashReporter() = default;
    QDateTime now() const;
    nlohmann::ordered_json sdkInfo() const;

    bool m_enabled = false;
    CrashReporterOptions m_options;
    QList<SentryBreadcrumb> m_breadcrumbs;
    QString m_lastEventId = QString::fromLatin1(kSentryEmptyEventId);
    std::function<QDateTime()> m_clock;
};
