// Three devices of one account over one HTTPS fake, each with its own data
// folder, doing random adds, edits, folder moves and deletions with offline
// spells between syncs (fixed seeds). Notes are edited as the editor edits
// them (a copy with the version reset), and an editor may be held open across
// syncs and other devices' edits before it saves. While a device is online
// its event stream is up, a fourth device edits records on the service
// (realtime events reach the running one), some replies are lost after the
// service stored the change, and a device may die right after a create left
// (a restart with the create unanswered). Afterwards every device equals the
// service, no record is there twice, none was lost unless deleted, the latest
// edit of every record is the record itself, and the latest value of each
// field is in the record or in a conflict copy beside it (an older edit of
// another device that was settled against a later one).
//
// The same runs over an end-to-end encrypted vault add password resets with
// the recovery key: a device that was offline meanwhile keeps editing under
// the key it knows, and comes back to a vault it has to unlock with the
// password of the day (each online start unlocks with it).
//
// QZ_CONVERGENCE_SEEDS and QZ_CONVERGENCE_OPS make the longer run, and
// QZ_CONVERGENCE_FIRST_SEED starts it at a later seed (CONTRIBUTING.md).

#include "support/editor_copy.h"
#include "support/session_fixture.h"

#include "core/models/record_sync_mark.h"
#include "core/models/vault_record_items.h"
#include "core/services/crypto/vault_crypto_service.h"

