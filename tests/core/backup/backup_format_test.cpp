/*
 * Checks the backup text formats from both ends: records are written to payload JSON, sealed into
 * text, opened again and parsed, and the result is compared with what went in. Refusals arrive as
 * FormatException, so small helpers turn either outcome into a string, which lets two ways of
 * reading one input be compared with a single equality. The first tests fix expected values and
 * messages for v3 and older texts, and the later ones hold a faster or shorter road to the answer
 * of a plain one. CSV output and file names are checked at the end. The tests share just one
 * constant, the English texts, and can run in any order.
 */
#include "core/localization/app_localizations.h"
#include "core/services/backup/backup_payload_reader.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/services/crypto/envelope_cipher.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_types.h"
#include "core/utils/strict_base64.h"

#include <QStringList>

#include <functional>

#include <gtest/gtest.h>
#include <openssl/evp.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The refusal messages are compared with English literals, so the language has to be pinned here
// instead of following the machine's locale.
const AppLocalizations kEnglish{QLocale(QLocale::English)};

// Catches FormatException alone and hands back its message; another exception type would escape
// and fail the calling test. The decrypted text is thrown away, since callers ask only why opening
// was refused.
QString failureOf(const QString &text, const QString &password)
{
    try {
        BackupRestoreService::decryptData(text, password, kEnglish);
    } catch (const FormatException &error) {
        return error.message();
    }
    // Reached only when nothing was thrown. The marker equals none of the expected messages, so an
    // input that opens by mistake fails the comparison instead of looking like a refusal.
    return u"<opened>"_s;
}

// A record whose values differ from the defaults, so that a field lost on the way shows: digits 8,
// period 60 and SHA-512 stand against 6, 30 and SHA1. The quotes, comma, line breaks and Chinese
// letters need correct JSON escaping and UTF-8, the id does not fit 32 bits, and the times end in
// 123 and 456 ms to reveal rounding to seconds.
TotpRecord fullRecord()
{
    PasskeyCredentialFields passkey;
    passkey.credentialId = u"cred-1"_s;
    passkey.rpId = u"example.com"_s;
    passkey.rpName = u"Example"_s;
    passkey.userName = u"alice"_s;
    passkey.userDisplayName = u"Alice"_s;
    passkey.privateKey = u"pk-material"_s;
    passkey.signCount = 7;
    passkey.createdAt = u"2024-01-01T00:00:00Z"_s;
    return TotpRecord().copyWith(
        {.id = 1'700'000'000'000'123,
         .name = u"alice, \"the\" admin"_s,
         .issuer = u"GitHub 中文"_s,
         .secret = u"JBFHX9CSUMMI2IFV"_s,
         .digits = 8,
         .period = 60,
         .algorithm = TotpAlgorithm::sha512,
         .iconKey = u"github"_s,
         .isArchived = true,
         .isFavorite = true,
         .password = u"p@ss\nword"_s,
         .websiteUrl = u"https://github.com"_s,
         .notes = u"line one\nline two"_s,
         .folder = u"Work"_s,
         .customFields =
             QList<VaultCustomField>{VaultCustomField(u"f1"_s, u"PIN"_s, u"1234"_s, VaultCustomFieldType::hidden),
                                     VaultCustomField(u"f2"_s, u"Site"_s, u"https://x"_s, VaultCustomFieldType::url)},
         .passkeys = QList<PasskeyCredential>{PasskeyCredential(passkey)},
         .createdAt = QDateTime::fromMSecsSinceEpoch(1'600'000'000'123),
         .updatedAt = QDateTime::fromMSecsSinceEpoch(1'650'000'000'456)});
}

TEST(BackupFormat, ExportThenRestoreKeepsEveryField)
{
    const TotpRecord original = fullRecord();
    // Has no times on purpose; the last check of the test relies on that to see the export time
    // filled in.
    const TotpRecord minimal = TotpRecord().copyWith({.name = u"bare"_s, .secret = u"MZXW6YTBOI"_s});
    const qint64 exportedAt = 1'700'000'000'000;
    const QByteArray payload = BackupRestoreService::buildPayloadJson({original, minimal}, exportedAt, false);
    const QString backup = BackupRestoreService::encryptAuthenticatedData(QString::fromUtf8(payload), u"hunter22"_s);
    // The v3 tag names the sealed container. It is separate from the payload's own version, which
    // is checked as "2.0" further down.
    ASSERT_TRUE(backup.startsWith(u"v3:"_s));

    // The blank line, spaces and CRLF put around the text must be ignored by decryptData, as
    // happens to text that was pasted or saved by an editor.
    const BackupPayload restored = BackupRestoreService::parsePayloadJson(
        BackupRestoreService::decryptData(u"\n  "_s + backup + u"\r\n"_s, u"hunter22"_s, kEnglish), kEnglish);
    EXPECT_EQ(restored.version, u"2.0"_s);
    EXPECT_EQ(restored.savedAt, exportedAt);
    // Fatal, because the checks below index records 0 and 1 and would read past the end of a
    // shorter list.
    ASSERT_EQ(restored.records.size(), 2);
    const TotpRecord &r = restored.records[0];
    EXPECT_EQ(r.id(), original.id());
    EXPECT_EQ(r.name(), original.name());
    EXPECT_EQ(r.issuer(), original.issuer());
    EXPECT_EQ(r.secret(), original.secret());
    EXPECT_EQ(r.digits(), 8);
    EXPECT_EQ(r.period(), 60);
    EXPECT_EQ(r.algorithm(), TotpAlgorithm::sha512);
    EXPECT_EQ(r.iconKey(), original.iconKey());
    EXPECT_TRUE(r.isArchived());
    EXPECT_TRUE(r.isFavorite());
    EXPECT_EQ(r.password(), original.password());
    EXPECT_EQ(r.websiteUrl(), original.websiteUrl());
    EXPECT_EQ(r.notes(), original.notes());
    EXPECT_EQ(r.folder(), original.folder());
    EXPECT_EQ(r.customFields(), original.customFields());
    EXPECT_EQ(r.passkeys(), original.passkeys());
    // The export writes the times as millisecond numbers; they come back.
    ASSERT_TRUE(r.createdAt() && r.updatedAt());
    EXPECT_EQ(r.createdAt()->toMSecsSinceEpoch(), 1'600'000'000'123);
    EXPECT_EQ(r.updatedAt()->toMSecsSinceEpoch(), 1'650'000'000'456);
    // A record without times carries the export time.
    EXPECT_EQ(restored.records[1].createdAt()->toMSecsSinceEpoch(), exportedAt);
}

