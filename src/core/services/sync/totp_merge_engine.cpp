/*
 * Decides when two records are the same account, folds two such records into one, and plans a full
 * sync of local and remote lists. The duplicate test compares normalised secrets, names, issuers,
 * domains and brands, and RecordTwinIndex calls it when evaluateMerge looks for a twin.
 * evaluateMerge filters both lists, pairs each local record by id or twin, then lets versions and
 * edits, and after them times, choose the side to keep. It returns a plan and changes neither
 * input. mergeDuplicateRecords is separate from that path: it combines the fields of both records
 * rather than choosing a side.
 */
#include "core/services/sync/totp_merge_engine.h"

#include "core/models/record_sync_mark.h"
#include "core/models/vault_record_items.h"
#include "core/services/sync/moved_copy_weighing.h"
#include "core/services/sync/record_twin_index.h"
#include "core/utils/brands/brand_helper.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/text_utils.h"

#include <QHash>
#include <QUrl>

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// The time a record last changed: when its last edit was made (carried with
// the record), else its update time, else its creation time. The service
// stamps a record's update time when a change arrives, which would make the
// edit that reached it last count as the later one.
std::optional<QDateTime> recordTime(const TotpRecord &record)
{
    const auto time = RecordSyncMarks::editTime(record);
    if (!time) return std::nullopt;
    return static_cast<const QDateTime &>(*time);
}

bool eitherContains(const QString &a, const QString &b)
{
    // Every string contains the empty one, so an empty side passes here. Callers either accept
    // that as unknown or go through bothAndEitherContains.
    return a.contains(b) || b.contains(a);
}

bool bothAndEitherContains(const QString &a, const QString &b)
{
    return !a.isEmpty() && !b.isEmpty() && eitherContains(a, b);
}

// The derived forms the duplicate rules compare, computed once per record;
// the domain and the brand (a catalogue scan) only when a rule needs them.
class DuplicateKeys
{
public:
    // Keeps a pointer to the record for the forms worked out later, so the record must outlive the
    // keys.
    explicit DuplicateKeys(const TotpRecord &record)
        : secret(TotpMergeEngine::normalizeSecret(record.secret())),
          name(TotpMergeEngine::normalizeText(record.name())), issuer(TotpMergeEngine::normalizeText(record.issuer())),
          password(record.password().value_or(QString())), m_record(&record)
    {}

    const QString &domain() const
    {
        if (!m_domain) m_domain = TotpMergeEngine::extractDomain(m_record->websiteUrl());
        return *m_domain;
    }
    const std::optional<QString> &brand() const
    {
        if (!m_brand) m_brand = TotpMergeEngine::resolveBrandKey(*m_record);
        return *m_brand;
    }
    // The brand is a function of these four fields alone: two records that
    // agree on them have the same brand, found without a catalogue scan for
    // the second (an import of an account the vault holds is the usual case).
    bool sameBrandSource(const DuplicateKeys &other) const
    {
        const TotpRecord &a = *m_record;
        const TotpRecord &b = *other.m_record;
        return a.iconKey() == b.iconKey() && a.issuer() == b.issuer() && a.name() == b.name() &&
               a.websiteUrl() == b.websiteUrl();
    }

    QString secret;
    QString name;
    QString issuer;
    QString password;

private:
    const TotpRecord *m_record;
    mutable std::optional<QString> m_domain;
    // The outer optional says whether the brand was looked up, the inner one whether there is any.
    // A record without a brand is thus scanned once, not at each question.
    mutable std::optional<std::optional<QString>> m_brand;
};

bool sharePasskey(const TotpRecord &a, const TotpRecord &b)
{
    if (!a.hasPasskeys() || !b.hasPasskeys()) return false;
    for (const PasskeyCredential &pb : b.passkeys()) {
        // Empty ids are skipped, or two passkeys that both lack one would count as shared.
        if (pb.credentialId().isEmpty()) continue;
        for (const PasskeyCredential &pa : a.passkeys())
            if (pa.credentialId() == pb.credentialId()) return true;
    }
    return false;
}

