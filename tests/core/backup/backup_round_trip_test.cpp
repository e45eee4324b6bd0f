// The app's own backup holds the whole vault: a vault holding every kind of
// record the app keeps (codes of every length, step and hash it keeps as they
// came, passwords, notes, folders, custom fields, passkeys, flags) is
// exported, and restored into a fresh profile, where every record equals the
// one exported field by field.
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/models/record_sync_mark.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/import/import_types.h"
#include "features/session/session_controller.h"

#include "support/async.h"
#include "support/demo_session.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <set>

using namespace Qt::Literals::StringLiterals;

namespace {

// Stands in for the clock during an export. It is also the creation time expected later for
// records that had none, so both uses must refer to this one constant.
const QDateTime kRoundTripExportTime = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000, Qt::UTC);

// Fills the fields with values that are easy to recognise when missing. Only the credential id
// varies, so passkeys made for different records remain distinct.
PasskeyCredential roundTripPasskey(const QString &id)
{
    return PasskeyCredential(PasskeyCredentialFields{.credentialId = id,
                                                     .rpId = u"example.com"_s,
                                                     .rpName = u"Example"_s,
                                                     .userHandle = u"dXNlcg"_s,
                                                     .userName = u"alice@example.com"_s,
                                                     .userDisplayName = u"Alice"_s,
                                                     .keyAlgorithm = -7,
                                                     .privateKey = u"MIGHAgEAMBMGByqGSM49AgEGCCqGSM49"_s,
                                                     .signCount = 42,
                                                     .discoverable = true,
                                                     .createdAt = u"2025-01-02T03:04:05.000Z"_s,
                                                     .lastUsedAt = u"2025-06-07T08:09:10.000Z"_s});
}

// Every kind of record the vault keeps.
QList<TotpRecord> everyKindOfRecord()
{
    // Builds times in UTC, so the values do not depend on the time zone of the machine.
    const auto at = [](qint64 ms) { return PreciseDateTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)); };
    // One field for each of the types hidden, url and text. The last value mixes Latin and Chinese
    // letters to cover text beyond ASCII.
    const QList<VaultCustomField> fields{
        VaultCustomField(u"f1"_s, u"PIN"_s, u"1234"_s, VaultCustomFieldType::hidden),
        VaultCustomField(u"f2"_s, u"Recovery page"_s, u"https://example.com/recover"_s, VaultCustomFieldType::url),
        VaultCustomField(u"f3"_s, u"Security question"_s, u"first pet: 小白"_s, VaultCustomFieldType::text)};
    // The names must stay distinct, because roundTripVaultFields orders records by name alone.
    // Some values look like mistakes and are deliberate: blanks around names and passwords, a
    // secret with spaces and one that is not Base32 must come back character for character. Most
    // records have no times, which exercises the creation time filled in by the format.
    QList<TotpRecord> records{
        // Everything at once.
        TotpRecord().copyWith({.name = u"alice@example.com"_s,
                               .issuer = u"GitHub"_s,
                               .secret = u"JBFHX9CSUMMI2IFV"_s,
                               .iconKey = u"github"_s,
                               .isFavorite = true,
                               .password = u"S3cret, \"quoted\" & more"_s,
                               .websiteUrl = u"https://github.com/login"_s,
                               .notes = u"first line\nsecond line\n\tindented"_s,
                               .folder = u"Work"_s,
                               .customFields = fields,
                               .passkeys = QList<PasskeyCredential>{roundTripPasskey(u"cred-1"_s)},
                               .createdAt = at(1'600'000'000'123),
                               .updatedAt = at(1'650'000'000'456)}),
        // Codes of every kind it shows.
        TotpRecord().copyWith({.name = u"eight"_s,
                               .issuer = u"Bank"_s,
                               .secret = u"GEZDGNBVGY3TQOJQ"_s,
                               .digits = 8,
                               .period = 60,
                               .algorithm = TotpAlgorithm::sha256}),
        TotpRecord().copyWith({.name = u"long hash"_s,
                               .secret = u"KRSXG5CTMVRXEZLU"_s,
                               .period = 10,
                               .algorithm = TotpAlgorithm::sha512}),
        TotpRecord().copyWith({.name = u"grouped"_s, .secret = u"mzxw 6ytb oi"_s, .period = 120}),
        // Codes it keeps as they came without showing them.
        TotpRecord().copyWith(
            {.name = u"seven digits"_s, .issuer = u"Odd"_s, .secret = u"MFRGGZDFMZTWQ2LK"_s, .digits = 7}),
        TotpRecord().copyWith({.name = u"five seconds"_s, .secret = u"ONSWG4TFOQYTEMZU"_s, .period = 5}),
        TotpRecord()
            .copyWith({.name = u"md5"_s, .secret = u"NBYRY1PRA0PHK9UD"_s})
            .copyWith({.unsupportedAlgorithm = u"MD5"_s}),
        TotpRecord().copyWith({.name = u"not base32"_s, .secret = u"hello-world!"_s}),
        // No code at all.
        TotpRecord().copyWith({.name = u"netflix"_s,
                               .issuer = u"Netflix"_s,
                               .password = u"pw"_s,
                               .websiteUrl = u"https://netflix.com"_s,
                               .folder = u"家庭"_s}),
        TotpRecord().copyWith({.name = u"Diary"_s, .notes = u"dear diary 📔"_s}),
        TotpRecord().copyWith({.name = u"  padded name "_s,
                               .issuer = u" Padded "_s,
                               .password = u" pass word "_s,
                               .notes = u"\n  kept as typed  \n"_s}),
        TotpRecord().copyWith({.name = u"passkey only"_s,
                               .issuer = u"example.com"_s,
                               .passkeys = QList<PasskeyCredential>{roundTripPasskey(u"cred-2"_s)}}),
        TotpRecord().copyWith({.name = u"fields only"_s, .customFields = fields}),
        // Flags.
        TotpRecord().copyWith(
            {.name = u"archived"_s, .issuer = u"Old"_s, .secret = u"GEZDGNBVGY3TQOJQ"_s, .isArchived = true}),
        TotpRecord().copyWith({.name = u"银行账户"_s,
                               .issuer = u"招商银行"_s,
                               .secret = u"ORNZM8VGUWMFP8RA"_s,
                               .isArchived = true,
                               .isFavorite = true}),
    };
    return records;
}

