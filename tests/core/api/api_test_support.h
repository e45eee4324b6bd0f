#pragma once

// Shared pieces of the HTTP client and repository tests: a stand-in for the
// host's secret wrapping on a private messenger, and a fixture that runs a
// client against the HTTPS fake of the service.

#include "core/api/api_client.h"
#include "core/localization/app_locale_state.h"
#include "core/platform/method_channel.h"
#include "core/services/crypto/device_secret_wrapper.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "support/async.h"
#include "support/fake/fake_service.h"

#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QVariantMap>

#include <exception>
#include <memory>
#include <optional>

namespace apitest {

using Json = nlohmann::ordered_json;

// Wraps like a host would: "ls1:" + Base64 of the bytes turned around and
// masked, so a wrapped text never shows the secret.
class FakeHostWrap
{
public:
    enum class Mode { Wraps, Absent, AnswersNull, Fails };

    explicit FakeHostWrap(ChannelMessenger *messenger)
        : m_channel(ChannelNames::device(), ChannelMessenger::Side::Host, messenger)
    {
        setMode(Mode::Wraps);
    }
    ~FakeHostWrap() { m_channel.setMethodCallHandler({}); }

    void setMode(Mode mode)
    {
        m_mode = mode;
        if (mode == Mode::Absent) {
            m_channel.setMethodCallHandler({});
            return;
        }
        m_channel.setMethodCallHandler([this](MethodCall call) { return handle(std::move(call)); });
    }

    int wraps = 0;
    int unwraps = 0;

    static QByteArray mask(QByteArray bytes)
    {
        std::reverse(bytes.begin(), bytes.end());
        for (char &c : bytes)
            c = char(c ^ 0x5A);
        return bytes;
    }
    static QString wrapped(const QString &token)
    {
        return QString(QStringLiteral("ls1:") + QString::fromLatin1(mask(token.toUtf8()).toBase64()));
    }

private:
    QCoro::Task<MethodResult> handle(MethodCall call)
    {
        if (m_mode == Mode::Fails) co_return MethodResult::error(QStringLiteral("sealing_failed"));
        if (call.method == QLatin1String("wrapDeviceSecret")) {
            ++wraps;
            if (m_mode == Mode::AnswersNull) co_return MethodResult::success();
            const QByteArray plain =
                QByteArray::fromBase64(call.argument(QStringLiteral("plaintext")).toString().toLatin1());
            const QString reply = wrapped(QString::fromUtf8(plain));
            co_return MethodResult::success(reply);
        }
        if (call.method == QLatin1String("unwrapDeviceSecret")) {
            ++unwraps;
            if (m_mode == Mode::AnswersNull) co_return MethodResult::success();
            const QString text = call.argument(QStringLiteral("ciphertext")).toString();
            if (!text.startsWith(QLatin1String("ls1:"))) co_return MethodResult::success();
            const QByteArray plain = mask(QByteArray::fromBase64(text.mid(4).toLatin1()));
            const QString reply = QString::fromLatin1(plain.toBase64());
            co_return MethodResult::success(reply);
        }
        co_return MethodResult::notImplemented();
    }

    MethodChannel m_channel;
    Mode m_mode = Mode::Wraps;
};

// A fresh memory store, English texts, the fake service and a client that
// trusts the fake's authority and wraps through FakeHostWrap.
class ApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppStorage::resetForTesting();
        AppLocaleState::setOverrideLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        fake.start();
        client = newClient();
    }

    void TearDown() override
    {
        client.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
        AppStorage::resetForTesting();
    }

    ApiClientOptions options() const
    {
        ApiClientOptions o;
        o.baseUrl = QString::fromStdString(fake.baseUrlText());
        o.extraCaCertificates = QSslCertificate::fromData(fake.caCertificatePem(), QSsl::Pem);
        o.secretWrapper = const_cast<DeviceSecretWrapper *>(&wrapper);
        o.retryDelay = std::chrono::milliseconds(50);
        return o;
    }

    // A client as a new start of the app would create it.
    std::unique_ptr<ApiClient> newClient() { return runSync(ApiClient::create(options())); }

    std::optional<QString> storedToken() const { return AppStorage::instance().getStringSync(StorageKeys::authToken); }

    // Waits until the stored token equals `expected` (the background wrap ran).
    bool storedTokenBecomes(const std::optional<QString> &expected)
    {
        return FakeService::waitFor([&] { return storedToken() == expected; });
    }

    int64_t addAlice()
    {
        return fake.addAccount({"alice", " pass word ", "alice@example.com", "13800138000", std::nullopt});
    }

    FakeService fake;
    ChannelMessenger messenger;
    FakeHostWrap host{&messenger};
    DeviceSecretWrapper wrapper{&messenger};
    std::unique_ptr<ApiClient> client;
};

// Runs `task` and gives the ApiException it raised (fails the test when none).
template <typename T> ApiException apiFailure(QCoro::Task<T> task)
{
    try {
        runSync(std::move(task));
    } catch (const ApiException &e) {
        return e;
    }
    ADD_FAILURE() << "no ApiException";
    return ApiException(QString());
}

inline std::string text(const QString &s)
{
    return s.toStdString();
}

} // namespace apitest
