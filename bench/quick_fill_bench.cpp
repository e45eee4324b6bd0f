// The quick-fill palette's search over 10,000 records: preparing the list
// when the palette opens (sort and lower-cased search texts) and one
// keystroke in its search field (a longer query, a shorter one, a new one).
// The palette's list is a virtual view: a keystroke repaints only the rows
// on screen, so the search is what grows with the vault.

#include "bench_records.h"
#include "core/services/autofill/quick_fill_model.h"
#include "core/utils/record_sorter.h"

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QList<TotpRecord> quickFillBenchRecords(int count)
{
    QList<TotpRecord> records;
    records.reserve(count);
    for (int i = 1; i <= count; ++i)
        records.append(makeBenchRecord(i));
    return records;
}

void QuickFillOpen(benchmark::State &state)
{
    const QList<TotpRecord> records = quickFillBenchRecords(int(state.range(0)));
    for (auto _ : state) {
        RecordSorter::clearMemoForTesting();
        QuickFillModel model;
        model.setRecords(records);
        benchmark::DoNotOptimize(model.count());
    }
}
BENCHMARK(QuickFillOpen)->Arg(10000)->Unit(benchmark::kMillisecond);

void QuickFillKeystroke(benchmark::State &state)
{
    QuickFillModel model;
    model.setRecords(quickFillBenchRecords(int(state.range(0))));
    const QStringList typing{u"s"_s, u"se"_s, u"ser"_s, u"serv"_s, u"service 1"_s, u"service"_s, u"work"_s, u""_s};
    qsizetype step = 0;
    for (auto _ : state) {
        model.setQuery(typing.at(step++ % typing.size()));
        benchmark::DoNotOptimize(model.count());
    }
}
BENCHMARK(QuickFillKeystroke)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