// Joins the parts with a bar and writes the type as its number, so a field that returns with the
// right text but another type still differs.
QString describeForRoundTrip(const VaultCustomField &field)
{
    return field.id() + u'|' + field.name() + u'|' + field.value() + u'|' + QString::number(int(field.type()));
}

QString describeForRoundTrip(const PasskeyCredential &passkey)
{
    // Uses the passkey's own JSON, so the comparison covers whatever toJson writes and grows with
    // it. A field that toJson leaves out is not compared.
    return QString::fromStdString(passkey.toJson().dump());
}

// Every field of a record a user keeps, as text: everything but the id, the
// sync bookkeeping and the identity a record gets when it is stored anew.
QStringList roundTripFieldsOf(const TotpRecord &r)
{
    // The quotes keep an empty text apart from a missing one: the first prints as '' and the
    // second as null. They also make blanks at either end visible in a failure.
    const auto opt = [](const std::optional<QString> &value) { return value ? u"'"_s + *value + u"'"_s : u"null"_s; };
    // Times are compared as milliseconds since the epoch, so one instant held in two time zones
    // counts as equal.
    const auto time = [](const std::optional<PreciseDateTime> &value) {
        return value ? QString::number(value->toMSecsSinceEpoch()) : u"null"_s;
    };
    // The name has to stay first: roundTripVaultFields sorts by the first element. A new record
    // field that a backup must keep has to be added here as well, otherwise both round-trip tests
    // pass without looking at it.
    QStringList fields{u"name " + r.name(),
                       u"issuer " + opt(r.issuer()),
                       u"secret " + opt(r.secret()),
                       u"digits " + QString::number(r.digits()),
                       u"period " + QString::number(r.period()),
                       u"algorithm " + r.algorithmText(),
                       u"icon " + opt(r.iconKey()),
                       u"archived " + QString::number(r.isArchived()),
                       u"favourite " + QString::number(r.isFavorite()),
                       u"password " + opt(r.password()),
                       u"website " + opt(r.websiteUrl()),
                       u"notes " + opt(r.notes()),
                       u"folder " + opt(r.folder()),
                       u"created " + time(r.createdAt()),
                       u"updated " + time(r.updatedAt())};
    // Custom fields, and passkeys after them, are added in the order the record holds them, so a
    // changed order counts as a difference.
    for (const VaultCustomField &field : r.customFields())
        fields << u"field " + describeForRoundTrip(field);
    for (const PasskeyCredential &passkey : r.passkeys())
        fields << u"passkey " + describeForRoundTrip(passkey);
    return fields;
}

