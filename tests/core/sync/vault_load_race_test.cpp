// A load of the vault while other steps write rows: whatever write lands
// between the load's read of the rows and its end (a save, a deletion, a
// realtime event, a step that stores rows sealed because it began without the
// key) is in memory and in the waiting changes afterwards, whether or not
// that write changed memory itself.

#include "sync_test_support.h"

#include "support/held_pool.h"

#include <QThreadPool>

#include <ostream>

using namespace synctest;

namespace {

// Where the load is held while the write lands.
enum class HeldAt {
    // The rows are read, and the load has not yet gone on with them.
    afterRead,
    // The rows are being opened on a worker.
    opening,
};

class VaultLoadRaceTest;

struct LoadRaceCase
{
    const char *name;
    bool encrypted;
    HeldAt heldAt;
    // The write; it returns once the write is stored.
    void (VaultLoadRaceTest::*write)();
    QStringList names;
    int pending;
    qsizetype queuedDeletions;
};

// Names the case in test output, rather than its bytes.
void PrintTo(const LoadRaceCase &c, std::ostream *out)
{
    *out << c.name;
}

class VaultLoadRaceTest : public VaultFixture, public ::testing::WithParamInterface<LoadRaceCase>
{
public:
    void saveOffline() { writeNow(coordinator->saveLocalAndPush(draft(u"cat"_s), false, false)); }

    void deleteOffline() { writeNow(coordinator->deleteLocalAndPush(idOf(u"bob"_s), false, false)); }

    void realtimeDeletion()
    {
        const qint64 bob = idOf(u"bob"_s);
        const qint64 before = fake.vaultStamp(account);
        fake.deleteRecord(account, bob);
        writeNow(coordinator->handleRealtimeVaultEvent(
            UnifiedVaultChangedEvent(u"delete"_s, bob, before, fake.vaultStamp(account), {}), false, false, {},
            noFullSync()));
    }

    // Still locked as far as the event knows: stored sealed, memory untouched.
    void realtimeRecordStoredSealed()
    {
        const qint64 before = fake.vaultStamp(account);
        Json payload = Json::object();
        payload["name"] = "";
        payload["encrypted_payload"] =
            VaultCryptoService::instance().encryptRecord(draft(u"dan"_s), kMasterKey).toStdString();
        const qint64 id = fake.addRecord(account, payload).value("id", int64_t(0));
        const VaultSyncOutcome outcome = runSync(coordinator->handleRealtimeVaultEvent(
            UnifiedVaultChangedEvent(u"upsert"_s, id, before, fake.vaultStamp(account), {}), true, true, {},
            noFullSync()));
        EXPECT_TRUE(outcome.changed);
    }

protected:
    // ann and bob on the service and in clean rows, the service's stamp as the
    // cursor; sealed under the master key when `encrypted`.
    void seed(bool encrypted)
    {
        if (encrypted) unlockMasterKey();
        for (const QString &name : {u"ann"_s, u"bob"_s})
            ASSERT_TRUE(save(draft(name), true, encrypted).synced);
        runSync(coordinator->storeServerStamp(fake.vaultStamp(account)));
    }

    // The id of a plain record by its name on the service.
    qint64 idOf(const QString &name)
    {
        for (const Json &record : fake.records(account)) {
            if (record.value("name", std::string()) == name.toStdString()) return record.value("id", int64_t(0));
        }
        ADD_FAILURE() << "no record " << name.toStdString();
        return 0;
    }

    // A write that must be stored before the load goes on with the rows it
    // read: it completes without the event loop, which would let the load go
    // on first.
    template <typename T> T writeNow(QCoro::Task<T> task)
    {
        EXPECT_TRUE(task.isReady()) << "the write waited: the load may have gone on before it";
        return runSync(std::move(task));
    }

    static VaultSyncCoordinator::FullSync noFullSync()
    {
        return []() -> QCoro::Task<VaultSyncOutcome> {
            ADD_FAILURE() << "the event took the full sync";
            co_return VaultSyncOutcome{};
        };
    }
};

TEST_P(VaultLoadRaceTest, AWriteLandingWhileTheVaultLoadsIsNeverLost)
{
    const LoadRaceCase &c = GetParam();
    seed(c.encrypted);
    // The next start over the same folder: nothing in memory yet, and for an
    // encrypted vault the unlock's key put in just before its load.
    restart();
    if (c.encrypted) keys.setMasterKey(kMasterKey);
    const qsizetype stored = runSync(rows->getAllRows()).size();
    ASSERT_EQ(coordinator->lastLoadReport().storedRowCount, 0);

    std::optional<HeldPool> held;
    held.emplace();
    QCoro::Task<bool> loading = coordinator->loadFromLocalStore(c.encrypted);
    ASSERT_FALSE(loading.isReady());
    // The rows are read now, and nothing on this thread runs until the
    // write below is stored.
    held.reset();
    QThreadPool::globalInstance()->waitForDone();
    if (c.heldAt == HeldAt::opening) {
        held.emplace();
        // The load goes on with what it read, and its opening waits.
        ASSERT_TRUE(FakeService::waitFor([&] { return coordinator->lastLoadReport().storedRowCount == stored; }));
    }
    (this->*c.write)();
    held.reset();

    ASSERT_TRUE(runSync(std::move(loading)));
    QStringList names;
    for (const TotpRecord &record : coordinator->decryptedRecords())
        names.append(record.name());
    names.sort();
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(coordinator->pendingSyncCount(), c.pending);
    EXPECT_EQ(queuedDeletions().size(), c.queuedDeletions);
}

const LoadRaceCase kLoadRaceCases[] = {
    {"SaveMadeOffline",
     false,
     HeldAt::afterRead,
     &VaultLoadRaceTest::saveOffline,
     {u"ann"_s, u"bob"_s, u"cat"_s},
     1,
     0},
    {"DeletionMadeOffline", false, HeldAt::afterRead, &VaultLoadRaceTest::deleteOffline, {u"ann"_s}, 0, 1},
    {"RealtimeDeletion", false, HeldAt::afterRead, &VaultLoadRaceTest::realtimeDeletion, {u"ann"_s}, 0, 0},
    {"RealtimeRecordStoredSealedWhileUnlocking",
     true,
     HeldAt::opening,
     &VaultLoadRaceTest::realtimeRecordStoredSealed,
     {u"ann"_s, u"bob"_s, u"dan"_s},
     0,
     0},
};

INSTANTIATE_TEST_SUITE_P(Writes, VaultLoadRaceTest, ::testing::ValuesIn(kLoadRaceCases),
                         [](const ::testing::TestParamInfo<LoadRaceCase> &param) {
                             return std::string(param.param.name);
                         });

} // namespace
