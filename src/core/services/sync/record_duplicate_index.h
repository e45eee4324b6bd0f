#pragma once

#include "core/models/totp_record.h"
#include "core/services/sync/totp_merge_engine.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

class ImportCandidates;

// Finds duplicates by TotpMergeEngine::areRecordsDuplicate without comparing
// every pair. The rules only ever match records that share a normalised
// secret, a normalised name, a passkey credential id or (within one vault) an
// id, so those keys index the positions of a list, and a candidate is checked
// against its few matches only, in list order: the answer is the one a scan
// from the front would give.
class RecordDuplicateIndex
{
public:
    explicit RecordDuplicateIndex(RecordIdScope scope) : m_scope(scope) {}

    // Indexes `record` as the one at `position`. Call again after the record
    // at a position changed (a merge can give it a secret, a name or a
    // passkey); keys it no longer has only cost a comparison.
    void add(qsizetype position, const TotpRecord &record);

    // The first position whose record in `records` (the list the positions
    // refer to) is a duplicate of `candidate`, the indexed record first.
    std::optional<qsizetype> findFirst(const QList<TotpRecord> &records, const TotpRecord &candidate) const;

private:
    RecordIdScope m_scope;
    QHash<QString, QList<qsizetype>> m_bySecret;
    QHash<QString, QList<qsizetype>> m_byName;
    QHash<QString, QList<qsizetype>> m_byPasskey;
    QHash<qint64, QList<qsizetype>> m_byId;
};

// Which candidates duplicate an existing record by the merge rules, ids
// ignored as for any import.
std::vector<bool> markImportDuplicates(const QList<TotpRecord> &existing, const QList<TotpRecord> &candidates);
// The same for packed candidates, each made a record only while it is checked.
std::vector<bool> markImportDuplicates(const QList<TotpRecord> &existing, const ImportCandidates &candidates);

// How an import settles its valid records: merged into the vault's duplicate
// (the first one in vault order), else into an earlier new record it
// duplicates, else new. Ids are foreign: only content decides.
struct ImportSettlement
{
    QList<TotpRecord> vault; // the vault's records, merged ones changed in place
    QList<TotpRecord> fresh; // the new records, in the order they came
    QSet<qint64> changedIds; // ids of the vault's records a merge changed
};

// `merge` false settles against an empty vault (the import replaces it).
ImportSettlement settleImportedRecords(QList<TotpRecord> vault, const QList<TotpRecord> &incoming, bool merge);
