#include "core/services/sync/record_duplicate_index.h"

#include "core/utils/import/import_candidates.h"
#include "core/utils/worker_call.h"

#include <algorithm>
#include <queue>
#include <set>

// Named rather than anonymous: RecordDuplicateIndex::SecretGroup holds these.
namespace duplicate_index_detail {

using PositionList = QList<qsizetype>;

// Keeps `list` sorted and free of repeats: positions mostly arrive in order,
// a record indexed again after a merge may not.
void insertPosition(PositionList &list, qsizetype position)
{
    if (list.isEmpty() || list.constLast() < position) {
        list.append(position);
        return;
    }
    const auto at = std::lower_bound(list.begin(), list.end(), position);
    if (at == list.end() || *at != position) list.insert(at, position);
}

template <typename Hash, typename Key> const PositionList *positionsAt(const Hash &hash, const Key &key)
{
    const auto it = hash.constFind(key);
    return it == hash.cend() ? nullptr : &it.value();
}

// Sorted position lists whose union holds every possible duplicate; walked
// together in ascending order so the first confirmed one ends the look-up.
class CandidateStreams
{
public:
    void add(const PositionList *list)
    {
        if (list && !list->isEmpty()) m_lists.push_back(list);
    }

    template <typename Confirm> std::optional<qsizetype> firstConfirmed(Confirm confirm) const
    {
        using Head = std::pair<qsizetype, size_t>; // position, list
        std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
        std::vector<qsizetype> next(m_lists.size(), 1);
        for (size_t i = 0; i < m_lists.size(); ++i)
            heads.push({m_lists[i]->constFirst(), i});
        qsizetype last = -1;
        while (!heads.empty()) {
            const auto [position, list] = heads.top();
            heads.pop();
            if (next[list] < m_lists[list]->size()) heads.push({m_lists[list]->at(next[list]++), list});
            if (position == last) continue;
            last = position;
            if (confirm(position)) return position;
        }
        return std::nullopt;
    }

private:
    std::vector<const PositionList *> m_lists;
};

// Up to three UTF-16 units packed with their count: a piece of a text.
quint64 textPiece(QStringView text)
{
    quint64 key = quint64(text.size()) << 48;
    for (qsizetype i = 0; i < text.size(); ++i)
        key |= quint64(text[i].unicode()) << (32 - 16 * i);
    return key;
}

// Texts (non-empty, normalised) by position, answering which of them contain
// a query or are contained in it; a superset, each answer is confirmed by the
// duplicate rules.
class ContainmentIndex
{
public:
    void add(qsizetype position, const QString &text)
    {
        insertPosition(m_byText[qHash(QStringView(text))], position);
        m_lengths.insert(text.size());
        for (qsizetype n = 1; n <= kPiece; ++n)
            for (qsizetype i = 0; i + n <= text.size(); ++i)
                insertPosition(m_byPiece[textPiece(QStringView(text).mid(i, n))], position);
    }

    void collect(const QString &query, CandidateStreams &streams) const
    {
        // Texts the query contains: every stored length's windows of it.
        const QStringView view(query);
        for (const qsizetype length : m_lengths) {
            if (length > view.size()) break;
            for (qsizetype i = 0; i + length <= view.size(); ++i)
                streams.add(positionsAt(m_byText, qHash(view.mid(i, length))));
        }
        // Texts containing the query hold each of its pieces: the rarest
        // piece's positions are the smallest superset.
        if (view.size() <= kPiece) {
            streams.add(positionsAt(m_byPiece, textPiece(view)));
            return;
        }
        const PositionList *rarest = nullptr;
        for (qsizetype i = 0; i + kPiece <= view.size(); ++i) {
            const PositionList *holding = positionsAt(m_byPiece, textPiece(view.mid(i, kPiece)));
            if (!holding) return; // no text holds this piece, so none holds the query
            if (!rarest || holding->size() < rarest->size()) rarest = holding;
        }
        streams.add(rarest);
    }

private:
    static constexpr qsizetype kPiece = 3;
    // By hash: texts whose hashes collide only add candidates.
    QHash<size_t, PositionList> m_byText;
    std::set<qsizetype> m_lengths;
    QHash<quint64, PositionList> m_byPiece;
};

// Below this many records a secret's group is simply walked whole.
constexpr qsizetype kPlainSecretGroup = 8;

} // namespace duplicate_index_detail

