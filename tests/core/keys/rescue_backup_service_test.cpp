/*
 * Checks the rescue mirror, an encrypted copy of the vault that is bound to the device id. The
 * tests go from key derivation through sealing and opening a payload and parsing it into records
 * to the mirror file itself. The fixture pins the platform, clock, documents folder and privacy
 * answer, and a fake host supplies the device id, so the outcomes depend on no real device. On the
 * desktop setting the mirror does nothing; tests of the file switch the platform to a phone before
 * they use the service.
 */
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/security/privacy_service.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/format_exception.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"
#include "support/fake_device_host.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

using Json = nlohmann::ordered_json;

// The older mirror text below was sealed for this id, so changing it makes that text unreadable.
const QString kLegacyDeviceId = u"device-legacy-1"_s;

TotpRecord sampleRecord(qint64 id, const QString &name)
{
    return TotpRecord().copyWith({.id = id, .name = name, .secret = u"JBFHX9CSUMMI2IFV"_s});
}

// The payload is a readable marker such as "sealed-11", not real ciphertext. That is enough
// because the mirror carries a row's payload along without opening it.
EncryptedVaultRow sampleRow(qint64 id, bool dirty, std::optional<VaultPendingOp> op)
{
    return EncryptedVaultRow(id, 5, 4, QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC),
                             QDateTime::fromMSecsSinceEpoch(1700000500000, Qt::UTC), VaultRowEncryptionMode::master,
                             u"sealed-"_s + QString::number(id), dirty, op);
}

class RescueBackupServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        // The id comes with white space around it, so each test that opens a mirror with the key
        // of the bare id also relies on the service trimming it.
        m_host.answer(u"getDeviceUniqueId"_s, QVariant(u"  "_s + kLegacyDeviceId + u"\n"_s));
    }
    void TearDown() override
    {
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        AppStorage::resetForTesting();
    }

    // The callbacks capture the fixture, so the service must not outlive the test. They read its
    // fields when called: a test can change m_privacyAccepted after making the service and the
    // next call sees it.
    RescueBackupService makeService()
    {
        RescueBackupService::Environment environment;
        environment.messenger = m_host.messenger();
        environment.hasAcceptedPrivacyAgreement = [this]() -> QCoro::Task<bool> { co_return m_privacyAccepted; };
        // A fixed time, so that savedAt in the mirror can be compared exactly.
        environment.nowMs = [] { return qint64(1700000999000); };
        environment.appDocumentsDirectory = [this]() -> std::optional<QString> { return m_documents.path(); };
        return RescueBackupService(environment);
    }

    QString mirrorPath() const { return m_documents.path() + u"/OrvaneTOTP/vault_rescue.enc"_s; }

    // The payload of the mirror on disk, opened with this device's rescue key.
    Json readMirrorPayload(const RescueBackupService &service) const
    {
        // Reads the file without the service's restore call, and so without its privacy question;
        // the test of a withdrawn agreement depends on that.
        QFile file(mirrorPath());
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void. The early return below keeps an unopened payload from being dereferenced.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const auto payload =
            service.decryptPayload(QString::fromUtf8(file.readAll()), RescueBackupService::deriveKey(kLegacyDeviceId));
        EXPECT_TRUE(payload.has_value());
        if (!payload) return {};
        return Json::parse(payload->constData(), payload->constData() + payload->size());
    }

    FakeDeviceHost m_host;
    QTemporaryDir m_documents;
    bool m_privacyAccepted = true;
};

// Expected bytes made with Python's hashlib:
//   hashlib.sha256(("设备-0123" + "::" + "orvane-rescue-mirror-salt-2f8c1d7e4a9b6053e1c7d2a8").encode()).hexdigest()
TEST(RescueKeyDerivation, IsSha256OfTextSeparatorAndSalt)
{
    // Non-ASCII text fixes the encoding as UTF-8 as well. If this value changes, mirrors already
    // written can no longer be opened.
    const SecureBytes key = RescueBackupService::deriveKey(u"设备-0123"_s);
    EXPECT_EQ(key.toByteArray().toHex(), "ad666f4867f010e689a373b821c34518ca877f8d872d0d0821c219950e08bd59");
    EXPECT_EQ(RescueBackupService::deriveKey(u"设备-0123"_s), key);
    EXPECT_FALSE(RescueBackupService::deriveKey(u"设备-0124"_s) == key);
}

