// Sorting and grouping a large mixed Chinese and Latin account list: the first
// sort (empty key memo), the sort that follows (warm memo), and the very first
// sort on a fresh thread (ICU transliterators still to be built).

#include "core/utils/record_sorter.h"

#include <QDateTime>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <random>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// Deterministic titles: about half Chinese (some traditional, some with the
// polyphone words), the rest Latin, digits and symbols; names likewise.
QList<TotpRecord> makeRecords(int count)
{
    static const QStringList chinese{u"银行"_s, u"招商"_s, u"支付宝"_s, u"微信"_s, u"重庆"_s, u"长城"_s, u"绿色"_s,
                                     u"腾讯"_s, u"阿里"_s, u"京东"_s,   u"百度"_s, u"网易"_s, u"邮箱"_s, u"云"_s,
                                     u"銀行"_s, u"廈門"_s, u"音乐"_s,   u"游戏"_s, u"工作"_s, u"学校"_s, u"服务器"_s,
                                     u"会计"_s, u"证券"_s, u"基金"_s,   u"钱包"_s, u"商城"_s, u"论坛"_s};
    static const QStringList latin{u"GitHub"_s, u"Google"_s, u"Amazon"_s, u"apple"_s,   u"Microsoft"_s, u"Dropbox"_s,
                                   u"Slack"_s,  u"Zoom"_s,   u"Steam"_s,  u"Discord"_s, u"AWS"_s,       u"Proton"_s,
                                   u"Émile"_s,  u"123"_s,    u"★star"_s,  u"_misc"_s,   u"Ünicode"_s,   u"Yandex"_s};
    std::mt19937 random(20240611);
    auto pick = [&random](const QStringList &list) { return list.at(qsizetype(random() % list.size())); };

    QList<TotpRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString title;
        if (i % 2 == 0)
            title = pick(chinese) + pick(chinese) + QString::number(i);
        else if (i % 7 == 1)
            title = pick(chinese) + u' ' + pick(latin) + QString::number(i);
        else
            title = pick(latin) + u' ' + QString::number(i);
        const QString name = i % 3 == 0 ? pick(chinese) + QString::number(i) : u"user%1@example.com"_s.arg(i);
        TotpRecordChanges changes{.id = i + 1, .name = name, .isFavorite = i % 97 == 0};
        changes.issuer = title;
        if (i % 5 != 0) changes.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, QTimeZone::utc());
        records.append(TotpRecord().copyWith(changes));
    }
    return records;
}

void sortAndGroup(const QList<TotpRecord> &records)
{
    const QList<TotpRecord> sorted = RecordSorter::sort(records);
    benchmark::DoNotOptimize(RecordSorter::group(sorted));
}

// Every iteration starts with an empty memo (per-character readings stay warm).
void BM_SortGroupFirstTime(benchmark::State &state)
{
    const QList<TotpRecord> records = makeRecords(int(state.range(0)));
    sortAndGroup(records); // builds this thread's transliterators outside the timing
    for (auto _ : state) {
        state.PauseTiming();
        RecordSorter::clearMemoForTesting();
        state.ResumeTiming();
        sortAndGroup(records);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Every iteration sorts the list the previous one sorted.
void BM_SortGroupSecondTime(benchmark::State &state)
{
    const QList<TotpRecord> records = makeRecords(int(state.range(0)));
    RecordSorter::clearMemoForTesting();
    sortAndGroup(records);
    for (auto _ : state)
        sortAndGroup(records);
    state.counters["memo"] = double(RecordSorter::memoSizeForTesting());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The very first sort on a thread: transliterators built, every character read.
void BM_SortGroupColdThread(benchmark::State &state)
{
    const QList<TotpRecord> records = makeRecords(int(state.range(0)));
    for (auto _ : state) {
        RecordSorter::clearMemoForTesting();
        std::thread worker([&records] { sortAndGroup(records); });
        worker.join();
    }
}

} // namespace

BENCHMARK(BM_SortGroupFirstTime)->Arg(10'000)->Arg(1'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortGroupSecondTime)->Arg(10'000)->Arg(1'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortGroupColdThread)->Arg(10'000)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