bool duplicateByContent(const DuplicateKeys &a, const DuplicateKeys &b)
{
    const bool sameSource = a.sameBrandSource(b);
    auto sameBrand = [&] {
        // Equal sources give equal brands, so one look-up answers for both; it must still find a
        // brand, since two records without one are not related by it.
        if (sameSource) return a.brand().has_value();
        return a.brand() && b.brand() && *a.brand() == *b.brand();
    };
    auto crossDomainIssuer = [&] {
        return bothAndEitherContains(a.domain(), b.issuer) || bothAndEitherContains(b.domain(), a.issuer);
    };
    auto sameDomain = [&] { return !a.domain().isEmpty() && a.domain() == b.domain(); };

    if (!a.secret.isEmpty() && !b.secret.isEmpty()) {
        if (a.secret != b.secret) return false;
        // Two known brands that differ outweigh an equal secret. With the same source they cannot
        // differ, so the look-up is spared.
        if (!sameSource && a.brand() && b.brand() && *a.brand() != *b.brand()) return false;
        const bool issuersRelated =
            a.issuer.isEmpty() || b.issuer.isEmpty() || eitherContains(a.issuer, b.issuer) || sameBrand();
        const bool namesRelated = a.name.isEmpty() || b.name.isEmpty() || eitherContains(a.name, b.name);
        // One link is enough once the secrets are equal: issuers "acme" and "beta" are unrelated,
        // but names "ann" and "ann@x" still make a duplicate. Empty issuers or names count as
        // related.
        return issuersRelated || namesRelated;
    }
    if (!a.secret.isEmpty() || !b.secret.isEmpty()) {
        // With a secret on one side only there is nothing to compare it with, so the name must be
        // filled and equal, and issuer, domain or brand must link the two as well.
        if (a.name.isEmpty() || a.name != b.name) return false;
        return bothAndEitherContains(a.issuer, b.issuer) || sameDomain() || crossDomainIssuer() || sameBrand();
    }
    if (a.name.isEmpty() || a.name != b.name) return false;
    // Stricter than above: issuers must be equal, so "acme" and "acme inc" need a domain or brand
    // to link them. When neither side has an issuer or a domain, the equal name is enough.
    const bool related = (!a.issuer.isEmpty() && a.issuer == b.issuer) || sameDomain() || crossDomainIssuer() ||
                         (a.issuer.isEmpty() && b.issuer.isEmpty() && a.domain().isEmpty() && b.domain().isEmpty()) ||
                         sameBrand();
    if (!related) return false;
    // Two filled passwords that differ keep the records apart; an empty one does not contradict
    // the other.
    return a.password.isEmpty() || b.password.isEmpty() || a.password == b.password;
}

// Keeps one item per key: a later item replaces the kept one, in the kept
// one's place, when `replaces(later, kept)` holds.
template <typename Key, typename KeyOf>
QList<PasskeyCredential> collapse(const QList<PasskeyCredential> &items, KeyOf keyOf)
{
    QList<PasskeyCredential> out;
    QHash<Key, qsizetype> position;
    for (const PasskeyCredential &item : items) {
        const Key key = keyOf(item);
        const auto it = position.constFind(key);
        if (it == position.constEnd()) {
            position.insert(key, out.size());
            out.append(item);
        } else if (TotpMergeEngine::isCreatedAtOrAfter(item.createdAt(), out[it.value()].createdAt())) {
            // The new item takes the old one's place: A1, B, A2 with A1 and A2 under one key gives
            // A2, B when A2 was created at the same time or later.
            out[it.value()] = item;
        }
    }
    return out;
}

std::optional<QString> trimmedNonBlank(const std::optional<QString> &value)
{
    return TextUtils::blankToNull(value);
}

QString mergeNotes(const std::optional<QString> &newerNotes, const std::optional<QString> &olderNotes)
{
    const QString newer = TextUtils::trimmed(newerNotes.value_or(QString()));
    const QString older = TextUtils::trimmed(olderNotes.value_or(QString()));
    if (!newer.isEmpty() && !older.isEmpty()) {
        // The containment tests keep repeated merges from growing the text: once "b" was joined to
        // "a" below a divider, merging "b" again returns the joined notes unchanged.
        if (newer.contains(older)) return newer;
        if (older.contains(newer)) return older;
        return newer + u"\n---\n"_s + older;
    }
    return newer.isEmpty() ? older : newer;
}

