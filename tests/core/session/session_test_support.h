#pragma once

// A SessionController over a real vault (LMDB in a temporary folder, real
// sealing), the HTTPS fake, a scripted passkey host, a fake owner check and
// injected clocks.

#include "core/sync/sync_test_support.h"

#include "core/models/auth_user.h"
#include "core/services/migration/legacy_migration_service.h"
#include "core/services/passkey/native_passkey_bridge.h"
#include "core/services/realtime/unified_realtime_client.h"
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

class SessionControllerTest : public VaultFixture
{
protected:
    void TearDown() override
    {
        // Steps the session started without waiting (a resume's drain, a
        // snapshot push) end before the bridge and the host go away.
        FakeService::waitFor([&] { return !bridge.isMerging(); });
        VaultFixture::TearDown();
    }

    void SetUp() override
    {
        VaultFixture::SetUp();
        // Never the real PAM prompt in a test.
        ownerCheck->outcome = FakeDeviceOwnerAuthenticator::Outcome::refused;
        security.setAuthenticator(ownerCheck);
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
        env.timers = timers.factory();
        env.unregisterPushToken = [this](ApiClient *) -> QCoro::Task<> {
            steps.append(u"unregister push token"_s);
            co_return;
        };
        env.deleteRescueBackup = [this] { steps.append(u"delete rescue"_s); };
        env.security = &security;
        return env;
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
