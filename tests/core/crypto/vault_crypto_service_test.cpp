/*
 * Exercises a text envelope of three Base64 fields joined by colons (IV, HMAC-SHA256, CBC
 * ciphertext), through the shared service and through the cipher primitives below it. Failure
 * cases mostly take a freshly sealed text, spoil one part and compare the resulting message in
 * Chinese and English. The other tests cover round trips, fresh IVs, and sealers that are keyed
 * once for many messages and must agree with the single calls.
 */
#include "core/crypto/envelope_test_util.h"
#include "core/services/crypto/envelope_cipher.h"
#include "core/services/crypto/vault_crypto_service.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray kKey = QByteArray::fromHex("202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");
// Differs from kKey in the first byte only, 21 instead of 20, so the length is right and the MAC
// check has to notice.
const QByteArray kOtherKey = QByteArray::fromHex("212122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");

VaultCryptoService &crypto()
{
    return VaultCryptoService::instance();
}

QByteArray open(const QString &sealed, const QByteArray &key = kKey)
{
    return crypto().decryptBytes(sealed, key).toByteArray();
}

// The default plaintext has 14 bytes, so 2 bytes of padding fill one 16-byte block. That is why
// the failure table can reach the padding through ciphertext byte 15.
QString sealed(const QByteArray &plaintext = QByteArray("secret payload"))
{
    return crypto().encryptBytes(plaintext, kKey);
}

// Fields count from 0: IV, MAC, ciphertext. The text must have more than `index` fields, since the
// list access below is not checked here.
QString withCryptoField(const QString &text, int index, const QString &field)
{
    QStringList parts = text.split(u':');
    parts[index] = field;
    return parts.join(u':');
}

// A text whose MAC is right for the key but whose ciphertext the cipher refuses.
QString macValidButUndecryptable(const QByteArray &ciphertext)
{
    // Fixed rather than random: CBC mixes the IV into the first block, so a random one would now
    // and then, about once in 256 tries, give valid padding by chance.
    const QByteArray iv(16, '\x07');
    const EnvelopeCipher::Mac mac = EnvelopeCipher::hmacSha256(kKey, {iv, ciphertext});
    // The MAC is raw bytes that may include zeros, so its length of 32 is passed instead of
    // relying on a terminator.
    return QString::fromLatin1(iv.toBase64() + ':' +
                               QByteArray(reinterpret_cast<const char *>(mac.data()), 32).toBase64() + ':' +
                               ciphertext.toBase64());
}

// A fresh text with one bit changed in byte `index` of field `field`.
QString flipped(int field, qsizetype index)
{
    // Kept in a variable because the field is read from and put back into the same text. A second
    // sealed() call would have another IV and MAC, and the test would fail for the wrong reason.
    const QString text = sealed();
    return withCryptoField(text, field, flipBitInBase64(text.section(u':', field, field), index));
}

struct Messages
{
    QString zh;
    QString en;
};

const Messages kFormat{u"密文格式无效，缺少认证签名或初始向量"_s,
                       u"Invalid ciphertext format: missing HMAC signature or IV."_s};
const Messages kLength{u"密文参数长度校验失败"_s, u"Malformed ciphertext parameters."_s};
const Messages kIntegrityMessages{u"数据完整性校验失败，密文已被篡改或密钥错误"_s,
                                  u"Data integrity check failed: ciphertext tampered or wrong key."_s};
const Messages kBase64{u"Base64 数据格式无效"_s, u"Invalid Base64 data."_s};
// Both languages expect the same English sentence, so this message does not change with the
// locale.
const Messages kKeyLengthMessages{u"Invalid master key length: expected 32 bytes."_s,
                                  u"Invalid master key length: expected 32 bytes."_s};
const Messages kPadding{u"解密失败：填充无效或密文已损坏"_s, u"Decryption failed: invalid or corrupted pad block."_s};