// The vault's records, one line per field, in name order.
std::string roundTripVaultFields(const QList<TotpRecord> &records)
{
    QList<QStringList> all;
    for (const TotpRecord &record : records)
        all << roundTripFieldsOf(record);
    // Compares only the first line, the name. Records sharing a name would have no defined order
    // among themselves, since std::sort does not keep equal elements in place; vaults with twins
    // go through vaultAsFields instead.
    std::sort(all.begin(), all.end(), [](const QStringList &a, const QStringList &b) { return a.first() < b.first(); });
    QString text;
    for (const QStringList &fields : all)
        text += fields.join(u'\n') + u"\n\n"_s;
    return text.toStdString();
}

// Records a vault keeps apart although they look alike: each group of
// records is one vault.
struct KeptApart
{
    // Appears in the failure trace together with the road taken, to tell which vault failed.
    const char *what;
    QList<TotpRecord> records;
};

QList<KeptApart> recordsKeptApart()
{
    const auto at = [](qint64 ms) { return PreciseDateTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)); };
    // Each call asks for a new origin, so two records marked here have different sync identities
    // even when all their other fields agree.
    const auto marked = [](const TotpRecord &record) {
        return RecordSyncMarks::with(record,
                                     RecordSyncMark{RecordSyncMarks::newOrigin(), 1'700'000'000'000, u"laptop"_s});
    };
    // The base for most groups below. The twins are copies of it with one thing changed, which
    // keeps each group about a single difference.
    const TotpRecord account = TotpRecord().copyWith({.name = u"alice@example.com"_s,
                                                      .issuer = u"GitHub"_s,
                                                      .secret = u"JBFHX9CSUMMI2IFV"_s,
                                                      .notes = u"edited on the laptop"_s,
                                                      .createdAt = at(1'600'000'000'000),
                                                      .updatedAt = at(1'700'000'000'000)});
    // Made as sync keeps the losing side of a conflict: archived, marked in
    // its name, an identity of its own.
    const auto conflictCopyOf = [&](const TotpRecord &record, const QString &notes) {
        // Taken from the app's texts and not spelled out, so the copy's name carries the same
        // ending the app would give it.
        const QString suffix = AppLocalizations::forLanguage(false).syncConflictCopySuffix();
        // The copy is archived and half a second newer than the account, then marked with an
        // identity of its own. It still shares issuer, secret and creation time with the account,
        // which is what makes the two look alike.
        return marked(record.copyWith(
            {.name = record.name() + suffix, .isArchived = true, .notes = notes, .updatedAt = at(1'700'000'000'500)}));
    };
    // A login without a secret, so the groups also cover records that can be matched only by name,
    // issuer, website and password.
    const TotpRecord login = TotpRecord().copyWith({.name = u"me@example.com"_s,
                                                    .issuer = u"Netflix"_s,
                                                    .password = u"same password"_s,
                                                    .websiteUrl = u"https://netflix.com"_s,
                                                    .createdAt = at(1'600'000'000'000),
                                                    .updatedAt = at(1'600'000'000'000)});
    const TotpRecord withPasskey =
        account.copyWith({.passkeys = QList<PasskeyCredential>{roundTripPasskey(u"cred-twin"_s)}});
    // Each entry is saved as one vault and must come back with the same number of records. The
    // account added twice is the strictest: its two records agree in all compared fields, so only
    // their number shows whether one was folded into the other.
    return {
        {"a record and its conflict copy", {marked(account), conflictCopyOf(account, u"edited on the phone"_s)}},
        {"a record with a passkey and its conflict copy",
         {marked(withPasskey), conflictCopyOf(withPasskey, u"edited on the phone"_s)}},
        {"one account added twice on purpose", {account, account}},
        {"twins apart only in a note", {account, account.copyWith({.notes = u"the spare key"_s})}},
        {"twins apart only in a custom field",
         {account.copyWith({.customFields = QList<VaultCustomField>{VaultCustomField(u"f1"_s, u"PIN"_s, u"1234"_s,
                                                                                     VaultCustomFieldType::hidden)}}),
          account.copyWith({.customFields = QList<VaultCustomField>{VaultCustomField(u"f1"_s, u"PIN"_s, u"9876"_s,
                                                                                     VaultCustomFieldType::hidden)}})}},
        {"one secret in two folders",
         {account.copyWith({.folder = u"Work"_s}), account.copyWith({.folder = u"Home"_s})}},
        {"twins, one of them with a passkey", {account, withPasskey}},
        {"two notes of one title",
         {TotpRecord().copyWith({.name = u"Diary"_s, .notes = u"monday"_s, .createdAt = at(1'600'000'000'000)}),
          TotpRecord().copyWith({.name = u"Diary"_s, .notes = u"tuesday"_s, .createdAt = at(1'600'000'100'000)})}},
        {"one login in two folders", {login.copyWith({.folder = u"Family"_s}), login.copyWith({.folder = u"Own"_s})}},
        {"every kind of record", everyKindOfRecord()},
    };
}

