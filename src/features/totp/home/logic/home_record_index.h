#pragma once

#include "core/models/totp_record.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// The home list's records in display order, sorted once per change of the
// records (or of the language) and filtered per keystroke. Filtering a list
// already sorted keeps its order, so a keystroke never sorts again; each
// record's searchable text is lower-cased once, when the records are set.
class HomeRecordIndex
{
public:
    // Sorts `active` with RecordSorter and prepares the search texts.
    void setRecords(const QList<TotpRecord> &active);

    const QList<TotpRecord> &sorted() const { return m_sorted; }
    // The group letter ("★", "A".."Z" or "#") of sorted()[position].
    const QString &letterAt(qsizetype position) const { return m_letters[size_t(position)]; }
    qsizetype size() const { return m_sorted.size(); }

    // Positions in sorted() of the records that `folderFilter` (none: all;
    // FolderUtils::kUnclassifiedFolder: records without a folder; else a
    // trimmed folder name) and `query` keep. The query matches, trimmed and
    // lower-cased, inside the issuer, name, website, notes or folder, or a
    // passkey's relying-party id, relying-party name or user name; a blank
    // query keeps everything.
    std::vector<int> filter(const QString &query, const std::optional<QString> &folderFilter) const;

    // The text searched for `record`, lower-cased, fields joined by U+0000.
    static QString searchText(const TotpRecord &record);

private:
    QList<TotpRecord> m_sorted;
    std::vector<QString> m_letters;
    std::vector<QString> m_search;
    std::vector<QString> m_folders; // trimmed, empty for none
};
