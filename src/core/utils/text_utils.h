#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Trimming and blank tests shared by every reader of outside data. White space
// is Unicode's White_Space set plus U+FEFF (a byte-order mark pasted from
// another program must not survive a trim). None of these functions fail.
namespace TextUtils {

bool isWhitespace(QChar c);

// Leading and trailing white space removed.
QString trimmed(QStringView text);
QString trimmed(const QString &text);
std::optional<QString> trimmed(const std::optional<QString> &text);

// True for null, or for a text that is empty after trimming.
bool isBlank(QStringView text);
bool isBlank(const QString &text);
bool isBlank(const std::optional<QString> &text);

// The trimmed text, or null when it is blank.
std::optional<QString> blankToNull(const std::optional<QString> &text);

// Every white-space character removed, wherever it stands.
QString removeAllWhitespace(QStringView text);

// `bytes` without the ASCII white space around them, when what is left is not
// empty and begins and ends with ASCII: then trimming their text would leave
// the same characters. None otherwise (the caller reads the bytes as text).
std::optional<QByteArrayView> trimmedAscii(QByteArrayView bytes);

// `text` as a directional isolate (between U+2068 and U+2069), for a value
// joined into a line of the app's own words: a name written right to left
// then no longer reorders the words and numbers around it. Empty stays empty.
QString directionIsolated(const QString &text);

} // namespace TextUtils
