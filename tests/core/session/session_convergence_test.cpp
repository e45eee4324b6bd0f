// Three devices of one account over one HTTPS fake, each with its own data
// folder, doing random adds, edits, folder moves and deletions with offline
// spells between syncs (fixed seeds). Afterwards every device equals the
// service, no record is there twice and none was lost unless deleted.
//
// QZ_CONVERGENCE_SEEDS and QZ_CONVERGENCE_OPS make the longer run
// (CONTRIBUTING.md).

#include "support/session_fixture.h"

#include "core/models/vault_record_items.h"

#include <array>
#include <map>
#include <random>
#include <set>

using namespace sessiontest;

namespace {

class SessionConvergenceTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        blockEventStream();
        for (auto &dir : m_deviceDirs)
            ASSERT_TRUE(dir.isValid());
    }

    void TearDown() override
    {
        m_device.reset();
        useDeviceStore(m_dir.path());
        SessionFixture::TearDown();
    }

    void useDeviceStore(const QString &dir)
    {
        coordinator.reset();
        rows.reset();
        local.reset();
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(storage_test::environmentWith(dir)));
        makeVault();
    }

    // Makes device `index` the one running (each start is a new process).
    void switchTo(int index, bool online)
    {
        m_device.reset();
        useDeviceStore(m_deviceDirs[index].path());
        fake.clearFaults();
        blockEventStream();
        if (!online) goConvergenceOffline();
        m_device = startSession(true);
    }

    void goConvergenceOffline()
    {
        fake.scriptFault("/api/totp", FakeFault::drop().always());
        fake.scriptFault("/api/totp/*", FakeFault::drop().always());
        fake.scriptFault("/api/auth/me", FakeFault::drop().always());
    }

    // A text field of a service record; "" when absent or null.
    static QString convergenceText(const Json &record, const char *key)
    {
        const auto it = record.find(key);
        return it != record.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    }

    static QString lineOf(const QString &name, const QString &notes, const QString &folder, bool archived)
    {
        return name + u'|' + notes + u'|' + folder + (archived ? u"|archived"_s : QString());
    }

    QStringList deviceLines() const
    {
        QStringList lines;
        for (const TotpRecord &record : m_device->records())
            lines.append(lineOf(record.name(), record.notes().value_or(QString()), record.folder().value_or(QString()),
                                record.isArchived()));
        lines.sort();
        return lines;
    }

    QStringList serviceLines() const
    {
        QStringList lines;
        for (const Json &record : fake.records(account))
            lines.append(lineOf(convergenceText(record, "name"), convergenceText(record, "notes"),
                                convergenceText(record, "folder"),
                                record.contains("is_archived") && record.at("is_archived").is_boolean() &&
                                    record.at("is_archived").get<bool>()));
        lines.sort();
        return lines;
    }

    static QString randomSecret(std::mt19937 &random)
    {
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
        QString secret;
        for (int i = 0; i < 16; ++i)
            secret.append(QLatin1Char(kAlphabet[random() % 32]));
        return secret;
    }

    void runSeed(unsigned seed, int operations)
    {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::set<QString> added;
        std::set<QString> deleted;
        int made = 0;
        int done = 0;
        while (done < operations) {
            const int device = int(random() % 3);
            const bool online = random() % 3 != 0;
            switchTo(device, online);
            const int burst = 3 + int(random() % 8);
            for (int i = 0; i < burst && done < operations; ++i, ++done) {
                // Edit times move on with every operation.
                wall = wall.addSecs(60);
                const QList<TotpRecord> current = m_device->activeRecords();
                const int op = int(random() % 10);
                if (op < 3 || current.isEmpty()) {
                    const QString name = u"r%1-%2"_s.arg(seed).arg(++made);
                    runSync(m_device->saveRecord(draft(name, randomSecret(random))));
                    added.insert(name);
                } else if (op < 6) {
                    const TotpRecord target = current.at(int(random() % current.size()));
                    runSync(m_device->saveRecord(target.copyWith({.notes = u"n%1"_s.arg(done)})));
                } else if (op < 8) {
                    static const QStringList kFolders{u"Work"_s, u"Home"_s, u"Bank"_s};
                    const TotpRecord target = current.at(int(random() % current.size()));
                    runSync(m_device->saveRecord(target.copyWith({.folder = kFolders.at(int(random() % 3))})));
                } else if (op < 9) {
                    const TotpRecord target = current.at(int(random() % current.size()));
                    deleted.insert(target.name());
                    runSync(m_device->deleteRecord(target.id()));
                } else if (online) {
                    runSync(m_device->syncWithServer(true, false));
                    waitIdle(*m_device);
                }
            }
        }

        // Everyone comes back online and syncs until nothing waits.
        for (int round = 0; round < 2; ++round) {
            for (int device = 0; device < 3; ++device) {
                switchTo(device, true);
                runSync(m_device->syncWithServer(true, false));
                waitIdle(*m_device);
                EXPECT_EQ(m_device->pendingSyncCount(), 0) << "device " << device;
            }
        }
        const QStringList service = serviceLines();
        for (int device = 0; device < 3; ++device) {
            switchTo(device, true);
            EXPECT_EQ(deviceLines(), service) << "device " << device;
        }

        // No record twice (conflict copies are records of their own), and
        // every record added and never deleted is still there.
        std::map<QString, int> names;
        for (const Json &record : fake.records(account))
            ++names[convergenceText(record, "name")];
        for (const auto &[name, count] : names) {
            // Two conflicts over one record leave two copies of one name.
            if (!name.endsWith(u" (conflict copy)"_s)) {
                EXPECT_EQ(count, 1) << name.toStdString();
            }
        }
        for (const QString &name : added) {
            if (!deleted.count(name)) {
                EXPECT_EQ(names.count(name), 1u) << name.toStdString();
            }
        }
    }

    std::array<QTemporaryDir, 3> m_deviceDirs;
    std::unique_ptr<CountingSession> m_device;
};

TEST_F(SessionConvergenceTest, ThreeDevicesWithOfflineSpellsEndEqualToTheService)
{
    const int seeds = qEnvironmentVariableIntValue("QZ_CONVERGENCE_SEEDS") > 0
                          ? qEnvironmentVariableIntValue("QZ_CONVERGENCE_SEEDS")
                          : 3;
    const int operations = qEnvironmentVariableIntValue("QZ_CONVERGENCE_OPS") > 0
                               ? qEnvironmentVariableIntValue("QZ_CONVERGENCE_OPS")
                               : 70;
    for (int seed = 1; seed <= seeds; ++seed) {
        runSeed(unsigned(seed) * 7919u, operations);
        if (HasFatalFailure()) return;
    }
}

} // namespace