// A v3 text answers a wrong password, a changed field, an extra field and a wrong field size with
// one and the same message, so callers cannot tell these cases apart and must not try to.
TEST(BackupFormat, WrongPasswordAndTamperingAreRefused)
{
    const QString backup = BackupRestoreService::encryptAuthenticatedData(u"{\"entries\":[]}"_s, u"right"_s);
    const QString v3Failure = u"Decryption failed: incorrect password or tampered backup file"_s;
    EXPECT_EQ(failureOf(backup, u"wrong"_s), v3Failure);
    // An empty password does not let a v3 text through unread. That differs from texts without the
    // v3 tag, which come back unchanged when no password is given.
    EXPECT_EQ(failureOf(backup, QString()), v3Failure);

    // Splitting gives the tag "v3" at index 0 and four Base64 fields at 1 to 4, the ciphertext
    // last. Base64 has no colon in its alphabet, so the split cannot cut a field in two.
    QStringList parts = backup.split(u':');
    for (int field = 1; field <= 4; ++field) {
        SCOPED_TRACE(field);
        QByteArray bytes = StrictBase64::decode(parts[field]);
        // Flips the lowest bit of the first byte, for example 0x78 to 0x79. Length and Base64 form
        // stay valid, so the refusal has to come from the content and not from a format check.
        bytes[0] = static_cast<char>(bytes[0] ^ 0x01);
        // Starts again from the untouched parts in each round, so exactly one field is wrong at a
        // time and a failure names the field that was not covered.
        QStringList tampered = parts;
        tampered[field] = StrictBase64::encode(bytes);
        EXPECT_EQ(failureOf(tampered.join(u':'), u"right"_s), v3Failure);
    }
    // "AAAA" is valid Base64 for three zero bytes, so here it is the number of fields that must
    // cause the refusal.
    EXPECT_EQ(failureOf(backup + u":AAAA"_s, u"right"_s), v3Failure);

    // Sizes are checked before any key work.
    QStringList shortIv = parts;
    // Twelve bytes of well-formed Base64: the decoder accepts them, and only a check of the
    // field's length can object.
    shortIv[2] = StrictBase64::encode(QByteArray(12, 'x'));
    EXPECT_EQ(failureOf(shortIv.join(u':'), u"right"_s), v3Failure);
    QStringList longMac = parts;
    longMac[3] = StrictBase64::encode(QByteArray(33, 'x'));
    EXPECT_EQ(failureOf(longMac.join(u':'), u"right"_s), v3Failure);
}

// Seals with a 12-byte salt, where other tests here use 16. Since decryptData receives only the
// password, it must take the salt from the text and derive the same keys from it as deriveV3Keys
// did, whatever its length.
TEST(BackupFormat, ShortSaltIsAccepted)
{
    const QByteArray salt(12, 's');
    const BackupV3Keys keys = BackupRestoreService::deriveV3Keys(u"pw"_s, salt);
    const QString text = BackupRestoreService::sealV3("{\"entries\":[]}", keys, salt);
    EXPECT_EQ(BackupRestoreService::decryptData(text, u"pw"_s, kEnglish), u"{\"entries\":[]}"_s);
}

// Builds the older form by hand as salt:iv:ciphertext, with a key from PBKDF2-HMAC-SHA256 at 10000
// rounds. These values must match what decryptData uses for three-part texts. The form carries no
// authentication field, so a wrong password can show only in what decryption yields.
QString legacyThreePart(const QByteArray &plain, const QString &password)
{
    const QByteArray salt("legacysalt");
    const QByteArray iv(16, 'i');
    // The buffer must hold as many bytes as the output length given to OpenSSL below, 32 in both
    // places, because the function writes that many through the raw pointer.
    QByteArray key(32, 0);
    // Kept in a local so the pointer stays valid during the call, and so the length passed is the
    // count of UTF-8 bytes, which is larger than the count of characters for non-ASCII passwords.
    const QByteArray pw = password.toUtf8();
    PKCS5_PBKDF2_HMAC(pw.constData(), static_cast<int>(pw.size()), reinterpret_cast<const unsigned char *>(salt.data()),
                      static_cast<int>(salt.size()), 10000, EVP_sha256(), 32,
                      reinterpret_cast<unsigned char *>(key.data()));
    return StrictBase64::encode(salt) + u':' + StrictBase64::encode(iv) + u':' +
           StrictBase64::encode(EnvelopeCipher::encryptCbc(key, iv, plain));
}

