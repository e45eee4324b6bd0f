/*
 * Searches the existing folder names for typed text and cuts the matches to fit the drop-down.
 */
#include "features/totp/edit/folder_suggestions.h"

#include <QSet>

#include <algorithm>

FolderSuggestions FolderSuggestions::compute(const QStringList &existingFolders, const QString &text)
{
    FolderSuggestions result;
    const QString query = text.trimmed().toLower();
    for (const QString &folder : existingFolders) {
        if (query.isEmpty() || folder.toLower().contains(query)) result.matches.append(folder);
    }
    // Five matches are all shown; with six, four are shown and the fifth row is left for
    // "More...".
    result.hasMore = result.matches.size() > 5;
    result.shown = result.hasMore ? result.matches.mid(0, 4) : result.matches;
    return result;
}

QStringList FolderSuggestions::existingFrom(const QStringList &folders)
{
    QStringList names;
    QSet<QString> seen;
    for (const QString &folder : folders) {
        const QString name = folder.trimmed();
        // Case still counts here: "Work" and "work" are two names.
        if (name.isEmpty() || seen.contains(name)) continue;
        seen.insert(name);
        names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}