TEST_F(RescueBackupServiceTest, DeviceIdComesTrimmedFromTheHostElseTheFallback)
{
    EXPECT_EQ(runSync(makeService().getDeviceUniqueId()), kLegacyDeviceId);

    const QString fallback = u"orvane-totp-fallback-device-id-0001"_s;
    // An answer of white space alone is empty after trimming and counts as no id. An error from
    // the host and a host without the method end in the same fallback.
    m_host.answer(u"getDeviceUniqueId"_s, QVariant(u" \t"_s));
    EXPECT_EQ(runSync(makeService().getDeviceUniqueId()), fallback);
    m_host.fail(u"getDeviceUniqueId"_s, u"broken"_s, u"no id"_s);
    EXPECT_EQ(runSync(makeService().getDeviceUniqueId()), fallback);

    FakeDeviceHost silentHost; // implements nothing
    RescueBackupService::Environment environment;
    environment.messenger = silentHost.messenger();
    EXPECT_EQ(runSync(RescueBackupService(environment).getDeviceUniqueId()), fallback);
}

TEST_F(RescueBackupServiceTest, PayloadRoundTrip)
{
    const RescueBackupService service = makeService();
    const SecureBytes key = RescueBackupService::deriveKey(kLegacyDeviceId);
    const QByteArray payload = u"{\"records\":[\"秘密\"]}"_s.toUtf8();

    const QString sealed = service.encryptPayload(payload, key);
    EXPECT_TRUE(sealed.startsWith(u"r3:"_s));
    // White space around the text is accepted, as a file or a paste may add it.
    const auto opened = service.decryptPayload(QString(u"\n  "_s + sealed + u" \r\n"_s), key);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->toByteArray(), payload);

    // Another device's key fails the MAC; damaged or foreign texts give nothing.
    EXPECT_FALSE(service.decryptPayload(sealed, RescueBackupService::deriveKey(u"other-device"_s)).has_value());
    // Each text fails at a different step. Position 10 lies past the three characters of "r3:",
    // within the first part. Without the prefix, three parts match neither form. In the last case
    // "AAAA" decodes to 3 bytes where the IV needs 16, while the second part is a whole block of
    // 16, so the IV alone is at fault.
    const struct
    {
        const char *name;
        QString text;
    } rejected[] = {
        {"flipped", QString(sealed).replace(10, 1, sealed[10] == u'A' ? u"B"_s : u"A"_s)},
        {"no prefix, three parts", sealed.mid(3)},
        {"one part", u"abc"_s},
        {"empty", QString()},
        {"old form, bad base64", u"!!:??"_s},
        {"old form, short iv", u"AAAA:AAAAAAAAAAAAAAAAAAAAAA=="_s},
    };
    for (const auto &c : rejected)
        EXPECT_FALSE(service.decryptPayload(c.text, key).has_value()) << c.name;
}

// The older two-part form (no MAC), made with Python's `cryptography`:
//   key = sha256(("device-legacy-1" + "::" + rescue salt).encode()); iv = bytes(range(16, 32))
//   AES-256-CBC with PKCS7 padding over the JSON below; base64(iv) + ":" + base64(ciphertext)
const QString kLegacyMirror =
    u"EBESExQVFhcYGRobHB0eHw==:fJshIy0EsGlF+wK2N3OsBFbEy8G4bxFAJFmodwm/BirUO+A0YVX9u1OFL2dUwNgQsFhhLKnEqeaEFln+"
    "xfjbsOKQmn7LYlubPTJVg3s5WmQmcKpLXur2UBtP15VKPb9Tsp3UGbB/DEo0nlCoGNCoB3qVsbqkFVeeHtIYIeI/+ZM="_s;

