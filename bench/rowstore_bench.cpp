// Loading the local vault at start-up: every row read from the row store's
// LMDB database, then each row's envelope opened under the device key.

#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/crypto/vault_crypto_service.h"

#include "bench_records.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Sealing in prepareStore and opening in openRow both take this one key; rows sealed under a
// different one would not open.
const SecureBytes &deviceKey()
{
    static const SecureBytes key(32, 'k');
    return key;
}

// A support folder with an LMDB store holding `count` sealed rows; alive for
// the whole program, as the store is in the app.
void prepareStore(int count)
{
    static QTemporaryDir dir;
    static int prepared = 0;
    // The benchmark function is entered several times while the library settles its iteration
    // count, and all three benchmarks ask for 10,000 rows, so the store is filled on the first
    // call and reused afterwards.
    if (prepared == count) return;
    AppStorage::resetForTesting();
    QCoro::waitFor(AppStorage::initialize(AppStorageEnvironment::at(dir.path())));
    MmkvVaultRowStore store;
    // The folder outlives a change of `count`, so old rows have to go first: the benchmarks
    // compare the number of rows read with the number asked for.
    QCoro::waitFor(store.clearAllRows());
    QList<EncryptedVaultRow> rows;
    rows.reserve(count);
    for (int i = 1; i <= count; ++i) {
        const TotpRecord record = makeBenchRecord(i);
        const QString payload = VaultCryptoService::instance().encryptRecord(record, deviceKey());
        rows.append(EncryptedVaultRow(i, i, i, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                                      VaultRowEncryptionMode::device, payload, false, std::nullopt));
    }
    QCoro::waitFor(store.putRows(rows));
    // Set last, once the rows are written, because an equal count makes later calls return at
    // once.
    prepared = count;
}

// Builds a record from the row's plain columns and its still sealed payload, then lets the crypto
// service open that payload. Only the record of the result is kept, so a caller has to check the
// contents itself.
TotpRecord openRow(const EncryptedVaultRow &row)
{
    TotpRecordChanges changes{
        .id = row.id(), .encryptedPayload = row.encryptedPayload(), .syncVersion = row.syncVersion()};
    changes.createdAt = row.createdAt();
    changes.updatedAt = row.updatedAt();
    const TotpRecord shell = TotpRecord().copyWith(changes);
    return VaultCryptoService::instance().decryptRecordWithStatus(shell, deviceKey()).record;
}

void BM_LoadRows(benchmark::State &state)
{
    prepareStore(int(state.range(0)));
    MmkvVaultRowStore store;
    for (auto _ : state) {
        const QList<EncryptedVaultRow> rows = QCoro::waitFor(store.getAllRows());
        if (rows.size() != state.range(0)) state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(rows);
    }
    // Counts rows rather than passes, so the reported rate is rows per second: 5 iterations over
    // 10,000 rows count as 50,000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LoadAndOpenRows(benchmark::State &state)
{
    prepareStore(int(state.range(0)));
    MmkvVaultRowStore store;
    for (auto _ : state) {
        const QList<EncryptedVaultRow> rows = QCoro::waitFor(store.getAllRows());
        QList<TotpRecord> records;
        records.reserve(rows.size());
        for (const EncryptedVaultRow &row : rows)
            records.append(openRow(row));
        // openRow yields a record for every row, so the size alone cannot show a failed
        // decryption; the last record's secret does. The size is compared first, which keeps
        // back() off an empty list.
        if (records.size() != state.range(0) || records.back().secret() != u"JBFHX9CSUMMI2IFV"_s) {
            state.SkipWithError("rows did not open");
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Opening alone, for comparison with loading.
void BM_OpenRows(benchmark::State &state)
{
    prepareStore(int(state.range(0)));
    MmkvVaultRowStore store;
    // Read once outside the timed loop, so that only the decryption is measured.
    const QList<EncryptedVaultRow> rows = QCoro::waitFor(store.getAllRows());
    for (auto _ : state) {
        for (const EncryptedVaultRow &row : rows)
            benchmark::DoNotOptimize(openRow(row));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_LoadRows)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenRows)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndOpenRows)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Done while main still runs, before the static temporary folder is removed at exit.
    AppStorage::resetForTesting();
    return 0;
}
