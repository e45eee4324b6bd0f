#include "device_channel_handler.h"
#include "device_seal_key_store.h"

#include "app/controller_app_session.h"
#include "app/orvane_totp_app.h"
#include "core/api/api_client.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/startup_texts.h"
#include "core/services/crypto/device_secret_wrapper.h"
#include "core/services/crypto/local_device_key_service.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/security/app_lifecycle.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"
#include "support/demo_session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The host's device channel over its own data folder (the seal key in a file:
// no keyring here), and the app's key services talking to it.
struct SealKeyHost
{
    explicit SealKeyHost(const QString &folder)
        : handler(folder, std::make_unique<QSettings>(folder + u"/settings.ini"_s, QSettings::IniFormat),
                  std::make_shared<DeviceSealKeyStore>(folder, nullptr), &messenger)
    {}

    static RescueBackupService::Environment rescueEnvironment(ChannelMessenger *messenger)
    {
        RescueBackupService::Environment environment;
        environment.messenger = messenger;
        environment.hasAcceptedPrivacyAgreement = []() -> QCoro::Task<bool> { co_return false; };
        return environment;
    }

    ChannelMessenger messenger;
    DeviceChannelHandler handler;
    DeviceSecretWrapper wrapper{&messenger};
    RescueBackupService rescue{rescueEnvironment(&messenger)};
};

class SealKeyStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.isValid());
        ASSERT_TRUE(m_host.isValid());
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
    }
    void TearDown() override
    {
        m_window.reset();
        AppStorage::resetForTesting();
        AppLocaleState::setSystemLocaleProvider({});
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
    }

    void openStore()
    {
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(AppStorageEnvironment::at(m_data.path())));
        ASSERT_TRUE(AppStorage::usingMmkv());
    }

    QString keyPath() const { return m_host.filePath(FileSealKeyBackend::fileName()); }

    // The app's start on the current store, its device key through `host`,
    // up to the page it settles on.
    void startApp(SealKeyHost &host)
    {
        auto keys = std::make_shared<LocalDeviceKeyService>(AppStorage::instance(), host.wrapper, host.rescue);
        ControllerAppSession::Options options;
        options.checksPreparedStorage = false;
        options.makeApiClient = []() -> QCoro::Task<std::unique_ptr<ApiClient>> {
            ApiClientOptions api;
            api.baseUrl = u"https://127.0.0.1:9"_s; // nothing answers
            QCoro::Task<std::unique_ptr<ApiClient>> creating = ApiClient::create(api);
            std::unique_ptr<ApiClient> made = co_await creating;
            co_return made;
        };
        options.environment.deviceKey = [keys]() { return keys->getOrCreateKey(); };
        options.environment.restoreRescueBackup = []() -> QCoro::Task<std::optional<QList<TotpRecord>>> {
            co_return std::nullopt;
        };
        options.environment.applyOrientation = [](AppOrientationMode) -> QCoro::Task<> { co_return; };
        options.environment.reportLaunch = [](ApiClient *) {};
        options.copyWithIntactDeviceKey = [keys] { return keys->copyWithIntactKey(); };
        options.copyWithDeviceKeyThatOpens = [keys] { return keys->copyWithKeyThatOpens(); };
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        OrvaneTotpApp::Dependencies deps;
        deps.lifecycle = &m_lifecycle;
        deps.appliesTheme = false;
        m_root = new OrvaneTotpApp(std::make_unique<ControllerAppSession>(std::move(options)), m_window.get(), deps);
        layout->addWidget(m_root);
        m_window->resize(960, 680);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    template <typename T = QWidget> T *find(const QString &name) const { return m_window->findChild<T *>(name); }

    QTemporaryDir m_data;
    QTemporaryDir m_host;
    AppLifecycle m_lifecycle;
    std::unique_ptr<QWidget> m_window;
    OrvaneTotpApp *m_root = nullptr;
};

} // namespace

