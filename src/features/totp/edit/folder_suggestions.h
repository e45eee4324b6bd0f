#pragma once

#include <QString>
#include <QStringList>

// The drop-down of the editor's folder field: which existing folders match
// what is typed, and which of them the list shows.
struct FolderSuggestions
{
    // Matches in the order of the existing folders.
    QStringList matches;
    // At most 5 rows: all matches when there are 5 or fewer, else the first 4
    // followed by a "More..." row.
    QStringList shown;
    bool hasMore = false;

    // `text` trimmed and lower-cased is looked for anywhere in each
    // lower-cased folder name; an empty query matches every folder.
    static FolderSuggestions compute(const QStringList &existingFolders, const QString &text);

    // The distinct, trimmed, non-empty folder names among `folders`, sorted
    // as the home screen passes them to the editor.
    static QStringList existingFrom(const QStringList &folders);
};
