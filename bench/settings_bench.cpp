// The settings page and the backup round trip at scale: opening the page
// over 10,000 records to its first painted frame, and an encrypted export and
// restore (overwrite and merge) of 10,000 records through the app's own code
// with the key derivation left out (keys derived once), each with the longest
// stall of the UI thread while the work runs (ui_stall_ms).

#include "bench_records.h"
#include "core/platform/method_channel.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/services/crypto/envelope_cipher.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/migration/legacy_migration_service.h"
#include "core/services/passkey/native_passkey_bridge.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/record_duplicate_index.h"
#include "core/utils/work_progress.h"
#include "features/session/session_controller.h"
#include "features/settings/settings_screen.h"
#include "features/totp/home/home_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kSettingsBenchRecords = 10000;

QApplication *settingsBenchApp()
{
    static int argc = 1;
    static char name[] = "settings_bench";
    static char *argv[] = {name, nullptr};
    static auto *instance = new QApplication(argc, argv);
    return instance;
}

QCoro::Task<SecureBytes> settingsBenchDeviceKey()
{
    co_return SecureBytes(32, 'k');
}

QTemporaryDir &settingsBenchDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A benchmark record with a secret of its own, as in a real vault: records
// sharing one secret are all duplicate candidates of each other, and the
// duplicate check then compares every pair.
TotpRecord settingsBenchRecord(int i)
{
    static const char kSettingsBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString secret = u"JBSWY3DP"_s;
    for (int n = i, k = 0; k < 8; ++k, n /= 32)
        secret += QLatin1Char(kSettingsBase32[n % 32]);
    return makeBenchRecord(i).copyWith({.secret = secret});
}

