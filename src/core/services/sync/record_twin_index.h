#pragma once

#include "core/models/totp_record.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// Finds the record a local record is among the service's records when their
// ids do not say it (a create whose reply was lost, a record brought back or
// restored under a new id, a record made on two devices): the same identity
// first, whatever its content became, then the same account by content, as
// the duplicate rules of TotpMergeEngine say. The one place where sync pairs
// twins.
//
// Indexes the records once (by id, identity, secret, and by name and passkey
// for records without a secret); each look-up reads only the candidates those
// keys give, in list order. Holds a copy of the list; pure otherwise.
class RecordTwinIndex
{
public:
    using Reserved = std::function<bool(qint64 id)>;

    // What the local record is, which decides what it may pair with by
    // content:
    enum class Local {
        // a record of the full merge, by the merge rules;
        merged,
        // a record made here whose create waits or went unanswered: only a
        // twin of its own name (it may be a conflict copy, which shares its
        // original's secret, made by an earlier version without identities);
        waitingCreate,
        // an edit of a record the service held and has since deleted: a real
        // record, which a restore elsewhere may have brought back under a new
        // identity and its old name.
        editOfDeleted,
    };

    explicit RecordTwinIndex(QList<TotpRecord> records);

    const QList<TotpRecord> &records() const { return m_records; }
    // The position of the first record with `id`.
    std::optional<qsizetype> positionOfId(qint64 id) const;

    // The position of the record `local` is, among those whose ids `reserved`
    // does not claim (records already paired). By identity, else by content:
    // with a secret, the records of the same secret that may pair by content
    // (more than one: the one of the same name and issuer, else the first
    // duplicate, else the first); without one, the first duplicate of equal
    // or empty notes, unless `syncedServerIds` holds the local id (a record
    // synced before and gone from the service was deleted there).
    std::optional<qsizetype> findTwin(const TotpRecord &local, const Reserved &reserved,
                                      const QSet<qint64> &syncedServerIds = {}, Local kind = Local::merged) const;

    // The identity a record carries (its sync mark's origin); "" for none.
    static QString originOf(const TotpRecord &record);
    // Whether both carry one identity.
    static bool sameIdentity(const TotpRecord &a, const TotpRecord &b);

    // Whether sync may pair `a` and `b` by content (the duplicate rules)
    // rather than by identity. Not when both carry identities that differ
    // and either is archived: a conflict copy is archived when it is made,
    // and two devices settling one conflict each keep a copy with the same
    // name and secret but other fields; folding them would lose what
    // differs. Nor an archived record with an identity and an active one
    // without (a copy of this version and its original from an earlier
    // one). Records without an identity (made by older versions) pair by
    // content as before, and so do two active records added apart.
    static bool mayPairByContent(const TotpRecord &a, const TotpRecord &b);
    // The same for `edit`, a record the service held and deleted since: it
    // is no copy whatever its flags, so only a `candidate` that may be a copy
    // (archived, of another identity) stays apart.
    static bool mayPairEditByContent(const TotpRecord &edit, const TotpRecord &candidate);

private:
    QList<TotpRecord> m_records;
    QHash<qint64, qsizetype> m_byId;
    QHash<QString, qsizetype> m_byOrigin;                   // the first record of each identity
    QHash<QString, QList<qsizetype>> m_bySecret;            // non-empty normalised secrets
    QHash<QString, QList<qsizetype>> m_secretlessByName;    // empty secret, non-empty normalised name
    QHash<QString, QList<qsizetype>> m_secretlessByPasskey; // empty secret, by credential id
};