#include <algorithm>
#include <array>
#include <iostream>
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
        // A new process: no key in memory.
        if (m_encrypted) keys.lock();
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(storage_test::environmentWith(dir)));
        makeVault();
    }

    // Makes device `index` the one running (each start is a new process);
    // online, its event stream is up.
    void switchTo(int index, bool online)
    {
        m_device.reset();
        useDeviceStore(m_deviceDirs[index].path());
        fake.clearFaults();
        if (!online) {
            blockEventStream();
            goConvergenceOffline();
        }
        // Over an encrypted vault the account is cached at a device's first
        // start only: later starts read it as the device left it.
        if (!m_encrypted || !m_started[size_t(index)]) {
            m_started[size_t(index)] = true;
            m_device = startSession(true);
        } else {
            m_device = makeSession();
            start(*m_device);
            waitIdle(*m_device);
        }
        // Online, the password of the day opens it; offline, the one this
        // device last knew (its cached parameters check it).
        if (m_encrypted && m_device->isVaultLocked()) {
            const QString password = online ? m_password : m_knownPassword[size_t(index)];
            ASSERT_TRUE(runSync(m_device->unlockVaultWithPassword(password))) << "device " << index;
            waitIdle(*m_device);
        }
        if (m_encrypted && online) m_knownPassword[size_t(index)] = m_password;
    }

    // Device 0 turns end-to-end encryption on, the others join and unlock.
    void encryptTheVault()
    {
        switchTo(0, true);
        m_password = u"pass 1"_s;
        m_knownPassword.fill(m_password);
        m_recoveryKey = runSync(m_device->enableVaultEncryption(m_password));
        waitIdle(*m_device);
        ASSERT_FALSE(m_recoveryKey.isEmpty());
        for (int device : {1, 2}) {
            switchTo(device, true);
            ASSERT_FALSE(m_device->isVaultLocked()) << "device " << device;
        }
    }

    // A password reset with the recovery key on the running device, and
    // proof that it happened: the service's vault parameters changed, and
    // every record there is sealed under the new key, none opening with the
    // one before.
    void resetTheVaultPassword()
    {
        const FakeService::VaultSecurity before = fake.vaultSecurity(account);
        const std::optional<SecureBytes> previousKey = keys.masterKey();
        ASSERT_TRUE(previousKey.has_value());
        m_password = u"pass %1"_s.arg(++m_resets + 1);
        runSync(m_device->resetVaultPasswordWithRecoveryKey(m_password, m_recoveryKey));
        waitIdle(*m_device);
        const FakeService::VaultSecurity after = fake.vaultSecurity(account);
        ASSERT_TRUE(after.encrypted);
        EXPECT_NE(after.vaultSalt, before.vaultSalt);
        EXPECT_NE(after.vaultAuthHash, before.vaultAuthHash);
        EXPECT_NE(after.recoveryEncryptedKey, before.recoveryEncryptedKey);
        const std::optional<SecureBytes> newKey = keys.masterKey();
        ASSERT_TRUE(newKey.has_value());
        EXPECT_NE(newKey->toByteArray(), previousKey->toByteArray());
        for (const Json &json : fake.records(account)) {
            const TotpRecord sealed = TotpRecord::fromJson(json);
            ASSERT_TRUE(sealed.encryptedPayload().has_value()) << "record " << sealed.id();
            EXPECT_TRUE(VaultCryptoService::instance().decryptRecordWithStatus(sealed, *newKey).success)
                << "record " << sealed.id();
            EXPECT_FALSE(VaultCryptoService::instance().decryptRecordWithStatus(sealed, *previousKey).success)
                << "record " << sealed.id();
        }
    }

    // The sealed records of the service, opened with the key of the day.
    QList<TotpRecord> openedServiceRecords() const
    {
        QList<TotpRecord> records;
        for (const Json &record : fake.records(account))
            records.append(TotpRecord::fromJson(record));
        const auto opened = keys.decryptRecords(records);
        EXPECT_TRUE(opened.has_value());
        return opened.value_or(QList<TotpRecord>());
    }

    // What the checks read of a service record: its fields as sent, or as
    // sealed over an encrypted vault.
    struct ServiceRecord
    {
        QString name;
        QString notes;
        QString folder;
        bool archived = false;

        QString field(const char *key) const
        {
            if (qstrcmp(key, "notes") == 0) return notes;
            if (qstrcmp(key, "folder") == 0) return folder;
            return name;
        }
    };

    std::vector<ServiceRecord> serviceRecords() const
    {
        std::vector<ServiceRecord> out;
        if (m_encrypted) {
            for (const TotpRecord &record : openedServiceRecords())
                out.push_back({record.name(), record.notes().value_or(QString()), record.folder().value_or(QString()),
                               record.isArchived()});
            return out;
        }
        for (const Json &record : fake.records(account))
            out.push_back({convergenceText(record, "name"), convergenceText(record, "notes"),
                           convergenceText(record, "folder"),
                           record.contains("is_archived") && record.at("is_archived").is_boolean() &&
                               record.at("is_archived").get<bool>()});
        return out;
    }

    // The next write of `method` is stored by the service, but its reply is lost.
    void loseNextReply(const char *method)
    {
        fake.scriptFault("/api/totp*", FakeFault::lostReply().times(1).onlyFor(method));
    }

    // Another device changes a record's notes on the service; the running
    // device hears of it through its event stream. It is a device of this
    // version: its edit carries its own edit time.
    std::optional<QString> editOnAnotherDevice(std::mt19937 &random, int done)
    {
        if (m_encrypted) return editSealedOnAnotherDevice(random, done);
        const std::vector<Json> all = fake.records(account);
        std::vector<Json> active;
        for (const Json &record : all) {
            if (!(record.contains("is_archived") && record.at("is_archived").is_boolean() &&
                  record.at("is_archived").get<bool>()))
                active.push_back(record);
        }
        if (active.empty()) return std::nullopt;
        Json record = active.at(random() % active.size());
        record["notes"] = "w" + std::to_string(done);
        if (record.contains("passkeys") && record.at("passkeys").is_array()) {
            for (Json &element : record["passkeys"]) {
                if (element.is_object() && element.contains("syncOrigin")) {
                    element["syncEditedAt"] = wall.toMSecsSinceEpoch();
                    element["syncEditedBy"] = "fourth-device";
                    element["syncBase"] = record.value("sync_version", int64_t(0));
                }
            }
        }
        fake.updateRecord(account, record.at("id").get<int64_t>(), record);
        return convergenceText(record, "name");
    }

    // The same over an encrypted vault: the other device opens the record
    // with the key of the day and seals its edit again.
    std::optional<QString> editSealedOnAnotherDevice(std::mt19937 &random, int done)
    {
        QList<TotpRecord> active = openedServiceRecords();
        active.removeIf([](const TotpRecord &record) { return record.isArchived(); });
        if (active.isEmpty()) return std::nullopt;
        const TotpRecord &picked = active.at(qsizetype(random() % active.size()));
        TotpRecord edited = picked.copyWith({.notes = u"w%1"_s.arg(done)});
        if (const auto mark = RecordSyncMarks::of(picked))
            edited = RecordSyncMarks::with(edited, RecordSyncMark{mark->origin, wall.toMSecsSinceEpoch(),
                                                                  u"fourth-device"_s, picked.syncVersion()});
        const auto sealed = keys.encryptRecord(edited);
        EXPECT_TRUE(sealed.has_value());
        if (!sealed) return std::nullopt;
        fake.updateRecord(account, picked.id(), sealed->toCreatePayload());
        return picked.name();
    }

    void goConvergenceOffline()
    {
        fake.scriptFault("/api/totp", FakeFault::drop().always());
        fake.scriptFault("/api/totp/*", FakeFault::drop().always());
        fake.scriptFault("/api/auth/me", FakeFault::drop().always());
        if (m_encrypted) fake.scriptFault("/api/vault/*", FakeFault::drop().always());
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
        for (const ServiceRecord &record : serviceRecords())
            lines.append(lineOf(record.name, record.notes, record.folder, record.archived));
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

    // Edit times: one clock for the devices and the service (which stamps
    // its own), never standing still between two operations.
    void tick()
    {
        const QDateTime now = QDateTime::currentDateTime();
        wall = now > wall ? now : wall.addMSecs(1);
    }

    // The last edit of a record, whichever field it changed.
    struct LastEdit
    {
        const char *field;
        QString value;
    };

    void runSeed(unsigned seed, int operations)
    {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        if (m_encrypted && m_recoveryKey.isEmpty()) encryptTheVault();
        if (HasFatalFailure()) return;
        std::set<QString> added;
        std::set<QString> deleted;
        // The latest notes and folder each record was given, and its latest
        // edit, in the order the edits were made (each at a later time).
        std::map<QString, QString> latestNotes;
        std::map<QString, QString> latestFolder;
        std::map<QString, LastEdit> lastEdit;
        int made = 0;
        int done = 0;
        int resetsThisSeed = 0;
        while (done < operations) {
            const int device = int(random() % 3);
            const bool online = random() % 3 != 0;
            switchTo(device, online);
            // An editor opened on this device and not saved yet.
            std::optional<TotpRecord> heldEditor;
            const int burst = 3 + int(random() % 8);
            for (int i = 0; i < burst && done < operations; ++i, ++done) {
                tick();
                // Every encrypted seed resets the password at least once, by
                // its middle when a device is online then.
                if (m_encrypted && online && resetsThisSeed == 0 && done >= operations / 2) {
                    resetTheVaultPassword();
                    if (HasFatalFailure()) return;
                    m_knownPassword[size_t(device)] = m_password;
                    ++resetsThisSeed;
                    continue;
                }
                const QList<TotpRecord> current = m_device->activeRecords();
                const int op = int(random() % (m_encrypted ? 13 : 12));
                const bool lose = online && random() % 5 == 0;
                if (op < 3 || current.isEmpty()) {
                    const QString name = u"r%1-%2"_s.arg(seed).arg(++made);
                    if (lose) loseNextReply("POST");
                    runSync(m_device->saveRecord(draft(name, randomSecret(random))));
                    added.insert(name);
                    // Killed right after the create left: the next start
                    // finds it unanswered.
                    if (lose && random() % 2 == 0) {
                        switchTo(device, online);
                        heldEditor.reset();
                    }
                } else if (op < 5) {
                    const TotpRecord target = current.at(int(random() % current.size()));
                    const QString notes = u"n%1"_s.arg(done);
                    if (lose) loseNextReply("PUT");
                    runSync(m_device->saveRecord(editorCopy(target, {.notes = notes})));
                    latestNotes[target.name()] = notes;
                    lastEdit[target.name()] = {"notes", notes};
                } else if (op < 6 && !heldEditor) {
                    heldEditor = current.at(int(random() % current.size()));
                } else if (op < 6) {
                    // Saved after syncs and other devices' edits came in
                    // while it was open: the latest edit all the same.
                    const QString notes = u"e%1"_s.arg(done);
                    runSync(m_device->saveRecord(editorCopy(*heldEditor, {.notes = notes})));
                    latestNotes[heldEditor->name()] = notes;
                    lastEdit[heldEditor->name()] = {"notes", notes};
                    heldEditor.reset();
                } else if (op < 8) {
                    static const QStringList kFolders{u"Work"_s, u"Home"_s, u"Bank"_s};
                    const TotpRecord target = current.at(int(random() % current.size()));
                    const QString folder = kFolders.at(int(random() % 3));
                    if (lose) loseNextReply("PUT");
                    runSync(m_device->saveRecord(target.copyWith({.folder = folder})));
                    latestFolder[target.name()] = folder;
                    lastEdit[target.name()] = {"folder", folder};
                } else if (op < 9) {
                    const TotpRecord target = current.at(int(random() % current.size()));
                    deleted.insert(target.name());
                    if (lose) loseNextReply("DELETE");
                    runSync(m_device->deleteRecord(target.id()));
                    // The editor of a deleted record closes.
                    if (heldEditor && heldEditor->name() == target.name()) heldEditor.reset();
                } else if (online && op == 12) {
                    // A password reset with the recovery key (encrypted runs
                    // only, at least one a seed): the devices offline now
                    // keep the key they knew.
                    resetTheVaultPassword();
                    if (HasFatalFailure()) return;
                    m_knownPassword[size_t(device)] = m_password;
                    ++resetsThisSeed;
                } else if (m_encrypted && !online && op == 11) {
                    // Locked by hand while offline, and started again: the
                    // vault stays locked at every start until a password
                    // opens it, whatever happened to that password elsewhere.
                    m_device->lockVault();
                    heldEditor.reset();
                    switchTo(device, online);
                    if (HasFatalFailure()) return;
                } else if (online && op < 11) {
                    if (const auto name = editOnAnotherDevice(random, done)) {
                        latestNotes[*name] = u"w%1"_s.arg(done);
                        lastEdit[*name] = {"notes", u"w%1"_s.arg(done)};
                    }
                } else if (online) {
                    runSync(m_device->syncWithServer(true, false));
                    waitIdle(*m_device);
                }
            }
            waitIdle(*m_device);
        }

        if (m_encrypted && resetsThisSeed == 0) {
            // No device was online after the middle: one resets now.
            switchTo(int(random() % 3), true);
            resetTheVaultPassword();
            if (HasFatalFailure()) return;
            ++resetsThisSeed;
        }
        if (m_encrypted) {
            EXPECT_GE(resetsThisSeed, 1);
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
        const std::vector<ServiceRecord> onService = serviceRecords();
        std::map<QString, int> names;
        for (const ServiceRecord &record : onService)
            ++names[record.name];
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

        // The latest edit of each record is the record itself.
        auto recordNamed = [&](const QString &name) -> std::optional<ServiceRecord> {
            for (const ServiceRecord &record : onService) {
                if (record.name == name) return record;
            }
            return std::nullopt;
        };
        for (const auto &[name, edit] : lastEdit) {
            if (deleted.count(name)) continue;
            const auto record = recordNamed(name);
            ASSERT_TRUE(record.has_value()) << name.toStdString();
            EXPECT_EQ(record->field(edit.field), edit.value)
                << name.toStdString() << " " << edit.field << " " << edit.value.toStdString();
        }

        // No edit was lost to an older one: the latest value of each field is
        // in the record or in one of its conflict copies.
        auto survives = [&](const QString &name, const char *field, const QString &value) {
            for (const ServiceRecord &record : onService) {
                if ((record.name == name || record.name.startsWith(name + u" (conflict copy)"_s)) &&
                    record.field(field) == value)
                    return true;
            }
            return false;
        };
        for (const auto &[name, notes] : latestNotes) {
            if (!deleted.count(name)) {
                EXPECT_TRUE(survives(name, "notes", notes)) << name.toStdString() << " notes " << notes.toStdString();
            }
        }
        for (const auto &[name, folder] : latestFolder) {
            if (!deleted.count(name)) {
                EXPECT_TRUE(survives(name, "folder", folder))
                    << name.toStdString() << " folder " << folder.toStdString();
            }
        }
    }

    void runSeeds()
    {
        const int seeds = qEnvironmentVariableIntValue("QZ_CONVERGENCE_SEEDS") > 0
                              ? qEnvironmentVariableIntValue("QZ_CONVERGENCE_SEEDS")
                              : 3;
        const int operations = qEnvironmentVariableIntValue("QZ_CONVERGENCE_OPS") > 0
                                   ? qEnvironmentVariableIntValue("QZ_CONVERGENCE_OPS")
                                   : 20;
        // Seeds `first` to `first + seeds - 1`: a long run splits into processes.
        const int first = std::max(1, qEnvironmentVariableIntValue("QZ_CONVERGENCE_FIRST_SEED"));
        for (int seed = first; seed < first + seeds; ++seed) {
            runSeed(unsigned(seed) * 7919u, operations);
            if (HasFatalFailure()) return;
        }
    }

    std::array<QTemporaryDir, 3> m_deviceDirs;
    std::unique_ptr<CountingSession> m_device;
    // The runs over an end-to-end encrypted vault, and what they need.
    bool m_encrypted = false;
    std::array<bool, 3> m_started{};
    QString m_password;
    // The password each device last unlocked with online (or set).
    std::array<QString, 3> m_knownPassword;
    QString m_recoveryKey;
    int m_resets = 0;
};

TEST_F(SessionConvergenceTest, ThreeDevicesWithOfflineSpellsEndEqualToTheService)
{
    runSeeds();
}

TEST_F(SessionConvergenceTest, PasswordResetsWhileDevicesAreOfflineStrandNothing)
{
    m_encrypted = true;
    runSeeds();
    std::cout << "[          ] password resets: " << m_resets << std::endl;
}

} // namespace