// A bootstrapped controller over a store of 10,000 device rows, kept for the
// whole run.
SessionController &settingsBenchSession()
{
    static SessionController *session = [] {
        AppStorage::resetForTesting();
        QCoro::waitFor(AppStorage::initialize(AppStorageEnvironment::at(settingsBenchDir().path())));
        MmkvVaultRowStore store;
        QList<EncryptedVaultRow> rows;
        const SecureBytes key(32, 'k');
        for (int i = 1; i <= kSettingsBenchRecords; ++i) {
            TotpRecord record = settingsBenchRecord(i);
            if (i % 10 == 0) record = record.copyWith({.isArchived = true});
            rows.append(EncryptedVaultRow(i, i, i, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                                          VaultRowEncryptionMode::device,
                                          VaultCryptoService::instance().encryptRecord(record, key), false,
                                          std::nullopt));
        }
        QCoro::waitFor(store.putRows(rows));
        AppStorage::instance().setBoolSync(u"qz_totp_migrated_from_v1"_s, true);
        static auto *messenger = new ChannelMessenger;
        static auto *bridge = new NativePasskeyBridge(messenger);
        SessionEnvironment env;
        env.passkeyBridge = bridge;
        env.deviceKey = settingsBenchDeviceKey;
        env.migrateLegacy = [](SettingsRepository &, LegacyMigrationTarget) -> QCoro::Task<MigrationResult> {
            co_return MigrationResult{};
        };
        env.restoreRescueBackup = []() -> QCoro::Task<std::optional<QList<TotpRecord>>> { co_return std::nullopt; };
        env.rescueMirror = [](bool, QList<EncryptedVaultRow>, QList<TotpRecord>) {};
        env.applyOrientation = [](AppOrientationMode) -> QCoro::Task<> { co_return; };
        env.reportLaunch = [](ApiClient *) {};
        // The start pushes the records to the quick-fill host once; that
        // push is not what is measured here, so it is let through first.
        static bool pushed = false;
        messenger->setHandler(ChannelMessenger::Side::Host, ChannelNames::passkeyProvider(),
                              [](MethodCall call) -> QCoro::Task<MethodResult> {
                                  if (call.method == u"syncSnapshot"_s) pushed = true;
                                  co_return MethodResult::success();
                              });
        auto *created = new SessionController(nullptr, env);
        QCoro::waitFor(created->bootstrap());
        created->enterOfflineMode();
        QElapsedTimer waited;
        waited.start();
        while (!pushed && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return created;
    }();
    return *session;
}

// The UI thread's own CPU time.
qint64 settingsBenchThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Records the longest gap between ticks of a 2 ms timer on the UI thread
// (ui_stall_ms), and the UI thread's own CPU time within the gaps
// (ui_busy_ms): on a loaded machine a gap also counts the time other
// processes held the core, the busy time only what this thread did.
class UiStallProbe : public QObject
{
public:
    UiStallProbe()
    {
        m_timer.setInterval(2);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = settingsBenchThreadCpuNs();
            m_longest = std::max(m_longest, now - m_last);
            m_busiest = std::max(m_busiest, cpu - m_lastCpu);
            m_last = now;
            m_lastCpu = cpu;
        });
        m_clock.start();
        m_last = 0;
        m_lastCpu = settingsBenchThreadCpuNs();
        m_timer.start();
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    double busiestMs() const { return double(m_busiest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_lastCpu = 0;
    qint64 m_busiest = 0;
};

void BM_OpenSettingsPageToFirstFrame(benchmark::State &state)
{
    settingsBenchApp();
    SessionController &session = settingsBenchSession();
    QWidget window;
    window.resize(960, 680);
    window.show();
    SettingsScreenEnvironment env;
    env.updatePolicy = [] { return false; };
    env.trayAvailable = [] { return true; };
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto *page = new SettingsScreen(session, SettingsPageHooks{}, &window, env);
        page->resize(window.size());
        page->QWidget::show();
        const QPixmap frame = page->grab();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(frame.isNull());
        state.PauseTiming();
        delete page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// The export as the app runs it after the key derivation: the payload built
// and sealed on a worker, then the file written on a worker.
QCoro::Task<> settingsBenchExport(QList<TotpRecord> records, const BackupV3Keys *keys, QByteArray salt, QString path)
{
    auto progress = std::make_shared<WorkProgress>();
    QCoro::Task<QByteArray> sealing =
        BackupRestoreService::sealBackup(std::move(records), 1'700'000'000'000, false, *keys, salt, progress);
    QByteArray sealed = co_await sealing;
    QCoro::Task<> writing = BackupRestoreService::writeExportFile(path, std::move(sealed), false);
    co_await writing;
}

// The restore as the app runs it after the key derivation: the file read,
// opened and parsed on a worker, then the records imported through the
// session (settled, sealed and written on workers).
QCoro::Task<QList<TotpRecord>> settingsBenchOpenBackup(QString path, const BackupV3Keys *keys)
{
    QFuture<QList<TotpRecord>> opening = QtConcurrent::run([path, keys]() {
        // Read as the app reads it: the file's bytes, never its text.
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        std::optional<BackupPayload> payload = BackupRestoreService::openV3Payload(QByteArrayView(bytes), *keys);
        return payload ? std::move(payload->records) : QList<TotpRecord>();
    });
    QList<TotpRecord> records = co_await opening;
    co_return records;
}

QCoro::Task<> settingsBenchRestore(SessionController &session, QString path, const BackupV3Keys *keys, bool merge)
{
    QCoro::Task<QList<TotpRecord>> opening = settingsBenchOpenBackup(path, keys);
    QList<TotpRecord> records = co_await opening;
    auto progress = std::make_shared<WorkProgress>();
    // Handed over as the restore flow hands them.
    QCoro::Task<int> importing = session.importBackupRecords(std::move(records), merge, progress);
    co_await importing;
}

const BackupV3Keys &settingsBenchKeys(const QByteArray &salt)
{
    static const BackupV3Keys keys = BackupRestoreService::deriveV3Keys(u"bench password"_s, salt);
    return keys;
}

void BM_ExportEncryptedBackup10k(benchmark::State &state)
{
    settingsBenchApp();
    SessionController &session = settingsBenchSession();
    const QByteArray salt(16, 's');
    const BackupV3Keys &keys = settingsBenchKeys(salt);
    const QString path = settingsBenchDir().filePath(u"bench_backup.txt"_s);
    double longest = 0;
    double busiest = 0;
    for (auto _ : state) {
        UiStallProbe probe;
        QCoro::waitFor(settingsBenchExport(session.records(), &keys, salt, path));
        longest = std::max(longest, probe.longestMs());
        busiest = std::max(busiest, probe.busiestMs());
    }
    state.counters["ui_stall_ms"] = longest;
    state.counters["ui_busy_ms"] = busiest;
}

// The restore's stages alone, each as the app runs it on a worker, timed on
// this thread: the backup file read and opened into records (Base64, MAC,
// decryption and the payload read), and the records settled for an overwrite
// (the duplicate check among them).
void BM_OpenEncryptedBackup10k(benchmark::State &state)
{
    settingsBenchApp();
    SessionController &session = settingsBenchSession();
    const QByteArray salt(16, 's');
    const BackupV3Keys &keys = settingsBenchKeys(salt);
    const QString path = settingsBenchDir().filePath(u"bench_backup.txt"_s);
    QCoro::waitFor(settingsBenchExport(session.records(), &keys, salt, path));
    for (auto _ : state) {
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        std::optional<BackupPayload> payload = BackupRestoreService::openV3Payload(QByteArrayView(bytes), keys);
        if (!payload || payload->records.size() != kSettingsBenchRecords) state.SkipWithError("records missing");
    }
}

void BM_SettleOverwrite10k(benchmark::State &state)
{
    settingsBenchApp();
    const QList<TotpRecord> incoming = settingsBenchSession().records();
    for (auto _ : state) {
        ImportSettlement settled = settleImportedRecords({}, incoming, false);
        if (settled.fresh.size() != kSettingsBenchRecords) state.SkipWithError("records missing");
    }
}

void BM_SettleMerge10k(benchmark::State &state)
{
    settingsBenchApp();
    const QList<TotpRecord> vault = settingsBenchSession().records();
    for (auto _ : state) {
        ImportSettlement settled = settleImportedRecords(vault, vault, true);
        if (!settled.fresh.isEmpty()) state.SkipWithError("duplicates missed");
    }
}

// `screens`: the restore runs as in the app, from the settings page over the
// home list, both following the records.
void settingsBenchRestoreRun(benchmark::State &state, bool merge, bool screens = false)
{
    settingsBenchApp();
    SessionController &session = settingsBenchSession();
    std::unique_ptr<QWidget> window;
    if (screens) {
        window = std::make_unique<QWidget>();
        window->resize(960, 680);
        auto *home = new HomeScreen(session, window.get());
        home->resize(window->size());
        SettingsScreenEnvironment env;
        env.updatePolicy = [] { return false; };
        env.trayAvailable = [] { return true; };
        auto *page = new SettingsScreen(session, SettingsPageHooks{}, window.get(), env);
        page->resize(window->size());
        window->show();
        QCoreApplication::processEvents();
    }
    const QByteArray salt(16, 's');
    const BackupV3Keys &keys = settingsBenchKeys(salt);
    const QString path = settingsBenchDir().filePath(u"bench_backup.txt"_s);
    QCoro::waitFor(settingsBenchExport(session.records(), &keys, salt, path));
    double longest = 0;
    double busiest = 0;
    for (auto _ : state) {
        UiStallProbe probe;
        QCoro::waitFor(settingsBenchRestore(session, path, &keys, merge));
        longest = std::max(longest, probe.longestMs());
        busiest = std::max(busiest, probe.busiestMs());
        if (session.records().size() != kSettingsBenchRecords) state.SkipWithError("records missing");
    }
    state.counters["ui_stall_ms"] = longest;
    state.counters["ui_busy_ms"] = busiest;
}

// Overwrite: the vault of 10,000 replaced by the backup's 10,000.
void BM_RestoreEncryptedBackup10k(benchmark::State &state)
{
    settingsBenchRestoreRun(state, false);
}

// Overwrite from the settings page shown over the home list.
void BM_RestoreEncryptedBackup10kOverHome(benchmark::State &state)
{
    settingsBenchRestoreRun(state, false, true);
}

// Merge: every record of the backup is already in the vault.
void BM_RestoreMergeEncryptedBackup10k(benchmark::State &state)
{
    settingsBenchRestoreRun(state, true);
}

} // namespace

BENCHMARK(BM_OpenSettingsPageToFirstFrame)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportEncryptedBackup10k)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenEncryptedBackup10k)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettleOverwrite10k)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettleMerge10k)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreEncryptedBackup10k)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreMergeEncryptedBackup10k)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreEncryptedBackup10kOverHome)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    settingsBenchApp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // What the restores handed to workers to let go ends before the storage
    // and the statics it touches: the process aborted at exit otherwise.
    QThreadPool::globalInstance()->waitForDone();
    AppStorage::resetForTesting();
    return 0;
}
