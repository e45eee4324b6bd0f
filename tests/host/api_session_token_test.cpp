// The session token end to end: signed in through the fake service, wrapped
// by the real host handler under its device seal key, and read back by the
// next start of the client.

#include "device_channel_handler.h"
#include "device_seal_key_store.h"

#include "core/api/api_client.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/auth_repository.h"
#include "core/services/crypto/device_secret_wrapper.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "support/async.h"
#include "support/fake/fake_service.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSslCertificate>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

class ApiSessionTokenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        AppStorage::resetForTesting();
        AppLocaleState::setOverrideLocale(QLocale(QLocale::English));
        fake.start();
        aliceId = fake.addAccount({"alice", "pw", std::nullopt, std::nullopt, std::nullopt});
    }
    void TearDown() override
    {
        AppLocaleState::setOverrideLocale(std::nullopt);
        AppStorage::resetForTesting();
    }

    void startHost()
    {
        host.reset(); // the old handler leaves the messenger before the new one joins
        const QString dir = temp.path() + u"/data"_s;
        host = std::make_unique<DeviceChannelHandler>(
            dir, std::make_unique<QSettings>(temp.path() + u"/host.conf"_s, QSettings::IniFormat),
            std::make_shared<DeviceSealKeyStore>(dir, nullptr), &messenger);
    }

    std::unique_ptr<ApiClient> startClient()
    {
        ApiClientOptions options;
        options.baseUrl = QString::fromStdString(fake.baseUrlText());
        options.extraCaCertificates = QSslCertificate::fromData(fake.caCertificatePem(), QSsl::Pem);
        options.secretWrapper = &wrapper;
        return runSync(ApiClient::create(options));
    }

    std::optional<QString> stored() const { return AppStorage::instance().getStringSync(StorageKeys::authToken); }

    QTemporaryDir temp;
    FakeService fake;
    ChannelMessenger messenger;
    DeviceSecretWrapper wrapper{&messenger};
    std::unique_ptr<DeviceChannelHandler> host;
    int64_t aliceId = 0;
};

TEST_F(ApiSessionTokenTest, TheTokenSurvivesARestartOnlyThroughTheHostsWrap)
{
    startHost();
    auto client = startClient();
    AuthRepository auth(client.get());
    runSync(auth.login(u"alice"_s, u"pw"_s));
    const QString token = QString::fromStdString(fake.tokens(aliceId).at(0));
    ASSERT_EQ(client->token(), token);

    const auto wrapped = stored();
    ASSERT_TRUE(wrapped);
    EXPECT_TRUE(wrapped->startsWith(DeviceChannelHandler::wrapPrefix()));
    EXPECT_FALSE(wrapped->contains(token));

    // A new launch of both sides opens the stored token with the same key.
    client.reset();
    startHost();
    auto restarted = startClient();
    EXPECT_EQ(restarted->token(), token);
    EXPECT_TRUE(runSync(AuthRepository(restarted.get()).getCurrentUser()).has_value());

    // Without the host, nothing opens it and nothing is written in its place.
    host.reset();
    EXPECT_EQ(startClient()->token(), std::nullopt);
    EXPECT_EQ(stored(), wrapped);
}

TEST_F(ApiSessionTokenTest, WithoutAHostTheTokenIsNeverWritten)
{
    auto client = startClient();
    AuthRepository auth(client.get());
    runSync(auth.login(u"alice"_s, u"pw"_s));
    EXPECT_TRUE(client->token().has_value());
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(startClient()->token(), std::nullopt);
}

} // namespace
