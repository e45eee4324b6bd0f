#pragma once

// The one fixture for tests that run a real SessionController: a store in a
// temporary folder, the HTTPS fake of the service with its vault (LMDB, real
// sealing), a scripted passkey host, a fake owner check and injected clocks.
// Options pick the surroundings a suite needs:
//  - Surroundings::signedIn (the default): the client carries alice's session,
//    the vault's repositories and coordinator are open, the controller's
//    timers are fake and its start-up steps are recorded (`steps`);
//  - Surroundings::signedOut: the sign-in screens' case: alice ("secret1")
//    and bob ("secret2") exist, the client has no session, real timers, the
//    system language is English (no override), the Linux branch;
//  - Surroundings::storageOnly: only the store, English, the Linux branch and
//    a fresh clipboard guard, for a session the test makes itself (a
//    DemoSession: offline, no service).
// Widget helpers stay with the GUI suite's presets (tests/gui).

#include "core/sync/sync_test_support.h"

#include "core/models/auth_user.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/services/migration/legacy_migration_service.h"
#include "core/services/passkey/native_passkey_bridge.h"
#include "core/services/realtime/unified_realtime_client.h"
#include "core/utils/platform_utils.h"
#include "features/session/session_controller.h"
#include "support/fake_device_owner_authenticator.h"
#include "support/fake_passkey_host.h"
#include "support/fake_timers.h"
#include "support/session_idle.h"

namespace sessiontest {

using namespace synctest;

// Counts the sync requests that the seam receives.
class CountingSession : public SessionController
{
public:
    using SessionController::SessionController;
    // A sync the start began without waiting still holds the session's
    // coordinator and repositories: a test that drops the session while it
    // runs would let it resume into freed memory.
    // Its listeners may already be gone (locals of the test declared after
    // the session), so nothing is told about that last stretch.
    ~CountingSession() override
    {
        QObject::disconnect(this, nullptr, nullptr, nullptr);
        waitUntilIdle(*this);
    }
    QCoro::Task<> syncWithServer(bool force, bool isManual) override
    {
        ++syncs;
        if (force) ++forcedSyncs;
        lastSyncForced = force;
        // A sync started without waiting can end after the test dropped the
        // session.
        QPointer<CountingSession> self(this);
        co_await SessionController::syncWithServer(force, isManual);
        if (!self) co_return;
        // The service cannot be reached, or (signed in) a sync went through.
        if (self->failSyncs) {
            self->setOffline(true);
            self->notify();
        } else if (self->user()) {
            self->setOffline(false);
        }
    }
    int syncs = 0;
    int forcedSyncs = 0;
    bool lastSyncForced = false;
    bool failSyncs = false;
};

enum class SessionSurroundings { signedIn, signedOut, storageOnly };

// Outside the class: g++ 12 cannot use a nested struct's member initializers
// in a default argument of the enclosing class.
struct SessionFixtureOptions
{
    SessionSurroundings surroundings = SessionSurroundings::signedIn;
};

class SessionFixture : public VaultFixture
{
public:
    using Surroundings = SessionSurroundings;
    using Options = SessionFixtureOptions;

protected:
    explicit SessionFixture(Options options = {}) : m_options(options)
    {
        if (signedOut()) {
            vaultAccount = {"alice", "secret1", "alice@example.com", "13800138000", std::nullopt};
            signInClient = false;
        }
    }

    void SetUp() override
    {
        if (m_options.surroundings == Surroundings::storageOnly) {
            ASSERT_TRUE(m_dir.isValid());
            englishSystemOnLinux();
            AppStorage::resetForTesting();
            openStorage();
            ClipboardGuardService::resetInstanceForTesting();
            return;
        }
        VaultFixture::SetUp();
        if (signedOut()) {
            englishSystemOnLinux();
            alice = account;
            bob = fake.addAccount({"bob", "secret2", "bob@example.com", "13900139000", std::nullopt});
        }
        // Never the real PAM prompt in a test.
        ownerCheck->outcome = FakeDeviceOwnerAuthenticator::Outcome::refused;
        security.setAuthenticator(ownerCheck);
    }

    void TearDown() override
    {
        if (m_options.surroundings == Surroundings::storageOnly) {
            ClipboardGuardService::resetInstanceForTesting();
        } else {
            // Steps the session started without waiting end before it goes.
            if (controller) waitUntilIdle(*controller);
            controller.reset();
            // Steps the session started without waiting (a resume's drain, a
            // snapshot push) end before the bridge and the host go away.
            FakeService::waitFor([&] { return !bridge.isMerging(); });
            keys.lock();
        }
        VaultFixture::TearDown();
        if (signedOut()) fake.stop();
        if (m_options.surroundings != Surroundings::signedIn) {
            PlatformUtils::setOperatingSystemOverride(std::nullopt);
            AppLocaleState::setSystemLocaleProvider({});
        }
    }