// The host's seal-key file gone or cut: the device key it wraps cannot open,
// and no wait changes that. The start says what is wrong and what the user
// can do, never "try again later"; no new key is written over the rows sealed
// under the old one, and the file put back opens everything again.
TEST_F(SealKeyStartupTest, AMissingOrDamagedKeyFileSaysWhatToDoAndIsNeverReplaced)
{
    const struct
    {
        const char *name;
        bool missing; // else cut short
    } cases[] = {{"deleted", true}, {"cut short", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_data.path()).removeRecursively();
        QDir().mkpath(m_data.path());
        QDir(m_host.path()).removeRecursively();
        QDir().mkpath(m_host.path());
        openStore();
        AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, u"2.0.0"_s);
        QByteArray key;
        {
            SealKeyHost host(m_host.path());
            LocalDeviceKeyService keys(AppStorage::instance(), host.wrapper, host.rescue);
            ASSERT_EQ(runSync(keys.getOrCreateKey()).size(), 32);
            QFile file(keyPath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            key = file.readAll();
            ASSERT_EQ(key.size(), 32);
        }
        const std::optional<QString> wrapped = AppStorage::instance().getStringSync(StorageKeys::localDeviceKeyV1);
        ASSERT_TRUE(wrapped && wrapped->startsWith(DeviceChannelHandler::wrapPrefix()));
        openStore(); // a start that keeps a copy of the store

        if (c.missing) {
            ASSERT_TRUE(QFile::remove(keyPath()));
        } else {
            QFile file(keyPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(key.left(10));
        }
        const QByteArray damagedBytes = [&] {
            QFile file(keyPath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            openStore();
            SealKeyHost host(m_host.path());
            startApp(host);
            ASSERT_TRUE(QTest::qWaitFor([&] { return find(u"init_failed_page"_s) != nullptr; }, 20000));
            const StartupTexts texts(false);
            const QString cause = c.missing ? texts.sealKeyMissing(keyPath()) : texts.sealKeyDamaged(keyPath());
            EXPECT_EQ(find<QLabel>(u"init_failed_message"_s)->text(), texts.failed() + cause);
            // No kept copy opens with the keys the host holds now.
            EXPECT_EQ(find<QPushButton>(u"btn_restore_last_good"_s), nullptr);
            m_window.reset();
            m_root = nullptr;

            // Not even a wrap makes a new key over what the old one sealed.
            QByteArray secret(32, 'k');
            EXPECT_FALSE(runSync(host.wrapper.wrapSecret(secret)).has_value());
            EXPECT_EQ(QFileInfo::exists(keyPath()), !c.missing);
            QFile file(keyPath());
            EXPECT_EQ(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), damagedBytes);
            EXPECT_EQ(AppStorage::instance().getStringSync(StorageKeys::localDeviceKeyV1), wrapped);
        }

        // The file put back: the device key opens again.
        QFile::remove(keyPath());
        {
            QFile file(keyPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(key);
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        openStore();
        SealKeyHost host(m_host.path());
        LocalDeviceKeyService keys(AppStorage::instance(), host.wrapper, host.rescue);
        EXPECT_EQ(runSync(keys.getOrCreateKey()).size(), 32);
        AppStorage::resetForTesting();
    }
}

// A data folder moved elsewhere and linked back (a symbolic link of the user's
// own to a folder of the user's own): the seal key in it is read, and the
// app starts on its records as before, every time.
TEST_F(SealKeyStartupTest, ADataFolderLinkedToWhereItWasMovedStartsAsBefore)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath(u"orvane-totp"_s);
    const QString moved = root.filePath(u"moved/orvane-totp"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    auto openAt = [](const QString &support) {
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(AppStorageEnvironment::at(support)));
        ASSERT_TRUE(AppStorage::usingMmkv());
    };
    openAt(folder);
    AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, u"2.0.0"_s);
    {
        SealKeyHost host(folder);
        auto keys = std::make_shared<LocalDeviceKeyService>(AppStorage::instance(), host.wrapper, host.rescue);
        DemoSession::Options options;
        options.deviceKey = [keys]() { return keys->getOrCreateKey(); };
        options.records = {TotpRecord().copyWith({.name = u"a"_s, .issuer = u"A"_s, .secret = u"JBSWY3DPEHPK3PXP"_s})};
        DemoSession seeded(options);
        ASSERT_EQ(seeded.controller().records().size(), 1);
    }
    AppStorage::resetForTesting();
    ASSERT_TRUE(QDir().mkpath(root.filePath(u"moved"_s)));
    ASSERT_TRUE(QDir().rename(folder, moved));
    ASSERT_TRUE(QFile::link(moved, folder));

    // The app's home stands in as a page of its own name (another test may
    // have set the home screen).
    ControllerAppSession::setHomeScreenFactory({});
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        openAt(folder);
        SealKeyHost host(folder);
        startApp(host);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return find(u"home_placeholder"_s) != nullptr || find(u"init_failed_page"_s) != nullptr; }, 20000));
        const QLabel *failure = find<QLabel>(u"init_failed_message"_s);
        EXPECT_TRUE(failure == nullptr) << (failure ? failure->text().toStdString() : std::string());
        EXPECT_NE(find(u"home_placeholder"_s), nullptr);
        m_window.reset();
        m_root = nullptr;
    }
    AppStorage::resetForTesting();
}

// Only the user's own link to a folder of the user's own is followed: a link
// to a folder of another user, or one that others may write, is refused as
// such a folder itself is.
TEST(PrivateDataFolderLink, IsFollowedOnlyToAFolderOfTheUsersOwn)
{
    const struct
    {
        const char *name;
        uid_t owner; // of the folder the link points to
        QFileDevice::Permissions mode;
        bool followed;
    } cases[] = {
        {"the user's own folder", ::geteuid(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner,
         true},
        {"another user's folder", 65534, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner,
         false},
        {"a folder others may write", ::geteuid(),
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::WriteOther |
             QFileDevice::ExeOther | QFileDevice::ReadOther,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString target = root.filePath(u"elsewhere"_s);
        const QString link = root.filePath(u"orvane-totp"_s);
        ASSERT_TRUE(QDir().mkpath(target));
        ASSERT_TRUE(QFile::setPermissions(target, c.mode));
        ASSERT_EQ(::chown(QFile::encodeName(target).constData(), c.owner, gid_t(-1)), 0);
        ASSERT_TRUE(QFile::link(target, link));
        const unsigned char bytes[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
        const std::optional<DeviceSealKey> key = DeviceSealKey::fromBytes(bytes, sizeof bytes);
        ASSERT_TRUE(key.has_value());
        FileSealKeyBackend backend(link);
        EXPECT_EQ(backend.writeNow(*key), c.followed);
        EXPECT_EQ(QFileInfo::exists(target + u"/"_s + FileSealKeyBackend::fileName()), c.followed);
    }
}
