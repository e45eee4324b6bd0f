#include "core/utils/base32_codec.h"

#include "core/utils/text_utils.h"

#include <openssl/crypto.h>

#include <array>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

constexpr std::int8_t kInvalid = -1;
constexpr std::int8_t kPad = -2;
constexpr std::int8_t kSpace = -3;

// Value of every ASCII character after upper-casing; case folding of the rest
// of Unicode is left to the slow path.
constexpr std::array<std::int8_t, 128> makeTable()
{
    std::array<std::int8_t, 128> table{};
    for (auto &v : table)
        v = kInvalid;
    for (int i = 0; i < 26; ++i) {
        table['A' + i] = static_cast<std::int8_t>(i);
        table['a' + i] = static_cast<std::int8_t>(i);
    }
    for (int i = 0; i < 6; ++i)
        table['2' + i] = static_cast<std::int8_t>(26 + i);
    table['='] = kPad;
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'})
        table[static_cast<unsigned char>(c)] = kSpace;
    return table;
}
constexpr std::array<std::int8_t, 128> kTable = makeTable();

enum class Pass { Decoded, NeedsCaseFolding, Invalid, TooSmall };

// Bytes that a final group of 0 to 7 characters carries. Groups of 1, 3 and 6
// hold no whole byte by the Base32 layout and are dropped rather than half-used.
constexpr std::array<std::size_t, 8> kTailBytes = {0, 0, 1, 0, 2, 3, 0, 4};

// One pass over the text, eight characters (five bytes) at a time. Characters
// outside ASCII that are not white space may still upper-case into the
// alphabet, so they send the caller to the slow path.
Pass decodeAscii(QStringView text, std::span<unsigned char> out, std::size_t &written)
{
    std::uint64_t group = 0;
    int count = 0;
    std::size_t n = 0;
    bool padded = false;
    const char16_t *chars = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = chars[i];
        std::int8_t v;
        if (u < 128) {
            v = kTable[u];
        } else if (TextUtils::isWhitespace(QChar(u))) {
            continue;
        } else {
            written = n;
            return Pass::NeedsCaseFolding;
        }
        if (v >= 0) {
            if (padded) continue; // after the first "=" the rest is only checked
            group = (group << 5) | static_cast<std::uint64_t>(v);
            if (++count == 8) {
                if (out.size() - n < 5) {
                    written = n;
                    return Pass::TooSmall;
                }
                for (int b = 4; b >= 0; --b)
                    out[n++] = static_cast<unsigned char>(group >> (8 * b));
                group = 0;
                count = 0;
            }
        } else if (v == kPad) {
            padded = true;
        } else if (v != kSpace) {
            written = n;
            return Pass::Invalid;
        }
    }
    const std::size_t tail = kTailBytes[static_cast<std::size_t>(count)];
    if (out.size() - n < tail) {
        written = n;
        return Pass::TooSmall;
    }
    group <<= 40 - 5 * count; // align the partial group as if it were full
    for (std::size_t b = 0; b < tail; ++b)
        out[n++] = static_cast<unsigned char>(group >> (32 - 8 * b));
    written = n;
    return Pass::Decoded;
}

} // namespace

QString Base32Codec::encode(QByteArrayView bytes)
{
    QString result;
    if (bytes.isEmpty()) return result;
    result.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(byte);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            result.append(QLatin1Char(kAlphabet[(buffer >> bits) & 0x1F]));
        }
        buffer &= (1u << bits) - 1;
    }
    if (bits > 0) result.append(QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 0x1F]));
    return result;
}

std::optional<std::size_t> Base32Codec::decodeInto(QStringView text, std::span<unsigned char> out)
{
    std::size_t written = 0;
    Pass pass = decodeAscii(text, out, written);
    if (pass == Pass::NeedsCaseFolding) {
        OPENSSL_cleanse(out.data(), written);
        // Full Unicode upper-casing, as the secret would be upper-cased as a whole
        // text: a few letters fold into ASCII ones ("ı" to "I", "ß" to "SS").
        QString folded;
        folded.reserve(text.size());
        for (const QChar c : text) {
            if (!TextUtils::isWhitespace(c)) folded.append(c);
        }
        folded = std::move(folded).toUpper();
        pass = decodeAscii(folded, out, written);
        if (pass == Pass::NeedsCaseFolding) pass = Pass::Invalid;
        // The folded copy holds secret text.
        if (!folded.isEmpty()) OPENSSL_cleanse(folded.data(), static_cast<std::size_t>(folded.size()) * sizeof(QChar));
    }
    if (pass != Pass::Decoded) {
        OPENSSL_cleanse(out.data(), written);
        return std::nullopt;
    }
    return written;
}

std::optional<QByteArray> Base32Codec::decode(QStringView text)
{
    QByteArray bytes(static_cast<qsizetype>(maxDecodedSize(static_cast<std::size_t>(text.size()))), Qt::Uninitialized);
    const auto span = std::span<unsigned char>(reinterpret_cast<unsigned char *>(bytes.data()),
                                               static_cast<std::size_t>(bytes.size()));
    const auto written = decodeInto(text, span);
    if (!written) return std::nullopt;
    // Wipe the unused tail before truncating, since resize keeps the allocation.
    OPENSSL_cleanse(span.data() + *written, span.size() - *written);
    bytes.truncate(static_cast<qsizetype>(*written));
    return bytes;
}