QList<VaultCustomField> mergeCustomFields(const QList<VaultCustomField> &older, const QList<VaultCustomField> &newer)
{
    QList<VaultCustomField> out;
    QHash<QString, qsizetype> position;
    // Older fields go first, so the newer value replaces them but keeps their place: older "PIN" =
    // 1, "Site" = x and newer "pin " = 2 give "pin " = 2, "Site" = x.
    for (const QList<VaultCustomField> *list : {&older, &newer}) {
        for (const VaultCustomField &field : *list) {
            const QString key = TextUtils::trimmed(field.name()).toLower();
            const auto it = position.constFind(key);
            if (it == position.constEnd()) {
                position.insert(key, out.size());
                out.append(field);
            } else {
                out[it.value()] = field;
            }
        }
    }
    return out;
}

bool hasEnvelopeFields(const nlohmann::ordered_json &fields)
{
    return fields.is_object() && !fields.empty();
}

// --- the full-sync plan ------------------------------------------------------

// Server content (and bookkeeping) with the local side's flags, folder, custom
// fields, passkeys and envelope fields where the rules keep them.
TotpRecord remoteWithLocalExtras(const TotpRecord &local, const TotpRecord &remote, bool localFlags)
{
    TotpRecordChanges changes;
    if (localFlags) {
        changes.isArchived = local.isArchived();
        changes.isFavorite = local.isFavorite();
    }
    // From here on the local side overrides only with what it has; an empty local folder or list
    // leaves the server's in place.
    if (local.hasFolder()) changes.folder = local.folder();
    if (local.hasCustomFields()) changes.customFields = local.customFields();
    if (local.hasPasskeys()) changes.passkeys = local.passkeys();
    if (hasEnvelopeFields(local.unknownEnvelopeFields())) changes.unknownEnvelopeFields = local.unknownEnvelopeFields();
    // The server's content comes with the mark of its own edit.
    return RecordSyncMarks::withMarkOf(remote.copyWith(changes), remote);
}

} // namespace

QString TotpMergeEngine::normalizeSecret(const std::optional<QString> &secret)
{
    if (!secret) return {};
    // Spacing and case do not tell secrets apart: "ab cd 12" becomes "ABCD12". A secret of spaces
    // alone becomes empty and counts as none.
    return TextUtils::removeAllWhitespace(*secret).toUpper();
}

QString TotpMergeEngine::normalizeText(const std::optional<QString> &text)
{
    if (!text) return {};
    return TextUtils::trimmed(*text).toLower();
}

QString TotpMergeEngine::extractDomain(const std::optional<QString> &text)
{
    if (TextUtils::isBlank(text)) return {};
    QString value = TextUtils::trimmed(*text).toLower();
    if (!value.startsWith(u"http://"_s) && !value.startsWith(u"https://"_s)) value.prepend(u"https://"_s);
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid()) return {};
    QString host = url.host();
    if (host.startsWith(u"www."_s)) host.remove(0, 4);
    return host;
}

std::optional<QString> TotpMergeEngine::resolveBrandKey(const TotpRecord &record)
{
    auto keyOf = [](const std::optional<QString> &text) -> std::optional<QString> {
        if (const BrandDef *def = BrandHelper::matchDef(text)) return def->key;
        return std::nullopt;
    };
    // The first source that matches a brand decides, in the order icon, issuer, name, website. An
    // icon key that matches none falls through to the issuer.
    if (!TextUtils::isBlank(record.iconKey()))
        if (auto key = keyOf(record.iconKey())) return key;
    if (!TextUtils::isBlank(record.issuer()))
        if (auto key = keyOf(record.issuer())) return key;
    if (auto key = keyOf(record.name())) return key;
    if (!TextUtils::isBlank(record.websiteUrl())) return keyOf(extractDomain(record.websiteUrl()));
    return std::nullopt;
}

bool TotpMergeEngine::areRecordsDuplicate(const TotpRecord &a, const TotpRecord &b, RecordIdScope scope)
{
    // Id 0 does not identify a record, so two records with id 0 go on to the other tests, as do
    // all records under the foreign scope.
    if (scope == RecordIdScope::sameVault && a.id() != 0 && a.id() == b.id()) return true;
    // Tested before content because a shared credential settles it, even where secrets, names or
    // brands differ.
    if (sharePasskey(a, b)) return true;
    return duplicateByContent(DuplicateKeys(a), DuplicateKeys(b));
}

