// A full sync of 1,000 to 20,000 records against the HTTPS fake of the service on
// loopback: the first sync of a vault made offline (one batch create, then the
// download and merge) and a full re-download of an account that holds them.
// Reports the time (from the session's start, which loads the vault, to the
// end of its sync), the requests each sync sent and the longest stretch the
// event loop (the UI thread in the app) was held meanwhile.

#include "core/api/api_client.h"
#include "core/models/auth_user.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/totp_repository.h"
#include "core/services/crypto/device_secret_wrapper.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/migration/legacy_migration_service.h"
#include "core/services/passkey/native_passkey_bridge.h"
#include "core/services/realtime/unified_realtime_client.h"
#include "core/services/security/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "features/session/session_controller.h"

#include "bench_records.h"
#include "core/keys/wrapping_host.h"
#include "support/fake/fake_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <thread>

#include <time.h>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<SecureBytes> deviceKeyTask()
{
    co_return SecureBytes(32, 'k');
}

// A Base32 secret of sixteen symbols that no other record number shares.
QString distinctBenchSecret(int number)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString secret = u"JBSWY3DP"_s;
    for (int i = 0; i < 8; ++i) {
        secret.append(QLatin1Char(kAlphabet[number % 32]));
        number /= 32;
    }
    return secret;
}

struct Bench
{
    QTemporaryDir dir;
    FakeService fake;
    WrappingHost host{u"0123456789abcdef0123456789abcdef"_s};
    DeviceSecretWrapper wrapper{host.messenger()};
    RescueBackupService rescue{rescueEnvironment()};
    SecurityService security{[] { return std::chrono::milliseconds(1'000'000); }};
    // The vault key of the benchmarks' sessions (an end-to-end encrypted one
    // keeps its key here between sessions, as a device binding would).
    VaultKeyManager keys{AppStorage::instance(), security, rescue, wrapper};
    std::unique_ptr<ApiClient> client;
    ChannelMessenger messenger;
    NativePasskeyBridge bridge{&messenger};
    UnifiedRealtimeClient realtime;
    int64_t account = 0;

    Bench()
    {
        AppStorage::resetForTesting();
        QCoro::waitFor(AppStorage::initialize(AppStorageEnvironment::at(dir.path())));
        fake.start();
        // The event stream stays closed: the sync alone is measured.
        fake.scriptFault("/api/events/stream", FakeFault::error(503, "off").always());
        ApiClientOptions options;
        options.baseUrl = QString::fromStdString(fake.baseUrlText());
        options.extraCaCertificates = QSslCertificate::fromData(fake.caCertificatePem(), QSsl::Pem);
        options.secretWrapper = &wrapper;
        client = QCoro::waitFor(ApiClient::create(options));
    }

    // A new empty account signed in, and an empty local vault.
    void freshAccount()
    {
        account =
            fake.addAccount({"bench" + std::to_string(++accounts), "pass", std::nullopt, std::nullopt, std::nullopt});
        QCoro::waitFor(client->setAuthToken(QString::fromStdString(fake.issueToken(account))));
        LocalVaultRepository local(AppStorage::instance());
        QCoro::waitFor(local.clearVault());
        MmkvVaultRowStore rows(AppStorage::instance());
        QCoro::waitFor(rows.clearAllRows());
        QCoro::waitFor(local.saveUser(AuthUser(account, u"bench"_s, std::nullopt, std::nullopt, std::nullopt, false)));
    }

    RescueBackupService::Environment rescueEnvironment()
    {
        RescueBackupService::Environment environment;
        environment.messenger = host.messenger();
        environment.hasAcceptedPrivacyAgreement = []() -> QCoro::Task<bool> { co_return false; };
        return environment;
    }

