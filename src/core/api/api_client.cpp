#include "core/api/api_client.h"

#include "config/app_config.h"
#include "core/api/api_transport_fault.h"
#include "core/api/auth_token_pickup.h"
#include "core/localization/app_locale_state.h"
#include "core/services/crypto/device_secret_wrapper.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/detached_task.h"
#include "core/utils/json_depth.h"
#include "core/utils/json_split_parse.h"
#include "core/utils/platform_utils.h"
#include "core/utils/text_utils.h"
#include "core/utils/worker_call.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroTimer>

#include <openssl/rand.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Json = nlohmann::ordered_json;

QString normalizeBaseUrl(const QString &configured)
{
    QString url = TextUtils::trimmed(configured);
    while (url.endsWith(u'/'))
        url.chop(1);
    if (url.isEmpty()) throw ApiException(u"Server base URL is empty"_s);
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty())
        throw ApiException(u"Invalid server base URL: "_s + url);
    if (parsed.scheme() != u"https"_s) throw ApiException(u"Insecure non-HTTPS server URL rejected: "_s + url);
    return url;
}

// "flt_" and 24 lowercase hexadecimal digits from the system's secure source.
QString newClientId()
{
    QByteArray bytes(12, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size())) != 1)
        throw std::runtime_error("no secure random source");
    return u"flt_"_s + QString::fromLatin1(bytes.toHex());
}

QString getOrCreateClientId()
{
    AppStorage &storage = AppStorage::instance();
    const auto stored = storage.getStringSync(StorageKeys::clientIdV1);
    if (!TextUtils::isBlank(stored)) return TextUtils::trimmed(*stored);
    QString id = newClientId();
    storage.setStringSync(StorageKeys::clientIdV1, id);
    return id;
}

QString trimmedStoredToken()
{
    return TextUtils::trimmed(AppStorage::instance().getStringSync(StorageKeys::authToken).value_or(QString()));
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError()) return std::nullopt;
    return text;
}

// No connection was made at all, as against one that broke off.
bool neverConnected(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return true;
    default:
        return false;
    }
}

ApiFailureKind kindOf(QNetworkReply::NetworkError error, bool sawCertificateErrors)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        return sawCertificateErrors ? ApiFailureKind::BadCertificate : ApiFailureKind::ConnectionError;
    case QNetworkReply::OperationCanceledError:
        return ApiFailureKind::Cancelled;
    case QNetworkReply::TimeoutError:
        return ApiFailureKind::ReceiveTimeout;
    case QNetworkReply::ProxyTimeoutError:
        return ApiFailureKind::ConnectionTimeout;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::UnknownNetworkError:
        return ApiFailureKind::ConnectionError;
    default:
        return sawCertificateErrors ? ApiFailureKind::BadCertificate : ApiFailureKind::Other;
    }
}

// Waits at least `wait`: a coarse timer may fire a little early.
QCoro::Task<> sleepAtLeast(std::chrono::milliseconds wait)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(wait);
    co_await timer;
}

struct DeleteLater
{
    void operator()(QObject *object) const
    {
        if (object) object->deleteLater();
    }
};

} // namespace

QString ApiClient::appVersion()
{
    return AppConfig::clientVersion();
}

ApiClient::ApiClient(QString baseUrl, QString clientId, ApiClientOptions options)
    : m_baseUrl(std::move(baseUrl)), m_clientId(std::move(clientId)),
      m_wrapper(options.secretWrapper ? options.secretWrapper : &DeviceSecretWrapper::instance()),
      m_connectTimeout(options.connectTimeout), m_retryDelay(options.retryDelay),
      m_transferTimeout(options.transferTimeout), m_idleTimeout(options.idleTimeout),
      m_maxReplyBytes(options.maxReplyBytes), m_sslConfiguration(QSslConfiguration::defaultConfiguration()),
      m_engine(new QNetworkAccessManager(this)), m_cookieJar(new ApiCookieJar(this))
{
    if (!options.extraCaCertificates.isEmpty()) m_sslConfiguration.addCaCertificates(options.extraCaCertificates);
    m_engine->setCookieJar(m_cookieJar);
    m_cookieJar->setParent(this);
    // The session token and cookies never follow a redirect to another origin.
    m_engine->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_engine->setAutoDeleteReplies(false);
}

