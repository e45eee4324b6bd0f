/*
 * Checks that the vault decryption code opens texts sealed elsewhere and rejects damaged ones with
 * the right message. The fixed vectors go through the service, which takes both formats, and the
 * v2 ones also go straight to the v2 reader. The failure test starts from one good v2 text, spoils
 * a single field or the key, and compares the exception text in English and Chinese. A v1 text is
 * IV:MAC:ciphertext in Base64; v2 puts a "v2" field in front, so its parts have indexes 0 to 3.
 */
#include "core/crypto/envelope_test_util.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/crypto/vault_envelope_v2.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace {

// Sealed by an independent writer (Python's `cryptography` package) with
// tests/data/make_envelope_vectors.py; rerun it to regenerate these lines.
// key = 202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f
const QByteArray kVectorKey = QByteArray::fromHex("202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");
// Written out as literals rather than computed here, so a change in the derivation fails the test
// even if sealing and opening still agree with each other.
const QByteArray kEncryptionSubkey =
    QByteArray::fromHex("4e93048929f9b623fe834720bcf27a4693878a7e73efcb6539230288df6d164d");
const QByteArray kMacSubkey = QByteArray::fromHex("0c9b6c155818615e04b1e49b560a4a6806cd21254998ce4916feb6d846889159");

// One plaintext sealed under kVectorKey in both formats, so either text must open to the same
// bytes.
struct Vector
{
    const char *name;
    QByteArray plaintext;
    QString v1;
    QString v2;
};

// The lengths sit around the 16-byte block: 0, 5, 16, 16 and 32 bytes. Padding is always added, so
// the empty plaintext gives 16 bytes of ciphertext, 16 bytes give 32, and 32 give 48. Order
// matters: the failure test takes entry 1 and flips byte 15 of its ciphertext, the last byte of
// its single block.
const Vector kVectors[] = {
    {"empty", QByteArray::fromHex(""),
     u"AQEBAQEBAQEBAQEBAQEBAQ==:eEV/donnASmxG4WlZnbo1GL3Yj0jz4lSzMrmGpbL9CI=:seAs+ABw9UbPDGwKcD/pPA=="_s,
     u"v2:AQEBAQEBAQEBAQEBAQEBAQ==:ewi/HTCLpTMLYNqPUiphVsu1bLWzcbnSvuiCUc4S6sY=:dGi+3fLjPPta+f57u5ZfKg=="_s},
    {"short", QByteArray::fromHex("68656c6c6f"),
     u"AgICAgICAgICAgICAgICAg==:C7AxR3i5e/UM1RUcUrgjoyLuoPBg+e7f4e0XlW7c/vk=:FOAC0UsukhAdY2wUI2EtEw=="_s,
     u"v2:AgICAgICAgICAgICAgICAg==:8aB6ZHGvnzCFQQMJ8ehy44tKDT+8Db75G7QpXf8zemM=:H5PB9JoK6kD4RtRfsarmbA=="_s},
    {"one block", QByteArray::fromHex("30313233343536373839616263646566"),
     u"AwMDAwMDAwMDAwMDAwMDAw==:T3B4y5qqFh3wRYdf1FxMMh4t6HKh6qb7O7yY+qOjAmo=:JR8qgzII0QmqEX0EMKhiEmTfYeBtZXPY7dStG3G4EHY="_s,
     u"v2:AwMDAwMDAwMDAwMDAwMDAw==:lDfDNfsDvq6J71Pvd2FjzViABCWiFwXOrHULbHnV4II=:MNUeHYvTrmdf8C1PSTXhR4o6xtUJt0FIpOd0Dho6NFk="_s},
    {"utf8", QByteArray::fromHex("e4b8ade6968720e29c93207661756c74"),
     u"BAQEBAQEBAQEBAQEBAQEBA==:gTP0L/fcxgBEyRoGYsKptc5/vZiotzROaFLK2eKPCrw=:Q4GIjxD2GXrJUU5k2YjWl5xnLIubQRS2ksNSgW74Iu0="_s,
     u"v2:BAQEBAQEBAQEBAQEBAQEBA==:/5h0zMsZxmtGEUJ2NtgpjoAsqqGLhPU/rNu+v0iZcVo=:EuSYhwseQQWY3PgoBQf8HS7MYHtoGdMgBL9+URx/r7A="_s},
    {"key", QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf"),
     u"BQUFBQUFBQUFBQUFBQUFBQ==:acaXwvzrFXyD+liOi4NoSGLAUXVRfu6GYBoiq35XVQQ=:nUTApB9vdByx/QYGDFV1RFoECfFKifZZPRJDVyzj/jLPWGPdSKQlanD50cN8ZniY"_s,
     u"v2:BQUFBQUFBQUFBQUFBQUFBQ==:H7vbTgV8ALLeHW9Sv6k1pxCi4h1yyEnOXGoo+LuHIIY=:Iv8sjBvhOBlcAIkAngNNISWNTSrrbRTPtBE1O8cKye8XQglXzFsWGQtyqGFqJja/"_s},
};