// Each form is told apart by its colons and its tag, and each has its own refusal message. The
// older inputs use a fixed salt and IV, so their ciphertext, and with it the outcome for the wrong
// password, is the same on every run.
TEST(BackupFormat, OlderFormsAreStillRead)
{
    EXPECT_EQ(BackupRestoreService::decryptData(legacyThreePart("{\"entries\":[]}", u"old"_s), u"old"_s, kEnglish),
              u"{\"entries\":[]}"_s);
    // A decrypted text that does not look like JSON is returned as it is.
    EXPECT_EQ(BackupRestoreService::decryptData(legacyThreePart("plain words", u"old"_s), u"old"_s, kEnglish),
              u"plain words"_s);
    // Decrypts with the right password, yet is refused: the text starts like a JSON object and
    // does not parse, which is answered with the same message as a wrong password.
    EXPECT_EQ(failureOf(legacyThreePart("{\"broken\": }", u"old"_s), u"old"_s),
              u"Decryption failed: incorrect password or corrupted file"_s);
    EXPECT_EQ(failureOf(legacyThreePart("{\"entries\":[]}", u"old"_s), u"new"_s),
              u"Decryption failed: incorrect password or corrupted file"_s);

    // The rescue form is keyed from a device id. When such a text is opened, decryptData receives
    // that id in its password argument, so a different id fails with the device message and not
    // the password one.
    const SecureBytes rescueKey = RescueBackupService::deriveKey(u"device-42"_s);
    const QString rescue = RescueBackupService::instance().encryptPayload("{\"records\":[]}", rescueKey.view());
    EXPECT_EQ(BackupRestoreService::decryptData(rescue, u"device-42"_s, kEnglish), u"{\"records\":[]}"_s);
    EXPECT_EQ(failureOf(rescue, u"device-43"_s), u"Decryption failed: device key mismatch or file corrupted"_s);
    // One colon is a rescue form, four parts no form at all.
    EXPECT_EQ(failureOf(u"abc:def"_s, u"pw"_s), u"Decryption failed: device key mismatch or file corrupted"_s);
    // By colons: one is taken as the rescue form, two as salt, IV and ciphertext, four after a v3
    // tag as the current form. Three colons without the tag match none of these, so the message
    // speaks of the format and no decryption is reported.
    EXPECT_EQ(failureOf(u"a:b:c:d"_s, u"pw"_s), u"Invalid backup format: missing encryption signature"_s);
    // Without a password a non-v3 text passes through exactly as given.
    EXPECT_EQ(BackupRestoreService::decryptData(u"  {\"entries\":[]}\n"_s, QString(), kEnglish),
              u"  {\"entries\":[]}\n"_s);
}

// Pins how much an entry may deviate and still be read: other key names, blanks in a secret,
// numbers written as text. An entry that stays unreadable is counted, and the rest of the list is
// still restored.
TEST(BackupFormat, TolerantEntries)
{
    // Of the five elements, the first two become records, taking their names from "username". The
    // third has a number for its name and the fourth an empty one, so both are skipped. The fifth
    // is a string and not an object, so it is passed over without being counted.
    const BackupPayload payload = BackupRestoreService::parsePayloadJson(uR"({"records":[
            {"username":"u1","secret":"jbsw y3dp","digits":8,"period":10,"algorithm":"sha512","icon":"gh","isArchived":true},
            {"username":"u2","serviceProvider":"S","secret":"ABCDEFGH","period":120,"password":" pw "},
            {"name":5,"password":"x"},
            {"username":"","secret":"ABCDEFGH"},
            "not an object"
        ],"savedAt":42})"_s,
                                                                         kEnglish);
    EXPECT_EQ(payload.savedAt, 42);
    // The two objects that give no record are counted, never dropped silently.
    ASSERT_EQ(payload.skipped.size(), 1);
    // Skips are grouped by reason: two unreadable entries make one group with count 2, not two
    // groups.
    EXPECT_EQ(payload.skipped[0].reason, ImportSkipReason::unreadableEntry);
    EXPECT_EQ(payload.skipped[0].count, 2);
    ASSERT_EQ(payload.records.size(), 2);
    const TotpRecord &a = payload.records[0];
    // An entry without an id reads as 0, so ids from a payload cannot be relied on to be distinct.
    EXPECT_EQ(a.id(), 0);
    // The blank inside the secret is removed, while its lower case is kept: "jbsw y3dp" becomes
    // "jbswy3dp".
    EXPECT_EQ(a.secret(), u"jbswy3dp"_s);
    EXPECT_EQ(a.digits(), 8);
    EXPECT_EQ(a.period(), 10);
    EXPECT_EQ(a.algorithm(), TotpAlgorithm::sha512);
    EXPECT_EQ(a.iconKey(), u"gh"_s);
    EXPECT_TRUE(a.isArchived());
    EXPECT_EQ(payload.records[1].period(), 120);
    EXPECT_EQ(payload.records[1].issuer(), u"S"_s);
    // Blanks around the password in the payload are trimmed for this entry, " pw " giving "pw".
    EXPECT_EQ(payload.records[1].password(), u"pw"_s);

    EXPECT_THROW(BackupRestoreService::parsePayloadJson(u"[1]"_s, kEnglish), FormatException);
    // A count written as text is read; a value no reader understands costs
    // only its own entry, counted with its reason.
    const BackupPayload odd = BackupRestoreService::parsePayloadJson(
        u"{\"entries\":[{\"username\":\"a\",\"secret\":\"JBSWY3DP\",\"digits\":\"8\"},"
        "{\"username\":\"b\",\"secret\":\"JBSWY3DP\",\"digits\":[6]}]}"_s,
        kEnglish);
    // The first entry's digits "8" is text that reads as the number 8. The second gives a list,
    // [6], which is not unwrapped, so that entry alone is skipped.
    ASSERT_EQ(odd.records.size(), 1);
    EXPECT_EQ(odd.records[0].digits(), 8);
    ASSERT_EQ(odd.skipped.size(), 1);
    EXPECT_EQ(odd.skipped[0].reason, ImportSkipReason::unreadableEntry);
    // An object without any list is an empty backup and not an error, whereas a root that is
    // itself a list is refused above.
    EXPECT_TRUE(BackupRestoreService::parsePayloadJson(u"{}"_s, kEnglish).records.isEmpty());
}

