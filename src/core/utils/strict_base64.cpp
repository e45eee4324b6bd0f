/*
 * Converts between bytes and padded Base64 text through look-up tables. Each decoder first calls
 * decodedSize(), which checks the length and sizes the output, and then decodeInto(), which checks
 * the letters and fills it. The three decoders differ only in the input unit and the type of
 * buffer returned. Every rejection ends in fail(), so a caller gets either the complete result or
 * an exception.
 */
#include "core/utils/strict_base64.h"

#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"

#include <array>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// 0..63 for alphabet letters, -1 for anything else (padding included).
constexpr std::array<signed char, 128> kSextets = [] {
    std::array<signed char, 128> table{};
    // -1 has its sign bit set, so OR-ing sextets together shows whether any of them was bad.
    table.fill(-1);
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return table;
}();

// Units are UTF-16 code units or bytes of a file.
template <typename Unit> int sextet(Unit c)
{
    // Without a branch: any unit from 128 up is made negative.
    return kSextets[c & 0x7f] | -int(c >> 7);
}

[[noreturn]] void fail()
{
    throw FormatException(AppLocaleState::pick(u"Base64 数据格式无效"_s, u"Invalid Base64 data."_s));
}

// Gives the exact output size from the length and the final padding alone: four letters ending in
// one "=" give 4 / 4 * 3 - 1 = 2 bytes. Letters are not checked here.
template <typename Unit> qsizetype decodedSize(const Unit *text, qsizetype n)
{
    if (n % 4 != 0) fail();
    if (n == 0) return 0;
    qsizetype padding = 0;
    // Reading two units back is in range, because n is at least 4 by now.
    if (text[n - 1] == Unit('=')) padding = text[n - 2] == Unit('=') ? 2 : 1;
    return n / 4 * 3 - padding;
}

// Writes exactly decodedSize(text) bytes to `out`.
template <typename Unit> void decodeInto(const Unit *in, qsizetype n, unsigned char *out)
{
    if (n == 0) return;
    // Every quad but the last has no padding.
    // A bad letter is noted and reported after the loop: one test instead of
    // one per quad. The caller discards (and wipes) the output on failure.
    const qsizetype full = n - 4;
    int bad = 0;
    for (qsizetype i = 0; i < full; i += 4) {
        const int a = sextet(in[i]);
        const int b = sextet(in[i + 1]);
        const int c = sextet(in[i + 2]);
        const int d = sextet(in[i + 3]);
        // A single negative sextet makes `bad` negative for good. A "=" before the last quad
        // counts as bad too.
        bad |= a | b | c | d;
        // Unsigned, so that shifting the -1 of a bad letter is well defined; such output is never
        // returned.
        const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
        *out++ = static_cast<unsigned char>(v >> 16);
        *out++ = static_cast<unsigned char>(v >> 8);
        *out++ = static_cast<unsigned char>(v);
    }
    if (bad < 0) fail();
    const Unit *last = in + full;
    const int a = sextet(last[0]);
    const int b = sextet(last[1]);
    if ((a | b) < 0) fail();
    if (last[2] == Unit('=') && last[3] == Unit('=')) {
        // One byte fills the first letter and two bits of the second, so the other four must be
        // zero. "QQ==" decodes to 'A'; "QR==" would give the same byte and is refused, which keeps
        // one text per value.
        if (b & 0x0f) fail();
        *out = static_cast<unsigned char>(a << 2 | b >> 4);
        return;
    }
    const int c = sextet(last[2]);
    // Also refuses a "=" in third place that is followed by a letter.
    if (c < 0) fail();
    if (last[3] == Unit('=')) {
        // Two bytes leave two spare bits in the third letter: "QUI=" passes, "QUJ=" fails.
        if (c & 0x03) fail();
        *out++ = static_cast<unsigned char>(a << 2 | b >> 4);
        *out = static_cast<unsigned char>((b & 0x0f) << 4 | c >> 2);
        return;
    }
    const int d = sextet(last[3]);
    if (d < 0) fail();
    *out++ = static_cast<unsigned char>(a << 2 | b >> 4);
    *out++ = static_cast<unsigned char>((b & 0x0f) << 4 | c >> 2);
    *out = static_cast<unsigned char>((c & 0x03) << 6 | d);
}

} // namespace

QString StrictBase64::encode(QByteArrayView bytes)
{
    // Written directly into the result so that no intermediate copy of a secret
    // is left behind unwiped. Each 12 bits become two letters in one look-up.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Built once, on the first call. The index is 12 bits: the upper six choose the first letter,
    // the lower six the second.
    static const std::array<std::array<char16_t, 2>, 4096> kPairs = [] {
        std::array<std::array<char16_t, 2>, 4096> table{};
        for (int i = 0; i < 4096; ++i)
            table[i] = {char16_t(kAlphabet[i >> 6]), char16_t(kAlphabet[i & 0x3f])};
        return table;
    }();
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    // Rounds up to whole quads, so 4 bytes need (4 + 2) / 3 * 4 = 8 letters. The loop and the tail
    // below fill every one.
    QString out((n + 2) / 3 * 4, Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        // "Man" is 0x4D616E: the upper half 0x4D6 gives "TW", the lower half 0x16E gives "Fu".
        const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
        std::memcpy(o, kPairs[v >> 12].data(), 2 * sizeof(char16_t));
        std::memcpy(o + 2, kPairs[v & 0xfff].data(), 2 * sizeof(char16_t));
        o += 4;
    }
    // The unused low bits stay zero in both tails, as the decoder demands.
    if (n - i == 1) {
        const unsigned v = unsigned(in[i]) << 16;
        *o++ = char16_t(kAlphabet[v >> 18]);
        *o++ = char16_t(kAlphabet[v >> 12 & 0x3f]);
        *o++ = u'=';
        *o++ = u'=';
    } else if (n - i == 2) {
        const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8;
        *o++ = char16_t(kAlphabet[v >> 18]);
        *o++ = char16_t(kAlphabet[v >> 12 & 0x3f]);
        *o++ = char16_t(kAlphabet[v >> 6 & 0x3f]);
        *o++ = u'=';
    }
    return out;
}

QByteArray StrictBase64::decode(QStringView text)
{
    const auto *in = reinterpret_cast<const char16_t *>(text.data());
    QByteArray out(decodedSize(in, text.size()), Qt::Uninitialized);
    decodeInto(in, text.size(), reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

QByteArray StrictBase64::decodeBytes(QByteArrayView text)
{
    // Unsigned bytes are needed by sextet(): with a negative char its shift would not turn a byte
    // from 128 up into a negative result.
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    QByteArray out(decodedSize(in, text.size()), Qt::Uninitialized);
    decodeInto(in, text.size(), reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

SecureBytes StrictBase64::decodeSecret(QStringView text)
{
    const auto *in = reinterpret_cast<const char16_t *>(text.data());
    SecureBytes out(decodedSize(in, text.size()));
    // If this throws, unwinding destroys `out`, so partly decoded bytes stay within the wiping
    // buffer.
    decodeInto(in, text.size(), out.bytes());
    return out;
}
