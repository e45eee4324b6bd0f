#pragma once

#include "core/models/totp_record.h"
#include "core/services/sync/totp_merge_engine.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ImportCandidates;

// What RecordDuplicateIndex looks a record up by: its normalised secret and
// name. Computed once per record (on any thread) rather than at each add and
// look-up.
struct RecordDuplicateKeys
{
    QString secret;
    QString name;

    static RecordDuplicateKeys of(const TotpRecord &record);
};

// Finds duplicates by TotpMergeEngine::areRecordsDuplicate without comparing
// every pair. The rules only ever match records that share a normalised
// secret, a normalised name, a passkey credential id or (within one vault) an
// id, so those keys index the positions of a list, and a candidate is checked
// against its matches only, in list order: the answer is the one a scan from
// the front would give. Many records can share one secret (a vault filled
// from one template): such a group is indexed further by brand and by the
// issuers and names that contain or are contained in the candidate's, the
// only ways two records with one secret can still be duplicates.
class RecordDuplicateIndex
{
public:
    explicit RecordDuplicateIndex(RecordIdScope scope) : m_scope(scope) {}

    // Indexes `record` as the one at `position`. Call again after the record
    // at a position changed (a merge can give it a secret, a name or a
    // passkey); keys it no longer has only cost a comparison.
    void add(qsizetype position, const TotpRecord &record);
    // The same with the record's keys (RecordDuplicateKeys::of) already made.
    void add(qsizetype position, const TotpRecord &record, const RecordDuplicateKeys &keys);

    // The first position whose record in `records` (the list the positions
    // refer to) is a duplicate of `candidate`, the indexed record first.
    std::optional<qsizetype> findFirst(const QList<TotpRecord> &records, const TotpRecord &candidate) const;
    std::optional<qsizetype> findFirst(const QList<TotpRecord> &records, const TotpRecord &candidate,
                                       const RecordDuplicateKeys &keys) const;
    // The first such position that `accept` also takes.
    std::optional<qsizetype> findFirst(const QList<TotpRecord> &records, const TotpRecord &candidate,
                                       const RecordDuplicateKeys &keys,
                                       const std::function<bool(qsizetype)> &accept) const;

    struct SecretGroup;

private:
    RecordIdScope m_scope;
    // Shared so that a const look-up may index a large group further.
    QHash<QString, std::shared_ptr<SecretGroup>> m_bySecret;
    // A name is only a way to a duplicate when one side has no secret: two
    // records with secrets match through their (equal) secret.
    QHash<QString, QList<qsizetype>> m_secretlessByName;
    QHash<QString, QList<qsizetype>> m_secretByName;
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

// How a restore of the app's own backup (or rescue copy) settles its valid
// records. The vault they come from kept every one of them apart, twins
// included (a conflict copy, an account added twice, twins apart in a note or
// a folder), so none is folded into another: overwriting (`merge` false) or
// into an empty vault, each is new as it came. Merged into a vault, each
// finds the one vault record it is, if any: the one with its id that is a
// duplicate, else a duplicate no other record of the backup found (one of
// the same content first, then one of the same name and issuer). That record
// is left as it is when the backup holds it unchanged, else merged with it as
// an import merges; the rest are new, in the order they came.
ImportSettlement settleRestoredRecords(QList<TotpRecord> vault, const QList<TotpRecord> &incoming, bool merge);
