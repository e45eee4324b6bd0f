#include "core/utils/strict_base64.h"

#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// 0..63 for alphabet letters, -1 for anything else (padding included).
int sextet(char16_t c)
{
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+') return 62;
    if (c == u'/') return 63;
    return -1;
}

[[noreturn]] void fail()
{
    throw FormatException(AppLocaleState::pick(u"Base64 数据格式无效"_s, u"Invalid Base64 data."_s));
}

qsizetype decodedSize(QStringView text)
{
    const qsizetype n = text.size();
    if (n % 4 != 0) fail();
    if (n == 0) return 0;
    qsizetype padding = 0;
    if (text[n - 1] == u'=') padding = text[n - 2] == u'=' ? 2 : 1;
    return n / 4 * 3 - padding;
}

// Writes exactly decodedSize(text) bytes to `out`.
void decodeInto(QStringView text, unsigned char *out)
{
    const qsizetype n = text.size();
    qsizetype o = 0;
    for (qsizetype i = 0; i < n; i += 4) {
        const bool last = i + 4 == n;
        const int a = sextet(text[i].unicode());
        const int b = sextet(text[i + 1].unicode());
        if (a < 0 || b < 0) fail();
        const char16_t c3 = text[i + 2].unicode();
        const char16_t c4 = text[i + 3].unicode();
        if (last && c3 == u'=' && c4 == u'=') {
            if (b & 0x0f) fail();
            out[o++] = static_cast<unsigned char>(a << 2 | b >> 4);
            continue;
        }
        const int c = sextet(c3);
        if (c < 0) fail();
        if (last && c4 == u'=') {
            if (c & 0x03) fail();
            out[o++] = static_cast<unsigned char>(a << 2 | b >> 4);
            out[o++] = static_cast<unsigned char>((b & 0x0f) << 4 | c >> 2);
            continue;
        }
        const int d = sextet(c4);
        if (d < 0) fail();
        out[o++] = static_cast<unsigned char>(a << 2 | b >> 4);
        out[o++] = static_cast<unsigned char>((b & 0x0f) << 4 | c >> 2);
        out[o++] = static_cast<unsigned char>((c & 0x03) << 6 | d);
    }
}

} // namespace

QString StrictBase64::encode(QByteArrayView bytes)
{
    // Written directly into the result so that no intermediate copy of a secret
    // is left behind unwiped.
    static constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    QString out((n + 2) / 3 * 4, Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[v >> 12 & 0x3f];
        *o++ = kAlphabet[v >> 6 & 0x3f];
        *o++ = kAlphabet[v & 0x3f];
    }
    if (n - i == 1) {
        const unsigned v = unsigned(in[i]) << 16;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[v >> 12 & 0x3f];
        *o++ = u'=';
        *o++ = u'=';
    } else if (n - i == 2) {
        const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[v >> 12 & 0x3f];
        *o++ = kAlphabet[v >> 6 & 0x3f];
        *o++ = u'=';
    }
    return out;
}

QByteArray StrictBase64::decode(QStringView text)
{
    QByteArray out(decodedSize(text), Qt::Uninitialized);
    decodeInto(text, reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

SecureBytes StrictBase64::decodeSecret(QStringView text)
{
    SecureBytes out(decodedSize(text));
    decodeInto(text, out.bytes());
    return out;
}