ApiClient::~ApiClient()
{
    // Aborting finishes each reply; its waiting coroutine resumes on a later
    // turn of the event loop and fails with a cancellation. The engine, which
    // owns the replies, goes only after that turn, so no coroutine wakes up
    // on a reply that is already freed. It touches nothing of this client.
    const QList<QPointer<QNetworkReply>> pending = std::exchange(m_pending, {});
    for (const QPointer<QNetworkReply> &reply : pending)
        if (reply) reply->abort();
    if (!pending.isEmpty()) {
        m_engine->setParent(nullptr);
        m_engine->deleteLater();
    }
}

QCoro::Task<std::unique_ptr<ApiClient>> ApiClient::create(ApiClientOptions options)
{
    const QString baseUrl = normalizeBaseUrl(options.baseUrl.value_or(AppConfig::apiBaseUrl()));
    QString clientId;
    try {
        clientId = getOrCreateClientId();
    } catch (const std::exception &e) {
        qWarning().noquote() << u"[ApiClient] client id unavailable: "_s + QString::fromUtf8(e.what());
    }
    DeviceSecretWrapper *wrapper = options.secretWrapper ? options.secretWrapper : &DeviceSecretWrapper::instance();
    std::optional<QString> token = co_await readPersistedAuthToken(wrapper);
    std::unique_ptr<ApiClient> client(new ApiClient(baseUrl, clientId, std::move(options)));
    client->m_token = std::move(token);
    co_return client;
}

QCoro::Task<std::optional<QString>> ApiClient::readPersistedAuthToken(DeviceSecretWrapper *wrapper)
{
    const QString stored = trimmedStoredToken();
    if (stored.isEmpty()) co_return std::nullopt;
    if (DeviceSecretWrapper::isNativeWrapped(stored)) {
        const std::optional<QByteArray> bytes = co_await wrapper->unwrapSecret(stored);
        if (!bytes) co_return std::nullopt;
        const std::optional<QString> text = strictUtf8(*bytes);
        if (!text) co_return std::nullopt;
        QString token = TextUtils::trimmed(*text);
        if (token.isEmpty()) co_return std::nullopt;
        co_return token;
    }
    // A plain token left by an earlier version: used, and replaced by its
    // wrapped form in the background.
    startDetached(upgradePlainStoredToken(wrapper, stored), "session token upgrade");
    co_return stored;
}

QCoro::Task<> ApiClient::upgradePlainStoredToken(DeviceSecretWrapper *wrapper, QString token)
{
    const std::optional<QString> wrapped = co_await wrapper->wrapSecret(token.toUtf8());
    if (trimmedStoredToken() != token) co_return; // something newer was stored meanwhile
    // A token never stays stored in the clear: without a wrap it lives in memory only.
    if (wrapped && !wrapped->isEmpty())
        AppStorage::instance().setStringSync(StorageKeys::authToken, *wrapped);
    else
        AppStorage::instance().removeSync(StorageKeys::authToken);
}

QCoro::Task<> ApiClient::storeWrappedIfCurrent(QPointer<ApiClient> self, DeviceSecretWrapper *wrapper, QString token)
{
    // A store that refuses the write (disk full, read-only) gets a few more
    // tries; the token stays in memory for this run meanwhile, and what the
    // store held stays as it was.
    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const std::optional<QString> wrapped = co_await wrapper->wrapSecret(token.toUtf8());
        // A newer token (or a sign-out) won meanwhile: it owns the stored value.
        if (!self || self->m_token != token) co_return;
        const StorageStatus status = wrapped && !wrapped->isEmpty()
                                         ? AppStorage::instance().setStringSync(StorageKeys::authToken, *wrapped)
                                         : AppStorage::instance().removeSync(StorageKeys::authToken);
        if (status) co_return;
        qDebug().noquote() << QStringLiteral("保存会话令牌失败 (%1/%2): ").arg(attempt).arg(kAttempts) + status.error();
    }
}

