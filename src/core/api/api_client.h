#pragma once

#include "core/api/api_exception.h"
#include "core/api/api_failure.h"
#include "core/api/api_response.h"
#include "core/api/reply_body.h"

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrlQuery>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>

class DeviceSecretWrapper;
class QNetworkAccessManager;

// The in-memory cookie jar of ApiClient: cookies live for the process only and
// expired ones are never sent.
class ApiCookieJar : public QNetworkCookieJar
{
    Q_OBJECT
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::QNetworkCookieJar;
    void clear() { setAllCookies({}); }
};

// What ApiClient::create needs from outside. The defaults are those of the
// shipped app; tests replace the service address and trust their own
// authority, and may shorten the waits.
struct ApiClientOptions
{
    // The service base URL; none: the build setting.
    std::optional<QString> baseUrl;
    // Authorities trusted in addition to the system's. The app passes none.
    QList<QSslCertificate> extraCaCertificates;
    // Wraps the stored session token; null: DeviceSecretWrapper::instance().
    // Must outlive the client.
    DeviceSecretWrapper *secretWrapper = nullptr;
    // How long a new connection (with its TLS handshake) may take.
    std::chrono::milliseconds connectTimeout{30000};
    // The wait before the one retry.
    std::chrono::milliseconds retryDelay{600};
    // How long one request may take in all, once started: a service that
    // completes TLS and never answers must not keep a sign-in or sync busy for
    // ever. Generous, so that a slow link with a large reply still finishes.
    std::chrono::milliseconds transferTimeout{120000};
    // How long a started request may go without a byte moving either way: a
    // stalled reply fails within this, while a slow but moving one runs on
    // up to the whole bound above.
    std::chrono::milliseconds idleTimeout{20000};
    // The largest reply body accepted; a longer one fails the request as a bad
    // response instead of growing in memory.
    qint64 maxReplyBytes = 16 * 1024 * 1024;
};

// The app's one client of the service's HTTP JSON API. It owns what every
// request shares: the base URL, the default headers, the per-installation
// client id, the session token and its storage, the cookie jar, one automatic
// retry and the translation of every failure into ApiException.
//
// Only https is spoken, and the peer's certificate must chain to a trusted
// authority. The session token is stored only in its host-wrapped form under
// "qz_auth_token"; when the host cannot wrap, it lives in memory only.
//
// Use on the UI thread. Destroying the client aborts the requests it still
// runs: each waiting caller resumes with an ApiException ("Request was
// cancelled."), and nothing touches the client afterwards.
class ApiClient : public QObject
{
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    static QString appVersion();

    // Normalises the base URL, reads or makes the client id, and reads the
    // stored token (unwrapping it through the host). Throws ApiException only
    // for a bad base URL: "Server base URL is empty", "Invalid server base URL:
    // <url>" or "Insecure non-HTTPS server URL rejected: <url>".
    static QCoro::Task<std::unique_ptr<ApiClient>> create(ApiClientOptions options = {});

    ~ApiClient() override;

    // Requests relative to the base URL; `path` begins with "/" and may carry
    // a query of its own. Each answers the reply's JSON object, or throws
    // ApiException (the server's "error" text, a transport message, or
    // "Unexpected response payload" for a reply that is not a JSON object).
    QCoro::Task<ApiResponseEnvelope> get(QString path, QUrlQuery queryParameters = {});
    QCoro::Task<ApiResponseEnvelope> post(QString path, std::optional<Json> data = std::nullopt);
    // The same with the body already written as JSON text (a batch of ten
    // thousand records, written record by record on a worker).
    QCoro::Task<ApiResponseEnvelope> postJsonText(QString path, QByteArray json);
    QCoro::Task<ApiResponseEnvelope> put(QString path, Json data);
    // HTTP DELETE ("delete" is taken by the language).
    QCoro::Task<ApiResponseEnvelope> del(QString path, std::optional<Json> data = std::nullopt);

