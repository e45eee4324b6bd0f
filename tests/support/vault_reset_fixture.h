#pragma once

// Devices of one end-to-end encrypted account over the HTTPS fake, each with
// its own data folder, started one at a time as separate processes would be:
// the ground for a vault password reset on one device while another is
// offline.

#include "support/session_fixture.h"

#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <utility>

namespace sessiontest {

class VaultResetFixture : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        blockEventStream();
        for (auto &folder : m_folders)
            ASSERT_TRUE(folder.isValid());
    }

    void TearDown() override
    {
        m_device.reset();
        useStoreOf(m_dir.path());
        SessionFixture::TearDown();
    }

    void useStoreOf(const QString &folder)
    {
        coordinator.reset();
        rows.reset();
        local.reset();
        // A new process: no key in memory.
        keys.lock();
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(storage_test::environmentWith(folder)));
        makeVault();
    }

    // Starts device `index` (a new process over its own folder).
    CountingSession &startDevice(int index, bool online)
    {
        if (m_device) waitIdle(*m_device);
        FakeService::waitFor([&] { return !bridge.isMerging(); });
        m_device.reset();
        useStoreOf(m_folders[size_t(index)].path());
        fake.clearFaults();
        blockEventStream();
        if (!online) {
            fake.scriptFault("/api/totp", FakeFault::drop().always());
            fake.scriptFault("/api/totp/*", FakeFault::drop().always());
            fake.scriptFault("/api/auth/me", FakeFault::drop().always());
            fake.scriptFault("/api/vault/*", FakeFault::drop().always());
        }
        // The account is cached at the first start only: later starts read
        // it as the device left it (the vault's encryption included).
        if (!m_started[size_t(index)]) {
            m_started[size_t(index)] = true;
            m_device = startSession(true);
        } else {
            m_device = makeSession();
            start(*m_device);
            waitIdle(*m_device);
        }
        return *m_device;
    }

    // Device 1 after the vault password went from `previous` to `current` on
    // device 2 while device 1, offline, added `added` (name, secret): started
    // again online, unlocked with `current`, and unable to open the previous
    // key it kept (its keyring does not answer, until the test sets
    // host.state().unwrap back), so those records wait for `previous`. Device
    // 0 made the vault with one record, "ann", which is all the service holds.
    CountingSession &changesWaitingForPreviousPassword(const QList<std::pair<QString, QString>> &added,
                                                       const QString &previous, const QString &current)
    {
        CountingSession &a = startDevice(0, true);
        runSync(a.saveRecord(draft(QStringLiteral("ann"), QStringLiteral("AAAABBBBCCCCDDDD"))));
        const QString recoveryKey = runSync(a.enableVaultEncryption(previous));
        waitIdle(a);
        for (int device : {2, 1}) {
            CountingSession &other = startDevice(device, true);
            EXPECT_TRUE(runSync(other.unlockVaultWithPassword(previous)));
            waitIdle(other);
        }
        CountingSession &reset = startDevice(2, true);
        runSync(reset.resetVaultPasswordWithRecoveryKey(current, recoveryKey));
        waitIdle(reset);
        CountingSession &offline = startDevice(1, false);
        EXPECT_FALSE(offline.isVaultLocked());
        for (const auto &record : added)
            runSync(offline.saveRecord(draft(record.first, record.second)));
        CountingSession &locked = startDevice(1, true);
        waitIdle(locked);
        EXPECT_TRUE(locked.isVaultLocked());
        host.state().unwrap = WrappingHost::Mode::answersNull;
        CountingSession &device = startDevice(1, true);
        EXPECT_TRUE(runSync(device.unlockVaultWithPassword(current)));
        waitIdle(device);
        return device;
    }

    void syncNow(SessionController &session)
    {
        runSync(session.syncWithServer(true, false));
        waitIdle(session);
    }

    std::array<QTemporaryDir, 3> m_folders;
    std::array<bool, 3> m_started{};
    std::unique_ptr<CountingSession> m_device;
};

} // namespace sessiontest
