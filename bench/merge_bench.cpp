// The plan of a full sync for n local and n server records: half of the local
// records are matched by id, a tenth by content (same secret, or same name for
// secret-less entries), the rest are new; the server's unmatched records are
// server-only. Sizes 1k, 10k and 20k show how the cost grows.

#include "core/services/sync/totp_merge_engine.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <random>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 kLocalIdBase = 1'700'000'000'000'000;

struct Vaults
{
    QList<TotpRecord> local;
    QList<TotpRecord> remote;
    QSet<qint64> synced;
};

QString secretFor(std::mt19937 &random)
{
    static const QString alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"_s;
    QString secret;
    for (int i = 0; i < 32; ++i)
        secret.append(alphabet.at(qsizetype(random() % 32)));
    return secret;
}

Vaults makeVaults(int n)
{
    static const QStringList issuers{u"Google"_s, u"GitHub"_s,   u"Microsoft"_s, u"Steam"_s,   u"阿里云"_s,
                                     u"微信"_s,   u"招商银行"_s, u"Acme Corp"_s, u"Initech"_s, u"Globex"_s};
    std::mt19937 random(20241216);
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    Vaults v;
    v.local.reserve(n);
    v.remote.reserve(n);

    auto content = [&](int i, bool withSecret) {
        TotpRecordChanges c;
        c.name = u"user%1@example.com"_s.arg(i);
        c.issuer = i % 3 == 0 ? issuers.at(i % issuers.size()) : u"Company %1"_s.arg(i);
        if (withSecret)
            c.secret = secretFor(random);
        else
            c.password = u"pw%1"_s.arg(i);
        if (i % 4 == 0) c.websiteUrl = u"https://login%1.example.com/"_s.arg(i);
        c.updatedAt = base.addSecs(i);
        return c;
    };

    const int byId = n / 2;
    const int byContent = n / 10;
    // Server records 1..n: the first half shared by id, the next tenth found
    // by content from local records that still carry local ids.
    for (int i = 0; i < n; ++i) {
        TotpRecordChanges c = content(i, i % 10 != 9);
        c.id = i + 1;
        c.syncVersion = i;
        v.remote.append(TotpRecord().copyWith(c));
    }
    for (int i = 0; i < n; ++i) {
        if (i < byId) {
            // Same record, edited on one side or the other.
            const TotpRecord &r = v.remote[i];
            v.local.append(
                r.copyWith({.name = r.name() + u" (edited)"_s, .updatedAt = base.addSecs(i + (i % 2 ? 60 : -60))}));
            v.synced.insert(r.id());
        } else if (i < byId + byContent) {
            const TotpRecord &r = v.remote[i];
            v.local.append(r.copyWith({.id = kLocalIdBase + i, .notes = u""_s}));
        } else {
            TotpRecordChanges c = content(n + i, i % 10 != 9);
            c.id = kLocalIdBase + i;
            v.local.append(TotpRecord().copyWith(c));
        }
    }
    return v;
}

void BM_EvaluateMerge(benchmark::State &state)
{
    const Vaults v = makeVaults(int(state.range(0)));
    // One untimed run first: the allocator's first touch of the large lists
    // and the brand memo would otherwise land on the first iteration.
    benchmark::DoNotOptimize(TotpMergeEngine::evaluateMerge(v.local, v.remote, {}, v.synced, {}).merged.size());
    for (auto _ : state) {
        const TotpMergePlan plan = TotpMergeEngine::evaluateMerge(v.local, v.remote, {}, v.synced, {});
        benchmark::DoNotOptimize(plan.merged.size());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_EvaluateMerge)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
