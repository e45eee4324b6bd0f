/*
 * Turns free text into folder names and judges or filters such text, with isFolderNameChar as the
 * one test of a character. sanitizeFolderName repairs a name, isValidFolderName only answers yes
 * or no, and filterFolderInput drops characters without putting anything in their place. The
 * validator made by inputFormatter runs that same filter on the text of a field.
 */
#include "core/utils/folder_name_rules.h"

#include "core/utils/text_utils.h"

#include <algorithm>

namespace FolderUtils {

namespace {

bool isOnlyUnderscores(QStringView text)
{
    for (const QChar c : text) {
        if (c != u'_') return false;
    }
    return true;
}

} // namespace

bool isFolderNameChar(QChar c)
{
    // Works on single UTF-16 units: an ideograph beyond the BMP arrives as two surrogates, both
    // out of range, so it is dropped whole.
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           (u >= 0x4E00 && u <= 0x9FA5);
}

std::optional<QString> sanitizeFolderName(const std::optional<QString> &name)
{
    if (TextUtils::isBlank(name)) return std::nullopt;

    // One pass does the space runs, the character filter and the underscore
    // runs: a kept "_" is never followed by another, whatever produced it.
    QString cleaned;
    cleaned.reserve(name->size());
    bool inSpaceRun = false;
    // For "Work / Home" the first space gives "_", "/" is dropped, and the second space adds
    // nothing because the text already ends in "_", which leaves "Work_Home".
    for (const QChar c : *name) {
        if (TextUtils::isWhitespace(c)) {
            if (!inSpaceRun && !cleaned.endsWith(u'_')) cleaned.append(u'_');
            inSpaceRun = true;
            continue;
        }
        inSpaceRun = false;
        if (!isFolderNameChar(c)) continue;
        if (c == u'_' && cleaned.endsWith(u'_')) continue;
        cleaned.append(c);
    }

    qsizetype begin = 0;
    qsizetype end = cleaned.size();
    while (begin < end && cleaned[begin] == u'_')
        ++begin;
    while (end > begin && cleaned[end - 1] == u'_')
        --end;
    if (begin == end) return std::nullopt;
    return cleaned.sliced(begin, end - begin);
}

bool isValidFolderName(QStringView name)
{
    const QString text = TextUtils::trimmed(name);
    if (text.isEmpty() || isOnlyUnderscores(text)) return false;
    for (const QChar c : text) {
        if (!isFolderNameChar(c)) return false;
    }
    return true;
}

QString filterFolderInput(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (isFolderNameChar(c)) result.append(c);
    }
    return result;
}

QValidator::State FolderNameInputFilter::validate(QString &input, int &pos) const
{
    // Counted on the old text, before it is replaced: "a-b" with the cursor at 3 loses one
    // character before it and becomes "ab" with the cursor at 2.
    int removedBeforeCursor = 0;
    for (int i = 0; i < pos && i < input.size(); ++i) {
        if (!isFolderNameChar(input[i])) ++removedBeforeCursor;
    }
    input = filterFolderInput(input);
    pos = std::clamp(pos - removedBeforeCursor, 0, static_cast<int>(input.size()));
    // Acceptable even for empty or underscore-only text; whether the text makes a name is for
    // isValidFolderName to say.
    return Acceptable;
}

void FolderNameInputFilter::fixup(QString &input) const
{
    input = filterFolderInput(input);
}

FolderNameInputFilter *inputFormatter(QObject *parent)
{
    return new FolderNameInputFilter(parent);
}

} // namespace FolderUtils