void ApiClient::setAuthTokenSync(const QString &token)
{
    const QString trimmed = TextUtils::trimmed(token);
    if (trimmed.isEmpty()) {
        m_token.reset();
        AppStorage::instance().removeSync(StorageKeys::authToken);
        return;
    }
    m_token = trimmed;
    startDetached(storeWrappedIfCurrent(QPointer<ApiClient>(this), m_wrapper, trimmed), "session token store");
}

QCoro::Task<> ApiClient::setAuthToken(std::optional<QString> token)
{
    const QString trimmed = token ? TextUtils::trimmed(*token) : QString();
    if (trimmed.isEmpty()) {
        m_token.reset();
        AppStorage::instance().removeSync(StorageKeys::authToken);
        co_return;
    }
    m_token = trimmed;
    co_await storeWrappedIfCurrent(QPointer<ApiClient>(this), m_wrapper, trimmed);
}

QCoro::Task<> ApiClient::clearSession()
{
    m_cookieJar->clear();
    std::optional<QString> none;
    co_await setAuthToken(std::move(none));
}

QNetworkRequest ApiClient::newRequest(const QString &pathAndQuery, const QUrlQuery &extraQuery) const
{
    QUrl url(m_baseUrl + pathAndQuery);
    if (!extraQuery.isEmpty()) {
        QUrlQuery query(url);
        for (const auto &[key, value] : extraQuery.queryItems(QUrl::FullyDecoded))
            query.addQueryItem(key, value);
        url.setQuery(query);
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(m_sslConfiguration);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("X-App-Version", appVersion().toUtf8());
    request.setRawHeader("X-Vault-Encryption-Supported", "1");
    request.setRawHeader("X-Client-Id", m_clientId.toUtf8());
    request.setRawHeader("Accept-Language", AppLocaleState::acceptLanguageHeader().toUtf8());
    if (PlatformUtils::isDesktop() || PlatformUtils::isOhos())
        request.setRawHeader("X-Client-Platform", PlatformUtils::platformName().toUtf8());
    if (m_token && !m_token->isEmpty()) request.setRawHeader("Authorization", "Bearer " + m_token->toUtf8());
    return request;
}

QCoro::Task<ApiResponseEnvelope> ApiClient::get(QString path, QUrlQuery queryParameters)
{
    return send("GET", std::move(path), std::move(queryParameters), std::nullopt);
}

QCoro::Task<ApiResponseEnvelope> ApiClient::post(QString path, std::optional<Json> data)
{
    return send("POST", std::move(path), {}, std::move(data));
}

QCoro::Task<ApiResponseEnvelope> ApiClient::postJsonText(QString path, QByteArray json)
{
    return sendWritten("POST", std::move(path), {}, std::move(json));
}

QCoro::Task<ApiResponseEnvelope> ApiClient::put(QString path, Json data)
{
    return send("PUT", std::move(path), {}, std::move(data));
}

QCoro::Task<ApiResponseEnvelope> ApiClient::del(QString path, std::optional<Json> data)
{
    return send("DELETE", std::move(path), {}, std::move(data));
}

bool ApiClient::isCredentialCheck(const QString &path)
{
    const QString route = path.section(u'?', 0, 0);
    return route.startsWith("/api/auth/login"_L1) || route.startsWith("/api/auth/register"_L1) ||
           route.startsWith("/api/auth/sms/"_L1) || route.startsWith("/api/auth/password/reset"_L1) ||
           route.startsWith("/api/auth/logout"_L1) || route.startsWith("/api/auth/captcha"_L1);
}

void ApiClient::noteSessionRefusal(const QString &path, const Exchange &exchange)
{
    if (exchange.statusCode != 401 || !exchange.token || isCredentialCheck(path)) return;
    // A token replaced while the request ran (a new sign-in) was not the one
    // refused.
    if (m_token != exchange.token) return;
    const QString token = *exchange.token;
    QMetaObject::invokeMethod(
        this, [this, token] { emit sessionRefused(token); }, Qt::QueuedConnection);
}

bool ApiClient::mayRetry(const QByteArray &verb, const QString &path)
{
    const QByteArray method = verb.toUpper();
    if (method == "GET" || method == "HEAD") return true;
    return path.contains("/api/auth/login"_L1) || path.contains("/api/auth/me"_L1) ||
           path.contains("/api/auth/captcha"_L1);
}

QCoro::Task<ApiResponseEnvelope> ApiClient::send(QByteArray verb, QString path, QUrlQuery query,
                                                 std::optional<Json> data)
{
    // A big body (a batch of ten thousand records) is written on a worker
    // (and its answer read on one, in sendWritten): either would hold the UI thread
    // for tens of milliseconds. The tree is freed there too.
    constexpr std::size_t kBigBodyElements = 256;
    QPointer<ApiClient> self(this);
    std::optional<QByteArray> body;
    if (data && data->size() >= kBigBodyElements) {
        QFuture<WorkerResult<QByteArray>> writing = startOnWorker([json = std::move(*data)]() {
            return QByteArray::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
        });
        WorkerResult<QByteArray> written = co_await writing;
        // Gone while the body was written: the request is cancelled, as one
        // under way is when the client goes.
        if (!self) throw transportExceptionFor(ApiFailure{ApiFailureKind::Cancelled, std::nullopt, {}, {}});
        body = std::move(written).take();
    } else if (data) {
        body = QByteArray::fromStdString(data->dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    data.reset();
    co_return co_await self->sendWritten(std::move(verb), std::move(path), std::move(query), std::move(body));
}

QCoro::Task<ApiResponseEnvelope> ApiClient::sendWritten(QByteArray verb, QString path, QUrlQuery query,
                                                        std::optional<QByteArray> body)
{
    QPointer<ApiClient> self(this);
    const qint64 maxBytes = m_maxReplyBytes;
    const auto retryDelay = m_retryDelay;
    Exchange exchange = co_await sendOnce(verb, path, query, body);
    if (exchange.failure && exchange.failure->isRetryable() && mayRetry(verb, path)) {
        co_await sleepAtLeast(retryDelay * 1);
        if (!self) throw transportExceptionFor(*exchange.failure);
        // The request runs through every step again (headers, current token).
        exchange = co_await self->sendOnce(verb, path, query, body);
    }
    if (exchange.failure) {
        if (self) self->noteSessionRefusal(path, exchange);
        throw transportExceptionFor(*exchange.failure);
    }

    // Decoded and parsed together: a big reply on a worker, in one hop.
    struct Reading
    {
        ReplyBody::Outcome outcome = ReplyBody::Outcome::Undecodable;
        Json json;
    };
    // On a worker, a big body is parsed in pieces on the pool as well.
    auto read = [maxBytes](const ReplyBody &received, bool onWorker) {
        ReplyBody::Decoded decoded = received.decoded(maxBytes);
        Reading reading{decoded.outcome, Json(Json::value_t::discarded)};
        if (decoded.outcome == ReplyBody::Outcome::Decoded)
            reading.json =
                onWorker ? JsonSplitParse::parseOrDiscarded(decoded.bytes) : JsonDepth::parseOrDiscarded(decoded.bytes);
        return reading;
    };
    Reading reading;
    if (isBig(exchange.body)) {
        QFuture<WorkerResult<Reading>> running =
            startOnWorker([read, received = std::exchange(exchange.body, {})]() { return read(received, true); });
        WorkerResult<Reading> done = co_await running;
        reading = std::move(done).take();
    } else {
        reading = read(exchange.body, false);
    }
    // Beyond the bound once inflated: refused as a body beyond it on the wire is.
    if (reading.outcome == ReplyBody::Outcome::TooLarge)
        throw transportExceptionFor(ApiFailure{ApiFailureKind::BadResponse, exchange.statusCode, {}, {}});
    // A body that does not inflate is as malformed as one that does not parse.
    Json json = std::move(reading.json);
    try {
        if (self) self->pickUpToken(json, exchange.headers);
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("读取响应中的会话令牌失败: ") + QString::fromUtf8(caught.what());
        // The token pick-up never fails a request.
    }
    if (!json.is_object())
        throw ApiTransportException(u"Unexpected response payload"_s, exchange.statusCode, ApiTransportFault::badReply);
    co_return ApiResponseEnvelope(std::move(json));
}

QCoro::Task<ApiClient::Exchange> ApiClient::sendOnce(QByteArray verb, QString path, QUrlQuery query,
                                                     std::optional<QByteArray> body)
{
    QNetworkRequest request = newRequest(path, query);
    // Asked for here, not by the engine: the engine would then inflate the
    // body itself, on the UI thread. Only these requests ask; other users of
    // newRequest() get the engine's offer and its plain bytes.
    request.setRawHeader("Accept-Encoding", ReplyBody::kAcceptedCodings);
    // Methods other than GET and HEAD always carry a body, if only an empty
    // one, so that the request states its length.
    const bool bodiless = !body && (verb == "GET" || verb == "HEAD");
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        bodiless ? m_engine->sendCustomRequest(request, verb)
                 : m_engine->sendCustomRequest(request, verb, body.value_or(QByteArray())));

    QPointer<ApiClient> self(this);
    m_pending.append(QPointer<QNetworkReply>(reply.get()));
    const std::optional<QString> sentToken = m_token && !m_token->isEmpty() ? m_token : std::nullopt;

    // Connections live as long as this frame's context object, so nothing
    // reaches the frame once it is gone.
    QObject context;
    bool connectTimedOut = false;
    bool transferTimedOut = false;
    bool tooLarge = false;
    bool sawCertificateErrors = false;
    Exchange exchange;
    exchange.token = sentToken;

    // The whole exchange is bounded, whatever stage it hangs in.
    QTimer transferTimer;
    transferTimer.setTimerType(Qt::PreciseTimer);
    transferTimer.setSingleShot(true);
    QObject::connect(&transferTimer, &QTimer::timeout, &context, [&] {
        transferTimedOut = true;
        reply->abort();
    });
    transferTimer.start(m_transferTimeout);

    // Restarted by every sign of progress; a reply that stalls is cut off
    // long before the whole bound.
    QTimer idleTimer;
    idleTimer.setTimerType(Qt::PreciseTimer);
    idleTimer.setSingleShot(true);
    QObject::connect(&idleTimer, &QTimer::timeout, &context, [&] {
        transferTimedOut = true;
        reply->abort();
    });
    // The bound is copied: a reply's last signals can come after the client
    // that sent it is gone.
    const auto idleTimeout = m_idleTimeout;
    auto moving = [&idleTimer, idleTimeout] { idleTimer.start(idleTimeout); };
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &context, moving);
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &context, moving);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &context, moving);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &context, moving);
    QObject::connect(reply.get(), &QNetworkReply::encrypted, &context, moving);
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &context, moving);
    moving();

    // The body is taken as it arrives, so the engine buffers nothing, and a
    // reply that states or sends more than the cap is cut off (the decoded
    // body is held to the same cap when it is inflated).
    const qint64 maxBytes = m_maxReplyBytes;
    auto takeBody = [&] {
        if (tooLarge) return;
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).isValid()
                                    ? reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()
                                    : 0;
        const qint64 available = reply->bytesAvailable();
        if (declared > maxBytes || exchange.body.size() + available > maxBytes) {
            tooLarge = true;
            exchange.body.clear();
            reply->abort();
            return;
        }
        // Exactly what is buffered, which is the one chunk the engine just
        // delivered: it is then handed over as it is, not copied. Copying
        // (and joining) a reply of megabytes held the UI thread for tens of
        // milliseconds.
        if (available > 0) exchange.body.append(reply->read(available));
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &context, takeBody);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &context, takeBody);
    QTimer connectTimer;
    connectTimer.setTimerType(Qt::PreciseTimer);
    connectTimer.setSingleShot(true);
    connectTimer.setInterval(m_connectTimeout);
    QObject::connect(&connectTimer, &QTimer::timeout, &context, [&] {
        connectTimedOut = true;
        reply->abort();
    });
    auto connected = [&] { connectTimer.stop(); };
    QObject::connect(reply.get(), &QNetworkReply::socketStartedConnecting, &context, [&] { connectTimer.start(); });
    QObject::connect(reply.get(), &QNetworkReply::encrypted, &context, connected);
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &context, connected);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &context, connected);
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, &context, [&] { sawCertificateErrors = true; });
    connectTimer.start();

    if (!reply->isFinished()) co_await qCoro(reply.get()).waitForFinished();
    connectTimer.stop();
    transferTimer.stop();
    idleTimer.stop();
    // Gone while the request ran: the abort above finished it; touch nothing of ours.
    if (self) self->m_pending.removeAll(QPointer<QNetworkReply>(reply.get()));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) exchange.statusCode = status.toInt();
    if (!tooLarge && reply->isOpen()) takeBody();
    exchange.headers = reply->rawHeaderPairs();
    exchange.body.setCoding(reply->rawHeader("Content-Encoding"));

    const bool badStatus = exchange.statusCode && (*exchange.statusCode < 200 || *exchange.statusCode > 299);
    if (tooLarge) {
        exchange.body.clear();
        exchange.failure = ApiFailure{ApiFailureKind::BadResponse, exchange.statusCode, {}, reply->errorString()};
    } else if (transferTimedOut) {
        exchange.failure = ApiFailure{ApiFailureKind::ReceiveTimeout, std::nullopt, {}, reply->errorString()};
    } else if (badStatus) {
        exchange.failure = ApiFailure{ApiFailureKind::BadResponse, exchange.statusCode, {}, reply->errorString()};
        // The service's text is read from the decoded body; one beyond the
        // cap, or one that does not inflate, gives the status text instead.
        ReplyBody::Decoded decoded = co_await decodeBody(std::exchange(exchange.body, {}), maxBytes);
        if (decoded.outcome == ReplyBody::Outcome::Decoded) exchange.failure->body = std::move(decoded.bytes);
    } else if (connectTimedOut) {
        exchange.failure = ApiFailure{ApiFailureKind::ConnectionTimeout, std::nullopt, {}, reply->errorString()};
    } else if (reply->error() != QNetworkReply::NoError || !exchange.statusCode) {
        exchange.failure =
            ApiFailure{kindOf(reply->error(), sawCertificateErrors), exchange.statusCode, {}, reply->errorString()};
        // Told apart from a connection that broke off (see transportExceptionFor).
        if (neverConnected(reply->error())) exchange.failure->engineMessage = QLatin1String(kNeverConnectedMessage);
    }
    co_return exchange;
}