// The vault's records, each as its fields, in an order of their own.
std::vector<QStringList> vaultAsFields(const QList<TotpRecord> &records)
{
    // Sorts by the complete field lists and not just the name. Twins that differ in a note or
    // folder thus get a fixed order, and records equal in all fields can change places without
    // effect, so the stored order does not matter.
    std::vector<QStringList> all;
    for (const TotpRecord &record : records)
        all.push_back(roundTripFieldsOf(record));
    std::sort(all.begin(), all.end());
    return all;
}

// Keeps the order it is given, so both sides of a comparison must have gone through vaultAsFields
// first.
std::string describeVault(const std::vector<QStringList> &records)
{
    QString text;
    for (const QStringList &fields : records)
        text += fields.join(u'\n') + u"\n\n"_s;
    return text.toStdString();
}

// Ids are left out of the field texts because a restored record may get a new one. This set serves
// the one road where they must stay the same.
std::set<qint64> idsOf(const QList<TotpRecord> &records)
{
    std::set<qint64> ids;
    for (const TotpRecord &record : records)
        ids.insert(record.id());
    return ids;
}

// Gives each test three temporary folders and services with a fixed device id, clock and save
// path. The app's storage and locale are global to the process, so TearDown puts both back. It
// runs before the folders, as members of the fixture, are removed.
class BackupRoundTrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLocaleState::setOverrideLocale(QLocale(QLocale::English));
        // Failing here in SetUp makes gtest skip the test body, so no vault is opened on a folder
        // that could not be made.
        ASSERT_TRUE(exported.isValid() && first.isValid() && fresh.isValid());
    }
    void TearDown() override
    {
        // Also runs when an ASSERT has left a test halfway, so a storage still open at that point
        // does not carry over into the next test.
        AppStorage::resetForTesting();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    // Each call makes a separate service that shares nothing with earlier ones except the same
    // surroundings. A backup written by one and opened by another therefore depends on the file
    // alone. The save-path callback holds a pointer to the fixture, so a service must not outlive
    // it.
    BackupRestoreService service()
    {
        BackupRestoreService::Environment environment;
        // The same id on every call, so a backup bound to the device by the exporting service can
        // be opened by the importing one.
        environment.deviceUniqueId = []() -> QCoro::Task<QString> { co_return u"round-trip-device"_s; };
        environment.now = [] { return kRoundTripExportTime; };
        // Answers with a path in the export folder under the suggested name, where the app would
        // ask the user. The name is taken by value because a coroutine may run on after its
        // caller's arguments are gone.
        environment.pickSavePath = [this](QString name, QString) -> QCoro::Task<std::optional<QString>> {
            co_return exported.filePath(name);
        };
        return BackupRestoreService(std::move(environment));
    }

    // The first folder receives the backup files, the second the vaults that are exported, the
    // third the empty profiles restored into.
    QTemporaryDir exported;
    QTemporaryDir first;
    QTemporaryDir fresh;
};