bool TotpMergeEngine::isCreatedAtOrAfter(const QString &candidate, const QString &kept)
{
    const auto candidateTime = IsoDateTime::parse(candidate);
    const auto keptTime = IsoDateTime::parse(kept);
    // Both must parse for a comparison by time; otherwise the strings themselves are compared.
    // Equal values return true, which lets the later item of a list win a tie in collapse.
    if (candidateTime && keptTime) return *candidateTime >= *keptTime;
    return candidate >= kept;
}

QList<PasskeyCredential> TotpMergeEngine::mergePasskeys(const QList<PasskeyCredential> &older,
                                                        const QList<PasskeyCredential> &newer)
{
    // The older list goes in first so that, on equal creation times, the newer record's passkey
    // replaces it. Passkeys without a credential id are dropped.
    QList<PasskeyCredential> all;
    for (const QList<PasskeyCredential> *list : {&older, &newer})
        for (const PasskeyCredential &passkey : *list)
            if (!passkey.credentialId().isEmpty()) all.append(passkey);
    if (all.isEmpty()) return {};
    // Two passes, since the keys differ: the first leaves one entry per credential, the second one
    // per user at a site. Two credentials for the same site and user handle thus end as the one
    // created last.
    const QList<PasskeyCredential> byCredential =
        collapse<QString>(all, [](const PasskeyCredential &p) -> QString { return p.credentialId(); });
    return collapse<QString>(byCredential, [](const PasskeyCredential &p) -> QString {
        return p.rpId().toLower() + u"::"_s + p.userHandle();
    });
}

TotpRecord TotpMergeEngine::mergeDuplicateRecords(const TotpRecord &kept, const TotpRecord &incoming,
                                                  RecordIdScope scope)
{
    const auto keptTime = recordTime(kept);
    const auto incomingTime = recordTime(incoming);
    // The incoming record must be strictly later. On equal times, or when it has no time, the kept
    // record counts as the newer and its values come first.
    const bool incomingNewer = incomingTime && (!keptTime || *incomingTime > *keptTime);
    const TotpRecord &newer = incomingNewer ? incoming : kept;
    const TotpRecord &older = incomingNewer ? kept : incoming;

    TotpRecordChanges changes;

    // Foreign ids mean nothing in this vault, so the kept id stays even when the incoming content
    // is newer. In one vault, an id of the server wins over one that is not; when both are of a
    // kind, the newer's is used unless it is 0.
    if (scope == RecordIdScope::foreign) {
        changes.id = kept.id();
    } else if (isServerRecordId(newer.id()) != isServerRecordId(older.id())) {
        changes.id = isServerRecordId(newer.id()) ? newer.id() : older.id();
    } else {
        changes.id = newer.id() != 0 ? newer.id() : older.id();
    }

    const QString newerName = TextUtils::trimmed(newer.name());
    changes.name = newerName.isEmpty() ? TextUtils::trimmed(older.name()) : newerName;

    // Issuer, password, website and folder: newer, else older, else cleared.
    auto pick = [&](const std::optional<QString> &a, const std::optional<QString> &b, std::optional<QString> &out,
                    bool &clear) {
        // Blank text counts as missing, so a newer issuer of spaces does not hide the older one's.
        if (auto value = trimmedNonBlank(a))
            out = value;
        else if (auto fallback = trimmedNonBlank(b))
            out = fallback;
        else
            clear = true;
    };
    pick(newer.issuer(), older.issuer(), changes.issuer, changes.clearIssuer);
    pick(newer.password(), older.password(), changes.password, changes.clearPassword);
    pick(newer.websiteUrl(), older.websiteUrl(), changes.websiteUrl, changes.clearWebsiteUrl);
    pick(newer.folder(), older.folder(), changes.folder, changes.clearFolder);
    if (auto icon = trimmedNonBlank(newer.iconKey()))
        changes.iconKey = icon;
    else if (auto olderIcon = trimmedNonBlank(older.iconKey()))
        changes.iconKey = olderIcon;

    // The secret moves together with its digits, period and algorithm, as the codes depend on all
    // four. If the newer has a secret, its own four values stay.
    if (normalizeSecret(newer.secret()).isEmpty() && !normalizeSecret(older.secret()).isEmpty()) {
        changes.secret = older.secret();
        changes.digits = older.digits();
        changes.period = older.period();
        changes.algorithm = older.algorithm();
    }

    // Newer goes first here, while the two list merges below take older first: their later list
    // wins, so swapping the arguments would let old values replace new ones.
    const QString notes = mergeNotes(newer.notes(), older.notes());
    if (notes.isEmpty())
        changes.clearNotes = true;
    else
        changes.notes = notes;

    changes.customFields = mergeCustomFields(older.customFields(), newer.customFields());
    changes.passkeys = mergePasskeys(older.passkeys(), newer.passkeys());

    nlohmann::ordered_json envelope = hasEnvelopeFields(older.unknownEnvelopeFields())
                                          ? older.unknownEnvelopeFields()
                                          : nlohmann::ordered_json::object();
    // The older's keys are the base and the newer's are written over them: {a:1, b:2} under {b:3}
    // gives {a:1, b:3}.
    if (hasEnvelopeFields(newer.unknownEnvelopeFields()))
        for (const auto &[key, value] : newer.unknownEnvelopeFields().items())
            envelope[key] = value;
    changes.unknownEnvelopeFields = envelope;
    // The newer's edit mark; without one, the older's identity alone (its
    // edit time would date the newer's content).
    const auto newerMark = RecordSyncMarks::of(newer);
    const auto olderMark = RecordSyncMarks::of(older);
    if (newerMark)
        envelope[RecordSyncMarks::kFieldKey] = RecordSyncMarks::wireElement(*newerMark);
    else if (olderMark)
        envelope[RecordSyncMarks::kFieldKey] =
            RecordSyncMarks::wireElement(RecordSyncMark{olderMark->origin, std::nullopt, QString()});
    changes.unknownEnvelopeFields = envelope;

    if (incomingTime && (!keptTime || *incomingTime > *keptTime))
        changes.updatedAt = *incomingTime;
    else if (keptTime)
        changes.updatedAt = *keptTime;

    // The result carries the larger of the two values, a missing one counting as 0, even when it
    // belongs to the older record.
    if (older.vaultUpdatedAt().value_or(0) > newer.vaultUpdatedAt().value_or(0))
        changes.vaultUpdatedAt = older.vaultUpdatedAt();

    // What the changes leave unset, such as the favourite and archive flags, comes from the newer
    // record.
    return newer.copyWith(changes);
}