    SessionEnvironment environment()
    {
        SessionEnvironment env;
        env.keys = &keys;
        env.security = &security;
        env.passkeyBridge = &bridge;
        env.realtime = &realtime;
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

    // `count` records saved signed out: dirty creates under local ids, as a
    // vault made offline holds them. From record `first` on, with secrets of
    // their own: the others share one secret, and records of one secret and
    // related issuers are one record to the merge.
    void saveOffline(int count, int first = 1)
    {
        LocalVaultRepository local(AppStorage::instance());
        MmkvVaultRowStore rows(AppStorage::instance());
        TotpRepository remote(nullptr);
        VaultSyncCoordinator::Environment environment;
        environment.deviceKey = deviceKeyTask;
        environment.rescueMirror = [](bool, QList<EncryptedVaultRow>, QList<TotpRecord>) {};
        VaultSyncCoordinator offline(local, rows, remote, environment);
        for (int i = first; i < first + count; ++i) {
            TotpRecord record = makeBenchRecord(i).copyWith({.id = 0});
            if (first > 1) record = record.copyWith({.secret = distinctBenchSecret(i)});
            QCoro::waitFor(offline.saveLocalAndPush(record, false, false));
        }
    }

    // `count` records on the service, as another device uploaded them.
    void fillAccount(int count)
    {
        for (int i = 1; i <= count; ++i) {
            const nlohmann::ordered_json payload = makeBenchRecord(i).toCreatePayload();
            fake.addRecord(account, payload);
        }
    }

    // The event stream: closed by default, so that the sync alone is measured.
    void openEventStream() { fake.clearFaults(); }
    void closeEventStream()
    {
        fake.scriptFault("/api/events/stream", FakeFault::error(503, "off").always());
        fake.closeStreams();
    }

    int accounts = 0;
};

Bench &bench()
{
    static auto *instance = new Bench;
    return *instance;
}

// The UI thread's own CPU time.
qint64 syncBenchThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The longest gap between ticks of a 1 ms timer from its start: how long the
// loop was held at once (maxStallMs), and the most CPU time the loop's thread
// spent between two ticks (maxBusyMs): on a loaded machine a gap also counts
// the time other processes held the core. Started before the session's
// start, which already runs the sync while it waits.
class StallMeter
{
public:
    StallMeter()
    {
        m_clock.start();
        m_lastCpu = syncBenchThreadCpuNs();
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = syncBenchThreadCpuNs();
            m_longest = std::max(m_longest, now - m_last);
            m_busiest = std::max(m_busiest, cpu - m_lastCpu);
            m_last = now;
            m_lastCpu = cpu;
        });
        m_tick.start(1);
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    double busiestMs() const { return double(m_busiest) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_lastCpu = 0;
    qint64 m_busiest = 0;
};

// The longest stall and busy stretch over a benchmark's runs, reported as
// its maxStallMs and maxBusyMs.
struct StallFigures
{
    double stall = 0;
    double busy = 0;

    void add(const StallMeter &meter)
    {
        stall = std::max(stall, meter.longestMs());
        busy = std::max(busy, meter.busiestMs());
    }
    void report(benchmark::State &state) const
    {
        state.counters["maxStallMs"] = stall;
        state.counters["maxBusyMs"] = busy;
    }
};

// With QZ_BENCH_PERF_CTL set to the control fifo of `perf record --control
// fifo:...`, the profile covers the timed part of each run only: the setup
// (ten thousand saves) would otherwise fill it.
void perfControl(const char *command)
{
    static QFile *fifo = [] {
        const QByteArray path = qgetenv("QZ_BENCH_PERF_CTL");
        if (path.isEmpty()) return static_cast<QFile *>(nullptr);
        auto *file = new QFile(QString::fromLocal8Bit(path));
        if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) qWarning() << "cannot open" << path;
        return file;
    }();
    if (fifo && fifo->isOpen()) fifo->write(QByteArray(command) + '\n');
}

// Runs the event loop as the app does (waiting in poll, woken by each event)
// until the sync ends. A loop of processEvents and short sleeps, as the
// tests' waiting helper is, delays every step by up to its sleep: a reply
// read in hundreds of chunks then costs a second of wall time.
void waitIdle(SessionController &session)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (!session.isSyncing()) loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(1);
    bound.start(std::chrono::minutes(2));
    if (session.isSyncing()) loop.exec();
}