// Where the records are read from: the first present list of "entries" and
// "records" of the root, as the last of repeated keys gives it; nothing from
// lists nested deeper or from values of the list that are no objects.
TEST(BackupFormat, TheRecordListIsTheRootsEntriesOrRecords)
{
    // One payload text and what it must give. For a refused payload the names are left empty and
    // not looked at.
    struct Case
    {
        const char *label;
        QString json;
        QStringList names; // empty with `fails`
        bool fails = false;
    };
    const QString a = uR"({"name":"a","secret":"ABCDEFGH"})"_s;
    const QString b = uR"({"name":"b","secret":"ABCDEFGH"})"_s;
    // The last value of a repeated key decides: a list followed by 5 is refused, while {} followed
    // by a list is read. A null "entries" counts as absent and gives way to "records", but a value
    // of another kind does not. In the case of values that are no objects, record a sits inside an
    // inner list and is ignored, so only b is named.
    const QList<Case> cases = {
        {"entries first", uR"({"records":[%1],"entries":[%2]})"_s.arg(a, b), {u"b"_s}},
        {"records when entries is null", uR"({"entries":null,"records":[%1,%2]})"_s.arg(a, b), {u"a"_s, u"b"_s}},
        {"the last of a repeated key", uR"({"entries":[%1],"entries":[%2]})"_s.arg(a, b), {u"b"_s}},
        {"a repeated key that ends as no list", uR"({"entries":[%1],"entries":5})"_s.arg(a), {}, true},
        {"a list after a value of the same key", uR"({"entries":{},"entries":[%1]})"_s.arg(a), {u"a"_s}},
        {"values that are no objects", uR"({"entries":[1,"x",[%1],null,%2,true]})"_s.arg(a, b), {u"b"_s}},
        {"lists nested deeper",
         uR"({"settings":{"entries":[%1]},"entries":[{"name":"b","secret":"ABCDEFGH",)"
         uR"("records":[%1],"custom_fields":[{"id":"f","name":"PIN","value":"1",)"
         uR"("type":"text"}]}]})"_s.arg(a),
         {u"b"_s}},
        {"a root that is a list", uR"([{"entries":[%1]}])"_s.arg(a), {}, true},
        {"no list", uR"({"settings":{"theme":"dark"}})"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        if (c.fails) {
            EXPECT_THROW(BackupRestoreService::parsePayloadJson(c.json, kEnglish), FormatException);
            // A refused payload has no records to compare, so the round ends here.
            continue;
        }
        const BackupPayload payload = BackupRestoreService::parsePayloadJson(c.json, kEnglish);
        QStringList names;
        for (const TotpRecord &record : payload.records)
            names.append(record.name());
        EXPECT_EQ(names, c.names);
        // The string_view makes this a comparison of characters; two char pointers would be
        // compared by address. In this case the entry also holds a "records" list, which must
        // yield no record, while its custom field must still be read.
        if (c.label == std::string_view("lists nested deeper")) {
            ASSERT_EQ(payload.records.size(), 1);
            EXPECT_EQ(payload.records[0].customFields().size(), 1);
        }
    }
}

// Everything a payload read gives, as one comparable text: each record in
// full, the skips, the version and the time saved; or the message refused.
QString payloadReadOutcome(const std::function<BackupPayload()> &read)
{
    try {
        const BackupPayload payload = read();
        // Without a time in the payload it is the time of the read.
        const bool savedNow = payload.savedAt > QDateTime::currentMSecsSinceEpoch() - 60'000;
        QString out =
            u"version %1 saved %2\n"_s.arg(payload.version, savedNow ? u"now"_s : QString::number(payload.savedAt));
        for (const ImportSkip &skip : payload.skipped)
            out += u"skip %1 x%2\n"_s.arg(int(skip.reason)).arg(skip.count);
        for (const TotpRecord &record : payload.records) {
            // The times are added in text form to the millisecond. A missing time becomes an
            // invalid QDateTime, which prints as an empty string, so missing and present times
            // give different texts.
            out += QString::fromStdString(record.toJson().dump()) + u' ' +
                   record.createdAt().value_or(QDateTime()).toString(Qt::ISODateWithMs) + u' ' +
                   record.updatedAt().value_or(QDateTime()).toString(Qt::ISODateWithMs) + u'\n';
        }
        return out;
    } catch (const FormatException &error) {
        // A successful read starts with "version", so this prefix keeps a refusal from ever
        // equalling one.
        return u"error: "_s + error.message();
    }
}

// The payload read with its list's elements found by one pass and read on
// several threads answers as one parse of the whole text, for payloads as
// exported and for every shape and fault the pass must hand to that parse.
TEST(BackupFormat, ReadingTheListInPiecesAnswersAsOneParse)
{
    const QByteArray exported = BackupRestoreService::buildPayloadJson(
        {fullRecord(), TotpRecord().copyWith({.name = u"bare"_s, .secret = u"MZXW6YTBOI"_s})}, 1'700'000'000'000,
        false);
    // The names contain quotes, a backslash, brackets, braces and a comma, which a search for the
    // ends of elements must not mistake for structure. The secret's last letter cycles through the
    // alphabet, so the record with i = 27 ends in B and neighbours differ.
    QList<TotpRecord> many;
    for (int i = 0; i < 700; ++i)
        many.append(TotpRecord().copyWith({.name = u"user %1 \"quoted\" \\ [x] {y},"_s.arg(i),
                                           .secret = u"JBSWY3DPEHPK3PX"_s + QChar(u'A' + i % 26)}));
    const QByteArray large = BackupRestoreService::buildPayloadJson(many, 1'700'000'000'000, true);
    const QByteArray a = R"({"name":"a","secret":"ABCDEFGH","createdAt":1600000000000})";
    // The exponent form 1.6e12 is the same instant as 1600000000000 in the record above, so number
    // forms other than plain integers are covered too.
    const QByteArray b = R"({"username":"b","secret":"ABCDEFGH","digits":8,"updatedAt":1.6e12})";
    // The root, its list and the entry make three levels, so 60 brackets reach depth 63 and the 62
    // of the next payload reach 65, one on each side of 64. Both readers must agree at either
    // depth.
    const QByteArray nested =
        QByteArray(R"({"name":"deep","secret":"ABCDEFGH","x":)") + QByteArray(60, '[') + QByteArray(60, ']') + "}";
    const QByteArray tooDeep =
        QByteArray(R"({"name":"deep","secret":"ABCDEFGH","x":)") + QByteArray(62, '[') + QByteArray(62, ']') + "}";
    // Places the given bytes between the brackets unchecked, so broken elements reach the readers
    // exactly as written.
    const auto list = [](const QByteArray &elements) -> QByteArray {
        return "{\"exportedAt\":5,\"entries\":[" + elements + "]}";
    };
    const QList<QByteArray> payloads = {
        exported,
        large,
        " \r\n\t{ \"version\" : 3 , \"entries\" : [ \n" + a + " ,\n " + b + " \n] , \"settings\":{} } \n",
        list(""),
        "{\"entries\":[ ]}",
        list(a + "," + b),
        list("1,\"x\",[" + a + "],null," + b + ",true,-0.5e3,{}"),
        list(R"({"name":"q\"u\\\\\"o","secret":"ABCDEFGH","notes":"] } , [ { \\"}, )" + a),
        list(R"({"name":"\u00e9\ud83d\ude00","secret":"ABCDEFGH"})"),
        list(nested),
        list(tooDeep),
        list(R"({"name":"h","secret":"ABCDEFGH","digits":7})" + QByteArray(",") + a), // a skip
        list(a + R"(,{"name":"t","secret":"ABCDEFGH","digits":"six"})"),              // a value of a wrong kind
        list(R"({"name":"p","password":"pw"},{"name":"k","passkeys":[]})"),
        "{\"entries\":null,\"records\":[" + a + "," + b + "]}",
        "{\"records\":[" + a + "],\"entries\":[" + b + "]}",
        "{\"entries\":[" + a + "],\"entries\":[" + b + "]}",
        "{\"entries\":[" + a + "],\"entries\":5}",
        "{\"entries\":[" + a + "],\"entries\":null,\"records\":[]}",
        "{\"entries\":{},\"entries\":[" + a + "]}",
        "{\"records\":[" + a + "],\"entries\":{}}",
        "{\"records\":[" + a + "],\"entries\":null}",
        "{\"entr\\u0069es\":[" + a + "]}",
        "{\"settings\":{\"entries\":[" + a + "]},\"records\":[" + b + "]}",
        "{\"version\":null,\"savedAt\":7,\"entries\":[" + b + "]}",
        "{\"entries\":5}",
        "{\"entries\":\"[" + a + "]\"}",
        "[{\"entries\":[" + a + "]}]",
        "\xEF\xBB\xBF{\"entries\":[" + a + "]}",
        // Not JSON, in the list, around it and in the root.
        list(a + ","),
        list(a + " " + b),
        list(R"({"name":"a","secret":"ABCDEFGH",})"),
        list("{\"name\":\"a\x01\",\"secret\":\"ABCDEFGH\"}"),
        list("{\"name\":\"x\xFFy\",\"secret\":\"ABCDEFGH\"}"),
        list("tru," + a),
        list(a + ",]"),
        list("{\"name\":\"a\"]"),
        list("\"unterminated"),
        "{\"entries\":[" + a + "]",
        "{\"entries\":[" + a + "]}}",
        "{\"entries\":[" + a + "]} x",
        "{\"entries\" [" + a + "]}",
        "{\"entries\":[" + a + "],}",
        "{\"x\":tru,\"entries\":[" + a + "]}",
        "{\"x\":\"\\q\",\"entries\":[" + a + "]}",
        "{entries:[" + a + "]}",
        "",
        "{}",
    };
    for (const QByteArray &payload : payloads) {
        // Cut to 120 bytes because the large export holds 700 records and would bury the failure
        // message.
        SCOPED_TRACE(payload.left(120).toStdString());
        // readWhole gives the answer that counts; a difference means read has to change.
        const QString whole = payloadReadOutcome([&] { return BackupPayloadReader::readWhole(payload, kEnglish); });
        EXPECT_EQ(payloadReadOutcome([&] { return BackupPayloadReader::read(payload, kEnglish); }).toStdString(),
                  whole.toStdString());
    }
    // The large export is read whole and in order.
    const BackupPayload read = BackupPayloadReader::read(large, kEnglish);
    // The loop proves only that both readers agree. This check adds that the 700 records are
    // really there, and the next one that the last of them is still "user 699", so pieces read in
    // parallel were joined in list order.
    ASSERT_EQ(read.records.size(), many.size());
    EXPECT_EQ(read.records.constLast().name(), many.constLast().name());
}