bool ApiClient::isBig(const ReplyBody &body)
{
    // Decoded and parsed, a reply of this many bytes held the UI thread for a
    // few milliseconds. A coded one is judged by what it decodes to: a list
    // of a thousand records codes to a fifteenth of its size.
    constexpr qint64 kBigReplyBytes = 256 * 1024;
    return body.decodedSizeHint() >= kBigReplyBytes;
}

QCoro::Task<ReplyBody::Decoded> ApiClient::decodeBody(ReplyBody body, qint64 maxBytes)
{
    if (!isBig(body)) co_return body.decoded(maxBytes);
    QFuture<WorkerResult<ReplyBody::Decoded>> running =
        startOnWorker([body = std::move(body), maxBytes]() { return body.decoded(maxBytes); });
    WorkerResult<ReplyBody::Decoded> done = co_await running;
    co_return std::move(done).take();
}

void ApiClient::pickUpToken(const Json &body, const QList<QNetworkReply::RawHeaderPair> &headers)
{
    const QString fromBody = AuthTokenPickup::tokenFromBody(body);
    if (!fromBody.isEmpty() && fromBody != m_token) {
        setAuthTokenSync(fromBody);
        return;
    }
    for (const QString &fromCookie : AuthTokenPickup::tokensFromSetCookies(headers, QDateTime::currentDateTimeUtc())) {
        if (fromCookie != m_token) {
            setAuthTokenSync(fromCookie);
            return;
        }
    }
}
