#pragma once

// A signed-out session against the HTTPS fake of the service, for the sign-in
// screens: a real SessionController over LMDB in a temporary folder, real
// sealing through a wrapping host, an own realtime client and passkey bridge,
// fixed clocks. Widgets are shown in a plain window under the offscreen
// platform, English unless a test asks otherwise.

#include "core/api/api_client.h"
#include "core/keys/wrapping_host.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/services/crypto/device_secret_wrapper.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/passkey/native_passkey_bridge.h"
#include "core/services/realtime/unified_realtime_client.h"
#include "core/services/security/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/platform_utils.h"
#include "features/session/session_controller.h"
#include "support/async.h"
#include "support/fake/fake_service.h"
#include "support/fake_passkey_host.h"
#include "support/session_idle.h"

#include <QApplication>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace authtest {

using namespace Qt::Literals::StringLiterals;

inline RescueBackupService::Environment rescueEnvironment(ChannelMessenger *messenger)
{
    RescueBackupService::Environment environment;
    environment.messenger = messenger;
    environment.hasAcceptedPrivacyAgreement = []() -> QCoro::Task<bool> { co_return false; };
    return environment;
}

class AuthFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(AppStorageEnvironment::at(dir.path())));
        fake.start();
        alice = fake.addAccount({"alice", "secret1", "alice@example.com", "13800138000", std::nullopt});
        bob = fake.addAccount({"bob", "secret2", "bob@example.com", "13900139000", std::nullopt});
    }

    void TearDown() override
    {
        window.reset();
        // Steps the session started without waiting end before it goes.
        if (controller) waitUntilIdle(*controller);
        controller.reset();
        client.reset();
        keys.lock();
        fake.stop();
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        AppLocaleState::setSystemLocaleProvider({});
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    ApiClientOptions clientOptions()
    {
        ApiClientOptions o;
        o.baseUrl = QString::fromStdString(fake.baseUrlText());
        o.extraCaCertificates = QSslCertificate::fromData(fake.caCertificatePem(), QSsl::Pem);
        o.secretWrapper = &wrapper;
        o.retryDelay = std::chrono::milliseconds(20);
        return o;
    }

    SessionEnvironment environment()
    {
        SessionEnvironment env;
        env.keys = &keys;
        env.realtime = &realtimeClient;
        env.passkeyBridge = &bridge;
        env.deviceKey = []() -> QCoro::Task<SecureBytes> { co_return SecureBytes(32, 'd'); };
        env.wallClock = [this] { return wall; };
        env.steadyClockMs = [this] { return steadyMs; };
        env.restoreRescueBackup = []() -> QCoro::Task<std::optional<QList<TotpRecord>>> { co_return std::nullopt; };
        env.rescueMirror = [](bool, QList<EncryptedVaultRow>, QList<TotpRecord>) {};
        env.applyOrientation = [](AppOrientationMode) -> QCoro::Task<> { co_return; };
        env.reportLaunch = [](ApiClient *) {};
        env.unregisterPushToken = [](ApiClient *) -> QCoro::Task<> { co_return; };
        env.systemLocale = [] { return QLocale(QLocale::English, QLocale::UnitedStates); };
        return env;
    }

    // A signed-out, bootstrapped controller.
    SessionController &startController()
    {
        client = runSync(ApiClient::create(clientOptions()));
        controller = std::make_unique<SessionController>(client.get(), environment());
        runSync(controller->bootstrap());
        return *controller;
    }

    // A shown 440x700 window whose layout takes the test's content.
    QVBoxLayout *showWindow(QSize size = QSize(520, 760))
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        AppLocalizationsDelegate::install(window.get(), QLocale(QLocale::English, QLocale::UnitedStates));
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        return layout;
    }

    void expose()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    template <typename T = QWidget> T *find(const QString &name) const { return window->findChild<T *>(name); }

    static bool waitFor(const std::function<bool()> &done, int ms = 8000)
    {
        return FakeService::waitFor(done, std::chrono::milliseconds(ms));
    }

    static void flushDeletes()
    {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir dir;
    FakeService fake;
    WrappingHost host{u"0123456789abcdef0123456789abcdef"_s};
    RescueBackupService rescue{rescueEnvironment(host.messenger())};
    DeviceSecretWrapper wrapper{host.messenger()};
    SecurityService security{[] { return std::chrono::milliseconds(1'000'000); }};
    VaultKeyManager keys{AppStorage::instance(), security, rescue, wrapper};
    FakePasskeyHost passkeyHost;
    NativePasskeyBridge bridge{passkeyHost.messenger()};
    UnifiedRealtimeClient realtimeClient;
    QDateTime wall = QDateTime(QDate(2026, 5, 1), QTime(8, 0));
    qint64 steadyMs = 1'000;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<SessionController> controller;
    std::unique_ptr<QWidget> window;
    int64_t alice = 0;
    int64_t bob = 0;
};

} // namespace authtest
