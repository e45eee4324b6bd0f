// Start-up to records in memory (the session's bootstrap over a stored vault
// of device rows) and one record saved locally (seal + LMDB commit).

#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/totp_repository.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/migration/legacy_migration_service.h"
#include "core/services/passkey/native_passkey_bridge.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "features/session/session_controller.h"

#include "bench_records.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const SecureBytes &deviceKey()
{
    static const SecureBytes key(32, 'k');
    return key;
}

// The session and the coordinator take the key as a task they can call. Each call hands out a copy
// of the same key that sealed the rows in prepareStore, which is what lets the bootstrap open
// them.
QCoro::Task<SecureBytes> deviceKeyTask()
{
    co_return SecureBytes(deviceKey());
}

// A support folder whose LMDB store holds `count` device rows.
void prepareStore(int count)
{
    static QTemporaryDir dir;
    // No real count equals -1, so even a request for 0 rows sets the storage up on the first call.
    static int prepared = -1;
    // A changed count rebuilds the store: the runs ask for 1,000, then 10,000, then 1,000 rows
    // again for the saves, and each change clears and refills it.
    if (prepared == count) return;
    AppStorage::resetForTesting();
    QCoro::waitFor(AppStorage::initialize(AppStorageEnvironment::at(dir.path())));
    MmkvVaultRowStore store;
    QCoro::waitFor(store.clearAllRows());
    QList<EncryptedVaultRow> rows;
    rows.reserve(count);
    for (int i = 1; i <= count; ++i) {
        const QString payload = VaultCryptoService::instance().encryptRecord(makeBenchRecord(i), deviceKey());
        rows.append(EncryptedVaultRow(i, i, i, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                                      VaultRowEncryptionMode::device, payload, false, std::nullopt));
    }
    QCoro::waitFor(store.putRows(rows));
    AppStorage::instance().setBoolSync(u"qz_totp_migrated_from_v1"_s, true);
    prepared = count;
}

SessionEnvironment quietEnvironment(NativePasskeyBridge *bridge)
{
    SessionEnvironment env;
    env.passkeyBridge = bridge;
    env.deviceKey = deviceKeyTask;
    env.migrateLegacy = [](SettingsRepository &, LegacyMigrationTarget) -> QCoro::Task<MigrationResult> {
        co_return MigrationResult{};
    };
    env.restoreRescueBackup = []() -> QCoro::Task<std::optional<QList<TotpRecord>>> { co_return std::nullopt; };
    env.rescueMirror = [](bool, QList<EncryptedVaultRow>, QList<TotpRecord>) {};
    env.applyOrientation = [](AppOrientationMode) -> QCoro::Task<> { co_return; };
    env.reportLaunch = [](ApiClient *) {};
    return env;
}

void BM_BootstrapToRecordsInMemory(benchmark::State &state)
{
    prepareStore(int(state.range(0)));
    // No host: the autofill calls are unavailable. Both live to the end of the
    // process, as in the app: each start-up leaves its drain running.
    static auto *messenger = new ChannelMessenger;
    static auto *bridge = new NativePasskeyBridge(messenger);
    for (auto _ : state) {
        // A new controller for each iteration, so every bootstrap starts without records in
        // memory. Its construction and destruction fall within the measured time too.
        SessionController session(nullptr, quietEnvironment(bridge));
        QCoro::waitFor(session.bootstrap());
        if (session.records().size() != state.range(0)) state.SkipWithError("records missing");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SaveRecordLocally(benchmark::State &state)
{
    prepareStore(1000);
    // The coordinator is built from these three objects, so they are declared before it and
    // destroyed after it.
    LocalVaultRepository local;
    MmkvVaultRowStore rows;
    TotpRepository remote(nullptr);
    VaultSyncCoordinator::Environment environment;
    environment.deviceKey = deviceKeyTask;
    environment.rescueMirror = [](bool, QList<EncryptedVaultRow>, QList<TotpRecord>) {};
    VaultSyncCoordinator coordinator(local, rows, remote, environment);
    qint64 n = 0;
    for (auto _ : state) {
        // The counter gives each save different content, while the id is set to 0 so that the
        // record does not name one of the prepared rows, whose ids run from 1 to 1,000.
        const TotpRecord record = makeBenchRecord(++n).copyWith({.id = 0});
        QCoro::waitFor(coordinator.saveLocalAndPush(record, false, false));
    }
}

} // namespace

BENCHMARK(BM_BootstrapToRecordsInMemory)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// Every save writes to the store, so the iterations are fixed at 300 instead of being left to the
// library. The five repetitions show the spread between runs.
BENCHMARK(BM_SaveRecordLocally)->Iterations(300)->Repetitions(5)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // Created before any benchmark runs, because QCoro::waitFor spins a Qt event loop until its
    // task is done.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    AppStorage::resetForTesting();
    return 0;
}