using namespace duplicate_index_detail;

// The records sharing one secret. Two of them are duplicates unless both
// have brands and they differ, and then only when one lacks an issuer or a
// name, the brands are equal, or an issuer or a name contains the other's.
struct RecordDuplicateIndex::SecretGroup
{
    struct Refined
    {
        PositionList unbranded;
        QHash<QString, PositionList> byBrand;
        PositionList lacking;          // no issuer or no name
        PositionList lackingUnbranded; // the same, without a brand
        PositionList unknown;          // positions the list did not hold yet
        ContainmentIndex issuers;      // of records with an issuer and a name
        ContainmentIndex names;

        void add(qsizetype position, const TotpRecord &record)
        {
            const std::optional<QString> brand = TotpMergeEngine::resolveBrandKey(record);
            insertPosition(brand ? byBrand[*brand] : unbranded, position);
            const QString issuer = TotpMergeEngine::normalizeText(record.issuer());
            const QString name = TotpMergeEngine::normalizeText(record.name());
            if (issuer.isEmpty() || name.isEmpty()) {
                insertPosition(lacking, position);
                if (!brand) insertPosition(lackingUnbranded, position);
                return;
            }
            issuers.add(position, issuer);
            names.add(position, name);
        }
    };

    PositionList all;
    std::optional<Refined> refined;

    void add(qsizetype position, const TotpRecord &record)
    {
        insertPosition(all, position);
        if (refined) refined->add(position, record);
    }

    void collect(const QList<TotpRecord> &records, const TotpRecord &candidate, const QString &name,
                 CandidateStreams &streams)
    {
        if (!refined && all.size() <= kPlainSecretGroup) {
            streams.add(&all);
            return;
        }
        if (!refined) {
            // Built from the list the positions refer to: each position's
            // record as it is now, which is what the rules compare.
            refined.emplace();
            for (const qsizetype position : std::as_const(all)) {
                if (position >= 0 && position < records.size())
                    refined->add(position, records[position]);
                else
                    insertPosition(refined->unknown, position);
            }
        }
        streams.add(&refined->unknown);
        const std::optional<QString> brand = TotpMergeEngine::resolveBrandKey(candidate);
        const QString issuer = TotpMergeEngine::normalizeText(candidate.issuer());
        if (issuer.isEmpty() || name.isEmpty()) {
            if (!brand) {
                streams.add(&all);
                return;
            }
            streams.add(positionsAt(refined->byBrand, *brand));
            streams.add(&refined->unbranded);
            return;
        }
        if (brand) {
            streams.add(positionsAt(refined->byBrand, *brand));
            streams.add(&refined->lackingUnbranded);
        } else {
            streams.add(&refined->lacking);
        }
        refined->issuers.collect(issuer, streams);
        refined->names.collect(name, streams);
    }
};

RecordDuplicateKeys RecordDuplicateKeys::of(const TotpRecord &record)
{
    return {TotpMergeEngine::normalizeSecret(record.secret()), TotpMergeEngine::normalizeText(record.name())};
}

void RecordDuplicateIndex::add(qsizetype position, const TotpRecord &record)
{
    add(position, record, RecordDuplicateKeys::of(record));
}