struct FailureCase
{
    const char *name;
    // A function, not a finished text: the table is filled during static initialization, before
    // main, while sealing waits until the test body runs.
    std::function<QString()> text;
    QByteArray key;
    Messages expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FailureCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class EnvelopeV1Failure : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(EnvelopeV1Failure, RaisesTheUserMessageInBothLanguages)
{
    const FailureCase &c = GetParam();
    // Built once so that both locales judge the same text; calling c.text() again would usually
    // seal anew under another IV.
    const QString text = c.text();
    const auto attempt = [&] { open(text, c.key); };
    EXPECT_EQ(formatErrorIn(QLocale::Chinese, attempt), c.expected.zh);
    EXPECT_EQ(formatErrorIn(QLocale::English, attempt), c.expected.en);
}

// The table copies kKey and the message constants, which therefore must be defined above it in
// this file. The "V2:" row fails on its count, as the prefix makes four fields. The last two rows
// carry a correct MAC, since otherwise the integrity message would come before the padding is
// looked at; 20 bytes are not a multiple of 16.
const FailureCase kFailureCases[] = {
    {"two parts", []() -> QString { return sealed().section(u':', 0, 1); }, kKey, kFormat},
    {"four parts", []() -> QString { return sealed() + u":AAAA"_s; }, kKey, kFormat},
    {"one part", []() -> QString { return u"AAAA"_s; }, kKey, kFormat},
    {"empty text", []() -> QString { return QString(); }, kKey, kFormat},
    {"upper-case V2 prefix is not v2", []() -> QString { return u"V2:"_s + sealed(); }, kKey, kFormat},
    {"bad Base64 in the IV", []() -> QString { return withCryptoField(sealed(), 0, u"AQEB!QEBAQEBAQEBAQEBAQ=="_s); },
     kKey, kBase64},
    {"bad Base64 in the MAC", []() -> QString { return withCryptoField(sealed(), 1, u"not base64"_s); }, kKey, kBase64},
    {"bad Base64 in the ciphertext", []() -> QString { return withCryptoField(sealed(), 2, u"AAA"_s); }, kKey, kBase64},
    {"URL-safe alphabet", []() -> QString { return withCryptoField(sealed(), 2, u"-_-_"_s); }, kKey, kBase64},
    {"missing padding", []() -> QString { return withCryptoField(sealed(), 0, u"AQEBAQEBAQEBAQEBAQEBAQ"_s); }, kKey,
     kBase64},
    {"white space inside a field",
     []() -> QString { return withCryptoField(sealed(), 0, u"AQEBAQEBAQEB AQEBAQEBAQ=="_s); }, kKey, kBase64},
    {"15-byte IV",
     []() -> QString { return withCryptoField(sealed(), 0, QString::fromLatin1(QByteArray(15, 'i').toBase64())); },
     kKey, kLength},
    {"31-byte MAC",
     []() -> QString { return withCryptoField(sealed(), 1, QString::fromLatin1(QByteArray(31, 'm').toBase64())); },
     kKey, kLength},
    {"empty ciphertext", []() -> QString { return withCryptoField(sealed(), 2, QString()); }, kKey, kLength},
    {"length checked before the MAC, even with a wrong key",
     []() -> QString { return withCryptoField(sealed(), 0, QString::fromLatin1(QByteArray(15, 'i').toBase64())); },
     kOtherKey, kLength},
    {"wrong key", []() -> QString { return sealed(); }, kOtherKey, kIntegrityMessages},
    {"flipped bit in the IV", [] { return flipped(0, 5); }, kKey, kIntegrityMessages},
    {"flipped bit in the MAC", [] { return flipped(1, 31); }, kKey, kIntegrityMessages},
    {"flipped bit in the first ciphertext block", [] { return flipped(2, 0); }, kKey, kIntegrityMessages},
    {"flipped bit in the padding block", [] { return flipped(2, 15); }, kKey, kIntegrityMessages},
    {"16-byte key", []() -> QString { return sealed(); }, QByteArray(16, 'k'), kKeyLengthMessages},
    {"empty key", []() -> QString { return sealed(); }, QByteArray(), kKeyLengthMessages},
    {"MAC valid, padding invalid", []() -> QString { return macValidButUndecryptable(QByteArray(16, '\x00')); }, kKey,
     kPadding},
    {"MAC valid, ciphertext not whole blocks",
     []() -> QString { return macValidButUndecryptable(QByteArray(20, '\x01')); }, kKey, kPadding},
};

INSTANTIATE_TEST_SUITE_P(AllChecks, EnvelopeV1Failure, ::testing::ValuesIn(kFailureCases));

} // namespace

TEST(EnvelopeV1, RoundTripsPlaintextsOfEveryLength)
{
    // The lengths sit on and beside the 16-byte block boundary, where padding mistakes show, with
    // larger sizes after them.
    for (const qsizetype length : {0, 1, 15, 16, 17, 32, 1000, 4096}) {
        QByteArray plaintext(length, Qt::Uninitialized);
        for (qsizetype i = 0; i < length; ++i)
            plaintext[i] = static_cast<char>(i * 7 + 3);
        const QString text = crypto().encryptBytes(plaintext, kKey);
        const QStringList parts = text.split(u':');
        // An assertion that stops the test, because the lines below index three parts.
        ASSERT_EQ(parts.size(), 3);
        EXPECT_EQ(QByteArray::fromBase64(parts[0].toLatin1()).size(), 16);
        EXPECT_EQ(QByteArray::fromBase64(parts[1].toLatin1()).size(), 32);
        // Padding adds 1 to 16 bytes and never none: 15 bytes give 16, while 16 bytes give 32.
        EXPECT_EQ(QByteArray::fromBase64(parts[2].toLatin1()).size(), (length / 16 + 1) * 16) << length;
        EXPECT_EQ(open(text), plaintext) << length;
    }
}

TEST(EnvelopeV1, FreshIvEverySeal)
{
    const QString first = sealed("same bytes");
    const QString second = sealed("same bytes");
    EXPECT_NE(first, second);
    // Comparing the IV field by itself shows that the IV changed, not merely some other part of
    // the text.
    EXPECT_NE(first.section(u':', 0, 0), second.section(u':', 0, 0));
    EXPECT_EQ(open(first), QByteArray("same bytes"));
    EXPECT_EQ(open(second), QByteArray("same bytes"));
}

