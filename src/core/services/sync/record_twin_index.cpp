/*
 * Sorts a list's positions into hashes once, then answers which of those records a given local
 * record is. The constructor files each record under its id and origin, and after that either
 * under its secret or, lacking one, under its name and passkeys. findTwin follows the same split:
 * origin first, then the secret's group, or the name and passkey lists for a local record without
 * a secret. The mayPair rules and the caller's reserved test remove candidates before one is
 * chosen. Positions refer to the list held here, which is not changed after construction.
 */
#include "core/services/sync/record_twin_index.h"

#include "core/models/record_sync_mark.h"
#include "core/services/sync/totp_merge_engine.h"

#include <algorithm>
#include <vector>

RecordTwinIndex::RecordTwinIndex(QList<TotpRecord> records) : m_records(std::move(records))
{
    m_byId.reserve(m_records.size());
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        const TotpRecord &record = m_records.at(i);
        // The first record wins: with id 7 at positions 2 and 5, positionOfId(7) gives 2.
        if (!m_byId.contains(record.id())) m_byId.insert(record.id(), i);
        if (const QString origin = originOf(record); !origin.isEmpty() && !m_byOrigin.contains(origin))
            m_byOrigin.insert(origin, i);
        const QString secret = TotpMergeEngine::normalizeSecret(record.secret());
        if (!secret.isEmpty()) {
            // A record with a secret is filed here alone, so a local record without one cannot
            // reach it by name or passkey.
            m_bySecret[secret].append(i);
            continue;
        }
        const QString name = TotpMergeEngine::normalizeText(record.name());
        if (!name.isEmpty()) m_secretlessByName[name].append(i);
        for (const PasskeyCredential &passkey : record.passkeys())
            if (!passkey.credentialId().isEmpty()) m_secretlessByPasskey[passkey.credentialId()].append(i);
    }
}

std::optional<qsizetype> RecordTwinIndex::positionOfId(qint64 id) const
{
    const auto it = m_byId.constFind(id);
    if (it == m_byId.cend()) return std::nullopt;
    return *it;
}

QString RecordTwinIndex::originOf(const TotpRecord &record)
{
    const auto mark = RecordSyncMarks::of(record);
    return mark ? mark->origin : QString();
}

bool RecordTwinIndex::sameIdentity(const TotpRecord &a, const TotpRecord &b)
{
    const QString origin = originOf(a);
    return !origin.isEmpty() && origin == originOf(b);
}

bool RecordTwinIndex::mayPairByContent(const TotpRecord &a, const TotpRecord &b)
{
    const QString originA = originOf(a);
    const QString originB = originOf(b);
    if (originA.isEmpty() && originB.isEmpty()) return true;
    if (originA.isEmpty() != originB.isEmpty()) {
        const TotpRecord &marked = originA.isEmpty() ? b : a;
        const TotpRecord &unmarked = originA.isEmpty() ? a : b;
        // Only an archived marked record facing an active unmarked one is refused; when both are
        // archived, or the marked one is active, they may pair.
        return !marked.isArchived() || unmarked.isArchived();
    }
    if (originA == originB) return true;
    return !a.isArchived() && !b.isArchived();
}

bool RecordTwinIndex::mayPairEditByContent(const TotpRecord &edit, const TotpRecord &candidate)
{
    const QString origin = originOf(candidate);
    return !candidate.isArchived() || origin.isEmpty() || origin == originOf(edit);
}

std::optional<qsizetype> RecordTwinIndex::findTwin(const TotpRecord &local, const Reserved &reserved,
                                                   const QSet<qint64> &syncedServerIds, Local kind) const
{
    const QString localName = TotpMergeEngine::normalizeText(local.name());
    auto mayPair = [&local, &localName, kind](const TotpRecord &candidate) {
        if (kind == Local::editOfDeleted) return mayPairEditByContent(local, candidate);
        // Secrets alone do not settle a waiting create: "Mail (copy)" is not paired with "Mail" by
        // content even when their secrets are equal.
        if (kind == Local::waitingCreate && TotpMergeEngine::normalizeText(candidate.name()) != localName) return false;
        return mayPairByContent(local, candidate);
    };
    // The same identity is the same record, whatever its content became (a
    // create whose reply was lost, edited since; a record brought back under
    // a new id by another device).
    if (const QString origin = originOf(local); !origin.isEmpty()) {
        // Only the first record of an origin is indexed. If it is already reserved, the search
        // goes on by content instead of stopping.
        if (const auto it = m_byOrigin.constFind(origin); it != m_byOrigin.cend()) {
            if (!reserved(m_records.at(*it).id())) return *it;
        }
    }
    auto duplicate = [&local](const TotpRecord &candidate) {
        return TotpMergeEngine::areRecordsDuplicate(local, candidate, RecordIdScope::sameVault);
    };
    const QString secret = TotpMergeEngine::normalizeSecret(local.secret());
    if (!secret.isEmpty()) {
        QList<qsizetype> candidates;
        for (const qsizetype i : m_bySecret.value(secret)) {
            const TotpRecord &candidate = m_records.at(i);
            if (!reserved(candidate.id()) && mayPair(candidate)) candidates.append(i);
        }
        // With a secret the search ends in this block: no free candidate of the same secret means
        // no twin, and names or passkeys are not tried.
        if (candidates.isEmpty()) return std::nullopt;
        if (candidates.size() == 1) return candidates.first();
        const QString issuer = TotpMergeEngine::normalizeText(local.issuer());
        for (const qsizetype i : std::as_const(candidates)) {
            const TotpRecord &candidate = m_records.at(i);
            // A local record without an issuer takes the first candidate of its name, whatever
            // that one's issuer is.
            if (TotpMergeEngine::normalizeText(candidate.name()) == localName &&
                (issuer.isEmpty() || TotpMergeEngine::normalizeText(candidate.issuer()) == issuer))
                return i;
        }
        for (const qsizetype i : std::as_const(candidates))
            if (duplicate(m_records.at(i))) return i;
        return candidates.first();
    }

    // An edit of a deleted record skips this test, because its id was synced before by definition
    // and the test would refuse it every time.
    if (kind != Local::editOfDeleted && syncedServerIds.contains(local.id())) return std::nullopt;
    // Among records without a secret only a shared passkey or an equal,
    // non-empty name can make a duplicate (equal ids are paired by id), so
    // those two indexes hold every candidate; walk them in list order.
    std::vector<qsizetype> candidates;
    if (!localName.isEmpty())
        for (const qsizetype i : m_secretlessByName.value(localName))
            candidates.push_back(i);
    for (const PasskeyCredential &passkey : local.passkeys())
        if (!passkey.credentialId().isEmpty())
            for (const qsizetype i : m_secretlessByPasskey.value(passkey.credentialId()))
                candidates.push_back(i);
    // The two indexes were read one after the other and can give the same position twice: 4, 9 by
    // name and 2, 4 by passkey become 2, 4, 9. Sorting must come first, as unique only drops
    // neighbours.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    const QString localNotes = TotpMergeEngine::normalizeText(local.notes());
    for (const qsizetype i : candidates) {
        const TotpRecord &candidate = m_records.at(i);
        if (reserved(candidate.id()) || !mayPair(candidate) || !duplicate(candidate)) continue;
        const QString remoteNotes = TotpMergeEngine::normalizeText(candidate.notes());
        // Notes that are filled on both sides and differ mean two separate records, so the walk
        // goes on to the next candidate.
        if (localNotes.isEmpty() || remoteNotes.isEmpty() || localNotes == remoteNotes) return i;
    }
    return std::nullopt;
}