void RecordDuplicateIndex::add(qsizetype position, const TotpRecord &record, const RecordDuplicateKeys &keys)
{
    const QString &secret = keys.secret;
    if (!secret.isEmpty()) {
        std::shared_ptr<SecretGroup> &group = m_bySecret[secret];
        if (!group) group = std::make_shared<SecretGroup>();
        group->add(position, record);
    }
    const QString &name = keys.name;
    if (!name.isEmpty()) insertPosition(secret.isEmpty() ? m_secretlessByName[name] : m_secretByName[name], position);
    for (const PasskeyCredential &passkey : record.passkeys())
        if (!passkey.credentialId().isEmpty()) insertPosition(m_byPasskey[passkey.credentialId()], position);
    if (m_scope == RecordIdScope::sameVault && record.id() != 0) insertPosition(m_byId[record.id()], position);
}

std::optional<qsizetype> RecordDuplicateIndex::findFirst(const QList<TotpRecord> &records,
                                                         const TotpRecord &candidate) const
{
    return findFirst(records, candidate, RecordDuplicateKeys::of(candidate));
}

std::optional<qsizetype> RecordDuplicateIndex::findFirst(const QList<TotpRecord> &records, const TotpRecord &candidate,
                                                         const RecordDuplicateKeys &keys) const
{
    return findFirst(records, candidate, keys, {});
}

std::optional<qsizetype> RecordDuplicateIndex::findFirst(const QList<TotpRecord> &records, const TotpRecord &candidate,
                                                         const RecordDuplicateKeys &keys,
                                                         const std::function<bool(qsizetype)> &accept) const
{
    CandidateStreams streams;
    const QString &secret = keys.secret;
    const QString &name = keys.name;
    if (!secret.isEmpty()) {
        const auto it = m_bySecret.constFind(secret);
        if (it != m_bySecret.cend()) it.value()->collect(records, candidate, name, streams);
    }
    if (!name.isEmpty()) {
        streams.add(positionsAt(m_secretlessByName, name));
        if (secret.isEmpty()) streams.add(positionsAt(m_secretByName, name));
    }
    for (const PasskeyCredential &passkey : candidate.passkeys())
        if (!passkey.credentialId().isEmpty()) streams.add(positionsAt(m_byPasskey, passkey.credentialId()));
    if (m_scope == RecordIdScope::sameVault && candidate.id() != 0) streams.add(positionsAt(m_byId, candidate.id()));
    return streams.firstConfirmed([&](qsizetype position) {
        return position >= 0 && position < records.size() && (!accept || accept(position)) &&
               TotpMergeEngine::areRecordsDuplicate(records[position], candidate, m_scope);
    });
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

namespace {

// True when no two of the valid `records` can be duplicates of each other:
// each has a secret, no two share one (records with secrets match only
// through an equal secret) and no two share a passkey's credential. A
// restore of a whole vault is the usual case, and then nothing needs an index.
bool noneCanBeDuplicates(const QList<TotpRecord> &records, const std::vector<RecordDuplicateKeys> &keys,
                         const std::vector<char> &valid)
{
    std::vector<std::pair<size_t, qsizetype>> secrets; // hash, position
    secrets.reserve(keys.size());
    QSet<QString> credentials;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!valid[size_t(i)]) continue;
        const QString &secret = keys[size_t(i)].secret;
        if (secret.isEmpty()) return false;
        secrets.emplace_back(qHash(secret), i);
        for (const PasskeyCredential &passkey : records.at(i).passkeys()) {
            if (passkey.credentialId().isEmpty()) continue;
            if (credentials.contains(passkey.credentialId())) return false;
            credentials.insert(passkey.credentialId());
        }
    }
    std::sort(secrets.begin(), secrets.end());
    for (size_t i = 1; i < secrets.size(); ++i) {
        // Equal hashes are compared as texts; equal texts can be duplicates.
        for (size_t j = i; j-- > 0 && secrets[j].first == secrets[i].first;) {
            if (keys[size_t(secrets[j].second)].secret == keys[size_t(secrets[i].second)].secret) return false;
        }
    }
    return true;
}

} // namespace