TEST(EnvelopeV1, SurroundingWhiteSpaceIsIgnored)
{
    const QString text = sealed("padded");
    // U+3000 counts as white space for QChar, but the byte order mark U+FEFF does not, so
    // QString::trimmed() alone would not pass this test.
    const QString variants[] = {u"  "_s + text, text + u"\n"_s, u"\t"_s + text + u"\r\n"_s,
                                QString(QChar(0xFEFF)) + text, text + QChar(0x3000)};
    for (const QString &variant : variants)
        EXPECT_EQ(open(variant), QByteArray("padded"));
}

TEST(EnvelopeV1, SealingRefusesAKeyOfTheWrongLength)
{
    // 31 and 33 lie directly beside the only accepted length, 32.
    for (const qsizetype length : {0, 16, 31, 33, 64}) {
        const auto message =
            formatErrorIn(QLocale::English, [&] { crypto().encryptBytes("x", QByteArray(length, 'k')); });
        EXPECT_EQ(message, kKeyLengthMessages.en) << length;
    }
}

// A sealer keyed once for many messages gives, message after message, what
// the one-off primitives give under the same IV (the cipher and the MAC start
// anew each time, whatever length came before), and never hands out an IV
// twice, past the first block of IVs and past the count it was told.
TEST(EnvelopeV1, ASealerForManyMessagesSealsEachAsTheOneOffCallsDo)
{
    // Every round seals 600 messages, so each of these announced counts is exceeded, 300 by a
    // factor of two.
    for (const qsizetype expected : {1, 3, 300}) {
        SCOPED_TRACE(expected);
        EnvelopeCipher::Sealer sealer(kKey, expected);
        QSet<QByteArray> ivs;
        // Walking through the list in turn puts the empty message right after the 4096-byte one,
        // so state left over from a long message would show.
        const qsizetype lengths[] = {0, 1, 15, 16, 17, 32, 1000, 4096};
        for (qsizetype n = 0; n < 600; ++n) {
            const qsizetype length = lengths[n % std::size(lengths)];
            QByteArray plaintext(length, Qt::Uninitialized);
            for (qsizetype i = 0; i < length; ++i)
                plaintext[i] = static_cast<char>(i * 7 + n);
            const EnvelopeCipher::Sealer::Sealed sealed = sealer.seal(plaintext);
            const QByteArray iv(sealed.iv.data(), EnvelopeCipher::kIvSize);
            ivs.insert(iv);
            // Sealing again with the sealer's own IV makes the result comparable, since under one
            // key, IV and plaintext CBC gives one ciphertext.
            ASSERT_EQ(sealed.ciphertext, EnvelopeCipher::encryptCbc(kKey, iv, plaintext)) << n;
            ASSERT_EQ(sealed.mac, EnvelopeCipher::hmacSha256(kKey, {iv, sealed.ciphertext})) << n;
        }
        // The set drops duplicates, so any reused IV would make it smaller than the number of
        // messages.
        EXPECT_EQ(ivs.size(), 600);
    }
    // A wrong key length is refused on construction, before any message is sealed.
    EXPECT_THROW(EnvelopeCipher::Sealer(QByteArray(31, 'k'), 1), FormatException);
}

// Records sealed in a row by one RecordSealer open as encryptRecord's texts
// do, each under an IV of its own.
TEST(EnvelopeV1, RecordsSealedInARowOpenAsSingleSealsDo)
{
    RecordSealer sealer(kKey, 40);
    QSet<QString> ivs;
    for (int i = 0; i < 40; ++i) {
        // Password lengths run from 0 to 507 in steps of 13, so the payload size varies; the notes
        // add quotes and non-ASCII text that JSON has to carry.
        const TotpRecord record = TotpRecord().copyWith({.id = 100 + i,
                                                         .name = u"name %1"_s.arg(i),
                                                         .secret = u"JBFHX9CSUMMI2IFV"_s,
                                                         .password = QString(i * 13, u'p'),
                                                         .notes = u"笔记 \"%1\""_s.arg(i)});
        const QString text = sealer.sealRecord(record);
        ivs.insert(text.section(u':', 0, 0));
        // Compares the opened plaintexts, because the two sealed texts differ by IV even for equal
        // records.
        EXPECT_EQ(open(text), open(crypto().encryptRecord(record, kKey))) << i;
        // Takes the path of a stored record: only the payload is set, and the fields must come
        // back out of it. Failure shows in `success`, so it is asserted before the fields are
        // read.
        const RecordDecryptResult opened =
            crypto().decryptRecordWithStatus(TotpRecord().copyWith({.encryptedPayload = text}), kKey);
        ASSERT_TRUE(opened.success) << i;
        EXPECT_EQ(opened.record.name(), record.name());
        EXPECT_EQ(opened.record.password(), record.password());
        EXPECT_EQ(opened.record.notes(), record.notes());
    }
    EXPECT_EQ(ivs.size(), 40);
}
