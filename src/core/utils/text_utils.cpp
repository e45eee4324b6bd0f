/*
 * Trims, tests and strips text by one shared definition of white space, isWhitespace(). The
 * overloads for QString and optional text forward to the QStringView ones, so a change to that
 * test reaches them all. trimmedAscii() works on raw bytes with its own ASCII test, which must
 * stay in step.
 */
#include "core/utils/text_utils.h"

namespace TextUtils {

bool isWhitespace(QChar c)
{
    const char16_t u = c.unicode();
    // Settles the ASCII range early; control characters other than tab to carriage return are not
    // white space.
    if (u <= 0x20) return u == 0x20 || (u >= 0x09 && u <= 0x0D);
    switch (u) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return u >= 0x2000 && u <= 0x200A;
    }
}

std::optional<QByteArrayView> trimmedAscii(QByteArrayView bytes)
{
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && isSpace(bytes[begin]))
        ++begin;
    while (end > begin && isSpace(bytes[end - 1]))
        --end;
    // A high byte at either end may belong to a non-ASCII space, such as C2 A0 for U+00A0, which
    // only decoded text can show.
    if (begin == end || uchar(bytes[begin]) >= 0x80 || uchar(bytes[end - 1]) >= 0x80) return std::nullopt;
    // A view into the caller's bytes, valid only as long as they are.
    return bytes.sliced(begin, end - begin);
}

QString trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhitespace(text[begin]))
        ++begin;
    // Stops at `begin`, so all-blank text gives an empty result.
    while (end > begin && isWhitespace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

QString trimmed(const QString &text)
{
    return trimmed(QStringView(text));
}

std::optional<QString> trimmed(const std::optional<QString> &text)
{
    if (!text) return std::nullopt;
    return trimmed(QStringView(*text));
}

bool isBlank(QStringView text)
{
    for (const QChar c : text) {
        if (!isWhitespace(c)) return false;
    }
    return true;
}

bool isBlank(const QString &text)
{
    return isBlank(QStringView(text));
}

bool isBlank(const std::optional<QString> &text)
{
    return !text || isBlank(QStringView(*text));
}

std::optional<QString> blankToNull(const std::optional<QString> &text)
{
    if (!text) return std::nullopt;
    QString result = trimmed(QStringView(*text));
    if (result.isEmpty()) return std::nullopt;
    return result;
}

QString removeAllWhitespace(QStringView text)
{
    QString result;
    // The result can never be longer than the input, so one reservation is enough.
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!isWhitespace(c)) result.append(c);
    }
    return result;
}

QString directionIsolated(const QString &text)
{
    if (text.isEmpty()) return text;
    return QChar(0x2068) + text + QChar(0x2069);
}

} // namespace TextUtils
