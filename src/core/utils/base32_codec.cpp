#include "core/utils/base32_codec.h"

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

bool isWhiteSpace(QChar c)
{
    return c.isSpace() || c.unicode() == 0xFEFF;
}

enum class Pass { Decoded, NeedsCaseFolding, Invalid, TooSmall };

// One pass over ASCII text. Characters outside ASCII that are not white space
// may still upper-case into the alphabet, so they send the caller to the slow path.
Pass decodeAscii(QStringView text, std::span<unsigned char> out, std::size_t &written)
{
    std::uint32_t buffer = 0;
    int bits = 0;
    int inGroup = 0;
    std::size_t groupStart = 0;
    std::size_t n = 0;
    bool padded = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        std::int8_t v;
        if (u < 128) {
            v = kTable[u];
        } else if (isWhiteSpace(c)) {
            v = kSpace;
        } else {
            written = n;
            return Pass::NeedsCaseFolding;
        }
        if (v == kSpace) continue;
        if (v == kInvalid) {
            written = n;
            return Pass::Invalid;
        }
        if (v == kPad) padded = true;
        if (padded) continue; // after the first "=" the rest is only checked
        if (inGroup == 0) groupStart = n;
        buffer = (buffer << 5) | static_cast<std::uint32_t>(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            if (n >= out.size()) {
                written = n;
                return Pass::TooSmall;
            }
            out[n++] = static_cast<unsigned char>(buffer >> bits);
            buffer &= (1u << bits) - 1;
        }
        inGroup = (inGroup + 1) % 8;
    }
    // A trailing group of 1, 3 or 6 characters carries no whole byte by the
    // Base32 layout; it is dropped entirely rather than half-used.
    if (inGroup == 1 || inGroup == 3 || inGroup == 6) {
        OPENSSL_cleanse(out.data() + groupStart, n - groupStart);
        n = groupStart;
    }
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
            if (!isWhiteSpace(c)) folded.append(c);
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
