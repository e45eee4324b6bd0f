/*
 * Pins a Base64 codec to the standard alphabet and to one accepted spelling per value, for both
 * the plain and the secret decoder. Texts that a lenient decoder would take must raise an error,
 * whose message is checked in English and Chinese.
 */
#include "core/crypto/envelope_test_util.h"
#include "core/utils/strict_base64.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

TEST(StrictBase64, EncodesLikeRfc4648)
{
    // RFC 4648 section 10.
    const struct
    {
        const char *plain;
        QString encoded;
    } vectors[] = {{"", u""_s},
                   {"f", u"Zg=="_s},
                   {"fo", u"Zm8="_s},
                   {"foo", u"Zm9v"_s},
                   {"foob", u"Zm9vYg=="_s},
                   {"fooba", u"Zm9vYmE="_s},
                   {"foobar", u"Zm9vYmFy"_s}};
    for (const auto &v : vectors) {
        EXPECT_EQ(StrictBase64::encode(QByteArray(v.plain)), v.encoded);
        EXPECT_EQ(StrictBase64::decode(v.encoded), QByteArray(v.plain));
        EXPECT_EQ(StrictBase64::decodeSecret(v.encoded).toByteArray(), QByteArray(v.plain));
    }
}

TEST(StrictBase64, RoundTripsEveryByte)
{
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    // 37 leaves remainder 1 when divided by 3, so the lengths 0, 37, 74 and so on cycle through no
    // padding, "==" and "=".
    for (qsizetype n = 0; n <= all.size(); n += 37) {
        const QString text = StrictBase64::encode(all.left(n));
        EXPECT_EQ(text, QString::fromLatin1(all.left(n).toBase64()));
        EXPECT_EQ(StrictBase64::decode(text), all.left(n));
    }
}

TEST(StrictBase64, RefusesEverythingButCanonicalText)
{
    // "Zh==" and "Zm9=" have the right shape but nonzero unused bits: a lenient decoder would read
    // "Zh==" as "f", whose only canonical text is "Zg==".
    for (const QString &bad :
         {u"Zg"_s, u"Zg="_s, u"Zm9"_s, u"Z==="_s, u"===="_s, u"Zg==Zg=="_s, u"Zm=v"_s, u"Zh=="_s, u"Zm9="_s, u"Zm-v"_s,
          u"Zm_v"_s, u" Zm9v"_s, u"Zm9v\n"_s, u"Zm\u00e9v"_s, u"Zm9v="_s, u"Zg==="_s}) {
        EXPECT_EQ(formatErrorIn(QLocale::English, [&] { StrictBase64::decode(bad); }), u"Invalid Base64 data."_s)
            << bad.toStdString();
        EXPECT_EQ(formatErrorIn(QLocale::Chinese, [&] { StrictBase64::decodeSecret(bad); }), u"Base64 数据格式无效"_s)
            << bad.toStdString();
    }
}