TEST_F(BackupRoundTrip, EveryRecordTheVaultKeepsComesBackFieldByField)
{
    // The vault as it keeps the records (stored and read back), exported
    // with a password and bound to this device.
    runSync(AppStorage::initialize(AppStorageEnvironment::at(first.path())));
    QList<TotpRecord> kept;
    QList<std::pair<bool, QString>> backups;
    {
        // Lives only within this block, so the records are saved and the session is closed before
        // the next one reads them from the store.
        DemoSession saving(DemoSession::Options{.records = everyKindOfRecord()});
    }
    {
        // The vault as it reads its records back from its store.
        DemoSession vault(DemoSession::Options{});
        // The comparison starts from the records as read back and not from the list that was
        // saved, so anything storing does to them is not blamed on the backup.
        kept = vault.controller().records();
        ASSERT_EQ(kept.size(), everyKindOfRecord().size());
        // Both kinds are exported from the same records. The bound one passes no password, and the
        // pair remembers the kind for the restore loop.
        for (const bool deviceBound : {false, true}) {
            BackupRestoreService exporter = service();
            const std::optional<QString> path = runSync(
                exporter.exportBackup(deviceBound ? std::nullopt : std::optional(u"round-trip"_s), kept, deviceBound));
            ASSERT_TRUE(path.has_value());
            backups.append({deviceBound, *path});
        }
    }
    // The storage is global, so it has to be released before another profile folder can be
    // initialised. The session above has ended by then.
    AppStorage::resetForTesting();

    for (const auto &[deviceBound, path] : backups) {
        SCOPED_TRACE(deviceBound ? "bound to the device" : "with a password");
        // A fresh profile: a folder of its own, nothing in it.
        runSync(AppStorage::initialize(
            AppStorageEnvironment::at(fresh.filePath(deviceBound ? u"bound"_s : u"password"_s))));
        {
            DemoSession restored(DemoSession::Options{});
            // Only an empty profile proves that the records found afterwards came from the backup.
            ASSERT_TRUE(restored.controller().records().isEmpty());
            BackupRestoreService importer = service();
            const InspectedBackup inspected = runSync(importer.inspectBackupFile(path));
            EXPECT_EQ(inspected.isDeviceBound, deviceBound);
            // A backup bound to the device is already opened by the inspection, since the key
            // comes from the device id. One with a password yields only its raw content there and
            // needs a second step with the password.
            const BackupPayload payload =
                deviceBound ? inspected.payload : runSync(importer.openBackup(inspected.rawContent, u"round-trip"_s));
            EXPECT_TRUE(payload.skipped.isEmpty());
            const int added = runSync(restored.controller().restoreBackupRecords(payload.records, false));
            EXPECT_EQ(added, kept.size());
            // The format gives a record without a creation time the export's.
            QList<TotpRecord> expected;
            // For records that have a creation time the record itself is expected; the others must
            // carry the export time, 1'780'000'000'000 ms.
            for (const TotpRecord &record : kept)
                expected << (record.createdAt()
                                 ? record
                                 : record.copyWith({.createdAt = PreciseDateTime(kRoundTripExportTime)}));
            EXPECT_EQ(roundTripVaultFields(restored.controller().records()), roundTripVaultFields(expected));
        }
        // Placed after the inner block, so the session is destroyed before the storage under it is
        // released.
        AppStorage::resetForTesting();
    }
}