TEST_F(RescueBackupServiceTest, OlderTwoPartFormOpens)
{
    const RescueBackupService service = makeService();
    // With no "r3:" in front, the two parts are read as IV and ciphertext. Mirrors in this form
    // must stay readable although new ones are written in the other.
    const auto opened = service.decryptPayload(QString(u" "_s + kLegacyMirror + u"\n"_s),
                                               RescueBackupService::deriveKey(kLegacyDeviceId));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(QString::fromUtf8(opened->toByteArray()),
              u"{\"version\":2,\"schema\":\"qz_totp_rescue_vault\",\"records\":[{\"id\":7,\"name\":\"旧镜像\","
              "\"secret\":\"JBFHX9CSUMMI2IFV\"}]}"_s);

    // The same text through the whole path: the service now gets the device id from the host and
    // derives the key itself.
    const auto records = runSync(service.parseEncryptedBackup(kLegacyMirror));
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 1);
    EXPECT_EQ(records->at(0).name(), u"旧镜像"_s);
}

TEST_F(RescueBackupServiceTest, ParseReadsRowsBeforeRecords)
{
    const RescueBackupService service = makeService();
    const SecureBytes key = RescueBackupService::deriveKey(kLegacyDeviceId);
    // The view passed on points into the local string, which lives until encryptPayload has
    // returned.
    const auto seal = [&](const Json &payload) {
        const std::string text = payload.dump();
        return service.encryptPayload(QByteArrayView(text.data(), qsizetype(text.size())), key);
    };
    // One readable row, an element that is no object, and an object whose payload is a number. One
    // bad element must not cost the user the rest of the backup.
    const Json rows = Json::array(
        {sampleRow(11, false, std::nullopt).toJson(), "not a row", Json{{"id", 12}, {"encrypted_payload", 5}}});
    const Json records = Json::array({sampleRecord(21, u"GitHub"_s).toJson(), 17});

    // Both lists are present and the rows win: the result is the row with id 11, not the record
    // with id 21.
    const auto both = runSync(service.parseEncryptedBackup(seal(Json{{"records", records}, {"encryptedRows", rows}})));
    ASSERT_TRUE(both.has_value());
    ASSERT_EQ(both->size(), 1); // the unreadable elements are skipped
    const TotpRecord &fromRow = both->at(0);
    EXPECT_EQ(fromRow.id(), 11);
    EXPECT_EQ(fromRow.encryptedPayload(), u"sealed-11"_s);
    EXPECT_EQ(fromRow.syncVersion(), 5);
    // The name is still inside the sealed payload, so it stays empty here. Digits and period show
    // the values 6 and 30, which the row does not carry in the open.
    EXPECT_EQ(fromRow.name(), QString());
    EXPECT_EQ(fromRow.digits(), 6);
    EXPECT_EQ(fromRow.period(), 30);
    EXPECT_EQ(fromRow.updatedAt(), QDateTime::fromMSecsSinceEpoch(1700000500000, Qt::UTC));

    const auto plain = runSync(service.parseEncryptedBackup(seal(Json{{"records", records}})));
    ASSERT_TRUE(plain.has_value());
    ASSERT_EQ(plain->size(), 1);
    EXPECT_EQ(plain->at(0).name(), u"GitHub"_s);

    // A payload with neither list, one that is no object and a blank text all give nullopt instead
    // of an empty list, so a caller can tell "no backup" from "a backup without records".
    EXPECT_FALSE(runSync(service.parseEncryptedBackup(seal(Json{{"other", 1}}))).has_value());
    EXPECT_FALSE(runSync(service.parseEncryptedBackup(seal(Json::array()))).has_value());
    EXPECT_FALSE(runSync(service.parseEncryptedBackup(u"  "_s)).has_value());
    // A copy from another device does not open.
    const std::string text = Json{{"records", records}}.dump();
    const QString foreign = service.encryptPayload(QByteArrayView(text.data(), qsizetype(text.size())),
                                                   RescueBackupService::deriveKey(u"other-device"_s));
    EXPECT_FALSE(runSync(service.parseEncryptedBackup(foreign)).has_value());
    // An opened payload that is not JSON reaches the caller as an error.
    EXPECT_THROW(runSync(service.parseEncryptedBackup(service.encryptPayload("{not json", key))), FormatException);
}

