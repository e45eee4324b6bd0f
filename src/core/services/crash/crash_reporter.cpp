/*
 * Collects breadcrumbs and turns messages, exceptions and user feedback into Sentry envelopes for
 * a transport. Nothing is recorded or sent until start() has accepted a DSN, and close() returns
 * the reporter to that idle state. Messages and exceptions both pass through captureEvent(), which
 * fills in defaults, adds the stored breadcrumbs, runs the beforeSend hook and awaits the
 * transport. User feedback takes its own shorter path to the same transport.
 */
#include "core/services/crash/crash_reporter.h"

#include "config/build_settings.h"
#include "core/services/crash/sentry_envelope.h"
#include "core/services/crash/sentry_privacy_filter.h"
#include "core/services/crash/sentry_tunnel_transport.h"

#include <QDebug>

using namespace Qt::Literals::StringLiterals;

CrashReporterOptions CrashReporterOptions::fromBuild()
{
    CrashReporterOptions options;
    // With reporting switched off in the build the DSN is empty, whatever DSN the build carries.
    options.dsn = BuildSettings::kSentryEnabled ? QString::fromUtf8(BuildSettings::kSentryDsn).trimmed() : QString();
    options.release = u"orvane-totp@"_s + QString::fromLatin1(BuildSettings::kAppVersion);
    options.tracesSampleRate = 0.2;
    options.sendDefaultPii = false;
    options.beforeSend = [](const SentryEvent &event, const SentryHint &hint) {
        return SentryPrivacyFilter::filterEvent(event, hint);
    };
    options.beforeBreadcrumb = [](const std::optional<SentryBreadcrumb> &crumb, const SentryHint &hint) {
        return SentryPrivacyFilter::filterBreadcrumb(crumb, hint);
    };
    const QString tunnel = SentryTunnelTransport::tunnelUrlFromBuild(QString::fromUtf8(BuildSettings::kSentryTunnelUrl),
                                                                     QString::fromUtf8(BuildSettings::kApiBaseUrl));
    options.transport = SentryTunnelTransport::create(tunnel);
    return options;
}

CrashReporter &CrashReporter::instance()
{
    static CrashReporter reporter;
    return reporter;
}

bool CrashReporter::start(CrashReporterOptions options)
{
    // Closing first means a rejected DSN leaves the reporter off, with no options or breadcrumbs
    // of an earlier start.
    close();
    const auto dsn = SentryDsn::parse(options.dsn);
    if (!dsn) {
        // A blank DSN counts as reporting being off, so only a non-blank one that fails to parse
        // is logged.
        if (!options.dsn.trimmed().isEmpty()) qDebug() << "[CrashReporter] 崩溃报告 DSN 无法解析，崩溃报告保持关闭";
        return false;
    }
    options.dsn = dsn->raw;
    m_options = std::move(options);
    m_enabled = true;
    return true;
}

void CrashReporter::close()
{
    m_enabled = false;
    m_options = CrashReporterOptions();
    m_breadcrumbs.clear();
    m_lastEventId = QString::fromLatin1(kSentryEmptyEventId);
}

QDateTime CrashReporter::now() const
{
    // A clock set in m_clock replaces the system time; either result is converted to UTC.
    return (m_clock ? m_clock() : QDateTime::currentDateTimeUtc()).toUTC();
}

nlohmann::ordered_json CrashReporter::sdkInfo() const
{
    return {{"name", "orvane.crash-reporter"}, {"version", BuildSettings::kAppVersion}};
}

void CrashReporter::addBreadcrumb(SentryBreadcrumb breadcrumb, const SentryHint &hint)
{
    if (!m_enabled) return;
    // The time is filled in before the hook runs, so the hook sees the breadcrumb complete. A hook
    // result of none drops it.
    if (!breadcrumb.timestamp.isValid()) breadcrumb.timestamp = now();
    std::optional<SentryBreadcrumb> kept = std::move(breadcrumb);
    if (m_options.beforeBreadcrumb) kept = m_options.beforeBreadcrumb(kept, hint);
    if (!kept) return;
    m_breadcrumbs.append(std::move(*kept));
    // The oldest go first: with a limit of 2 and two stored, a third pushes out the first. A limit
    // of 0 or below keeps none.
    while (m_breadcrumbs.size() > qMax(0, m_options.maxBreadcrumbs))
        m_breadcrumbs.removeFirst();
}

QCoro::Task<QString> CrashReporter::captureEvent(SentryEvent event, SentryHint hint)
{
    const QString none = QString::fromLatin1(kSentryEmptyEventId);
    if (!m_enabled) co_return none;

    // Only fields the caller left empty are filled, and this happens before beforeSend so that the
    // hook judges the event as it would be sent.
    if (event.eventId.isEmpty()) event.eventId = newSentryEventId();
    if (!event.timestamp.isValid()) event.timestamp = now();
    if (event.platform.isEmpty()) event.platform = u"native"_s;
    if (event.release.isEmpty()) event.release = m_options.release;
    if (event.environment.isEmpty()) event.environment = m_options.environment;
    // Stored breadcrumbs come before the event's own. They are copied, not used up, so the next
    // event carries them too.
    event.breadcrumbs = m_breadcrumbs + event.breadcrumbs;

    std::optional<SentryEvent> kept = std::move(event);
    if (m_options.beforeSend) kept = m_options.beforeSend(*kept, hint);
    if (!kept || !m_options.transport) {
        // A dropped event also resets the last id, so it no longer names an earlier event.
        m_lastEventId = none;
        co_return none;
    }

    // The transport must outlive the send even if the client is closed meanwhile.
    const std::shared_ptr<SentryTransport> transport = m_options.transport;
    // The envelope is built from m_options before the coroutine can suspend, so a later close()
    // does not alter what is sent.
    const QString id = co_await transport->send(SentryEnvelope::forEvent(*kept, m_options.dsn, sdkInfo()));
    m_lastEventId = id;
    co_return id;
}

QCoro::Task<QString> CrashReporter::captureMessage(const QString &message, SentryLevel level)
{
    SentryEvent event;
    event.level = level;
    event.message = SentryMessage{message, std::nullopt, {}};
    co_return co_await captureEvent(std::move(event));
}

QCoro::Task<QString> CrashReporter::captureException(const QString &type, const QString &value)
{
    SentryEvent event;
    event.level = SentryLevel::Error;
    event.exceptions.append(SentryException{type, value, {}, SentryMechanism{u"generic"_s, true}});
    co_return co_await captureEvent(std::move(event));
}

QCoro::Task<QString> CrashReporter::captureUserFeedback(SentryUserFeedback feedback)
{
    const QString none = QString::fromLatin1(kSentryEmptyEventId);
    // Feedback must name an event that was reported, so an empty id or the all-zero one returned
    // for unsent events is refused. m_lastEventId stays as it was.
    if (!m_enabled || !m_options.transport || feedback.eventId.isEmpty() || feedback.eventId == none) co_return none;
    const std::shared_ptr<SentryTransport> transport = m_options.transport;
    co_return co_await transport->send(SentryEnvelope::forUserFeedback(feedback, m_options.dsn, sdkInfo()));
}