// The same writer with associated data "ctx"; this system opens v2 texts with
// none, so the MAC cannot match.
const QString kV2WithAssociatedData =
    u"v2:CQkJCQkJCQkJCQkJCQkJCQ==:MGUBP7xJmWewOvUPrqBv4dE7Cbgg3OgTL1izJGZ8XUc=:oM+p8Vm3+/w06rjWy8JLEg=="_s;

// For a wrong number of fields or a wrong first field, before any length is looked at.
const QString kV2Format = u"Invalid v2 ciphertext format."_s;
const QString kV2FormatZh = u"v2 密文格式无效"_s;
// For fields that decode but have an impossible size.
const QString kV2Length = u"Malformed v2 ciphertext parameters."_s;
const QString kV2LengthZh = u"密文参数长度校验失败"_s;
// One message covers both causes, because a MAC mismatch cannot tell a changed text from a wrong
// key.
const QString kIntegrity = u"Data integrity check failed: ciphertext tampered or wrong key."_s;
const QString kIntegrityZh = u"数据完整性校验失败，密文已被篡改或密钥错误"_s;
// Has no Chinese counterpart: the tests expect this same text under either language.
const QString kKeyLength = u"Invalid master key length: expected 32 bytes."_s;

// The index must exist in the text. An empty field keeps its colons, so emptying field 3 still
// leaves four fields and reaches the length check instead of the format check.
QString withField(const QString &text, int index, const QString &field)
{
    QStringList parts = text.split(u':');
    parts[index] = field;
    return parts.join(u':');
}

} // namespace

TEST(EnvelopeVectors, IndependentlySealedTextsOpen)
{
    for (const Vector &v : kVectors) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(VaultCryptoService::instance().decryptBytes(v.v1, kVectorKey).toByteArray(), v.plaintext);
        EXPECT_EQ(VaultCryptoService::instance().decryptBytes(v.v2, kVectorKey).toByteArray(), v.plaintext);
        EXPECT_EQ(VaultEnvelopeV2::decryptBytes(v.v2, kVectorKey).toByteArray(), v.plaintext);
        // The newline and space come before "v2:", so the service has to look past them when it
        // picks the format.
        EXPECT_EQ(
            VaultCryptoService::instance().decryptBytes(QString(u"\n "_s + v.v2 + u"\n"_s), kVectorKey).toByteArray(),
            v.plaintext);
    }
}

TEST(EnvelopeVectors, SubkeysMatchHkdfExpand)
{
    const VaultEnvelopeV2::Subkeys subkeys = VaultEnvelopeV2::deriveSubkeys(kVectorKey);
    EXPECT_EQ(subkeys.encryptionKey.toByteArray(), kEncryptionSubkey);
    EXPECT_EQ(subkeys.macKey.toByteArray(), kMacSubkey);
    // One byte short of 32. It runs under Chinese to show that the message stays in English.
    EXPECT_EQ(formatErrorIn(QLocale::Chinese, [] { VaultEnvelopeV2::deriveSubkeys(QByteArray(31, 'k')); }), kKeyLength);
}

