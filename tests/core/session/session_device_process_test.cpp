// The sync stories told from outside: each device is a process of its own
// (this suite's program started again as one device) with its own data
// folder, over the HTTPS fake this process runs. A device reads one command
// a line on its standard input and answers each with one line; it can be
// killed with SIGKILL at any moment, as a user's machine may be.

#include "support/editor_copy.h"
#include "support/fake_passkey_host.h"
#include "support/fake_timers.h"
#include "support/session_idle.h"

#include "core/keys/wrapping_host.h"
#include "core/models/auth_user.h"
#include "core/services/migration/legacy_migration_service.h"
#include "core/services/passkey/native_passkey_bridge.h"
#include "core/services/realtime/unified_realtime_client.h"
#include "core/sync/sync_test_support.h"
#include "features/session/session_controller.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>

using namespace synctest;

namespace {

const char *const kDeviceDirVariable = "QZ_SYNC_DEVICE_DIR";
constexpr char kAnswerMark[] = "@device ";

QString deviceVariable(const char *name)
{
    return qEnvironmentVariable(name);
}

void answer(const QString &text)
{
    std::cout << kAnswerMark << text.toStdString() << std::endl;
}

QString deviceRecordsJson(const QList<TotpRecord> &records)
{
    Json list = Json::array();
    for (const TotpRecord &record : records)
        list.push_back({{"id", record.id()},
                        {"name", record.name().toStdString()},
                        {"notes", record.notes().value_or(QString()).toStdString()},
                        {"password", record.password().value_or(QString()).toStdString()},
                        {"archived", record.isArchived()}});
    return QString::fromStdString(list.dump());
}

// The device's keyring: QZ_SYNC_DEVICE_KEYRING "kept" keeps what the host
// wrapped in a file of the device's folder (a keyring that outlives the
// process), "none" plays a host without one (nothing is bound to the device,
// so the vault is locked at every start); unset, what was wrapped lasts as
// long as the process.
QString deviceKeyringFile(const QString &dir)
{
    return deviceVariable("QZ_SYNC_DEVICE_KEYRING") == u"kept"_s ? dir + u"/test-keyring.json"_s : QString();
}

void loadDeviceKeyring(WrappingHost &host, const QString &file)
{
    QFile stored(file);
    if (file.isEmpty() || !stored.open(QIODevice::ReadOnly)) return;
    const Json boxes = Json::parse(stored.readAll().toStdString());
    for (auto it = boxes.begin(); it != boxes.end(); ++it)
        host.state().sealed.insert(QString::fromStdString(it.key()),
                                   QByteArray::fromBase64(QByteArray::fromStdString(it.value().get<std::string>())));
}

void saveDeviceKeyring(WrappingHost &host, const QString &file)
{
    if (file.isEmpty()) return;
    Json boxes = Json::object();
    for (auto it = host.state().sealed.cbegin(); it != host.state().sealed.cend(); ++it)
        boxes[it.key().toStdString()] = it.value().toBase64().toStdString();
    QFile stored(file);
    if (stored.open(QIODevice::WriteOnly | QIODevice::Truncate)) stored.write(QByteArray::fromStdString(boxes.dump()));
}

// One device: a real session over the fake, driven by its commands:
//   add NAME SECRET | edit NAME FIELD VALUE | hold NAME | save-held FIELD VALUE
//   delete NAME | sync | refresh | wall MS | records | adds PREFIX COUNT
//   encrypt PASSWORD | unlock PASSWORD | lock | reset PASSWORD RECOVERY-KEY
//   previous PASSWORD | state | quit
// Each answers "ok ..." (records: the list as JSON; encrypt: the recovery
// key; unlock, previous: true or false; state: "locked=0|1 pending=N
// damaged=N previous=N"; the rest: the sync message). "adds" says "start N"
// before each save and "made N" after it.
TEST(SyncDeviceProcess, RunsOneDevice)
{
    const QString dir = deviceVariable(kDeviceDirVariable);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as a device of the separate-process sync stories";
    AppStorage::resetForTesting();
    AppLocaleState::setOverrideLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    runSync(AppStorage::initialize(storage_test::environmentWith(dir)));
    {
        WrappingHost host{u"0123456789abcdef0123456789abcdef"_s};
        const QString keyringFile = deviceKeyringFile(dir);
        loadDeviceKeyring(host, keyringFile);
        if (deviceVariable("QZ_SYNC_DEVICE_KEYRING") == u"none"_s)
            host.host().answer(u"getDeviceKeyStorage"_s, QVariant(u"file"_s));
        RescueBackupService rescue{rescueEnvironment(host.messenger())};
        DeviceSecretWrapper wrapper{host.messenger()};
        SecurityService security{[] { return std::chrono::milliseconds(1'000'000); }};
        VaultKeyManager keys{AppStorage::instance(), security, rescue, wrapper};

        QFile ca(deviceVariable("QZ_SYNC_DEVICE_CA"));
        ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
        ApiClientOptions options;
        options.baseUrl = deviceVariable("QZ_SYNC_DEVICE_URL");
        options.extraCaCertificates = QSslCertificate::fromData(ca.readAll(), QSsl::Pem);
        options.secretWrapper = &wrapper;
        options.retryDelay = std::chrono::milliseconds(20);
        std::unique_ptr<ApiClient> client = runSync(ApiClient::create(options));
        runSync(client->setAuthToken(deviceVariable("QZ_SYNC_DEVICE_TOKEN")));
        LocalVaultRepository local(AppStorage::instance());
        const qint64 account = deviceVariable("QZ_SYNC_DEVICE_ACCOUNT").toLongLong();
        // Cached at the device's first start; later starts read it as the
        // device left it (its vault's encryption included).
        if (!runSync(local.readUser()))
            runSync(local.saveUser(
                AuthUser(account, u"alice"_s, u"alice@example.com"_s, u"13800138000"_s, std::nullopt, false)));

        FakePasskeyHost passkeyHost;
        NativePasskeyBridge bridge{passkeyHost.messenger()};
        UnifiedRealtimeClient realtime;
        FakeTimers timers;
        auto wall = std::make_shared<QDateTime>(
            QDateTime::fromMSecsSinceEpoch(deviceVariable("QZ_SYNC_DEVICE_WALL_MS").toLongLong(), Qt::UTC));
        SessionEnvironment environment;
        environment.keys = &keys;
        environment.realtime = &realtime;
        environment.passkeyBridge = &bridge;
        environment.deviceKey = []() -> QCoro::Task<SecureBytes> { co_return SecureBytes(32, 'd'); };
        environment.wallClock = [wall] { return *wall; };
        environment.steadyClockMs = [] { return qint64(1'000); };
        environment.migrateLegacy = [](SettingsRepository &, LegacyMigrationTarget) -> QCoro::Task<MigrationResult> {
            co_return MigrationResult{};
        };
        environment.restoreRescueBackup = []() -> QCoro::Task<std::optional<QList<TotpRecord>>> {
            co_return std::nullopt;
        };
        environment.rescueMirror = [](bool, QList<EncryptedVaultRow>, QList<TotpRecord>) {};
        environment.applyOrientation = [](AppOrientationMode) -> QCoro::Task<> { co_return; };
        environment.reportLaunch = [](ApiClient *) {};
        environment.unregisterPushToken = [](ApiClient *) -> QCoro::Task<> { co_return; };
        environment.deleteRescueBackup = [] {};
        environment.security = &security;
        environment.timers = timers.factory();

        SessionController session(client.get(), environment);
        runSync(session.bootstrap());
        ASSERT_TRUE(waitUntilIdle(session));
        std::optional<TotpRecord> held;
        auto named = [&session](const QString &name) { return byName(session.records(), name); };
        auto edited = [](const TotpRecord &record, const QString &field, const QString &value) {
            if (field == u"notes"_s) return editorCopy(record, {.notes = value});
            if (field == u"password"_s) return editorCopy(record, {.password = value});
            if (field == u"name"_s) return editorCopy(record, {.name = value});
            return editorCopy(record, {.folder = value});
        };
        answer(u"ready"_s);

        std::string line;
        while (std::getline(std::cin, line)) {
            const QStringList words = QString::fromStdString(line).split(u' ', Qt::SkipEmptyParts);
            if (words.isEmpty()) continue;
            const QString command = words.first();
            if (command == u"quit"_s) break;
            if (command == u"add"_s && words.size() == 3) {
                runSync(session.saveRecord(draft(words.at(1), words.at(2))));
            } else if (command == u"edit"_s && words.size() == 4 && named(words.at(1))) {
                runSync(session.saveRecord(edited(*named(words.at(1)), words.at(2), words.at(3))));
            } else if (command == u"hold"_s && words.size() == 2 && named(words.at(1))) {
                held = named(words.at(1));
            } else if (command == u"save-held"_s && words.size() == 3 && held) {
                runSync(session.saveRecord(edited(*held, words.at(1), words.at(2))));
            } else if (command == u"delete"_s && words.size() == 2 && named(words.at(1))) {
                runSync(session.deleteRecord(named(words.at(1))->id()));
            } else if (command == u"sync"_s) {
                runSync(session.syncWithServer(true, false));
            } else if (command == u"refresh"_s) {
                runSync(session.refreshRecords());
            } else if (command == u"encrypt"_s && words.size() == 2) {
                const QString recoveryKey = runSync(session.enableVaultEncryption(words.at(1)));
                ASSERT_TRUE(waitUntilIdle(session));
                saveDeviceKeyring(host, keyringFile);
                answer(u"ok "_s + recoveryKey);
                continue;
            } else if ((command == u"unlock"_s || command == u"previous"_s) && words.size() == 2) {
                const bool opened = command == u"unlock"_s ? runSync(session.unlockVaultWithPassword(words.at(1)))
                                                           : runSync(session.openRowsWithPreviousPassword(words.at(1)));
                ASSERT_TRUE(waitUntilIdle(session));
                saveDeviceKeyring(host, keyringFile);
                answer(opened ? u"ok true"_s : u"ok false"_s);
                continue;
            } else if (command == u"lock"_s) {
                session.lockVault();
            } else if (command == u"reset"_s && words.size() == 3) {
                runSync(session.resetVaultPasswordWithRecoveryKey(words.at(1), words.at(2)));
            } else if (command == u"state"_s) {
                ASSERT_TRUE(waitUntilIdle(session));
                answer(u"ok locked=%1 pending=%2 damaged=%3 previous=%4"_s.arg(int(session.isVaultLocked()))
                           .arg(session.pendingSyncCount())
                           .arg(session.damagedRecordCount())
                           .arg(session.previousPasswordRecordCount()));
                continue;
            } else if (command == u"wall"_s && words.size() == 2) {
                *wall = QDateTime::fromMSecsSinceEpoch(words.at(1).toLongLong(), Qt::UTC);
            } else if (command == u"adds"_s && words.size() == 3) {
                for (int i = 0; i < words.at(2).toInt(); ++i) {
                    const QString name = words.at(1) + u'-' + QString::number(i);
                    answer(u"start "_s + name);
                    *wall = wall->addMSecs(1);
                    runSync(session.saveRecord(draft(name, u"JBSWY3DPEHPK3PX"_s + QChar(u'A' + i % 26))));
                    answer(u"made "_s + name);
                }
            } else if (command != u"records"_s) {
                answer(u"error "_s + QString::fromStdString(line));
                continue;
            }
            ASSERT_TRUE(waitUntilIdle(session));
            saveDeviceKeyring(host, keyringFile);
            answer(command == u"records"_s ? u"ok "_s + deviceRecordsJson(session.records())
                                           : u"ok "_s + session.syncMessage().value_or(QString()));
        }
        ASSERT_TRUE(waitUntilIdle(session));
    }
    AppStorage::resetForTesting();
}

// A device process of the stories below.
class DeviceProcess
{
public:
    struct Setup
    {
        QString dir;
        QString url;
        QString caFile;
        QString token;
        int64_t account = 0;
        qint64 wallMs = 0;
        // QZ_SYNC_DEVICE_KEYRING: "kept", "none" or empty.
        QString keyring;
    };

    explicit DeviceProcess(const Setup &setup)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kDeviceDirVariable), setup.dir);
        environment.insert(u"QZ_SYNC_DEVICE_URL"_s, setup.url);
        environment.insert(u"QZ_SYNC_DEVICE_CA"_s, setup.caFile);
        environment.insert(u"QZ_SYNC_DEVICE_TOKEN"_s, setup.token);
        environment.insert(u"QZ_SYNC_DEVICE_ACCOUNT"_s, QString::number(setup.account));
        environment.insert(u"QZ_SYNC_DEVICE_WALL_MS"_s, QString::number(setup.wallMs));
        environment.insert(u"QZ_SYNC_DEVICE_KEYRING"_s, setup.keyring);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=SyncDeviceProcess.RunsOneDevice"_s});
        m_ready = m_process.waitForStarted() && nextAnswer() == u"ready"_s;
    }

