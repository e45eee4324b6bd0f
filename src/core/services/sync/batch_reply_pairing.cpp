/*
 * Matches the records of a batch reply to those sent and rebuilds each local record from its
 * match. Equal counts are paired by position alone; otherwise each sent record searches the
 * replies with isReplyTo, which tries the strongest evidence it has and falls back to weaker.
 */
#include "core/services/sync/batch_reply_pairing.h"

#include "core/models/record_sync_mark.h"
#include "core/services/sync/totp_merge_engine.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/utils/text_utils.h"

namespace BatchReplyPairing {

bool isReplyTo(const TotpRecord &reply, const TotpRecord &sent)
{
    const QString sentPayload = TextUtils::trimmed(sent.encryptedPayload().value_or(QString()));
    if (!sentPayload.isEmpty()) return TextUtils::trimmed(reply.encryptedPayload().value_or(QString())) == sentPayload;
    // Two records of one name and secret that differ elsewhere (a password,
    // the notes) would otherwise swap their answers, and with them their ids.
    const auto sentMark = RecordSyncMarks::of(sent);
    const auto replyMark = RecordSyncMarks::of(reply);
    // When both carry a mark the origin alone decides, so equal visible content cannot rescue a
    // pair with different origins.
    if (sentMark && replyMark) return sentMark->origin == replyMark->origin;
    return TextUtils::trimmed(reply.name()) == TextUtils::trimmed(sent.name()) &&
           TotpMergeEngine::normalizeText(reply.issuer()) == TotpMergeEngine::normalizeText(sent.issuer()) &&
           TotpMergeEngine::normalizeSecret(reply.secret()) == TotpMergeEngine::normalizeSecret(sent.secret());
}

QList<std::optional<TotpRecord>> pair(const QList<TotpRecord> &records, const QList<TotpRecord> &sent,
                                      const QList<TotpRecord> &replies, bool encrypted)
{
    // Result slots follow the order of records, which must run parallel to sent: one index serves
    // both lists.
    QList<std::optional<TotpRecord>> kept(records.size());
    if (replies.size() == sent.size()) {
        for (qsizetype i = 0; i < records.size(); ++i)
            kept[i] = VaultSyncCoordinator::restoreFromRemoteResponse(replies.at(i), records.at(i), encrypted);
        return kept;
    }
    // A reply is used up by its first match, so two identical sent records take two different
    // replies. With A, B, C sent and C, A answered, A takes reply 1, B stays none and C takes
    // reply 0.
    QList<bool> used(replies.size(), false);
    for (qsizetype i = 0; i < sent.size(); ++i) {
        qsizetype match = -1;
        for (qsizetype j = 0; j < replies.size() && match < 0; ++j) {
            if (!used.at(j) && isReplyTo(replies.at(j), sent.at(i))) match = j;
        }
        if (match < 0) continue;
        used[match] = true;
        kept[i] = VaultSyncCoordinator::restoreFromRemoteResponse(replies.at(match), records.at(i), encrypted);
    }
    return kept;
}

} // namespace BatchReplyPairing
