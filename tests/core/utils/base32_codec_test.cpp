/*
 * Checks the Base32 codec in both directions: encoding gives upper case without padding, while
 * decoding accepts the looser forms people type and returns no value for a character it cannot
 * map. Known texts fix the exact output, and a round trip over growing lengths covers the group
 * sizes in between. The last tests cover text that grows when it is upper-cased, and decodeInto,
 * which writes into the caller's buffer and reports how many bytes it wrote.
 */
#include "core/utils/base32_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Reads up to the first zero byte, so it suits text; the tests with zero bytes build their arrays
// by size.
QByteArray ascii(const char *text)
{
    return QByteArray(text);
}

} // namespace

TEST(Base32Codec, EncodesTheRfc4648VectorsWithoutPadding)
{
    // Five bits make a character and the last one is filled up with zero bits: "f" is 01100110,
    // split into 01100 (12, M) and 11000 (24, Y).
    const std::pair<const char *, QString> cases[] = {
        {"", u""_s},
        {"f", u"MY"_s},
        {"fo", u"MZXQ"_s},
        {"foo", u"MZXW6"_s},
        {"foob", u"MZXW6YQ"_s},
        {"fooba", u"MZXW6YTB"_s},
        {"foobar", u"MZXW6YTBOI"_s},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(Base32Codec::encode(ascii(input)), expected) << input;
}

TEST(Base32Codec, EncodesByteSizesIntoTheExpectedLengths)
{
    EXPECT_EQ(Base32Codec::encode(QByteArray(1, '\xff')).size(), 2);
    EXPECT_EQ(Base32Codec::encode(QByteArray(5, '\x00')), u"AAAAAAAA"_s);
    EXPECT_EQ(Base32Codec::encode(QByteArray(5, '\xff')), u"77777777"_s);
    EXPECT_EQ(Base32Codec::encode(ascii("12345678901234567890")), u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s);
}

TEST(Base32Codec, DecodesWhatItEncodes)
{
    QByteArray bytes;
    // Lengths 0 to 69 go through all five remainders of a length divided by 5, and so through each
    // size of the final group.
    for (int length = 0; length < 70; ++length) {
        const auto decoded = Base32Codec::decode(Base32Codec::encode(bytes));
        ASSERT_TRUE(decoded.has_value()) << length;
        EXPECT_EQ(*decoded, bytes) << length;
        bytes.append(static_cast<char>(length * 37 + 11));
    }
}

TEST(Base32Codec, DecodesTheWaySecretsAreTyped)
{
    const QByteArray foobar = ascii("foobar");
    // Lower case, blanks of several kinds, a leading byte order mark and a wrong number of "=" all
    // lead to the same bytes.
    const QString forms[] = {
        u"MZXW6YTBOI"_s,       u"mzxw6ytboi"_s,   u"MZXW 6YTB OI"_s, u"MZXW6YTBOI======"_s, u" mzxw\t6ytb\nOI \u00a0"_s,
        u"\ufeffMZXW6YTBOI"_s, u"MZXW6YTBOI=="_s, u"MzXw6yTbOi"_s,
    };
    for (const QString &form : forms) {
        const auto decoded = Base32Codec::decode(form);
        ASSERT_TRUE(decoded.has_value()) << form.toStdString();
        EXPECT_EQ(*decoded, foobar) << form.toStdString();
    }
}

TEST(Base32Codec, RefusesCharactersOutsideTheAlphabet)
{
    // 0, 1 and 8 are not in the alphabet, and a hyphen is not skipped as a blank is. The 1 after
    // "==" shows that the text behind the padding is checked too.
    for (const QString &text : {u"MZXW6YT1"_s, u"MZXW6YT8"_s, u"MZXW6YT0"_s, u"MZXW-6YTB"_s, u"MZXW6YTB\u00e9"_s,
                                u"MZXW6YTB==1"_s, u"MZXW6YTB\U0001F600"_s}) {
        EXPECT_FALSE(Base32Codec::decode(text).has_value()) << text.toStdString();
    }
}

TEST(Base32Codec, StopsAtTheFirstPaddingCharacter)
{
    // The rest after "=" is checked but not decoded.
    EXPECT_EQ(Base32Codec::decode(u"MY======MZXW6YTB"_s), std::optional<QByteArray>(ascii("f")));
    EXPECT_EQ(Base32Codec::decode(u"MY=A"_s), std::optional<QByteArray>(ascii("f")));
    // Padding alone is valid and empty, which is not the same as the missing value for a refused
    // text.
    EXPECT_EQ(Base32Codec::decode(u"========"_s), std::optional<QByteArray>(QByteArray()));
}

TEST(Base32Codec, DropsFinalGroupsThatHoldNoWholeByte)
{
    // Groups of 2, 4, 5 and 7 characters carry 1 to 4 bytes; 1, 3 and 6 are ignored.
    const std::pair<QString, qsizetype> cases[] = {
        {u""_s, 0},         {u"M"_s, 0},         {u"MZ"_s, 1},          {u"MZX"_s, 0},
        {u"MZXW"_s, 2},     {u"MZXW6"_s, 3},     {u"MZXW6Y"_s, 0},      {u"MZXW6YT"_s, 4},
        {u"MZXW6YTB"_s, 5}, {u"MZXW6YTBO"_s, 5}, {u"MZXW6YTBOIZ"_s, 5}, {u"MZXW6YTBOI"_s, 6},
    };
    for (const auto &[text, bytes] : cases) {
        const auto decoded = Base32Codec::decode(text);
        ASSERT_TRUE(decoded.has_value()) << text.toStdString();
        EXPECT_EQ(decoded->size(), bytes) << text.toStdString();
    }
    // Eleven characters are a group of 8 and one of 3. The last three are dropped together,
    // although "OI" by itself would give the "r".
    EXPECT_EQ(Base32Codec::decode(u"MZXW6YTBOIZ"_s), std::optional<QByteArray>(ascii("fooba")));
}

TEST(Base32Codec, FoldsUnicodeCaseLikeTheWholeText)
{
    // Upper-casing the text as a whole turns these into ASCII letters.
    EXPECT_EQ(Base32Codec::decode(u"MZXW6YTBO\u0131"_s), std::optional<QByteArray>(ascii("foobar"))); // dotless i
    EXPECT_EQ(Base32Codec::decode(u"MZXW6YTBOI\u00df"_s), Base32Codec::decode(u"MZXW6YTBOISS"_s));    // sharp s
}

TEST(Base32Codec, DecodeIntoRespectsTheBufferItIsGiven)
{
    // Three bytes are too few for the six of "foobar". The array starts at zero, so bytes left
    // behind by the failed call would show.
    std::array<unsigned char, 3> small{};
    EXPECT_FALSE(Base32Codec::decodeInto(u"MZXW6YTBOI"_s, small).has_value());
    EXPECT_EQ(small, (std::array<unsigned char, 3>{})); // nothing of the key is left behind

    const QString longText(4000, u'A');
    std::vector<unsigned char> exact(Base32Codec::maxDecodedSize(static_cast<std::size_t>(longText.size())));
    // 4000 characters of 5 bits are 2500 bytes.
    EXPECT_EQ(Base32Codec::decodeInto(longText, exact), std::optional<std::size_t>(2500));

    const QString ligatures(100, QChar(0xFB03)); // each "ﬃ" folds into "FFI"
    // The size must allow for the growth: 100 characters become 300, which are 37 full groups (185
    // bytes) and 4 characters (2 bytes), so 187 bytes and not the 62 that 100 plain characters
    // would give.
    std::vector<unsigned char> folded(Base32Codec::maxDecodedSize(100));
    EXPECT_EQ(Base32Codec::decodeInto(ligatures, folded), std::optional<std::size_t>(187));
}