    ~DeviceProcess()
    {
        if (m_process.state() == QProcess::Running) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(60'000)) m_process.kill();
        }
        m_process.waitForFinished();
    }

    bool ready() const { return m_ready; }

    // The device's answer to `command` ("ok ..." or "error ..."); empty when
    // it died or said nothing for a minute.
    QString send(const QString &command)
    {
        post(command);
        return answer();
    }

    // `command` sent without waiting, so that several devices can be told at
    // the same moment; answer() reads what it said.
    void post(const QString &command)
    {
        m_process.write((command + u'\n').toUtf8());
        // Handed over now, not when this device's answer is awaited.
        m_process.waitForBytesWritten();
    }
    QString answer()
    {
        for (;;) {
            const QString line = nextAnswer();
            if (line.isEmpty() || line.startsWith(u"ok"_s) || line.startsWith(u"error"_s)) return line;
        }
    }

    // Sends `command` and returns once the device said `line` (or died).
    bool sendUntil(const QString &command, const QString &line)
    {
        m_process.write((command + u'\n').toUtf8());
        for (;;) {
            const QString next = nextAnswer();
            if (next.isEmpty()) return false;
            if (next == line) return true;
        }
    }

    void killNow()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished();
    }

    Json records()
    {
        const QString line = send(u"records"_s);
        if (!line.startsWith(u"ok "_s)) return Json::array();
        return Json::parse(line.mid(3).toStdString());
    }