// What opening gives, as one comparable text: the records' names, or the
// message it refused with.
QString openingOutcome(const std::function<BackupPayload()> &open)
{
    try {
        const BackupPayload payload = open();
        // Only names are collected, so two outcomes can be equal here although other fields, skips
        // or times differ; payloadReadOutcome is the helper that compares those.
        QStringList names;
        for (const TotpRecord &record : payload.records)
            names.append(record.name());
        // The prefix is written even for an empty list, so a backup that opens with no records
        // differs from one that is refused.
        return u"records: "_s + names.join(u',');
    } catch (const FormatException &error) {
        return u"error: "_s + error.message();
    }
}

// The backup opened in one step gives what decryptData and parsePayloadJson
// give, for every kind of plaintext a v3 file may hold.
TEST(BackupFormat, OpeningAPayloadInOneStepAnswersAsTheTwoSteps)
{
    // Keys depend on password and salt only, so one derivation serves every text sealed in this
    // test, and the same keys can be given to openV3Payload directly.
    const QByteArray salt(16, 's');
    const BackupV3Keys keys = BackupRestoreService::deriveV3Keys(u"pw"_s, salt);
    // Readable payloads stand beside ones that fail at different stages: bytes that are not UTF-8,
    // text that only looks like JSON, plain words, a wrong root or list, and 70 nested brackets.
    // What each one should give is left to the two-step road.
    const QList<QByteArray> plaintexts = {
        R"({"entries":[{"name":"a","secret":"ABCDEFGH"}]})",
        "  \n{\"records\":[{\"name\":\"b\",\"secret\":\"ABCDEFGH\"}]}\r\n",
        "\xEF\xBB\xBF{\"entries\":[{\"name\":\"bom\",\"secret\":\"ABCDEFGH\"}]}",
        "\xE3\x80\x80{\"entries\":[]}",                                  // a wide space before it
        "{\"entries\":[{\"name\":\"x\xFFy\",\"secret\":\"ABCDEFGH\"}]}", // not UTF-8 inside
        "{\"entries\": [}",                                              // shaped as JSON, not JSON
        "plain words",
        "[1, 2]",
        "{\"entries\": 5}",
        QByteArray(70, '[') + QByteArray(70, ']'),
    };
    for (const QByteArray &plain : plaintexts) {
        SCOPED_TRACE(plain.left(40).toStdString());
        const QString sealed = BackupRestoreService::sealV3(plain, keys, salt);
        // The reference: a failure may come from decrypting or from parsing, and openingOutcome
        // catches both because the two calls run inside one lambda.
        const QString twoSteps = openingOutcome([&] {
            return BackupRestoreService::parsePayloadJson(BackupRestoreService::decryptData(sealed, u"pw"_s, kEnglish),
                                                          kEnglish);
        });
        EXPECT_EQ(openingOutcome([&] { return BackupRestoreService::openPayload(sealed, u"pw"_s, kEnglish); }),
                  twoSteps);
        const QString keyed = openingOutcome([&] {
            const std::optional<BackupPayload> payload = BackupRestoreService::openV3Payload(sealed, keys, kEnglish);
            // Without keys that fit, openV3Payload answers with an empty optional where the
            // password road throws. Turning that into the same message makes the two comparable,
            // while exceptions from reading the payload pass through unchanged.
            if (!payload) throw FormatException(kEnglish.backupV3Failed());
            return *payload;
        });
        EXPECT_EQ(keyed, twoSteps);
    }
    // The sealed "{}" would open as an empty list with the right password, so the message seen
    // here can only come from the wrong one.
    EXPECT_EQ(openingOutcome([&] {
                  return BackupRestoreService::openPayload(BackupRestoreService::sealV3("{}", keys, salt), u"other"_s,
                                                           kEnglish);
              }),
              u"error: "_s + kEnglish.backupV3Failed());
}

