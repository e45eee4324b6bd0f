/*
 * Writes migration payloads byte by byte, wraps them in otpauth-migration links and checks what
 * GoogleMigrationParser makes of them. Proto encodes the fields, account builds one nested account
 * message, and link turns the payload into Base64 text for parse or parseBatch. The tests cover
 * accounts that are imported, accounts that are skipped with a reason, and damaged payloads that
 * must throw a FormatException with an exact message.
 */
#include "core/utils/format_exception.h"
#include "core/utils/import/google_migration_parser.h"
#include "import_test_support.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace import_test;
using namespace Qt::Literals::StringLiterals;

namespace {

// A tiny protocol-buffers writer, enough to build migration payloads.
struct Proto
{
    // Open to the tests, which append raw bytes to join messages or to break them.
    QByteArray bytes;

    // Writes seven bits at a time, lowest first, with the high bit set on every byte but the last.
    // 123456 becomes C0 C4 07. The loop tests at its end so that 0 still writes one byte.
    Proto &varint(quint64 value)
    {
        do {
            unsigned char byte = value & 0x7F;
            value >>= 7;
            if (value) byte |= 0x80;
            bytes.append(static_cast<char>(byte));
        } while (value);
        return *this;
    }
    // The low three bits hold the wire type and the rest the field number, so field 1 with wire
    // type 2 gives 0x0A.
    Proto &tag(int field, int wire) { return varint(static_cast<quint64>(field) << 3 | static_cast<quint64>(wire)); }
    Proto &number(int field, quint64 value) { return tag(field, 0).varint(value); }
    // The length prefix counts bytes, not characters, so text has to be UTF-8 before it gets here.
    Proto &bytesField(int field, const QByteArray &value)
    {
        tag(field, 2).varint(static_cast<quint64>(value.size()));
        bytes.append(value);
        return *this;
    }
};

// Algorithm, digits and type are the format's enum numbers, not plain values: digits 1 means six
// and 2 means eight; type 1 is HOTP and 2 is TOTP; algorithms 1 to 4 are SHA1, SHA256, SHA512 and
// MD5.
QByteArray account(const QByteArray &secret, const QString &name, const QString &issuer, int algorithm, int digits,
                   int type)
{
    Proto p;
    // Only a null secret leaves the field out; an empty one that is not null would be written with
    // length 0.
    if (!secret.isNull()) p.bytesField(1, secret);
    p.bytesField(2, name.toUtf8());
    if (!issuer.isNull()) p.bytesField(3, issuer.toUtf8());
    p.number(4, static_cast<quint64>(algorithm))
        .number(5, static_cast<quint64>(digits))
        .number(6, static_cast<quint64>(type));
    p.number(7, 5); // counter: skipped
    return p.bytes;
}

QString link(const QByteArray &payload, bool urlSafe = false)
{
    QByteArray base64 = payload.toBase64(urlSafe ? QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                                                 : QByteArray::Base64Encoding);
    // Standard Base64 can hold +, / and =, which have a meaning of their own in a query, so they
    // are percent-encoded. The URL-safe form has none of them once its padding is dropped.
    if (!urlSafe) base64 = QUrl::toPercentEncoding(QString::fromLatin1(base64));
    return u"otpauth-migration://offline?data="_s + QString::fromLatin1(base64);
}

const QByteArray kMigrationSecret("Hello!\xde\xad\xbe\xef", 10); // JBSWY3DPEHPK3PXP

// The first name repeats its issuer as a prefix, which the parser strips. The second account has
// no secret. The third has no issuer field, so "Acme: bob " is split at the colon and trimmed into
// Acme and bob.
QByteArray threeAccounts()
{
    Proto payload;
    payload.bytesField(1, account(kMigrationSecret, u"GitHub:alice"_s, u"GitHub"_s, 1, 1, 2));
    payload.bytesField(1, account(QByteArray(), u"ghost"_s, QString(), 1, 1, 2));
    payload.bytesField(1, account(QByteArray("\x01\x02\x03\x04\x05", 5), u"Acme: bob "_s, QString(), 3, 2, 2));
    return payload.bytes;
}

TEST(GoogleMigration, SeveralAccountsInMessageOrder)
{
    Proto withBatch;
    // These fields are not accounts and must be stepped over. 123456 takes three bytes, so
    // skipping a fixed single byte would lose the place.
    withBatch.number(2, 1).number(3, 1).number(4, 0).number(5, 123456);
    // Protobuf messages placed end to end read as one message, so the accounts can simply be
    // appended.
    withBatch.bytes.append(threeAccounts());

    for (const QString &text : {link(threeAccounts()), link(threeAccounts(), true), link(withBatch.bytes)}) {
        SCOPED_TRACE(text.toStdString());
        const ImportParseResult result = GoogleMigrationParser::parse(u"  "_s + text + u"\n"_s, english());
        expectRecords(result.records, {{u"alice"_s, u"GitHub"_s, u"JBSWY3DPEHPK3PXP"_s, TotpAlgorithm::sha1, 6, 30,
                                        u"Imported from Google Authenticator"_s},
                                       {u"bob"_s, u"Acme"_s, u"AEBAGBAF"_s, TotpAlgorithm::sha512, 8, 30,
                                        u"Imported from Google Authenticator"_s}});
        // The account without a secret is counted, not dropped without a word.
        ASSERT_EQ(result.skipped.size(), 1);
        EXPECT_EQ(result.skipped[0].reason, ImportSkipReason::noSecret);
        EXPECT_EQ(result.skipped[0].count, 1);
    }
}

TEST(GoogleMigration, PlusDeliveredAsSpaceStillDecodes)
{
    // A secret whose Base64 holds "+": the query reading turns it into a
    // space, which must become "+" again. Skipped version fields ahead of the
    // account move the secret until its bytes land on a "+" of the Base64 text.
    QString raw;
    // Each pad field adds two bytes, so three rounds try every alignment to Base64's three-byte
    // groups. Without padding the secret starts at byte 4 and encodes to a run of v; with one
    // field it starts at byte 6, where FB EF BE becomes ++++ and the loop stops.
    for (int pad = 0; pad < 3 && !raw.contains(u'+'); ++pad) {
        Proto payload;
        for (int i = 0; i < pad; ++i)
            payload.number(2, 1);
        payload.bytesField(1, account(QByteArray("\xfb\xef\xbe\xfb\xef\xbe", 6), u"x"_s, u"Y"_s, 2, 1, 2));
        raw = QString::fromLatin1(payload.bytes.toBase64());
    }
    ASSERT_TRUE(raw.contains(u'+'));
    // Joined by hand because link would percent-encode the plus signs and the case would not be
    // tested.
    const ImportParseResult viaPlus =
        GoogleMigrationParser::parse(u"otpauth-migration://offline?data="_s + raw, english());
    ASSERT_EQ(viaPlus.records.size(), 1);
    EXPECT_EQ(viaPlus.records[0].secret(), u"7PX3567PXY"_s);
    EXPECT_EQ(viaPlus.records[0].algorithm(), TotpAlgorithm::sha256);
}

// The first account is refused for its type 1 and the second for its algorithm 4. Skips keep the
// order of the message.
TEST(GoogleMigration, HotpAndMd5AccountsAreReportedNotImported)
{
    Proto payload;
    payload.bytesField(1, account(kMigrationSecret, u"counter"_s, u"Bank"_s, 1, 1, 1));
    payload.bytesField(1, account(kMigrationSecret, u"old"_s, u"Legacy"_s, 4, 1, 2));
    payload.bytesField(1, account(kMigrationSecret, u"fine"_s, u"Ok"_s, 1, 1, 2));
    const ImportParseResult result = GoogleMigrationParser::parse(link(payload.bytes), english());
    ASSERT_EQ(result.records.size(), 1);
    EXPECT_EQ(result.records[0].name(), u"fine"_s);
    ASSERT_EQ(result.skipped.size(), 2);
    EXPECT_EQ(result.skipped[0].reason, ImportSkipReason::hotp);
    EXPECT_EQ(result.skipped[1].reason, ImportSkipReason::unsupportedAlgorithm);
}

TEST(GoogleMigration, BatchOfLinksJoinsTheirAccounts)
{
    Proto first;
    first.bytesField(1, account(kMigrationSecret, u"one"_s, u"A"_s, 1, 1, 2)).number(3, 0).number(4, 2);
    Proto second;
    second.bytesField(1, account(kMigrationSecret, u"two"_s, u"B"_s, 1, 1, 1)).number(3, 1).number(4, 2);
    Proto third;
    // This payload has no fields 3 and 4, yet its account is still taken.
    third.bytesField(1, account(kMigrationSecret, u"three"_s, u"C"_s, 2, 2, 2));
    const ImportParseResult result =
        GoogleMigrationParser::parseBatch({link(first.bytes), link(second.bytes), link(third.bytes)}, english());
    ASSERT_EQ(result.records.size(), 2);
    EXPECT_EQ(result.records[0].name(), u"one"_s);
    EXPECT_EQ(result.records[1].name(), u"three"_s);
    EXPECT_EQ(result.records[1].digits(), 8);
    ASSERT_EQ(result.skipped.size(), 1);
    // The HOTP account in the second link is skipped without stopping the links after it.
    EXPECT_EQ(result.skipped[0].count, 1);
}

struct BrokenCase
{
    const char *name;
    QString text;
    QString message;
};

TEST(GoogleMigration, BrokenLinksFailWithTheirReason)
{
    Proto truncatedAccount;
    // Announces 50 bytes but holds 3. The same damage in a field the parser skips, as in the next
    // payload, has its own message.
    truncatedAccount.tag(1, 2).varint(50).bytes.append("abc");
    Proto truncatedSkip;
    truncatedSkip.tag(9, 2).varint(10).bytes.append("ab");
    Proto group;
    group.tag(9, 3);
    Proto fixed;
    fixed.tag(9, 1).bytes.append("1234567"); // one byte short
    Proto overflow;
    // A 64-bit varint fits in ten bytes, and here the continuation bit is still set on the
    // eleventh.
    overflow.bytes = QByteArray(11, '\xff');
    Proto truncatedVarint; // ends inside the last varint: no error
    truncatedVarint.bytesField(1, account(kMigrationSecret, u"ok"_s, u"X"_s, 1, 1, 2)).bytes.append('\x80');

    // AAAA is valid Base64, so the first case can fail only on its scheme, which is matched by
    // case. %21%21%21 decodes to three exclamation marks, which lie outside the Base64 alphabet.
    const BrokenCase cases[] = {
        {"capital scheme", u"OTPAUTH-MIGRATION://offline?data=AAAA"_s,
         u"Invalid Google migration QR code: scheme must be otpauth-migration://"_s},
        {"no query", u"otpauth-migration://offline"_s,
         u"Missing migration data: \"data\" query parameter not found."_s},
        {"empty data", u"otpauth-migration://offline?data="_s,
         u"Missing migration data: \"data\" query parameter not found."_s},
        {"bad base64", u"otpauth-migration://offline?data=%21%21%21"_s,
         u"Failed to Base64 decode Google migration payload: invalid characters or length"_s},
        {"truncated account", link(truncatedAccount.bytes), u"Protobuf length exceeds buffer bounds."_s},
        {"truncated skipped field", link(truncatedSkip.bytes), u"Invalid length-delimited Protobuf field."_s},
        {"group", link(group.bytes), u"Unsupported Protobuf wire type: 3"_s},
        {"short fixed64", link(fixed.bytes), u"Invalid 64-bit Protobuf field."_s},
        {"varint overflow", link(overflow.bytes), u"Protobuf varint overflow or corrupt data."_s},
    };
    for (const BrokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            GoogleMigrationParser::parse(c.text, english());
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const FormatException &error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    // The account before the cut-off varint is complete and is kept.
    EXPECT_EQ(GoogleMigrationParser::parse(link(truncatedVarint.bytes), english()).records.size(), 1);
    EXPECT_FALSE(GoogleMigrationParser::isGoogleMigrationUrl(u"OTPAUTH-MIGRATION://x"_s));
    EXPECT_TRUE(GoogleMigrationParser::isGoogleMigrationUrl(u" otpauth-migration://x"_s));
}

} // namespace