// 1,000 records made offline, then the first sync of the signed-in account.
void BM_FirstSyncOfOfflineRecords(benchmark::State &state)
{
    Bench &b = bench();
    const int count = int(state.range(0));
    double requests = 0;
    StallFigures figures;
    for (auto _ : state) {
        state.PauseTiming();
        b.freshAccount();
        b.saveOffline(count);
        SessionController session(b.client.get(), b.environment());
        b.fake.clearRequests();
        state.ResumeTiming();
        perfControl("enable");
        // The start loads the vault and starts the sync without waiting.
        StallMeter meter;
        QCoro::waitFor(session.bootstrap());
        waitIdle(session);
        figures.add(meter);
        perfControl("disable");
        state.PauseTiming();
        requests += double(b.fake.requests().size());
        if (b.fake.records(b.account).size() != size_t(count) || session.pendingSyncCount() != 0)
            state.SkipWithError("records did not reach the service");
        state.ResumeTiming();
    }
    state.counters["requests"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
    figures.report(state);
}

// Runs the event loop for `ms` more (events still on their way are handled).
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The first sync of records made offline with the event stream open: the
// service sends one event per created record (this installation's own, read
// and dropped on a worker).
void BM_FirstSyncWithEventStream(benchmark::State &state)
{
    Bench &b = bench();
    const int count = int(state.range(0));
    StallFigures figures;
    for (auto _ : state) {
        state.PauseTiming();
        b.freshAccount();
        b.saveOffline(count);
        b.openEventStream();
        auto session = std::make_unique<SessionController>(b.client.get(), b.environment());
        state.ResumeTiming();
        perfControl("enable");
        StallMeter meter;
        QCoro::waitFor(session->bootstrap());
        waitIdle(*session);
        state.PauseTiming();
        // The events of the upload still arriving are part of what the UI
        // thread must bear.
        settle(500);
        waitIdle(*session);
        figures.add(meter);
        perfControl("disable");
        if (b.fake.records(b.account).size() != size_t(count) || session->pendingSyncCount() != 0)
            state.SkipWithError("records did not reach the service");
        session.reset();
        b.closeEventStream();
        state.ResumeTiming();
    }
    figures.report(state);
}

// A full download of an account's records while another device's burst of
// events (one per record, as its first upload sends) arrives during the sync.
void BM_EventBurstDuringFullDownload(benchmark::State &state)
{
    Bench &b = bench();
    const int count = int(state.range(0));
    StallFigures figures;
    for (auto _ : state) {
        state.PauseTiming();
        b.freshAccount();
        b.fillAccount(count);
        const int64_t stamp = b.fake.vaultStamp(b.account);
        std::string burst;
        burst.reserve(size_t(count) * 140);
        for (int i = 0; i < count; ++i) {
            burst += "event: vault_changed\ndata: {\"op\":\"upsert\",\"recordId\":" + std::to_string(i + 1) +
                     ",\"prevSyncVersion\":" + std::to_string(stamp) + ",\"syncVersion\":" + std::to_string(stamp) +
                     ",\"originClientId\":\"bench-other\"}\n\n";
        }
        b.openEventStream();
        auto session = std::make_unique<SessionController>(b.client.get(), b.environment());
        state.ResumeTiming();
        perfControl("enable");
        StallMeter meter;
        QCoro::waitFor(session->bootstrap());
        {
            // The burst goes out once the stream is open, while the sync runs.
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (b.realtime.isConnected() && b.fake.openStreamCount() > 0) loop.quit();
            });
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            poll.start(1);
            loop.exec();
        }
        // Pushed from a thread of its own, as the bytes come from outside:
        // the fake's copies of megabytes are no work of the UI thread.
        std::thread pushing([&b, &burst] { b.fake.pushRaw(burst); });
        waitIdle(*session);
        pushing.join();
        state.PauseTiming();
        settle(500);
        waitIdle(*session);
        figures.add(meter);
        perfControl("disable");
        if (session->records().size() != count) state.SkipWithError("records missing");
        session.reset();
        b.closeEventStream();
        state.ResumeTiming();
    }
    figures.report(state);
}

// An account holding 1,000 records, downloaded and merged into an empty vault.
void BM_FullDownloadAndMerge(benchmark::State &state)
{
    Bench &b = bench();
    const int count = int(state.range(0));
    double requests = 0;
    StallFigures figures;
    for (auto _ : state) {
        state.PauseTiming();
        b.freshAccount();
        b.fillAccount(count);
        SessionController session(b.client.get(), b.environment());
        b.fake.clearRequests();
        state.ResumeTiming();
        perfControl("enable");
        StallMeter meter;
        QCoro::waitFor(session.bootstrap());
        waitIdle(session);
        figures.add(meter);
        perfControl("disable");
        state.PauseTiming();
        requests += double(b.fake.requests().size());
        if (session.records().size() != count) state.SkipWithError("records missing");
        state.ResumeTiming();
    }
    state.counters["requests"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
    figures.report(state);
}

// Waits until the session neither syncs nor runs a busy operation.
void waitSettled(SessionController &session)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (!session.isSyncing() && !session.isBusy()) loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(1);
    bound.start(std::chrono::minutes(2));
    if (session.isSyncing() || session.isBusy()) loop.exec();
}

// A sign-in to an account that holds the records, from a device that holds
// none (`local` false) or as many others made offline, which the sign-in
// merges into the account (one batch up, the whole account down): from the
// request to the end of its sync.
void signIn(benchmark::State &state, bool local)
{
    Bench &b = bench();
    const int count = int(state.range(0));
    StallFigures figures;
    for (auto _ : state) {
        state.PauseTiming();
        b.freshAccount();
        b.fillAccount(count);
        if (local) b.saveOffline(count, count + 1);
        QCoro::waitFor(b.client->clearSession());
        QCoro::waitFor(LocalVaultRepository(AppStorage::instance()).clearUser());
        auto session = std::make_unique<SessionController>(b.client.get(), b.environment());
        QCoro::waitFor(session->bootstrap());
        waitSettled(*session);
        b.fake.clearRequests();
        state.ResumeTiming();
        perfControl("enable");
        StallMeter meter;
        QCoro::waitFor(session->login(u"bench"_s + QString::number(b.accounts), u"pass"_s));
        waitSettled(*session);
        figures.add(meter);
        perfControl("disable");
        state.PauseTiming();
        const bool complete = session->records().size() == (local ? 2 * count : count);
        session.reset();
        if (!complete) {
            state.SkipWithError("records missing");
            break;
        }
        state.ResumeTiming();
    }
    figures.report(state);
}