// Each usable local record goes through one pass of pairing and deciding; remote records nobody
// claimed are added at the end. The merged list is the resulting vault, and the other lists are
// the work left for the service and the conflict copies to keep.
TotpMergePlan TotpMergeEngine::evaluateMerge(const QList<TotpRecord> &local, const QList<TotpRecord> &remote,
                                             const QSet<qint64> &pendingDeletedIds, const QSet<qint64> &syncedServerIds,
                                             const QSet<qint64> &remoteDeletedIds, const TotpMergeContext &context)
{
    TotpMergePlan plan;

    QList<TotpRecord> usableRemote;
    usableRemote.reserve(remote.size());
    QSet<qint64> listedForDelete;
    for (const TotpRecord &record : remote) {
        if (!record.isValid()) continue;
        // Deleted here but still listed by the service: the record stays out of the index and the
        // merged list, so it cannot come back, and its id is listed for deletion once even if it
        // appears twice.
        if (pendingDeletedIds.contains(record.id())) {
            if (record.id() >= 1 && !listedForDelete.contains(record.id())) {
                listedForDelete.insert(record.id());
                plan.remoteIdsToDelete.append(record.id());
            }
            continue;
        }
        usableRemote.append(record);
    }

    // Built from the finished list: the positions it returns are used on usableRemote below, so
    // that list must not be changed or reordered after this.
    const RecordTwinIndex index(usableRemote);

    QList<const TotpRecord *> usableLocal;
    usableLocal.reserve(local.size());
    QSet<qint64> directIds;
    for (const TotpRecord &record : local) {
        if (!record.isValid() || pendingDeletedIds.contains(record.id()) || remoteDeletedIds.contains(record.id()))
            continue;
        usableLocal.append(&record);
        // Own ids are gathered before any pairing starts. Otherwise a local record with id 900
        // could take remote 7 as its twin by secret before the local record with id 7 had its
        // turn.
        if (index.positionOfId(record.id())) directIds.insert(record.id());
    }

    QSet<qint64> matchedIds;
    // Records claimed already: those a local record has by its own id, and
    // those paired so far.
    const RecordTwinIndex::Reserved reserved = [&directIds, &matchedIds](qint64 id) {
        // Both sets are captured by reference, so each pairing made in the loop is seen by the
        // next search.
        return directIds.contains(id) || matchedIds.contains(id);
    };
    plan.merged.reserve(usableLocal.size() + usableRemote.size());
    if (usableRemote.isEmpty()) plan.toCreate.reserve(usableLocal.size());
    for (const TotpRecord *localRecord : std::as_const(usableLocal)) {
        const TotpRecord &L = *localRecord;
        std::optional<qsizetype> match;
        bool byOwnId = false;
        if (const auto own = index.positionOfId(L.id())) {
            match = own;
            byOwnId = true;
        } else if (!usableRemote.isEmpty()) {
            // (With nothing on the service, a first upload, no record has a
            // match and its keys are not worked out.)
            match = index.findTwin(L, reserved, syncedServerIds);
        }

        if (!match) {
            // An unmatched record whose id was synced before was deleted on the service, so it is
            // left out of the merged list; any other is new and is sent.
            if (!syncedServerIds.contains(L.id())) {
                plan.merged.append(L);
                plan.toCreate.append(L);
            }
            continue;
        }

        const TotpRecord &R = usableRemote[*match];
        matchedIds.insert(R.id());
        // The local record sent over the service's version: based on it now.
        auto sendLocal = [&plan, &L, &R] {
            const TotpRecord result = RecordSyncMarks::withBaseVersion(L.copyWith({.id = R.id()}), R.syncVersion());
            plan.merged.append(result);
            plan.toUpdate.append(result);
        };
        // Remote newer: its content and flags; the local side only fills
        // what a record found by content (not by id) lacks.
        auto keepRemote = [&plan, &L, &R, byOwnId] {
            TotpRecordChanges changes;
            if (!hasEnvelopeFields(R.unknownEnvelopeFields()) && hasEnvelopeFields(L.unknownEnvelopeFields()))
                changes.unknownEnvelopeFields = L.unknownEnvelopeFields();
            // With the same id, an empty folder or list on the service is taken as its current
            // state and stays empty. A twin found by content is another record, so the local
            // values fill its gaps.
            if (!byOwnId) {
                if (!R.hasFolder() && L.hasFolder()) changes.folder = L.folder();
                if (!R.hasCustomFields()) changes.customFields = L.customFields();
                if (!R.hasPasskeys()) changes.passkeys = L.passkeys();
            }
            plan.merged.append(RecordSyncMarks::withMarkOf(R.copyWith(changes), R));
        };

        if (byOwnId) {
            // A copy of the service's record or an edit of it: versions and
            // edits decide before any clock does.
            const auto dirty = context.dirtyBases.constFind(L.id());
            const std::optional<EditBase> base =
                dirty != context.dirtyBases.cend() ? std::optional<EditBase>(*dirty) : std::nullopt;
            // No result means versions and edits could not settle it, and the times below decide.
            // Otherwise the chosen side is kept, and the losing one goes to the conflict copies
            // when the outcome asks for it.
            if (const auto held = MovedCopyWeighing::weighHeld(
                    L, base, R, context.editor,
                    QByteArrayView(context.deviceKey.constData(), context.deviceKey.size()))) {
                if (held->keep == HeldCopyOutcome::Keep::mine) {
                    sendLocal();
                    if (held->copyOther) plan.conflictCopies.append(R);
                } else {
                    keepRemote();
                    if (held->copyOther) plan.conflictCopies.append(L);
                }
                continue;
            }
        }

        const auto tL = recordTime(L);
        const auto tR = recordTime(R);
        // A local time against none on the service counts as later, so the local record is sent;
        // with neither time known the pair falls through to the last case.
        if (tL && (!tR || *tL > *tR)) {
            sendLocal();
            continue;
        }

        if (tL && tR && *tR > *tL) {
            keepRemote();
            continue;
        }
        // Equal times, or no local time: server content, local extras.
        const bool localFlags = tL || !tR;
        plan.merged.append(remoteWithLocalExtras(L, R, localFlags));
    }

    // Records only the service has follow the local ones, in the service's order.
    for (const TotpRecord &record : std::as_const(usableRemote))
        if (!matchedIds.contains(record.id())) plan.merged.append(record);

    return plan;
}
