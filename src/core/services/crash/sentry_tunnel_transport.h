#pragma once

#include "core/services/crash/sentry_transport.h"

#include <QDateTime>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QUrl>

#include <functional>
#include <memory>

// Posts each envelope to the service's tunnel endpoint, which forwards it to
// the crash service, so reports never go to a third-party host directly.
// Uses a plain QNetworkAccessManager of its own (no cookies, no session
// token). Lives on the UI thread.
class SentryTunnelTransport : public SentryTransport
{
public:
    // None when `tunnelUrl` does not parse as an absolute https URL with a
    // host; the caller then installs no tunnel.
    static std::unique_ptr<SentryTunnelTransport> create(const QString &tunnelUrl);

    // The tunnel of a build: the configured tunnel URL, or "/api/tunnel" on the
    // service's base URL when none is configured.
    static QString tunnelUrlFromBuild(const QString &configuredTunnelUrl, const QString &apiBaseUrl);

    explicit SentryTunnelTransport(QUrl tunnelUrl);

    const QUrl &tunnelUrl() const { return m_tunnelUrl; }

    // Also trusts `certificate` as an authority (tests' local server).
    void addCaCertificate(const QSslCertificate &certificate);
    // Replaces the clock of the sent-at stamp; empty restores the real one.
    void setClock(std::function<QDateTime()> clock);

    // Stamps sent-at with the current UTC time and POSTs the envelope with
    // "Content-Type: application/x-sentry-envelope". A 2xx reply gives the
    // envelope's event id, anything else the all-zero id; failures are written
    // as a debug line (status or error code only) and never thrown.
    QCoro::Task<QString> send(SentryEnvelope envelope) override;

private:
    QUrl m_tunnelUrl;
    QList<QSslCertificate> m_extraCaCertificates;
    std::function<QDateTime()> m_clock;
    std::unique_ptr<QNetworkAccessManager> m_network;
};
