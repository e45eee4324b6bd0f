/*
 * Builds and searches the lists behind the home screen. setRecords fills four parallel lists
 * (records, group letters, search texts, folders) in which one position means the same record, so
 * they must be filled together. filter then reads the texts and folders and returns positions,
 * which stay meaningful only until the next setRecords.
 */
#include "features/totp/home/logic/home_record_index.h"

#include "core/utils/folder_name_rules.h"
#include "core/utils/record_sorter.h"

namespace {

constexpr QChar kFieldSeparator = QChar(0);

void appendField(QString &into, const std::optional<QString> &value)
{
    if (value) into += *value;
    // The separator goes in even for a missing value, so neighbouring fields never run together:
    // issuer "ab" and name "cd" do not match the query "bc".
    into += kFieldSeparator;
}

void appendField(QString &into, const QString &value)
{
    into += value;
    into += kFieldSeparator;
}

} // namespace

QString HomeRecordIndex::searchText(const TotpRecord &record)
{
    QString text;
    appendField(text, record.issuer());
    appendField(text, record.name());
    appendField(text, record.websiteUrl());
    appendField(text, record.notes());
    appendField(text, record.folder());
    for (const PasskeyCredential &passkey : record.passkeys()) {
        appendField(text, passkey.rpId());
        appendField(text, passkey.rpName());
        appendField(text, passkey.userName());
    }
    // filter lower-cases the query the same way; changing one side alone would lose matches.
    return text.toLower();
}

void HomeRecordIndex::setRecords(const QList<TotpRecord> &active)
{
    // Flattening the groups gives the sorted order with each record's letter.
    const QList<RecordGroup> groups = RecordSorter::group(RecordSorter::sort(active));
    m_sorted.clear();
    m_letters.clear();
    m_search.clear();
    m_folders.clear();
    m_sorted.reserve(active.size());
    m_letters.reserve(size_t(active.size()));
    m_search.reserve(size_t(active.size()));
    m_folders.reserve(size_t(active.size()));
    for (const RecordGroup &group : groups) {
        for (const TotpRecord &record : group.records) {
            m_sorted.append(record);
            m_letters.push_back(group.letter);
            m_search.push_back(searchText(record));
            // Trimmed because filter compares folders exactly. A folder of blanks becomes empty
            // and so counts as unclassified.
            m_folders.push_back(record.folder() ? record.folder()->trimmed() : QString());
        }
    }
}

std::vector<int> HomeRecordIndex::filter(const QString &query, const std::optional<QString> &folderFilter) const
{
    const QString q = query.trimmed().toLower();
    // A separator inside the query could match across two fields.
    const bool splitQuery = q.contains(kFieldSeparator);
    std::vector<int> kept;
    kept.reserve(m_sorted.size());
    for (qsizetype i = 0; i < m_sorted.size(); ++i) {
        const QString &folder = m_folders[size_t(i)];
        if (folderFilter) {
            if (*folderFilter == FolderUtils::kUnclassifiedFolder) {
                if (!folder.isEmpty()) continue;
            } else if (folder != *folderFilter) {
                continue;
            }
        }
        // An empty query skips the text test, while one holding a separator drops every record
        // that got this far.
        if (!q.isEmpty() && (splitQuery || !m_search[size_t(i)].contains(q))) continue;
        kept.push_back(int(i));
    }
    return kept;
}