ImportSettlement settleImportedRecords(QList<TotpRecord> vault, const QList<TotpRecord> &incoming, bool merge)
{
    constexpr RecordIdScope scope = RecordIdScope::foreign;
    ImportSettlement out;
    if (merge) out.vault = std::move(vault);
    // Into an empty vault (an overwrite), each record's validity and keys are
    // made first on several threads, and records of which no two can be
    // duplicates need no index at all. Read through const lists: a write
    // access on several threads would copy records still shared.
    const bool emptyVault = out.vault.isEmpty();
    std::vector<RecordDuplicateKeys> incomingKeys;
    std::vector<char> valid;
    if (emptyVault) {
        incomingKeys.resize(size_t(incoming.size()));
        valid.resize(size_t(incoming.size()), 0);
        forEachRangeInParallel(incoming.size(), 512, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                if (!incoming.at(i).isValid()) continue;
                valid[size_t(i)] = 1;
                incomingKeys[size_t(i)] = RecordDuplicateKeys::of(incoming.at(i));
            }
        });
        if (noneCanBeDuplicates(incoming, incomingKeys, valid)) {
            // Every valid record is new as it came: when all are valid, the
            // list is the incoming one itself.
            if (std::all_of(valid.cbegin(), valid.cend(), [](char v) { return v != 0; })) {
                out.fresh = incoming;
            } else {
                for (qsizetype i = 0; i < incoming.size(); ++i)
                    if (valid[size_t(i)]) out.fresh.append(incoming.at(i));
            }
            // The keys of ten thousand records go beside the settling.
            releaseOnWorker(std::move(incomingKeys));
            return out;
        }
    }
    RecordDuplicateIndex vaultIndex(scope);
    for (qsizetype i = 0; i < out.vault.size(); ++i)
        vaultIndex.add(i, std::as_const(out.vault).at(i));
    RecordDuplicateIndex freshIndex(scope);
    for (qsizetype i = 0; i < incoming.size(); ++i) {
        const TotpRecord &record = incoming.at(i);
        if (emptyVault ? !valid[size_t(i)] : !record.isValid()) continue;
        const RecordDuplicateKeys keys = emptyVault ? incomingKeys[size_t(i)] : RecordDuplicateKeys::of(record);
        if (const std::optional<qsizetype> at = vaultIndex.findFirst(out.vault, record, keys)) {
            TotpRecord &existing = out.vault[*at];
            existing = TotpMergeEngine::mergeDuplicateRecords(existing, record, scope);
            vaultIndex.add(*at, existing);
            out.changedIds.insert(existing.id());
            continue;
        }
        if (const std::optional<qsizetype> at = freshIndex.findFirst(out.fresh, record, keys)) {
            TotpRecord &earlier = out.fresh[*at];
            earlier = TotpMergeEngine::mergeDuplicateRecords(earlier, record, scope);
            freshIndex.add(*at, earlier);
            continue;
        }
        freshIndex.add(out.fresh.size(), record, keys);
        out.fresh.append(record);
    }
    if (emptyVault) releaseOnWorker(std::move(incomingKeys));
    return out;
}

namespace {

// Whether two records hold the same of everything a backup carries of a
// record (its id and times aside), each value exactly as it is.
bool sameBackedUpContent(const TotpRecord &a, const TotpRecord &b)
{
    const auto same = [](const auto &x, const auto &y) {
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (x.at(i).toJson() != y.at(i).toJson()) return false;
        return true;
    };
    return a.name() == b.name() && a.issuer() == b.issuer() && a.secret() == b.secret() && a.digits() == b.digits() &&
           a.period() == b.period() && a.algorithmText() == b.algorithmText() && a.iconKey() == b.iconKey() &&
           a.isArchived() == b.isArchived() && a.isFavorite() == b.isFavorite() && a.password() == b.password() &&
           a.websiteUrl() == b.websiteUrl() && a.notes() == b.notes() && a.folder() == b.folder() &&
           same(a.customFields(), b.customFields()) && same(a.passkeys(), b.passkeys());
}

} // namespace