TEST(EnvelopeV2, FailuresGiveTheirMessages)
{
    const QString good = kVectors[1].v2;
    // Each row breaks one thing. The first has five fields and the second three, where four are
    // needed. The 20-byte ciphertext is not a multiple of 16, and the IV and MAC rows are one byte
    // short of 16 and 32. The flipped bits keep every length valid, so only the MAC check can
    // catch them; the IV row shows that the MAC covers the IV as well.
    const struct
    {
        const char *name;
        QString text;
        QByteArray key;
        QString en;
        QString zh;
    } cases[] = {
        {"three parts after v2 goes to the v2 reader", u"v2:"_s + kVectors[1].v1 + u":AAAA"_s, kVectorKey, kV2Format,
         kV2FormatZh},
        {"only two fields", u"v2:AAAA:AAAA"_s, kVectorKey, kV2Format, kV2FormatZh},
        {"20-byte ciphertext", withField(good, 3, QString::fromLatin1(QByteArray(20, 'c').toBase64())), kVectorKey,
         kV2Length, kV2LengthZh},
        {"empty ciphertext", withField(good, 3, QString()), kVectorKey, kV2Length, kV2LengthZh},
        {"15-byte IV", withField(good, 1, QString::fromLatin1(QByteArray(15, 'i').toBase64())), kVectorKey, kV2Length,
         kV2LengthZh},
        {"31-byte MAC", withField(good, 2, QString::fromLatin1(QByteArray(31, 'm').toBase64())), kVectorKey, kV2Length,
         kV2LengthZh},
        {"16-byte key after the length checks pass", good, QByteArray(16, 'k'), kKeyLength, kKeyLength},
        {"wrong key", good, QByteArray(32, 'k'), kIntegrity, kIntegrityZh},
        {"associated data the reader does not use", kV2WithAssociatedData, kVectorKey, kIntegrity, kIntegrityZh},
        {"flipped bit in the IV", withField(good, 1, flipBitInBase64(good.section(u':', 1, 1), 0)), kVectorKey,
         kIntegrity, kIntegrityZh},
        {"flipped bit in the MAC", withField(good, 2, flipBitInBase64(good.section(u':', 2, 2), 12)), kVectorKey,
         kIntegrity, kIntegrityZh},
        {"flipped bit in the ciphertext", withField(good, 3, flipBitInBase64(good.section(u':', 3, 3), 15)), kVectorKey,
         kIntegrity, kIntegrityZh},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Called once per language below, so the message has to follow the locale in force when
        // the exception is thrown.
        const auto attempt = [&] { VaultCryptoService::instance().decryptBytes(c.text, c.key); };
        // If nothing is thrown the helper returns an empty optional, which differs from any
        // message, so a text that wrongly opens fails here too.
        EXPECT_EQ(formatErrorIn(QLocale::English, attempt), c.en);
        EXPECT_EQ(formatErrorIn(QLocale::Chinese, attempt), c.zh);
    }
    // Only a "v2:" prefix leads here; the reader itself still refuses any other.
    EXPECT_EQ(formatErrorIn(QLocale::English,
                            [&] { VaultEnvelopeV2::decryptBytes(withField(good, 0, u"v3"_s), kVectorKey); }),
              kV2Format);
    // The first field is compared with case: "V2" is refused just like "v3".
    EXPECT_EQ(formatErrorIn(QLocale::English,
                            [&] { VaultEnvelopeV2::decryptBytes(withField(good, 0, u"V2"_s), kVectorKey); }),
              kV2Format);
    // Still four fields, so the format check passes, but "AQ=" has three characters where Base64
    // needs a multiple of four. A lenient decoder would yield one byte and end in the length
    // message instead.
    EXPECT_EQ(formatErrorIn(QLocale::English,
                            [&] { VaultEnvelopeV2::decryptBytes(withField(good, 1, u"AQ="_s), kVectorKey); }),
              u"Invalid Base64 data."_s);
}