TEST_F(RescueBackupServiceTest, DesktopMirrorIsInert)
{
    const RescueBackupService service = makeService();
    // No candidate folder on this platform. Writes and lookups then report false or nothing, and
    // deleting must still finish without an error.
    EXPECT_TRUE(service.candidateFolders().isEmpty());
    EXPECT_FALSE(runSync(service.syncRescueBackup({sampleRecord(1, u"a"_s)})));
    EXPECT_FALSE(runSync(service.syncEncryptedRowsBackup({sampleRow(1, false, std::nullopt)})));
    EXPECT_FALSE(runSync(service.restoreFromRescueBackup()).has_value());
    EXPECT_FALSE(runSync(service.hasRescueBackup()));
    runSync(service.deleteRescueBackup());
    // The host offers no file picker here.
    EXPECT_FALSE(runSync(service.pickAndRestoreFromRescueBackup()).has_value());
    // The picker does not depend on the mirror folders: the host is asked once even here.
    EXPECT_EQ(m_host.callsOf(u"pickRescueFile"_s).size(), 1);
    EXPECT_FALSE(QFile::exists(mirrorPath()));
    // Stricter than the missing file: not even the app's folder was created.
    EXPECT_TRUE(QDir(m_documents.path()).isEmpty());
}

// The phone branch, with the app documents folder in a temporary folder.
TEST_F(RescueBackupServiceTest, PhoneMirrorRoundTrip)
{
    // Set before the service is used, since the candidate folders follow from the platform.
    PlatformUtils::setOperatingSystemOverride(u"ios"_s);
    const RescueBackupService service = makeService();
    ASSERT_EQ(service.candidateFolders(), QStringList{m_documents.path() + u"/OrvaneTOTP"_s});

    // An empty list is refused; otherwise a vault that is empty for a moment could replace a good
    // mirror.
    EXPECT_FALSE(runSync(service.syncRescueBackup({})));
    EXPECT_TRUE(runSync(service.syncRescueBackup({sampleRecord(1, u"GitHub"_s), sampleRecord(2, u"邮箱"_s)})));
    // Neither the group nor other users may read the file.
    EXPECT_EQ(QFile(mirrorPath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    const Json payload = readMirrorPayload(service);
    // Version 2 with this schema marks a mirror of records; a mirror of encrypted rows has version
    // 3 and a schema name of its own.
    EXPECT_EQ(payload["version"], 2);
    EXPECT_EQ(payload["schema"], "qz_totp_rescue_vault");
    EXPECT_EQ(payload["savedAt"], 1700000999000);
    EXPECT_EQ(payload["recordsCount"], 2);

    EXPECT_TRUE(runSync(service.hasRescueBackup()));
    const auto restored = runSync(service.restoreFromRescueBackup());
    ASSERT_TRUE(restored.has_value());
    ASSERT_EQ(restored->size(), 2);
    EXPECT_EQ(restored->at(1).name(), u"邮箱"_s);

    runSync(service.deleteRescueBackup());
    EXPECT_FALSE(QFile::exists(mirrorPath()));
    EXPECT_FALSE(runSync(service.restoreFromRescueBackup()).has_value());
}

// Mirrors are serialised and written on workers: two started one after the
// other, the first much larger, end with the later copy on disk.
TEST_F(RescueBackupServiceTest, OverlappingMirrorWritesEndWithTheLatest)
{
    PlatformUtils::setOperatingSystemOverride(u"ios"_s);
    const RescueBackupService service = makeService();
    // 3,000 records make the first mirror slow to serialise and write, which gives the small
    // second one the chance to overtake it.
    QList<TotpRecord> many;
    for (int i = 1; i <= 3000; ++i)
        many.append(sampleRecord(i, u"old "_s + QString::number(i)));
    // Both writes are started before either is waited for; awaiting the first here would remove
    // the overlap.
    QCoro::Task<bool> first = service.syncRescueBackup(many);
    QCoro::Task<bool> second = service.syncRescueBackup({sampleRecord(1, u"latest"_s)});
    // The first result is left open, since what counts is the state at the end. The second write
    // has to report success.
    runSync(std::move(first));
    EXPECT_TRUE(runSync(std::move(second)));
    const Json payload = readMirrorPayload(service);
    EXPECT_EQ(payload["recordsCount"], 1);
    EXPECT_EQ(payload["records"][0]["name"], "latest");
}

TEST_F(RescueBackupServiceTest, RowsMirrorLeavesOutDeleteTombstones)
{
    PlatformUtils::setOperatingSystemOverride(u"ios"_s);
    const RescueBackupService service = makeService();
    // A row is left out when it is dirty and its pending operation is delete. Row 2 meets both
    // conditions and goes; row 4 has the delete but is not dirty and stays. Rows 1, 3 and 4
    // remain, so the count is 3 and index 1 holds id 3.
    const QList<EncryptedVaultRow> rows = {
        sampleRow(1, false, std::nullopt), sampleRow(2, true, VaultPendingOp::delete_),
        sampleRow(3, true, VaultPendingOp::update), sampleRow(4, false, VaultPendingOp::delete_)};
    ASSERT_TRUE(runSync(service.syncEncryptedRowsBackup(rows)));

    const Json payload = readMirrorPayload(service);
    EXPECT_EQ(payload["version"], 3);
    EXPECT_EQ(payload["schema"], "qz_totp_rescue_vault_rows");
    EXPECT_EQ(payload["recordsCount"], 3);
    ASSERT_EQ(payload["encryptedRows"].size(), 3u);
    EXPECT_EQ(payload["encryptedRows"][1]["id"], 3);

    // Only tombstones: nothing to write.
    QFile::remove(mirrorPath());
    EXPECT_FALSE(runSync(service.syncEncryptedRowsBackup({sampleRow(2, true, VaultPendingOp::delete_)})));
    EXPECT_FALSE(QFile::exists(mirrorPath()));
}

TEST_F(RescueBackupServiceTest, WithoutPrivacyAgreementNothingIsWrittenOrRead)
{
    PlatformUtils::setOperatingSystemOverride(u"ios"_s);
    const RescueBackupService service = makeService();
    // Written while the agreement still holds, so that there is a mirror the refused calls below
    // could change or reveal.
    ASSERT_TRUE(runSync(service.syncRescueBackup({sampleRecord(1, u"GitHub"_s)})));

    // The service made above is kept: the agreement is asked for at the call, not once when the
    // service is built.
    m_privacyAccepted = false;
    EXPECT_FALSE(runSync(service.syncRescueBackup({sampleRecord(2, u"x"_s)})));
    EXPECT_FALSE(runSync(service.syncEncryptedRowsBackup({sampleRow(2, false, std::nullopt)})));
    EXPECT_FALSE(runSync(service.restoreFromRescueBackup()).has_value());
    EXPECT_FALSE(runSync(service.hasRescueBackup()));
    EXPECT_EQ(readMirrorPayload(service)["recordsCount"], 1); // untouched

    // Deleting and picking do not ask.
    runSync(service.deleteRescueBackup());
    EXPECT_FALSE(QFile::exists(mirrorPath()));
    // The host's answer is the text of the picked file, here the older form sealed for this device
    // id. It opens although the agreement is withdrawn.
    m_host.answer(u"pickRescueFile"_s, QVariant(kLegacyMirror));
    const auto picked = runSync(service.pickAndRestoreFromRescueBackup());
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->size(), 1);
}

} // namespace