private:
    QString nextAnswer()
    {
        for (;;) {
            const qsizetype end = m_pending.indexOf('\n');
            if (end >= 0) {
                const QByteArray line = m_pending.left(end);
                m_pending.remove(0, end + 1);
                if (line.startsWith(kAnswerMark)) return QString::fromUtf8(line.mid(qsizetype(strlen(kAnswerMark))));
                continue;
            }
            if (m_process.state() != QProcess::Running && m_process.bytesAvailable() == 0) return {};
            if (!m_process.waitForReadyRead(60'000) && m_process.bytesAvailable() == 0) return {};
            m_pending += m_process.readAllStandardOutput();
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    bool m_ready = false;
};

class SyncStoriesFromOutsideTest : public VaultFixture
{
protected:
    void SetUp() override
    {
        VaultFixture::SetUp();
        for (auto &folder : m_folders)
            ASSERT_TRUE(folder.isValid());
        QFile ca(m_caDir.filePath(u"ca.pem"_s));
        ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
        ca.write(fake.caCertificatePem());
        // Other devices' changes reach a device only through its syncs.
        fake.scriptFault("/api/events/stream", FakeFault::error(503, "off").always());
        m_token = QString::fromStdString(fake.issueToken(account));
    }

    // Device `index`, started now; offline it reaches no service at all.
    std::unique_ptr<DeviceProcess> start(int index, bool online = true, const QString &keyring = {})
    {
        DeviceProcess::Setup setup;
        setup.dir = m_folders[size_t(index)].path();
        // A port nothing listens on: every request is refused.
        setup.url = online ? QString::fromStdString(fake.baseUrlText()) : u"https://127.0.0.1:9"_s;
        setup.caFile = m_caDir.filePath(u"ca.pem"_s);
        setup.token = m_token;
        setup.account = account;
        setup.wallMs = m_wallMs;
        setup.keyring = keyring;
        auto device = std::make_unique<DeviceProcess>(setup);
        EXPECT_TRUE(device->ready());
        return device;
    }

    std::vector<Json> named(const std::string &name) const
    {
        std::vector<Json> out;
        for (const Json &record : fake.records(account)) {
            if (record.value("name", std::string()) == name) out.push_back(record);
        }
        return out;
    }

    static std::string field(const Json &record, const char *key)
    {
        const auto it = record.find(key);
        return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    QString at(qint64 offsetMs) const { return u"wall "_s + QString::number(m_wallMs + offsetMs); }

    std::array<QTemporaryDir, 3> m_folders;
    QTemporaryDir m_caDir;
    QString m_token;
    qint64 m_wallMs = QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch();
};

// Two devices edit one record offline a second apart and come back online
// at the same moment: both read the record before either writes, and the
// service keeps whichever update comes last. Neither edit may be lost: after
// their next syncs the later edit is the record and the earlier one its
// conflict copy, on both devices and the service. QZ_SYNC_RECONNECT_TRIALS
// gives the trials per vault kind (CONTRIBUTING.md).
class ReconnectTogetherTest : public SyncStoriesFromOutsideTest
{
protected:
    void runTrials(bool encrypted)
    {
        const int trials = std::max(4, qEnvironmentVariableIntValue("QZ_SYNC_RECONNECT_TRIALS"));
        auto a = start(0);
        auto b = start(1);
        if (encrypted) {
            ASSERT_TRUE(a->send(u"encrypt reconnect-password"_s).startsWith(u"ok "_s));
            ASSERT_TRUE(b->send(u"sync"_s).startsWith(u"ok"_s));
            ASSERT_EQ(b->send(u"unlock reconnect-password"_s), u"ok true"_s);
        }
        int lost = 0;
        int raced = 0;
        for (int trial = 0; trial < trials; ++trial) {
            SCOPED_TRACE(trial);
            const QString name = u"rec"_s + QString::number(trial);
            const qint64 t = qint64(trial + 1) * 60'000;
            ASSERT_TRUE(a->send(at(t)).startsWith(u"ok"_s));
            ASSERT_TRUE(
                a->send(u"add "_s + name + u" MFRGGZDFMZTWQ2L"_s + QChar(u'A' + trial % 26)).startsWith(u"ok"_s));
            ASSERT_TRUE(b->send(u"sync"_s).startsWith(u"ok"_s));

            // Offline: no update reaches the service. The devices take turns
            // at making the later edit and at reconnecting first.
            const bool laterOnB = trial % 2 == 0;
            DeviceProcess &first = trial % 4 < 2 ? *a : *b;
            DeviceProcess &second = trial % 4 < 2 ? *b : *a;
            fake.scriptFault("/api/totp/*", FakeFault::drop().always().onlyFor("PUT"));
            ASSERT_TRUE(a->send(at(t + (laterOnB ? 10'000 : 11'000))).startsWith(u"ok"_s));
            ASSERT_TRUE(a->send(u"edit "_s + name + u" notes A-"_s + name).startsWith(u"ok"_s));
            ASSERT_TRUE(b->send(at(t + (laterOnB ? 11'000 : 10'000))).startsWith(u"ok"_s));
            ASSERT_TRUE(b->send(u"edit "_s + name + u" notes B-"_s + name).startsWith(u"ok"_s));
            fake.clearFaults();
            fake.scriptFault("/api/events/stream", FakeFault::error(503, "off").always());
            // A service some way off: each request takes a while, as over a
            // real network, and both devices read before either writes.
            fake.scriptFault("/api/totp*", FakeFault::delayed(std::chrono::milliseconds(40)).always());

            // Back together.
            const size_t requestsBefore = fake.requests().size();
            first.post(u"sync"_s);
            second.post(u"sync"_s);
            ASSERT_TRUE(first.answer().startsWith(u"ok"_s));
            ASSERT_TRUE(second.answer().startsWith(u"ok"_s));
            if (bothReadBeforeAnyUpdate(requestsBefore)) ++raced;
            fake.clearFaults();
            fake.scriptFault("/api/events/stream", FakeFault::error(503, "off").always());
            for (int round = 0; round < 2; ++round) {
                ASSERT_TRUE(a->send(u"sync"_s).startsWith(u"ok"_s));
                ASSERT_TRUE(b->send(u"sync"_s).startsWith(u"ok"_s));
            }

            const Json onA = a->records();
            const Json onB = b->records();
            EXPECT_EQ(lines(onA), lines(onB));
            EXPECT_EQ(onA.size(), fake.records(account).size());
            const QString later = (laterOnB ? u"B-"_s : u"A-"_s) + name;
            const QString earlier = (laterOnB ? u"A-"_s : u"B-"_s) + name;
            const bool keptLater = notesOf(onA, name) == later.toStdString();
            const bool keptEarlier = notesOf(onA, name + u" (conflict copy)"_s) == earlier.toStdString();
            EXPECT_TRUE(keptLater);
            EXPECT_TRUE(keptEarlier);
            EXPECT_EQ(copies(*a, name), 1);
            if (!keptLater || !keptEarlier) ++lost;
        }
        std::cout << "[          ] " << (encrypted ? "encrypted" : "plain") << ": " << trials << " trials, " << raced
                  << " raced, " << lost << " lost an edit" << std::endl;
        EXPECT_EQ(lost, 0);
    }

    // Whether both devices read the record before the first update of it
    // arrived (requests from `from` on): then both sent theirs over one
    // version, and the service kept the second over the first unweighed.
    bool bothReadBeforeAnyUpdate(size_t from) const
    {
        const std::vector<RecordedRequest> requests = fake.requests();
        std::set<std::string> readers;
        for (size_t i = from; i < requests.size(); ++i) {
            const RecordedRequest &request = requests.at(i);
            const std::string tail = request.path.substr(std::min(request.path.size(), size_t(10)));
            if (request.path.rfind("/api/totp/", 0) != 0 || tail.empty() ||
                !std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            if (request.method == "PUT") return readers.size() >= 2;
            if (request.method == "GET") readers.insert(request.header("X-Client-Id"));
        }
        return false;
    }

    static std::string notesOf(const Json &records, const QString &name)
    {
        for (const Json &record : records) {
            if (record.value("name", std::string()) == name.toStdString()) return record.value("notes", std::string());
        }
        return "(none)";
    }

    static int copies(DeviceProcess &device, const QString &name)
    {
        int count = 0;
        for (const Json &record : device.records()) {
            if (record.value("name", std::string()) == QString(name + u" (conflict copy)"_s).toStdString()) ++count;
        }
        return count;
    }

    static std::multiset<std::string> lines(const Json &records)
    {
        std::multiset<std::string> out;
        for (const Json &record : records)
            out.insert(record.value("name", std::string()) + "|" + record.value("notes", std::string()) + "|" +
                       (record.value("archived", false) ? "archived" : ""));
        return out;
    }
};

// B and C edit a record offline (its notes, or its name) while A deletes it;
// B and C come back at the same moment, both find it gone and both bring it
// back. The service must end with one record and one conflict copy of the
// other edit, on every device, never two records of one identity.
TEST_F(ReconnectTogetherTest, TwoDevicesBringingBackOneDeletedRecordLeaveOne)
{
    const int trials = std::max(4, qEnvironmentVariableIntValue("QZ_SYNC_RECONNECT_TRIALS") / 3);
    auto a = start(0);
    auto b = start(1);
    auto c = start(2);
    int twice = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(trial);
        const bool rename = trial % 2 == 1;
        const QString name = u"del"_s + QString::number(trial);
        const qint64 t = qint64(trial + 1) * 60'000;
        ASSERT_TRUE(a->send(at(t)).startsWith(u"ok"_s));
        ASSERT_TRUE(a->send(u"add "_s + name + u" NBSWY3DPEHPK3PX"_s + QChar(u'A' + trial % 26)).startsWith(u"ok"_s));
        ASSERT_TRUE(b->send(u"sync"_s).startsWith(u"ok"_s));
        ASSERT_TRUE(c->send(u"sync"_s).startsWith(u"ok"_s));

        fake.scriptFault("/api/totp/*", FakeFault::drop().always().onlyFor("PUT"));
        const QString field = rename ? u" name "_s : u" notes "_s;
        ASSERT_TRUE(b->send(at(t + 10'000)).startsWith(u"ok"_s));
        ASSERT_TRUE(b->send(u"edit "_s + name + field + u"B-"_s + name).startsWith(u"ok"_s));
        ASSERT_TRUE(c->send(at(t + 11'000)).startsWith(u"ok"_s));
        ASSERT_TRUE(c->send(u"edit "_s + name + field + u"C-"_s + name).startsWith(u"ok"_s));
        fake.clearFaults();
        fake.scriptFault("/api/events/stream", FakeFault::error(503, "off").always());
        ASSERT_TRUE(a->send(u"delete "_s + name).startsWith(u"ok"_s));

        fake.scriptFault("/api/totp*", FakeFault::delayed(std::chrono::milliseconds(40)).always());
        b->post(u"sync"_s);
        c->post(u"sync"_s);
        ASSERT_TRUE(b->answer().startsWith(u"ok"_s));
        ASSERT_TRUE(c->answer().startsWith(u"ok"_s));
        fake.clearFaults();
        fake.scriptFault("/api/events/stream", FakeFault::error(503, "off").always());
        for (int round = 0; round < 2; ++round) {
            for (DeviceProcess *device : {a.get(), b.get(), c.get()})
                ASSERT_TRUE(device->send(u"sync"_s).startsWith(u"ok"_s));
        }

        // C's edit is the later one.
        const QString kept = rename ? u"C-"_s + name : name;
        const QString copy = (rename ? u"B-"_s + name : name) + u" (conflict copy)"_s;
        const Json onA = a->records();
        EXPECT_EQ(lines(onA), lines(b->records()));
        EXPECT_EQ(lines(onA), lines(c->records()));
        EXPECT_EQ(onA.size(), fake.records(account).size());
        int records = 0;
        for (const Json &record : onA) {
            const std::string recordName = record.value("name", std::string());
            if (recordName == kept.toStdString() || recordName == QString(u"B-"_s + name).toStdString() ||
                recordName == QString(u"C-"_s + name).toStdString())
                ++records;
        }
        EXPECT_EQ(records, 1);
        if (records > 1) ++twice;
        if (!rename) {
            EXPECT_EQ(notesOf(onA, kept), QString(u"C-"_s + name).toStdString());
            EXPECT_EQ(notesOf(onA, copy), QString(u"B-"_s + name).toStdString());
        } else {
            EXPECT_NE(notesOf(onA, kept), "(none)");
            EXPECT_NE(notesOf(onA, copy), "(none)");
        }
    }
    std::cout << "[          ] brought back together: " << trials << " trials, " << twice << " left it twice"
              << std::endl;
}

TEST_F(ReconnectTogetherTest, TwoPlainDevicesBackOnlineTogetherLoseNoEdit)
{
    runTrials(false);
}

TEST_F(ReconnectTogetherTest, TwoEncryptedDevicesBackOnlineTogetherLoseNoEdit)
{
    runTrials(true);
}

// The convergence run over device processes: three devices of one account
// take turns at random adds, note edits and deletions, online and in
// offline spells (no write reaches the service), and two or all three of them
// come back online at the same moment over a service some way off, so that
// their syncs interleave. Afterwards every device equals the service, no
// record is there twice, none was lost unless deleted, and each record's
// latest notes are the record's own. QZ_CONVERGENCE_TOGETHER_ROUNDS gives the
// rounds per vault kind (CONTRIBUTING.md).
class SessionConvergenceTogetherTest : public ReconnectTogetherTest
{
protected:
    void runRounds(bool encrypted)
    {
        const int rounds = std::max(4, qEnvironmentVariableIntValue("QZ_CONVERGENCE_TOGETHER_ROUNDS"));
        std::array<std::unique_ptr<DeviceProcess>, 3> devices{start(0), start(1), start(2)};
        if (encrypted) {
            ASSERT_TRUE(devices[0]->send(u"encrypt together-password"_s).startsWith(u"ok "_s));
            for (int i : {1, 2}) {
                ASSERT_TRUE(devices[size_t(i)]->send(u"sync"_s).startsWith(u"ok"_s));
                ASSERT_EQ(devices[size_t(i)]->send(u"unlock together-password"_s), u"ok true"_s);
            }
        }
        std::mt19937 random(encrypted ? 4711u : 1147u);
        std::set<std::string> added;
        std::set<std::string> deleted;
        std::map<std::string, std::string> latestNotes;
        qint64 clock = 0;
        int made = 0;
        int together = 0;
        // The record the devices of an offline spell edit most: edits of one
        // record that meet when they come back together.
        std::string shared;
        auto act = [&](DeviceProcess &device, bool online) {
            clock += 1'000;
            ASSERT_TRUE(device.send(at(clock)).startsWith(u"ok"_s));
            std::vector<std::string> names;
            for (const Json &record : device.records()) {
                const std::string name = record.value("name", std::string());
                if (!record.value("archived", false) && added.count(name)) names.push_back(name);
            }
            const int op = int(random() % 10);
            if (op < 3 || names.empty()) {
                const std::string name = "t" + std::to_string(++made);
                ASSERT_TRUE(device
                                .send(u"add "_s + QString::fromStdString(name) + u" MFRGGZDFMZTWQ2L"_s +
                                      QChar(u'A' + made % 26))
                                .startsWith(u"ok"_s));
                added.insert(name);
            } else if (op < 9 || !online) {
                std::string name = names.at(random() % names.size());
                if (!online) {
                    if (!shared.empty() && std::find(names.begin(), names.end(), shared) != names.end() &&
                        random() % 4 != 0)
                        name = shared;
                    shared = name;
                }
                const std::string notes = "n" + std::to_string(clock / 1'000);
                ASSERT_TRUE(
                    device
                        .send(u"edit "_s + QString::fromStdString(name) + u" notes "_s + QString::fromStdString(notes))
                        .startsWith(u"ok"_s));
                latestNotes[name] = notes;
            } else {
                const std::string &name = names.at(random() % names.size());
                deleted.insert(name);
                ASSERT_TRUE(device.send(u"delete "_s + QString::fromStdString(name)).startsWith(u"ok"_s));
            }
        };
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(round);
            // Online: one device works and syncs, another catches up.
            DeviceProcess &worker = *devices[random() % 3];
            for (int i = 0; i < 2; ++i) {
                act(worker, true);
                if (HasFatalFailure()) return;
            }
            ASSERT_TRUE(devices[random() % 3]->send(u"sync"_s).startsWith(u"ok"_s));

            // Offline: no write reaches the service; two or three devices
            // work, in turns, each on what it last heard.
            std::vector<int> group{0, 1, 2};
            std::shuffle(group.begin(), group.end(), random);
            if (random() % 2 == 0) group.pop_back();
            shared.clear();
            fake.scriptFault("/api/totp*", FakeFault::drop().always().onlyFor("PUT"));
            fake.scriptFault("/api/totp*", FakeFault::drop().always().onlyFor("POST"));
            fake.scriptFault("/api/totp*", FakeFault::drop().always().onlyFor("DELETE"));
            for (int i = 0; i < 3; ++i) {
                act(*devices[size_t(group.at(size_t(i) % group.size()))], false);
                if (HasFatalFailure()) return;
            }
            fake.clearFaults();
            fake.scriptFault("/api/events/stream", FakeFault::error(503, "off").always());

            // Back together, over a service some way off.
            fake.scriptFault("/api/totp*", FakeFault::delayed(std::chrono::milliseconds(30)).always());
            for (const int index : group)
                devices[size_t(index)]->post(u"sync"_s);
            for (const int index : group)
                ASSERT_TRUE(devices[size_t(index)]->answer().startsWith(u"ok"_s));
            ++together;
            fake.clearFaults();
            fake.scriptFault("/api/events/stream", FakeFault::error(503, "off").always());
        }

        for (int round = 0; round < 2; ++round) {
            for (auto &device : devices)
                ASSERT_TRUE(device->send(u"sync"_s).startsWith(u"ok"_s));
        }
        for (auto &device : devices)
            EXPECT_EQ(device->send(u"state"_s).toStdString(), "ok locked=0 pending=0 damaged=0 previous=0");
        const Json onA = devices[0]->records();
        EXPECT_EQ(lines(onA), lines(devices[1]->records()));
        EXPECT_EQ(lines(onA), lines(devices[2]->records()));
        EXPECT_EQ(onA.size(), fake.records(account).size());

        std::map<std::string, int> names;
        for (const Json &record : onA)
            ++names[record.value("name", std::string())];
        for (const auto &[name, count] : names) {
            if (name.find(" (conflict copy)") == std::string::npos) {
                EXPECT_EQ(count, 1) << name;
            }
        }
        int lost = 0;
        for (const std::string &name : added) {
            if (deleted.count(name)) continue;
            EXPECT_EQ(names.count(name), 1u) << name;
            if (!names.count(name)) ++lost;
        }
        for (const auto &[name, notes] : latestNotes) {
            if (deleted.count(name)) continue;
            EXPECT_EQ(notesOf(onA, QString::fromStdString(name)), notes) << name;
            if (notesOf(onA, QString::fromStdString(name)) != notes) ++lost;
        }
        std::cout << "[          ] " << (encrypted ? "encrypted" : "plain") << ": " << rounds << " rounds, " << together
                  << " reconnects together, " << added.size() << " records added, " << deleted.size() << " deleted, "
                  << lost << " lost" << std::endl;
    }
};

TEST_F(SessionConvergenceTogetherTest, PlainDevicesReconnectingTogetherEndEqualToTheService)
{
    runRounds(false);
}

TEST_F(SessionConvergenceTogetherTest, EncryptedDevicesReconnectingTogetherEndEqualToTheService)
{
    runRounds(true);
}

TEST_F(SyncStoriesFromOutsideTest, AStaleSaveOverAnotherDevicesEditKeepsBothVersions)
{
    auto a = start(0);
    ASSERT_TRUE(a->send(u"add mail AAAABBBBCCCCDDDD"_s).startsWith(u"ok"_s));
    auto b = start(1);
    ASSERT_TRUE(a->send(at(60'000)).startsWith(u"ok"_s));
    ASSERT_TRUE(a->send(u"edit mail notes their-notes"_s).startsWith(u"ok"_s));
    ASSERT_TRUE(b->send(at(61'000)).startsWith(u"ok"_s));
    const QString saved = b->send(u"edit mail password new-password"_s);
    EXPECT_TRUE(saved.contains(u"changed on two devices"_s)) << saved.toStdString();

    ASSERT_EQ(named("mail").size(), 1u);
    EXPECT_EQ(field(named("mail").front(), "password"), "new-password");
    ASSERT_EQ(named("mail (conflict copy)").size(), 1u);
    EXPECT_EQ(field(named("mail (conflict copy)").front(), "notes"), "their-notes");
}

TEST_F(SyncStoriesFromOutsideTest, AnEditorHeldOpenAcrossAnotherDevicesChangeKeepsThatChange)
{
    auto a = start(0);
    ASSERT_TRUE(a->send(u"add bank EEEEFFFFGGGGHHHH"_s).startsWith(u"ok"_s));
    ASSERT_TRUE(a->send(u"hold bank"_s).startsWith(u"ok"_s));
    {
        auto b = start(1);
        ASSERT_TRUE(b->send(at(60'000)).startsWith(u"ok"_s));
        ASSERT_TRUE(b->send(u"edit bank password their-password"_s).startsWith(u"ok"_s));
    }
    ASSERT_TRUE(a->send(u"sync"_s).startsWith(u"ok"_s));
    ASSERT_TRUE(a->send(at(65'000)).startsWith(u"ok"_s));
    ASSERT_TRUE(a->send(u"save-held notes my-notes"_s).startsWith(u"ok"_s));

    ASSERT_EQ(named("bank").size(), 1u);
    EXPECT_EQ(field(named("bank").front(), "notes"), "my-notes");
    ASSERT_EQ(named("bank (conflict copy)").size(), 1u);
    EXPECT_EQ(field(named("bank (conflict copy)").front(), "password"), "their-password");
}

TEST_F(SyncStoriesFromOutsideTest, TheLaterOfTwoOfflineEditsWinsWhicheverArrivesFirst)
{
    {
        auto a = start(0);
        ASSERT_TRUE(a->send(u"add shop IIIIJJJJKKKKLLLL"_s).startsWith(u"ok"_s));
        auto b = start(1);
    }
    {
        auto a = start(0, false);
        ASSERT_TRUE(a->send(at(60'000)).startsWith(u"ok"_s));
        ASSERT_TRUE(a->send(u"edit shop notes older"_s).startsWith(u"ok"_s));
    }
    {
        auto b = start(1, false);
        ASSERT_TRUE(b->send(at(63'000)).startsWith(u"ok"_s));
        ASSERT_TRUE(b->send(u"edit shop notes newer"_s).startsWith(u"ok"_s));
    }
    start(0)->send(u"sync"_s);
    start(1)->send(u"sync"_s);

    ASSERT_EQ(named("shop").size(), 1u);
    EXPECT_EQ(field(named("shop").front(), "notes"), "newer");
    ASSERT_EQ(named("shop (conflict copy)").size(), 1u);
    EXPECT_EQ(field(named("shop (conflict copy)").front(), "notes"), "older");
}

TEST_F(SyncStoriesFromOutsideTest, ARecordDeletedAfterItsCreateReplyWasLostStaysDeleted)
{
    auto a = start(0);
    fake.scriptFault("/api/totp", FakeFault::lostReply().times(1).onlyFor("POST"));
    ASSERT_TRUE(a->send(u"add ghost MMMMNNNNOOOOPPPP"_s).startsWith(u"ok"_s));
    ASSERT_EQ(named("ghost").size(), 1u);
    ASSERT_TRUE(a->send(u"delete ghost"_s).startsWith(u"ok"_s));
    ASSERT_TRUE(a->send(u"sync"_s).startsWith(u"ok"_s));
    EXPECT_TRUE(named("ghost").empty());
    EXPECT_TRUE(a->records().empty());
    EXPECT_TRUE(start(1)->records().empty());
}

// The first sync of an empty account, whose cursor is still 0 (the event
// stream is up, so the devices sync only when told): a record whose create
// reached the service without an answer, deleted here, stays deleted
// everywhere. Once with the reply lost, and three times with the device
// killed while the create was on its way and started again offline.
TEST_F(SyncStoriesFromOutsideTest, ARecordDeletedAfterALostCreateStaysDeletedAtTheFirstSync)
{
    fake.clearFaults();
    {
        auto a = start(0);
        ASSERT_TRUE(a->send(u"add keep QQQQRRRRSSSSTTTT"_s).startsWith(u"ok"_s));
        fake.scriptFault("/api/totp", FakeFault::lostReply().times(1).onlyFor("POST"));
        ASSERT_TRUE(a->send(u"add ghost MMMMNNNNOOOOPPPP"_s).startsWith(u"ok"_s));
        ASSERT_EQ(named("ghost").size(), 1u);
        ASSERT_TRUE(a->send(u"delete ghost"_s).startsWith(u"ok"_s));
        ASSERT_TRUE(a->send(u"sync"_s).startsWith(u"ok"_s));
        EXPECT_TRUE(named("ghost").empty());
        EXPECT_EQ(a->records().size(), 1u);
    }
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const QString prefix = u"killed"_s + QString::number(run);
        const std::string ghost = QString(prefix + u"-0"_s).toStdString();
        {
            // Killed while the create is on its way; the service stores it.
            fake.scriptFault("/api/totp", FakeFault::delayed(std::chrono::milliseconds(300)).times(1).onlyFor("POST"));
            auto a = start(0);
            ASSERT_TRUE(a->sendUntil(u"adds "_s + prefix + u" 1"_s, u"start "_s + prefix + u"-0"_s));
            ASSERT_TRUE(FakeService::waitFor([&] { return named(ghost).size() == 1; }));
            a->killNow();
        }
        {
            auto a = start(0, false);
            ASSERT_TRUE(a->send(u"delete "_s + prefix + u"-0"_s).startsWith(u"ok"_s));
        }
        auto a = start(0);
        ASSERT_TRUE(a->send(u"sync"_s).startsWith(u"ok"_s));
        EXPECT_TRUE(named(ghost).empty());
        EXPECT_EQ(a->records().size(), 1u);
    }
    EXPECT_EQ(fake.records(account).size(), 1u);
    EXPECT_EQ(start(1)->records().size(), 1u);
}

// Encryption on; B and C unlocked; C sets a new password with the recovery
// key; B, not told (its event stream is down), saves an edit online. The
// service's copy does not open under B's key any more, so B's key is stale:
// its edit must not go over that copy sealed under the old key (C would find
// the record damaged and lose it from its list). It waits, and goes sealed
// under the new key once B has learnt of the reset and been unlocked.
TEST_F(SyncStoriesFromOutsideTest, AnEditSavedWithAStaleKeyWaitsForTheNewOne)
{
    auto a = start(0);
    ASSERT_TRUE(a->send(u"add ann AAAABBBBCCCCDDDD"_s).startsWith(u"ok"_s));
    const QString encrypted = a->send(u"encrypt first-password"_s);
    ASSERT_TRUE(encrypted.startsWith(u"ok "_s));
    const QString recoveryKey = encrypted.mid(3).remove(u' ');
    auto b = start(1);
    ASSERT_EQ(b->send(u"unlock first-password"_s), u"ok true"_s);
    auto c = start(2);
    ASSERT_EQ(c->send(u"unlock first-password"_s), u"ok true"_s);
    ASSERT_EQ(c->records().size(), 1u);

    ASSERT_TRUE(c->send(u"reset second-password "_s + recoveryKey).startsWith(u"ok"_s));
    ASSERT_TRUE(b->send(at(60'000)).startsWith(u"ok"_s));
    ASSERT_TRUE(b->send(u"edit ann notes from-b"_s).startsWith(u"ok"_s));

    // Nothing C cannot open reached the service.
    ASSERT_TRUE(c->send(u"sync"_s).startsWith(u"ok"_s));
    EXPECT_EQ(c->send(u"state"_s).toStdString(), "ok locked=0 pending=0 damaged=0 previous=0");
    ASSERT_EQ(c->records().size(), 1u);
    EXPECT_EQ(c->records().front().value("notes", std::string()), "");

    // B learns of the reset, is unlocked with the new password and sends it.
    ASSERT_TRUE(b->send(u"sync"_s).startsWith(u"ok"_s));
    EXPECT_EQ(b->send(u"state"_s).toStdString(), "ok locked=1 pending=1 damaged=0 previous=0");
    ASSERT_EQ(b->send(u"unlock second-password"_s), u"ok true"_s);
    ASSERT_TRUE(b->send(u"sync"_s).startsWith(u"ok"_s));
    EXPECT_EQ(b->send(u"state"_s).toStdString(), "ok locked=0 pending=0 damaged=0 previous=0");
    ASSERT_TRUE(c->send(u"sync"_s).startsWith(u"ok"_s));
    EXPECT_EQ(c->send(u"state"_s).toStdString(), "ok locked=0 pending=0 damaged=0 previous=0");
    ASSERT_EQ(c->records().size(), 1u);
    EXPECT_EQ(c->records().front().value("notes", std::string()), "from-b");
    EXPECT_EQ(fake.records(account).size(), 1u);
}

// The same with a record B adds while its key is stale.
TEST_F(SyncStoriesFromOutsideTest, ARecordAddedWithAStaleKeyWaitsForTheNewOne)
{
    auto a = start(0);
    ASSERT_TRUE(a->send(u"add ann AAAABBBBCCCCDDDD"_s).startsWith(u"ok"_s));
    const QString encrypted = a->send(u"encrypt first-password"_s);
    ASSERT_TRUE(encrypted.startsWith(u"ok "_s));
    const QString recoveryKey = encrypted.mid(3).remove(u' ');
    auto b = start(1);
    ASSERT_EQ(b->send(u"unlock first-password"_s), u"ok true"_s);
    auto c = start(2);
    ASSERT_EQ(c->send(u"unlock first-password"_s), u"ok true"_s);

    ASSERT_TRUE(c->send(u"reset second-password "_s + recoveryKey).startsWith(u"ok"_s));
    ASSERT_TRUE(b->send(u"add bob EEEEFFFFGGGGHHHH"_s).startsWith(u"ok"_s));

    ASSERT_TRUE(c->send(u"sync"_s).startsWith(u"ok"_s));
    EXPECT_EQ(c->send(u"state"_s).toStdString(), "ok locked=0 pending=0 damaged=0 previous=0");
    EXPECT_EQ(c->records().size(), 1u);

    ASSERT_TRUE(b->send(u"sync"_s).startsWith(u"ok"_s));
    EXPECT_EQ(b->send(u"state"_s).toStdString(), "ok locked=1 pending=1 damaged=0 previous=0");
    ASSERT_EQ(b->send(u"unlock second-password"_s), u"ok true"_s);
    ASSERT_TRUE(b->send(u"sync"_s).startsWith(u"ok"_s));
    EXPECT_EQ(b->send(u"state"_s).toStdString(), "ok locked=0 pending=0 damaged=0 previous=0");
    ASSERT_TRUE(c->send(u"sync"_s).startsWith(u"ok"_s));
    EXPECT_EQ(c->send(u"state"_s).toStdString(), "ok locked=0 pending=0 damaged=0 previous=0");
    EXPECT_EQ(c->records().size(), 2u);
    EXPECT_EQ(fake.records(account).size(), 2u);
}

// A record without a sync mark (made by an earlier version, or another
// client) is renamed on A while A's edits cannot reach the service; C sets a
// new password with the recovery key, which seals every record anew. When A
// is back and unlocked with the new password, its rename is the record: the
// version only sealed anew is no edit, so no conflict copy and no old name.
TEST_F(SyncStoriesFromOutsideTest, AnOfflineEditOfAnUnmarkedRecordOutlivesAReset)
{
    fake.addRecord(account, Json{{"name", "old"}, {"secret", "KKKKLLLLMMMMNNNN"}});
    auto a = start(0);
    ASSERT_EQ(a->records().size(), 1u);
    const QString encrypted = a->send(u"encrypt first-password"_s);
    ASSERT_TRUE(encrypted.startsWith(u"ok "_s));
    const QString recoveryKey = encrypted.mid(3).remove(u' ');
    auto c = start(2);
    ASSERT_EQ(c->send(u"unlock first-password"_s), u"ok true"_s);
    ASSERT_EQ(c->records().size(), 1u);

    // A's update never reaches the service.
    fake.scriptFault("/api/totp/*", FakeFault::drop().always().onlyFor("PUT"));
    ASSERT_TRUE(a->send(at(60'000)).startsWith(u"ok"_s));
    ASSERT_TRUE(a->send(u"edit old name renamed"_s).startsWith(u"ok"_s));
    fake.clearFaults();
    fake.scriptFault("/api/events/stream", FakeFault::error(503, "off").always());
    ASSERT_TRUE(c->send(u"reset second-password "_s + recoveryKey).startsWith(u"ok"_s));

    ASSERT_TRUE(a->send(u"sync"_s).startsWith(u"ok"_s));
    EXPECT_EQ(a->send(u"state"_s).toStdString(), "ok locked=1 pending=1 damaged=0 previous=0");
    ASSERT_EQ(a->send(u"unlock second-password"_s), u"ok true"_s);
    ASSERT_TRUE(a->send(u"sync"_s).startsWith(u"ok"_s));
    EXPECT_EQ(a->send(u"state"_s).toStdString(), "ok locked=0 pending=0 damaged=0 previous=0");
    ASSERT_TRUE(c->send(u"sync"_s).startsWith(u"ok"_s));

    for (DeviceProcess *device : {a.get(), c.get()}) {
        const Json records = device->records();
        ASSERT_EQ(records.size(), 1u) << records.dump();
        EXPECT_EQ(records.front().value("name", std::string()), "renamed");
        EXPECT_FALSE(records.front().value("archived", false));
    }
    EXPECT_EQ(fake.records(account).size(), 1u);
}

// An editor held open on one device while the same device edits the record
// elsewhere (another field), online: both are this installation's edits, so
// the editor's save keeps both, with no conflict copy and no word of two
// devices, on this device, the service and another device.
TEST_F(SyncStoriesFromOutsideTest, AnEditorSavedOverAnOwnLaterEditKeepsBoth)
{
    auto a = start(0);
    ASSERT_TRUE(a->send(u"add ann AAAABBBBCCCCDDDD"_s).startsWith(u"ok"_s));
    ASSERT_TRUE(a->send(u"hold ann"_s).startsWith(u"ok"_s));
    ASSERT_TRUE(a->send(at(60'000)).startsWith(u"ok"_s));
    ASSERT_TRUE(a->send(u"edit ann notes from-the-list"_s).startsWith(u"ok"_s));
    ASSERT_TRUE(a->send(at(120'000)).startsWith(u"ok"_s));
    const QString saved = a->send(u"save-held password from-the-editor"_s);
    ASSERT_TRUE(saved.startsWith(u"ok"_s));
    EXPECT_FALSE(saved.contains(u"two devices"_s)) << saved.toStdString();
    ASSERT_TRUE(a->send(u"sync"_s).startsWith(u"ok"_s));

    auto b = start(1);
    for (DeviceProcess *device : {a.get(), b.get()}) {
        const Json records = device->records();
        ASSERT_EQ(records.size(), 1u) << records.dump();
        EXPECT_EQ(records.front().value("notes", std::string()), "from-the-list");
        EXPECT_EQ(records.front().value("password", std::string()), "from-the-editor");
    }
    EXPECT_EQ(fake.records(account).size(), 1u);
}

TEST_F(SyncStoriesFromOutsideTest, KillsDuringCreatesLeaveNoDuplicates)
{
    // Each create's answer is held back a little, so that a kill lands while
    // creates are in flight; the service stores them all the same.
    fake.scriptFault("/api/totp", FakeFault::delayed(std::chrono::milliseconds(30)).always().onlyFor("POST"));
    std::mt19937 random(20261217);
    std::set<std::string> made;
    const int restarts = std::max(6, qEnvironmentVariableIntValue("QZ_SYNC_KILL_RESTARTS"));
    for (int run = 0; run < restarts; ++run) {
        SCOPED_TRACE(run);
        auto device = start(0);
        const int before = int(random() % 4);
        const QString prefix = u"k"_s + QString::number(run);
        // Killed right after the save of record `before` began.
        ASSERT_TRUE(
            device->sendUntil(u"adds "_s + prefix + u" 6"_s, u"start "_s + prefix + u'-' + QString::number(before)));
        device->killNow();
        for (int i = 0; i < before; ++i)
            made.insert(QString(prefix + u'-' + QString::number(i)).toStdString());
    }
    fake.clearFaults();
    fake.scriptFault("/api/events/stream", FakeFault::error(503, "off").always());
    auto device = start(0);
    ASSERT_TRUE(device->send(u"sync"_s).startsWith(u"ok"_s));

    std::map<std::string, int> onService;
    for (const Json &record : fake.records(account))
        ++onService[record.value("name", std::string())];
    for (const auto &[name, count] : onService)
        EXPECT_EQ(count, 1) << name;
    for (const std::string &name : made)
        EXPECT_EQ(onService.count(name), 1u) << name;
    const Json here = device->records();
    EXPECT_EQ(here.size(), fake.records(account).size());
}

// A password reset that meets a locked vault: B, offline, edits a record,
// adds one and locks its vault; C resets the password with the recovery key;
// B comes back, syncs locked (at its start, or while it runs and C resets),
// and is unlocked with the new password. Its changes reach A and C: at once
// with its previous key kept in a keyring, after the previous password
// without one (the vault locked at every start).
struct LockedResetStory
{
    const char *name;
    const char *keyring;
    // B runs, online and locked, while C resets (its event stream open).
    bool runningDuringTheReset;
};

void PrintTo(const LockedResetStory &story, std::ostream *out)
{
    *out << story.name;
}

class SyncLockedResetStoryTest : public SyncStoriesFromOutsideTest,
                                 public ::testing::WithParamInterface<LockedResetStory>
{
};

TEST_P(SyncLockedResetStoryTest, ChangesSealedUnderThePreviousKeyReachEveryDevice)
{
    const LockedResetStory story = GetParam();
    const QString keyring = QString::fromLatin1(story.keyring);
    const bool kept = keyring == u"kept"_s;
    auto ok = [](const QString &answer) { return answer.startsWith(u"ok"_s); };
    // Without a keyring a device's vault is locked at every start.
    auto unlockIfLocked = [&](DeviceProcess &device, const QString &password) {
        if (device.send(u"state"_s).contains(u"locked=1"_s)) {
            EXPECT_EQ(device.send(u"unlock "_s + password), u"ok true"_s);
        }
    };
    QString recoveryKey;
    {
        auto a = start(0, true, keyring);
        ASSERT_TRUE(ok(a->send(u"add ann AAAABBBBCCCCDDDD"_s)));
        ASSERT_TRUE(ok(a->send(u"add bob EEEEFFFFGGGGHHHH"_s)));
        const QString answer = a->send(u"encrypt old-password-1"_s);
        ASSERT_TRUE(answer.startsWith(u"ok "_s)) << answer.toStdString();
        recoveryKey = answer.mid(3);
    }
    for (int index : {1, 2}) {
        auto device = start(index, true, keyring);
        EXPECT_EQ(device->send(u"unlock old-password-1"_s), u"ok true"_s);
    }
    {
        auto offline = start(1, false, keyring);
        unlockIfLocked(*offline, u"old-password-1"_s);
        ASSERT_TRUE(ok(offline->send(u"edit ann notes edited-offline"_s)));
        ASSERT_TRUE(ok(offline->send(u"add cid IIIIJJJJKKKKLLLL"_s)));
        ASSERT_TRUE(offline->send(u"state"_s).contains(u"pending=2"_s));
        ASSERT_TRUE(ok(offline->send(u"lock"_s)));
    }
    std::unique_ptr<DeviceProcess> b;
    if (story.runningDuringTheReset) {
        fake.clearFaults();
        b = start(1, true, keyring);
    }
    {
        auto c = start(2, true, keyring);
        unlockIfLocked(*c, u"old-password-1"_s);
        ASSERT_TRUE(ok(c->send(u"reset new-password-2 "_s + recoveryKey)));
    }
    if (!b) b = start(1, true, keyring);
    EXPECT_EQ(b->send(u"refresh"_s), u"ok 2 local changes wait for the vault to be unlocked"_s);
    EXPECT_EQ(b->send(u"state"_s), u"ok locked=1 pending=2 damaged=0 previous=0"_s);
    EXPECT_EQ(b->send(u"unlock new-password-2"_s), u"ok true"_s);
    if (!kept) {
        EXPECT_EQ(b->send(u"state"_s), u"ok locked=0 pending=2 damaged=0 previous=2"_s);
        // Asked again after a restart, and only the previous password opens them.
        b = start(1, true, keyring);
        EXPECT_EQ(b->send(u"unlock new-password-2"_s), u"ok true"_s);
        EXPECT_EQ(b->send(u"state"_s), u"ok locked=0 pending=2 damaged=0 previous=2"_s);
        EXPECT_EQ(b->send(u"previous new-password-2"_s), u"ok false"_s);
        EXPECT_EQ(b->send(u"previous old-password-1"_s), u"ok true"_s);
    }
    EXPECT_EQ(b->send(u"state"_s), u"ok locked=0 pending=0 damaged=0 previous=0"_s);
    b.reset();
    EXPECT_EQ(fake.records(account).size(), 3u);

    for (int index : {0, 1, 2}) {
        SCOPED_TRACE(index);
        auto device = start(index, true, keyring);
        unlockIfLocked(*device, u"new-password-2"_s);
        ASSERT_TRUE(ok(device->send(u"sync"_s)));
        const Json records = device->records();
        std::map<std::string, std::string> notes;
        for (const Json &record : records)
            notes[record.at("name").get<std::string>()] = record.at("notes").get<std::string>();
        EXPECT_EQ(notes.size(), 3u) << records.dump();
        EXPECT_EQ(notes["ann"], "edited-offline") << records.dump();
        EXPECT_EQ(notes.count("cid"), 1u) << records.dump();
        EXPECT_TRUE(device->send(u"state"_s).contains(u"damaged=0"_s));
    }
}

INSTANTIATE_TEST_SUITE_P(Keyrings, SyncLockedResetStoryTest,
                         ::testing::Values(LockedResetStory{"KeyringFoundAtStart", "kept", false},
                                           LockedResetStory{"KeyringRunningDuringTheReset", "kept", true},
                                           LockedResetStory{"NoKeyringFoundAtStart", "none", false},
                                           LockedResetStory{"NoKeyringRunningDuringTheReset", "none", true}),
                         [](const ::testing::TestParamInfo<LockedResetStory> &param) -> std::string {
                             return param.param.name;
                         });

} // namespace