ImportSettlement settleRestoredRecords(QList<TotpRecord> vault, const QList<TotpRecord> &incoming, bool merge)
{
    constexpr RecordIdScope scope = RecordIdScope::foreign;
    ImportSettlement out;
    if (merge) out.vault = std::move(vault);
    std::vector<char> valid(size_t(incoming.size()), 0);
    forEachRangeInParallel(incoming.size(), 512, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            valid[size_t(i)] = incoming.at(i).isValid() ? 1 : 0;
    });
    if (out.vault.isEmpty()) {
        // Every valid record is new as it came: when all are valid, the list
        // is the incoming one itself.
        if (std::all_of(valid.cbegin(), valid.cend(), [](char v) { return v != 0; })) {
            out.fresh = incoming;
        } else {
            for (qsizetype i = 0; i < incoming.size(); ++i)
                if (valid[size_t(i)]) out.fresh.append(incoming.at(i));
        }
        return out;
    }

    const QList<TotpRecord> &before = std::as_const(out.vault);
    RecordDuplicateIndex index(scope);
    QHash<qint64, qsizetype> byId;
    byId.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        index.add(i, before.at(i));
        byId.insert(before.at(i).id(), i);
    }
    // The vault record each incoming one is (-1: none), and which vault
    // records are taken.
    std::vector<qsizetype> pairedWith(size_t(incoming.size()), -1);
    std::vector<char> taken(size_t(before.size()), 0);
    // First by id: the backup of this very vault names its records by theirs.
    for (qsizetype i = 0; i < incoming.size(); ++i) {
        const TotpRecord &record = incoming.at(i);
        if (!valid[size_t(i)] || record.id() == 0) continue;
        const auto at = byId.constFind(record.id());
        if (at == byId.cend() || taken[size_t(*at)]) continue;
        if (!TotpMergeEngine::areRecordsDuplicate(before.at(*at), record, scope)) continue;
        pairedWith[size_t(i)] = *at;
        taken[size_t(*at)] = 1;
    }
    // Then by content, one vault record for one record of the backup.
    for (qsizetype i = 0; i < incoming.size(); ++i) {
        const TotpRecord &record = incoming.at(i);
        if (!valid[size_t(i)] || pairedWith[size_t(i)] >= 0) continue;
        const RecordDuplicateKeys keys = RecordDuplicateKeys::of(record);
        const auto free = [&](qsizetype position) { return !taken[size_t(position)]; };
        std::optional<qsizetype> at = index.findFirst(before, record, keys, [&](qsizetype position) {
            return free(position) && sameBackedUpContent(before.at(position), record);
        });
        if (!at) {
            at = index.findFirst(before, record, keys, [&](qsizetype position) {
                return free(position) && RecordDuplicateKeys::of(before.at(position)).name == keys.name &&
                       TotpMergeEngine::normalizeText(before.at(position).issuer()) ==
                           TotpMergeEngine::normalizeText(record.issuer());
            });
        }
        if (!at) at = index.findFirst(before, record, keys, free);
        if (!at) continue;
        pairedWith[size_t(i)] = *at;
        taken[size_t(*at)] = 1;
    }
    for (qsizetype i = 0; i < incoming.size(); ++i) {
        if (!valid[size_t(i)]) continue;
        const TotpRecord &record = incoming.at(i);
        const qsizetype at = pairedWith[size_t(i)];
        if (at < 0) {
            out.fresh.append(record);
            continue;
        }
        // Unchanged since the backup: merging would only tidy it (trim its
        // texts, date it anew).
        if (sameBackedUpContent(out.vault.at(at), record)) continue;
        TotpRecord &existing = out.vault[at];
        existing = TotpMergeEngine::mergeDuplicateRecords(existing, record, scope);
        out.changedIds.insert(existing.id());
    }
    return out;
}