    bool signedOut() const { return m_options.surroundings == Surroundings::signedOut; }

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
        env.migrateLegacy = [this](SettingsRepository &settings,
                                   LegacyMigrationTarget target) -> QCoro::Task<MigrationResult> {
            steps.append(u"migrate"_s);
            LegacyMigrationService::Environment legacy;
            legacy.security = &security;
            LegacyMigrationService service(AppStorage::instance(), legacy);
            co_return co_await service.migrateIfNeeded(settings, std::move(target));
        };
        env.restoreRescueBackup = [this]() -> QCoro::Task<std::optional<QList<TotpRecord>>> {
            steps.append(u"rescue"_s);
            co_return std::optional<QList<TotpRecord>>(rescueRecords);
        };
        env.rescueMirror = [](bool, QList<EncryptedVaultRow>, QList<TotpRecord>) {};
        env.applyOrientation = [this](AppOrientationMode) -> QCoro::Task<> {
            steps.append(u"orientation"_s);
            co_return;
        };
        env.reportLaunch = [this](ApiClient *) { steps.append(u"launch"_s); };
        env.unregisterPushToken = [this](ApiClient *api) -> QCoro::Task<> {
            steps.append(u"unregister push token"_s);
            if (pushTokenRemoval) {
                QCoro::Task<> removing = pushTokenRemoval(api);
                co_await removing;
            }
        };
        env.deleteRescueBackup = [this] { steps.append(u"delete rescue"_s); };
        env.security = &security;
        if (signedOut()) {
            env.systemLocale = [] { return QLocale(QLocale::English, QLocale::UnitedStates); };
        } else {
            env.timers = timers.factory();
        }
        return env;
    }

    // What removing the push token sends on a sign-out; none: nothing.
    std::function<QCoro::Task<>(ApiClient *)> pushTokenRemoval;

    // A signed-out (or signed-in, as the options say), bootstrapped
    // controller of the fixture's own, closed before the fixture goes.
    SessionController &startController()
    {
        controller = std::make_unique<SessionController>(client.get(), environment());
        runSync(controller->bootstrap());
        return *controller;
    }

    std::unique_ptr<CountingSession> makeSession()
    {
        return std::make_unique<CountingSession>(client.get(), environment());
    }

    void cacheUser(bool encrypted = false)
    {
        runSync(local->saveUser(
            AuthUser(account, u"alice"_s, u"alice@example.com"_s, u"13800138000"_s, std::nullopt, encrypted)));
    }

    // Bootstraps and waits for the start-up's drain and first snapshot, so
    // that nothing of it is still on its way when the test ends.
    void start(SessionController &session)
    {
        const qsizetype before = passkeyHost.state().snapshots.size();
        runSync(session.bootstrap());
        ASSERT_TRUE(
            FakeService::waitFor([&] { return passkeyHost.state().snapshots.size() > before && !bridge.isMerging(); }));
    }

    QStringList hostMethods() const
    {
        QStringList methods = passkeyHost.state().methods;
        methods.removeAll(u"ackPendingEvents"_s);
        return methods;
    }

    // A started session, its first sync (if any) done.
    std::unique_ptr<CountingSession> startSession(bool signedIn)
    {
        if (signedIn) cacheUser();
        auto session = makeSession();
        start(*session);
        waitIdle(*session);
        return session;
    }

    static void waitIdle(SessionController &session)
    {
        ASSERT_TRUE(FakeService::waitFor([&] { return !session.isSyncing() && !session.isBusy(); }));
    }

    // Other devices' changes then reach the session only through its sync.
    void blockEventStream() { fake.scriptFault("/api/events/stream", FakeFault::error(503, "off").always()); }

    FakePasskeyHost passkeyHost;
    NativePasskeyBridge bridge{passkeyHost.messenger()};
    UnifiedRealtimeClient realtimeClient;
    QDateTime wall = QDateTime(QDate(2026, 5, 1), QTime(8, 0));
    qint64 steadyMs = 1'000;
    QStringList steps;
    std::optional<QList<TotpRecord>> rescueRecords;
    std::shared_ptr<FakeDeviceOwnerAuthenticator> ownerCheck = std::make_shared<FakeDeviceOwnerAuthenticator>();
    FakeTimers timers;
    // The temporary folder the store lives in.
    QTemporaryDir &dir = m_dir;
    // The controller startController() makes (the suites of one session each).
    std::unique_ptr<SessionController> controller;
    // Signed out: the two accounts of the service.
    int64_t alice = 0;
    int64_t bob = 0;

private:
    static void englishSystemOnLinux()
    {
        AppLocaleState::setOverrideLocale(std::nullopt);
        AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
    }

    Options m_options;
};

// The names of `records`, sorted.
inline QStringList sortedNames(const QList<TotpRecord> &records)
{
    QStringList out;
    for (const TotpRecord &record : records)
        out.append(record.name());
    out.sort();
    return out;
}

} // namespace sessiontest