// A file's bytes open as the text they hold opens: a v3 text read from the
// bytes, anything around or inside it that is not ASCII read as text.
TEST(BackupFormat, OpeningAFilesBytesAnswersAsItsText)
{
    const QByteArray salt(16, 's');
    const BackupV3Keys keys = BackupRestoreService::deriveV3Keys(u"pw"_s, salt);
    const QByteArray sealed =
        BackupRestoreService::sealV3Bytes(R"({"entries":[{"name":"a","secret":"ABCDEFGH"}]})", keys, salt);
    QByteArray badByte = sealed;
    // Eight bytes from the end lies within the ciphertext field. 0xFF never occurs in valid UTF-8,
    // so the bytes cannot be turned into text without a replacement there.
    badByte[badByte.size() - 8] = '\xFF';
    QByteArray wideLetter = sealed;
    // Two bytes forming one valid UTF-8 letter, é, which no Base64 alphabet contains. Unlike the
    // byte above, it converts to text without loss and must be refused later.
    wideLetter.insert(sealed.size() - 8, "\xC3\xA9");
    // A ciphertext of about a megabyte of Base64.
    const QByteArray large = BackupRestoreService::sealV3Bytes(
        QByteArray(R"({"entries":[{"name":"a","secret":"ABCDEFGH","notes":")" + QByteArray(700'000, 'n') + R"("}]})"),
        keys, salt);
    // The ciphertext is the last field, so it starts one past the last colon.
    const qsizetype cipherAt = large.lastIndexOf(':') + 1;
    QByteArray paddedInside = large;
    // The last character of the ciphertext's 1001st group of four, at offset 4003. Padding may
    // stand in that place only in the final group, so a decoder that handles long input in blocks
    // must still notice it in the middle.
    paddedInside[cipherAt + 4 * 1001 - 1] = '=';
    QByteArray largeBadLetter = large;
    // Counted from the end this time, 4004 characters back, which puts a character outside the
    // alphabet at the start of a group deep in the long field.
    largeBadLetter[large.size() - 4 * 1001] = '*';
    struct Case
    {
        const char *label;
        QByteArray bytes;
        bool opens;
    };
    // White space and a byte-order mark around the text are accepted, including the wide and
    // no-break spaces, but nothing foreign is accepted within it. "v3::::" has the right number of
    // fields, all of them empty, and "v3:" has too few; both are refused.
    const QList<Case> cases = {
        {"as written", sealed, true},
        {"ASCII white space around", "  \r\n" + sealed + "\n\t ", true},
        {"a wide space before", "\xE3\x80\x80" + sealed, true},
        {"a no-break space after", sealed + "\xC2\xA0", true},
        {"a byte-order mark left", "\xEF\xBB\xBF" + sealed, true},
        {"a sixth part", sealed + ":AAAA", false},
        {"a byte that is not UTF-8 inside", badByte, false},
        {"a letter that is not ASCII inside", wideLetter, false},
        {"a line break inside", sealed.left(20) + "\n" + sealed.mid(20), false},
        {"only the prefix", "v3:", false},
        {"empty parts", "v3::::", false},
        {"not a backup", "plain words", false},
        {"an empty file", "", false},
        {"a large backup", large, true},
        {"a large backup padded inside", paddedInside, false},
        {"a large backup with a letter outside the alphabet", largeBadLetter, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString text = BackupRestoreService::textOf(c.bytes);
        const QString fromText =
            openingOutcome([&] { return BackupRestoreService::openPayload(text, u"pw"_s, kEnglish); });
        // States the expected result outright, so the comparisons below cannot pass merely because
        // both roads are wrong in the same way.
        EXPECT_EQ(fromText.startsWith(u"records: a"_s), c.opens) << fromText.toStdString();
        EXPECT_EQ(openingOutcome(
                      [&] { return BackupRestoreService::openPayload(QByteArrayView(c.bytes), u"pw"_s, kEnglish); }),
                  fromText);
        // With the wrong password even the cases that open above must fail, and with the same
        // message on both roads.
        EXPECT_EQ(openingOutcome(
                      [&] { return BackupRestoreService::openPayload(QByteArrayView(c.bytes), u"other"_s, kEnglish); }),
                  openingOutcome([&] { return BackupRestoreService::openPayload(text, u"other"_s, kEnglish); }));
        // An empty optional becomes "none" and a payload becomes its names. The optional is
        // computed before this runs, so an exception from openV3Payload is not caught here and
        // would fail the test.
        const auto keyed = [&](const std::optional<BackupPayload> &payload) {
            return payload ? openingOutcome([&] { return *payload; }) : u"none"_s;
        };
        EXPECT_EQ(keyed(BackupRestoreService::openV3Payload(QByteArrayView(c.bytes), keys, kEnglish)),
                  keyed(BackupRestoreService::openV3Payload(text, keys, kEnglish)));
    }
    // A mark the file reader left stays in the text, as it stayed before.
    EXPECT_EQ(BackupRestoreService::textOf("\xEF\xBB\xBFx"), u"\uFEFFx"_s);
}

// A backup gives back every record it holds exactly: the vault keeps records
// whose codes it cannot show (a code length other than 6 or 8, a step outside
// 10..120 s, a hash it cannot compute, a secret that is not Base32) and says
// so, and the restore must not lose them nor bring their values into range.
TEST(BackupFormat, RecordsTheVaultKeepsAreRestoredAsTheyCame)
{
    // Missing fields take their defaults: "slow" has no digits and gets 6, "five" has no period
    // and gets 30. Values that are present stay as given even when out of range, such as a period
    // of 300 or of 5.
    const BackupPayload payload = BackupRestoreService::parsePayloadJson(uR"({"entries":[
            {"name":"seven","secret":"JBSWY3DP","digits":7,"period":30,"password":null},
            {"name":"five","username":"five","secret":"JBSWY3DP","digits":5},
            {"username":"slow","secret":"JBSWY3DP","period":300},
            {"username":"fast","secret":"JBSWY3DP","period":5,"algorithm":"MD5"},
            {"username":"notbase32","secret":"hello-world!"},
            {"name":"md","secret":"JBSWY3DP","algorithm":"MD5","password":null},
            {"name":"ok","secret":"JBSWY3DP","digits":8,"period":60,"password":null},
            {"name":"vault only","secret":null,"password":"pw","digits":7}
        ]})"_s,
                                                                         kEnglish);
    // Rows stand in the order of the entries above, because they are matched by index. The
    // "notbase32" row expects a shown code, so codeShownHere does not turn on the letters of the
    // secret; the rows with 5 or 7 digits, odd periods or MD5 expect none.
    const struct
    {
        QString name;
        int digits;
        int period;
        std::optional<QString> unsupportedAlgorithm;
        bool codeShown;
    } expected[] = {
        {u"seven"_s, 7, 30, std::nullopt, false},    {u"five"_s, 5, 30, std::nullopt, false},
        {u"slow"_s, 6, 300, std::nullopt, false},    {u"fast"_s, 6, 5, u"MD5"_s, false},
        {u"notbase32"_s, 6, 30, std::nullopt, true}, {u"md"_s, 6, 30, u"MD5"_s, false},
        {u"ok"_s, 8, 60, std::nullopt, true},        {u"vault only"_s, 7, 30, std::nullopt, false},
    };
    // Fatal, since the loop uses the record index to read the table and a longer list would run
    // past its end.
    ASSERT_EQ(payload.records.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < payload.records.size(); ++i) {
        const TotpRecord &record = payload.records[i];
        const auto &e = expected[i];
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_EQ(record.name(), e.name);
        EXPECT_EQ(record.digits(), e.digits);
        EXPECT_EQ(record.period(), e.period);
        EXPECT_EQ(record.unsupportedAlgorithm(), e.unsupportedAlgorithm);
        // An unsupported hash is kept as its text and reported here; without one, these entries
        // fall back to SHA1.
        EXPECT_EQ(record.algorithmText(), e.unsupportedAlgorithm.value_or(u"SHA1"_s));
        EXPECT_EQ(record.codeShownHere(), e.codeShown);
    }
    EXPECT_EQ(payload.records[4].secret(), u"hello-world!"_s);
    // Out-of-range values are kept and not skipped, in contrast to a value of the wrong kind, such
    // as the digits [6] in TolerantEntries, which costs the entry.
    EXPECT_TRUE(payload.skipped.isEmpty());
}

