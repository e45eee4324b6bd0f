#include "core/services/sync/record_duplicate_index.h"

#include "core/utils/import/import_candidates.h"

#include <algorithm>

void RecordDuplicateIndex::add(qsizetype position, const TotpRecord &record)
{
    const auto addTo = [position](QList<qsizetype> &bucket) {
        // A record indexed again under a key it already had stays listed once.
        if (bucket.isEmpty() || bucket.constLast() != position) bucket.append(position);
    };
    const QString secret = TotpMergeEngine::normalizeSecret(record.secret());
    if (!secret.isEmpty()) addTo(m_bySecret[secret]);
    const QString name = TotpMergeEngine::normalizeText(record.name());
    if (!name.isEmpty()) addTo(m_byName[name]);
    for (const PasskeyCredential &passkey : record.passkeys())
        if (!passkey.credentialId().isEmpty()) addTo(m_byPasskey[passkey.credentialId()]);
    if (m_scope == RecordIdScope::sameVault && record.id() != 0) addTo(m_byId[record.id()]);
}

std::optional<qsizetype> RecordDuplicateIndex::findFirst(const QList<TotpRecord> &records,
                                                         const TotpRecord &candidate) const
{
    std::vector<qsizetype> matches;
    const auto collect = [&matches](const QList<qsizetype> *bucket) {
        if (bucket) matches.insert(matches.end(), bucket->cbegin(), bucket->cend());
    };
    const auto find = [](const auto &hash, const auto &key) {
        const auto it = hash.constFind(key);
        return it == hash.cend() ? nullptr : &it.value();
    };
    const QString secret = TotpMergeEngine::normalizeSecret(candidate.secret());
    if (!secret.isEmpty()) collect(find(m_bySecret, secret));
    const QString name = TotpMergeEngine::normalizeText(candidate.name());
    if (!name.isEmpty()) collect(find(m_byName, name));
    for (const PasskeyCredential &passkey : candidate.passkeys())
        if (!passkey.credentialId().isEmpty()) collect(find(m_byPasskey, passkey.credentialId()));
    if (m_scope == RecordIdScope::sameVault && candidate.id() != 0) collect(find(m_byId, candidate.id()));
    std::sort(matches.begin(), matches.end());
    matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
    for (const qsizetype position : matches) {
        if (position < 0 || position >= records.size()) continue;
        if (TotpMergeEngine::areRecordsDuplicate(records[position], candidate, m_scope)) return position;
    }
    return std::nullopt;
}

std::vector<bool> markImportDuplicates(const QList<TotpRecord> &existing, const QList<TotpRecord> &candidates)
{
    RecordDuplicateIndex index(RecordIdScope::foreign);
    for (qsizetype i = 0; i < existing.size(); ++i)
        index.add(i, existing[i]);
    std::vector<bool> marks(size_t(candidates.size()), false);
    for (qsizetype c = 0; c < candidates.size(); ++c)
        marks[size_t(c)] = index.findFirst(existing, candidates[c]).has_value();
    return marks;
}

std::vector<bool> markImportDuplicates(const QList<TotpRecord> &existing, const ImportCandidates &candidates)
{
    std::vector<bool> marks(size_t(candidates.size()), false);
    // Nothing to duplicate: no candidate needs reading.
    if (existing.isEmpty()) return marks;
    RecordDuplicateIndex index(RecordIdScope::foreign);
    for (qsizetype i = 0; i < existing.size(); ++i)
        index.add(i, existing[i]);
    for (qsizetype c = 0; c < candidates.size(); ++c)
        marks[size_t(c)] = index.findFirst(existing, candidates.at(c)).has_value();
    return marks;
}

ImportSettlement settleImportedRecords(QList<TotpRecord> vault, const QList<TotpRecord> &incoming, bool merge)
{
    constexpr RecordIdScope scope = RecordIdScope::foreign;
    ImportSettlement out;
    if (merge) out.vault = std::move(vault);
    RecordDuplicateIndex vaultIndex(scope);
    for (qsizetype i = 0; i < out.vault.size(); ++i)
        vaultIndex.add(i, out.vault[i]);
    RecordDuplicateIndex freshIndex(scope);
    for (const TotpRecord &record : incoming) {
        if (!record.isValid()) continue;
        if (const std::optional<qsizetype> at = vaultIndex.findFirst(out.vault, record)) {
            TotpRecord &existing = out.vault[*at];
            existing = TotpMergeEngine::mergeDuplicateRecords(existing, record, scope);
            vaultIndex.add(*at, existing);
            out.changedIds.insert(existing.id());
            continue;
        }
        if (const std::optional<qsizetype> at = freshIndex.findFirst(out.fresh, record)) {
            TotpRecord &earlier = out.fresh[*at];
            earlier = TotpMergeEngine::mergeDuplicateRecords(earlier, record, scope);
            freshIndex.add(*at, earlier);
            continue;
        }
        freshIndex.add(out.fresh.size(), record);
        out.fresh.append(record);
    }
    return out;
}