void BM_SignIn(benchmark::State &state)
{
    signIn(state, false);
}

// A sign-in to an end-to-end encrypted account whose key this device still
// holds: every record is opened as it is downloaded.
void BM_SignInEncrypted(benchmark::State &state)
{
    Bench &b = bench();
    const int count = int(state.range(0));
    StallFigures figures;
    for (auto _ : state) {
        state.PauseTiming();
        b.freshAccount();
        b.fillAccount(count);
        {
            SessionController first(b.client.get(), b.environment());
            QCoro::waitFor(first.bootstrap());
            waitSettled(first);
            QCoro::waitFor(first.enableVaultEncryption(u"bench password"_s));
            waitSettled(first);
        }
        LocalVaultRepository local(AppStorage::instance());
        QCoro::waitFor(local.clearVault());
        QCoro::waitFor(MmkvVaultRowStore(AppStorage::instance()).clearAllRows());
        QCoro::waitFor(local.clearUser());
        QCoro::waitFor(b.client->clearSession());
        auto session = std::make_unique<SessionController>(b.client.get(), b.environment());
        QCoro::waitFor(session->bootstrap());
        waitSettled(*session);
        const bool keyHeld = b.keys.hasMasterKey();
        state.ResumeTiming();
        perfControl("enable");
        StallMeter meter;
        QCoro::waitFor(session->login(u"bench"_s + QString::number(b.accounts), u"pass"_s));
        waitSettled(*session);
        figures.add(meter);
        perfControl("disable");
        state.PauseTiming();
        const bool complete = keyHeld && !session->isVaultLocked() && session->records().size() == count;
        session.reset();
        b.keys.lock();
        if (!complete) {
            state.SkipWithError("records missing");
            break;
        }
        state.ResumeTiming();
    }
    figures.report(state);
}

void BM_SignInMergingLocalRecords(benchmark::State &state)
{
    signIn(state, true);
}

// The next start of the app over a vault in step with its account: the
// load of the stored rows and the start's sync (nothing new on the service);
// with `encrypted`, an end-to-end encrypted vault whose key the device holds.
void restart(benchmark::State &state, bool encrypted)
{
    Bench &b = bench();
    const int count = int(state.range(0));
    StallFigures figures;
    for (auto _ : state) {
        state.PauseTiming();
        b.freshAccount();
        b.fillAccount(count);
        {
            SessionController first(b.client.get(), b.environment());
            QCoro::waitFor(first.bootstrap());
            waitSettled(first);
            if (encrypted) {
                QCoro::waitFor(first.enableVaultEncryption(u"bench password"_s));
                waitSettled(first);
            }
            if (first.records().size() != count) {
                state.SkipWithError("records missing before the restart");
                break;
            }
        }
        SessionController session(b.client.get(), b.environment());
        b.fake.clearRequests();
        state.ResumeTiming();
        perfControl("enable");
        StallMeter meter;
        QCoro::waitFor(session.bootstrap());
        waitSettled(session);
        figures.add(meter);
        perfControl("disable");
        state.PauseTiming();
        const bool complete = session.records().size() == count;
        b.keys.lock();
        if (!complete) {
            state.SkipWithError("records missing");
            break;
        }
        state.ResumeTiming();
    }
    figures.report(state);
}

void BM_Restart(benchmark::State &state)
{
    restart(state, false);
}

void BM_RestartEncrypted(benchmark::State &state)
{
    restart(state, true);
}

// Each at 1,000, 10,000 and 20,000 records, once: a run's setup takes far
// longer than the run.
void atBenchSizes(benchmark::internal::Benchmark *sizes)
{
    sizes->Arg(1000)->Arg(10000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_FirstSyncOfOfflineRecords)->Apply(atBenchSizes);
BENCHMARK(BM_FullDownloadAndMerge)->Apply(atBenchSizes);
BENCHMARK(BM_FirstSyncWithEventStream)->Apply(atBenchSizes);
BENCHMARK(BM_EventBurstDuringFullDownload)->Apply(atBenchSizes);
BENCHMARK(BM_SignIn)->Apply(atBenchSizes);
BENCHMARK(BM_SignInEncrypted)->Apply(atBenchSizes);
BENCHMARK(BM_SignInMergingLocalRecords)->Apply(atBenchSizes);
BENCHMARK(BM_Restart)->Apply(atBenchSizes);
BENCHMARK(BM_RestartEncrypted)->Apply(atBenchSizes);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    AppStorage::resetForTesting();
    return 0;
}