// Records the vault keeps apart on purpose (a conflict copy, an account
// added twice, twins apart in one field) look alike to the rules that fold
// another app's duplicates into one account. The app's own backup gives every
// one of them back as the vault kept it: into a fresh profile, over the same
// vault, and merged into the same vault, where nothing is added or changed
// (and a twin deleted since comes back on its own).
TEST_F(BackupRoundTrip, RecordsTheVaultKeptApartComeBackApartOnEveryRoad)
{
    // The roads differ in two ways: whether the target is a new profile or the exported vault
    // itself, and whether the backup is merged or written over what is there. The last one also
    // removes a record before merging.
    enum class Road { freshMerged, freshOverwritten, sameVaultOverwritten, sameVaultMerged, mergedAfterADeletion };
    const std::pair<Road, const char *> roads[] = {
        {Road::freshMerged, "merged into a fresh profile"},
        {Road::freshOverwritten, "over a fresh profile"},
        {Road::sameVaultOverwritten, "over the same vault"},
        {Road::sameVaultMerged, "merged into the same vault"},
        {Road::mergedAfterADeletion, "merged into the vault after one record was deleted"},
    };
    // Numbers each pair of group and road, so no vault sees records left by an earlier round. The
    // same number is used under both the first and the fresh folder.
    int profile = 0;
    for (const KeptApart &group : recordsKeptApart()) {
        for (const auto &[road, roadName] : roads) {
            SCOPED_TRACE(std::string(group.what) + ", " + roadName);
            const QString vaultDir = first.filePath(QString::number(++profile));
            runSync(AppStorage::initialize(AppStorageEnvironment::at(vaultDir)));
            {
                DemoSession saving(DemoSession::Options{.records = group.records});
            }
            // Held by pointer because the roads into a fresh profile must end this session in
            // mid-round and open another one under the same name.
            auto vault = std::make_unique<DemoSession>(DemoSession::Options{});
            const QList<TotpRecord> kept = vault->controller().records();
            ASSERT_EQ(kept.size(), group.records.size());
            BackupRestoreService exporter = service();
            const std::optional<QString> path =
                runSync(exporter.exportBackup(std::optional(u"kept apart"_s), kept, false));
            ASSERT_TRUE(path.has_value());

            const bool intoFresh = road == Road::freshMerged || road == Road::freshOverwritten;
            if (intoFresh) {
                // The order matters: the session goes first, then the global storage is released,
                // then the new folder is initialised, and only then can a session be opened on it.
                vault.reset();
                AppStorage::resetForTesting();
                runSync(AppStorage::initialize(AppStorageEnvironment::at(fresh.filePath(QString::number(profile)))));
                vault = std::make_unique<DemoSession>(DemoSession::Options{});
                ASSERT_TRUE(vault->controller().records().isEmpty());
            }
            // Removes the last record of the group while the backup still holds it. With the
            // account added twice, one identical record remains, and the merge must still see that
            // the other is missing.
            if (road == Road::mergedAfterADeletion) runSync(vault->controller().deleteRecord(kept.constLast().id()));

            BackupRestoreService importer = service();
            const InspectedBackup inspected = runSync(importer.inspectBackupFile(*path));
            const BackupPayload payload = runSync(importer.openBackup(inspected.rawContent, u"kept apart"_s));
            EXPECT_TRUE(payload.skipped.isEmpty());
            // The two overwriting roads pass false. Deleting a record beforehand belongs to a
            // merging road, because overwriting would bring it back in any case.
            const bool merge =
                road == Road::freshMerged || road == Road::sameVaultMerged || road == Road::mergedAfterADeletion;
            const int added = runSync(vault->controller().restoreBackupRecords(payload.records, merge));
            const QList<TotpRecord> after = vault->controller().records();

            // For a group of two the numbers are 0 when the same vault is merged, 1 after the
            // deletion, and 2 on the other roads. Overwriting the same vault counts all its
            // records as added although they were there before.
            const int expectedAdded = road == Road::sameVaultMerged        ? 0
                                      : road == Road::mergedAfterADeletion ? 1
                                                                           : int(kept.size());
            EXPECT_EQ(added, expectedAdded);
            // The format gives a record without a creation time the export's:
            // every record written from the backup has one.
            QList<TotpRecord> expected;
            for (const TotpRecord &record : kept) {
                // True for records that were written from the payload: none when merging into the
                // unchanged vault, only the deleted one after a deletion, all on the other roads.
                // A record that stayed in the vault keeps its missing creation time, so it must
                // not be expected with the export time.
                const bool fromTheBackup = road != Road::sameVaultMerged &&
                                           (road != Road::mergedAfterADeletion || record.id() == kept.constLast().id());
                expected << (record.createdAt() || !fromTheBackup
                                 ? record
                                 : record.copyWith({.createdAt = PreciseDateTime(kRoundTripExportTime)}));
            }
            // Compares complete vaults, so an extra, missing or folded record fails here as well
            // as a changed field.
            EXPECT_EQ(describeVault(vaultAsFields(after)), describeVault(vaultAsFields(expected)));
            // Merged into the vault that holds them, they stay the records they were.
            if (road == Road::sameVaultMerged) {
                // The field texts carry no ids, so a merge that replaced records by equal ones
                // with new ids would go unnoticed without this check.
                EXPECT_EQ(idsOf(after), idsOf(kept));
            }
            // Ends the session before its storage is released; the next round then initialises a
            // folder of its own.
            vault.reset();
            AppStorage::resetForTesting();
        }
    }
}

} // namespace