    // Sets the token (trimmed) and stores its wrapped form; null or blank
    // clears both. When the host cannot wrap, the stored token is removed and
    // the new one lives in memory only. Never throws.
    QCoro::Task<> setAuthToken(std::optional<QString> token);
    // Sets the token at once and stores its wrapped form in the background;
    // blank clears both at once.
    void setAuthTokenSync(const QString &token);
    // Deletes every cookie, then clears the token and its stored form.
    QCoro::Task<> clearSession();

    const std::optional<QString> &token() const { return m_token; }
    const QString &baseUrl() const { return m_baseUrl; }
    const QString &clientId() const { return m_clientId; }
    QNetworkAccessManager *engine() const { return m_engine; }
    ApiCookieJar *cookieJar() const { return m_cookieJar; }
    // The TLS settings every request of this client uses (system authorities
    // plus the extra ones of the options); for other clients of the service.
    const QSslConfiguration &sslConfiguration() const { return m_sslConfiguration; }

    // A request for `pathAndQuery` under the base URL with every default
    // header, the language, the client platform and the session token.
    QNetworkRequest newRequest(const QString &pathAndQuery, const QUrlQuery &extraQuery = {}) const;

    // True for the requests whose 401 checks credentials they carry (sign-in,
    // registration, SMS, password reset) or that end the session anyway
    // (sign-out): such a 401 says nothing about the session.
    static bool isCredentialCheck(const QString &path);

signals:
    // A request that carried the current session token was answered 401:
    // the service no longer knows the session. Sent on a later turn of the
    // event loop, after the request's own caller has heard its failure, which
    // is thrown as before. Not sent for credential checks (see above), nor
    // for a token that was replaced while the request ran.
    void sessionRefused(QString token);

private:
    struct Exchange
    {
        std::optional<ApiFailure> failure;
        std::optional<int> statusCode;
        // The session token the request carried, if any.
        std::optional<QString> token;
        // As received; a failure carries its decoded body itself.
        ReplyBody body;
        QList<QNetworkReply::RawHeaderPair> headers;
    };

    ApiClient(QString baseUrl, QString clientId, ApiClientOptions options);

    QCoro::Task<ApiResponseEnvelope> send(QByteArray verb, QString path, QUrlQuery query, std::optional<Json> data);
    QCoro::Task<ApiResponseEnvelope> sendWritten(QByteArray verb, QString path, QUrlQuery query,
                                                 std::optional<QByteArray> body);
    QCoro::Task<Exchange> sendOnce(QByteArray verb, QString path, QUrlQuery query, std::optional<QByteArray> body);
    // The decoded body: at once for a small one, on a worker for a big one.
    static QCoro::Task<ReplyBody::Decoded> decodeBody(ReplyBody body, qint64 maxBytes);
    static bool isBig(const ReplyBody &body);
    void pickUpToken(const Json &body, const QList<QNetworkReply::RawHeaderPair> &headers);
    static bool mayRetry(const QByteArray &verb, const QString &path);
    void noteSessionRefusal(const QString &path, const Exchange &exchange);

    static QCoro::Task<> storeWrappedIfCurrent(QPointer<ApiClient> self, DeviceSecretWrapper *wrapper, QString token);
    static QCoro::Task<> upgradePlainStoredToken(DeviceSecretWrapper *wrapper, QString token);
    static QCoro::Task<std::optional<QString>> readPersistedAuthToken(DeviceSecretWrapper *wrapper);

    QString m_baseUrl;
    QString m_clientId;
    std::optional<QString> m_token;
    DeviceSecretWrapper *m_wrapper;
    std::chrono::milliseconds m_connectTimeout;
    std::chrono::milliseconds m_retryDelay;
    std::chrono::milliseconds m_transferTimeout;
    std::chrono::milliseconds m_idleTimeout;
    qint64 m_maxReplyBytes;
    // Replies still running, aborted when the client goes.
    QList<QPointer<QNetworkReply>> m_pending;
    QSslConfiguration m_sslConfiguration;
    QNetworkAccessManager *m_engine;
    ApiCookieJar *m_cookieJar;
};
