#pragma once

#include "core/models/passkey_credential.h"
#include "core/models/totp_record.h"
#include "core/services/sync/edit_base.h"
#include "core/utils/secure_bytes.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// What a full two-way sync does: records to create on the server (still under
// their local ids), records to send as updates (local content under the
// matching server id), the whole vault after the merge (local results in local
// order, then the server-only records), and server ids to delete (no repeats).
struct TotpMergePlan
{
    QList<TotpRecord> toCreate;
    QList<TotpRecord> toUpdate;
    QList<TotpRecord> merged;
    QList<qint64> remoteIdsToDelete;
    // The earlier of two real edits of one record, each to keep as an
    // archived conflict copy (a record of its own, which the caller makes).
    QList<TotpRecord> conflictCopies;
};

// What a full merge knows of the local records beyond their content.
struct TotpMergeContext
{
    // The version each local record with an edit not sent yet was made on.
    QHash<qint64, EditBase> dirtyBases;
    // This installation (the editor its sync marks name).
    QString editor;
    // This device's key, which the dirty bases' content digests are under.
    SecureBytes deviceKey;
};

// Whether two records' ids name the same record. Ids are only comparable
// between records of one vault (local rows and this account's server records);
// an imported backup carries the ids of the vault it came from, and its
// record 7 has nothing to do with this vault's record 7.
enum class RecordIdScope {
    sameVault, // sync: equal non-zero ids mean the same record
    foreign,   // import: ids say nothing; content decides
};

// The rules that decide when two records are the same account and how two
// versions of one become one. Stateless, pure and thread-safe (brand look-ups
// are memoised inside BrandHelper).
class TotpMergeEngine
{
public:
    TotpMergeEngine() = delete;

    // Every white-space character removed, then upper-cased; none gives "".
    static QString normalizeSecret(const std::optional<QString> &secret);
    // Trimmed and lower-cased; none gives "".
    static QString normalizeText(const std::optional<QString> &text);
    // The lower-cased host without one leading "www." ("https://" assumed when
    // no http(s) scheme is given); "" for blank or unparsable text.
    static QString extractDomain(const std::optional<QString> &text);
    // The key of the first brand row (generic rows excluded) matched by the
    // icon key, the issuer, the name or the website's domain; none otherwise.
    static std::optional<QString> resolveBrandKey(const TotpRecord &record);

    // Whether `a` and `b` are the same account: equal ids (only within one
    // vault), a shared passkey credential id, or related secret, name, issuer,
    // brand and domain as the duplicate rules say.
    static bool areRecordsDuplicate(const TotpRecord &a, const TotpRecord &b, RecordIdScope scope);

    // One record from two duplicates, `kept` already in the vault and
    // `incoming` new: the newer (by update, else creation time; a tie keeps
    // `kept`) is the base, gaps are filled from the older, notes and custom
    // fields are combined and passkeys merged. With foreign ids the result
    // keeps `kept`'s id, since the incoming id belongs to another vault.
    static TotpRecord mergeDuplicateRecords(const TotpRecord &kept, const TotpRecord &incoming, RecordIdScope scope);

    // The plan of a full sync of `local` against the server's `remote`
    // records. `pendingDeletedIds`: server ids deleted here and not yet on the
    // server; `syncedServerIds`: server ids this device has synced before;
    // `remoteDeletedIds`: ids the server reported deleted. A local record the
    // server does not hold under its id is paired by RecordTwinIndex. Linear
    // in the number of records (hash indexes by id, secret, name and passkey).
    // A local record the server holds under its id is weighed by
    // MovedCopyWeighing::weighHeld first (versions, then edits); only where
    // that cannot tell do the record times below decide.
    static TotpMergePlan evaluateMerge(const QList<TotpRecord> &local, const QList<TotpRecord> &remote,
                                       const QSet<qint64> &pendingDeletedIds, const QSet<qint64> &syncedServerIds,
                                       const QSet<qint64> &remoteDeletedIds = {}, const TotpMergeContext &context = {});

    // Passkeys of two versions of a record: one per credential id, then one
    // per (relying party in lower case, user handle), the later creation time
    // winning (equal: the later in the list) in the place of the first.
    static QList<PasskeyCredential> mergePasskeys(const QList<PasskeyCredential> &older,
                                                  const QList<PasskeyCredential> &newer);

    // Whether passkey creation time `candidate` is at or after `kept`. Times
    // compare as instants ("Z" and offsets, any fraction); a text that is not
    // a time falls back to plain text order against the other.
    static bool isCreatedAtOrAfter(const QString &candidate, const QString &kept);
};
