// Cost of one code, ours beside liboath's in the same run (SHA-1, 6 digits,
// RFC 6238's 20-byte key, a new time step on every code).
#include "core/models/totp_record.h"
#include "core/utils/base32_codec.h"
#include "core/utils/totp_generator.h"
#include "core/utils/totp_period_code_cache.h"

#include <benchmark/benchmark.h>

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if __has_include(<liboath/oath.h>)
#include <liboath/oath.h>
#define QZ_HAVE_OATH 1
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char kKey[] = "12345678901234567890";
constexpr qint64 kStart = 1111111109; // seconds; RFC 6238's second test time
constexpr std::size_t kTimes = 1024;

TotpRecord benchRecord()
{
    return TotpRecord().copyWith({
        .name = u"bench"_s,
        .secret = u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s, // Base32 of kKey
        .digits = 6,
        .period = 30,
        .algorithm = TotpAlgorithm::sha1,
    });
}

// The times are made before timing: building a QDateTime is the caller's cost.
const std::array<QDateTime, kTimes> &stepTimes()
{
    static const std::array<QDateTime, kTimes> times = [] {
        std::array<QDateTime, kTimes> result;
        for (std::size_t i = 0; i < kTimes; ++i)
            result[i] = QDateTime::fromSecsSinceEpoch(kStart + 30 * static_cast<qint64>(i), Qt::UTC);
        return result;
    }();
    return times;
}

void BM_GenerateTotpCode(benchmark::State &state)
{
    const TotpRecord record = benchRecord();
    const auto &times = stepTimes();
    std::size_t i = 0;
    for (auto _ : state) {
        QString code = generateTotpCode(record, times[i++ % kTimes]);
        benchmark::DoNotOptimize(code);
    }
    state.SetItemsProcessed(state.iterations());
}
// The machine is shared, so repeated runs also report their fastest one: the
// least disturbed figure is the one that compares fairly.
double fastest(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}
BENCHMARK(BM_GenerateTotpCode)->ComputeStatistics("min", fastest);

// The same with a different secret on every code, as when a list of records
// is drawn for a new time step: each code also decodes its secret and sets up
// the key.
void BM_GenerateTotpCodeManyRecords(benchmark::State &state)
{
    std::vector<TotpRecord> records;
    for (int i = 0; i < 64; ++i) {
        QByteArray key(kKey);
        key[0] = static_cast<char>('A' + i);
        records.push_back(benchRecord().copyWith({.secret = Base32Codec::encode(key)}));
    }
    const auto &times = stepTimes();
    std::size_t i = 0;
    for (auto _ : state) {
        QString code = generateTotpCode(records[i % records.size()], times[i % kTimes]);
        ++i;
        benchmark::DoNotOptimize(code);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GenerateTotpCodeManyRecords)->ComputeStatistics("min", fastest);

#ifdef QZ_HAVE_OATH
void BM_LiboathTotpGenerate(benchmark::State &state)
{
    oath_init();
    // Both sides must agree before their speed means anything.
    for (std::size_t i = 0; i < 64; ++i) {
        char expected[8] = {};
        oath_totp_generate(kKey, std::strlen(kKey), static_cast<time_t>(kStart + 30 * static_cast<qint64>(i)), 30, 0, 6,
                           expected);
        if (generateTotpCode(benchRecord(), stepTimes()[i]) != QLatin1String(expected)) {
            state.SkipWithError("codes differ from liboath");
            return;
        }
    }
    std::size_t i = 0;
    char out[8] = {};
    for (auto _ : state) {
        const auto when = static_cast<time_t>(kStart + 30 * static_cast<qint64>(i++ % kTimes));
        oath_totp_generate(kKey, std::strlen(kKey), when, 30, 0, 6, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    oath_done();
}
BENCHMARK(BM_LiboathTotpGenerate)->ComputeStatistics("min", fastest);
#endif

// What a view pays on a clock tick inside one time step.
void BM_PeriodCacheHit(benchmark::State &state)
{
    const TotpRecord record = benchRecord();
    TotpPeriodCodeCache cache;
    const QDateTime now = stepTimes()[0];
    for (auto _ : state) {
        QString code = cache.resolve(record, now);
        benchmark::DoNotOptimize(code);
    }
}
BENCHMARK(BM_PeriodCacheHit);

} // namespace

BENCHMARK_MAIN();
