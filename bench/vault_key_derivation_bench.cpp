// The vault master key derivation as the unlock runs it: PBKDF2-HMAC-SHA256 on
// a worker thread, awaited on the caller's event loop, at the default count
// and at the largest count a server may ask for.

#include "core/services/crypto/vault_crypto_service.h"

#include <QCoreApplication>

#include <QCoroTask>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

void deriveMasterKey(benchmark::State &state)
{
    const int iterations = static_cast<int>(state.range(0));
    const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    for (auto _ : state) {
        SecureBytes key =
            QCoro::waitFor(VaultCryptoService::instance().deriveMasterKeyAsync(u"correct horse"_s, salt, iterations));
        benchmark::DoNotOptimize(key.data());
    }
}

// Wall time: the calling thread only waits, so its CPU time says how little
// of the derivation lands on it.
BENCHMARK(deriveMasterKey)
    ->Arg(VaultCryptoService::kDefaultKdfIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(deriveMasterKey)
    ->Arg(VaultCryptoService::kMaxKdfIterations)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