// Spreadsheets take a cell starting with =, +, - or @ as a formula. Such values get a leading
// apostrophe, which makes them plain text, and the usual CSV quoting is then applied around the
// result.
TEST(CsvExport, AwkwardValuesStayInertAndInTheirCells)
{
    const TotpRecord formula = TotpRecord().copyWith({.name = u"=HYPERLINK(\"http://evil\")"_s,
                                                      .issuer = u"+cmd"_s,
                                                      .secret = u"JBFHX9CSUMMI2IFV"_s,
                                                      .websiteUrl = u"@SUM(A1)"_s,
                                                      .notes = u"-2+3, \"quoted\"\nnext line"_s});
    const TotpRecord plain = TotpRecord().copyWith({.name = u"bob"_s, .issuer = u"a,b"_s});
    const QString csv = BackupRestoreService::buildCsv({formula, plain});
    // The issuer "+cmd" gets the apostrophe but no quotes, because it holds no comma, quote or
    // line break. "a,b" gets quotes but no apostrophe. The name needs both, and its inner quotes
    // are doubled. The record without a secret leaves that cell empty but still writes 6, 30 and
    // SHA1.
    EXPECT_EQ(csv, u"name,issuer,secret,digits,period,algorithm,notes,websiteUrl\n"
                   "\"'=HYPERLINK(\"\"http://evil\"\")\",'+cmd,JBFHX9CSUMMI2IFV,6,30,SHA1,"
                   "\"'-2+3, \"\"quoted\"\"\nnext line\",'@SUM(A1)\n"
                   "bob,\"a,b\",,6,30,SHA1,,\n"_s);
    // With no records the header line is still written, so the result is never an empty text.
    EXPECT_EQ(BackupRestoreService::buildCsv({}), u"name,issuer,secret,digits,period,algorithm,notes,websiteUrl\n"_s);
}

TEST(BackupFileNames, FollowTheExportTime)
{
    // Month, day, hour, minute and second are all single digits and all different, so a missing
    // leading zero or two swapped fields would change the expected names.
    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(BackupRestoreService::backupFileName(t, false), u"totp_20260304050607.txt"_s);
    EXPECT_EQ(BackupRestoreService::backupFileName(t, true), u"totp_device_secure_20260304050607.txt"_s);
    // The CSV name splits date and time with an underscore and ends at the minute: 05:06:07 gives
    // 0506, where the backup names have 050607.
    EXPECT_EQ(BackupRestoreService::csvFileName(t), u"orvane_totp_20260304_0506.csv"_s);
}

} // namespace
