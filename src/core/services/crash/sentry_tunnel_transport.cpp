/*
 * Stamps each crash envelope with the send time, POSTs it to one fixed URL and turns the HTTP
 * outcome into an event id. tunnelUrlFromBuild() picks a URL without checking it; create() does
 * the checking, and the constructor takes what it is given. Certificates and clock affect only
 * sends started after they are set.
 */
#include "core/services/crash/sentry_tunnel_transport.h"

#include <QCoroNetworkReply>
#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>

using namespace Qt::Literals::StringLiterals;

std::unique_ptr<SentryTunnelTransport> SentryTunnelTransport::create(const QString &tunnelUrl)
{
    // StrictMode refuses a malformed URL instead of repairing it. QUrl lower-cases the scheme, so
    // "HTTPS" passes too.
    const QUrl url(tunnelUrl.trimmed(), QUrl::StrictMode);
    // The tunnel carries filtered reports only, but they still must not travel
    // in the clear.
    if (!url.isValid() || url.isRelative() || url.scheme() != "https"_L1 || url.host().isEmpty()) return nullptr;
    return std::make_unique<SentryTunnelTransport>(url);
}

QString SentryTunnelTransport::tunnelUrlFromBuild(const QString &configuredTunnelUrl, const QString &apiBaseUrl)
{
    const QString configured = configuredTunnelUrl.trimmed();
    if (!configured.isEmpty()) return configured;
    QString base = apiBaseUrl.trimmed();
    // "base//" becomes "base/api/tunnel"; an empty base leaves the relative "/api/tunnel", for
    // which create() returns null.
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + "/api/tunnel"_L1;
}

SentryTunnelTransport::SentryTunnelTransport(QUrl tunnelUrl)
    : m_tunnelUrl(std::move(tunnelUrl)), m_network(std::make_unique<QNetworkAccessManager>())
{}

void SentryTunnelTransport::addCaCertificate(const QSslCertificate &certificate)
{
    m_extraCaCertificates.append(certificate);
}

void SentryTunnelTransport::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QCoro::Task<QString> SentryTunnelTransport::send(SentryEnvelope envelope)
{
    const QString failed = QString::fromLatin1(kSentryEmptyEventId);
    envelope.sentAt = (m_clock ? m_clock() : QDateTime::currentDateTimeUtc()).toUTC();
    const QString eventId = envelope.eventId;

    QNetworkRequest request(m_tunnelUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/x-sentry-envelope"_s);
    // A redirect could take the report to another host; a 3xx counts as failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (!m_extraCaCertificates.isEmpty()) {
        // Built on the default configuration, so the extra authorities add to the usual ones, for
        // this request only.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_extraCaCertificates);
        request.setSslConfiguration(ssl);
    }

    // The manager owns the reply and may destroy it during the wait; the guarded pointer then
    // reads null.
    QPointer<QNetworkReply> reply = m_network->post(request, envelope.serialize());
    co_await reply.get();
    if (!reply) {
        qDebug() << "[SentryTunnelTransport] 崩溃报告发送中断";
        co_return failed;
    }
    reply->deleteLater();

    // Without any HTTP answer, such as a refused connection, the attribute is unset and this is 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Both tests count: a 200 whose body broke off still carries an error, and a 302 fails the
    // range.
    if (status >= 200 && status <= 299 && reply->error() == QNetworkReply::NoError) co_return eventId;
    if (status != 0)
        qDebug() << "[SentryTunnelTransport] 崩溃报告发送失败: HTTP" << status;
    else
        qDebug() << "[SentryTunnelTransport] 崩溃报告发送失败:" << reply->error();
    co_return failed;
}
