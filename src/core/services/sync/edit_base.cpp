/*
 * Decides whether a version from the service still holds the edit a local one was made on, and
 * picks the time of a new edit. The digest stored with a base and the one computed for comparison
 * both come from contentMac, so they cover the same fields.
 */
#include "core/services/sync/edit_base.h"

#include "config/crypto_constants.h"
#include "core/services/crypto/envelope_cipher.h"

#include <algorithm>

namespace {

// The MAC of EditBase::contentDigest; the key is 32 bytes.
EnvelopeCipher::Mac contentMac(const TotpRecord &record, QByteArrayView deviceKey)
{
    // The mark and the sealed payload are taken out first, because a change in either must not
    // change the digest.
    const std::string content =
        RecordSyncMarks::without(record).copyWith({.clearEncryptedPayload = true}).toCreatePayload().dump();
    const std::string_view label = CryptoConstants::kEditBaseDigestLabel;
    return EnvelopeCipher::hmacSha256(deviceKey, {QByteArrayView(label.data(), qsizetype(label.size())),
                                                  QByteArrayView(content.data(), qsizetype(content.size()))});
}

} // namespace

bool EditBase::isHeldBy(const TotpRecord &theirs, QByteArrayView deviceKey) const
{
    // A mark that differs or is missing on their side does not settle the matter; the digest still
    // gets its say.
    if (mark && mark->editedAtMs) {
        const auto their = RecordSyncMarks::of(theirs);
        if (their && their->sameEdit(*mark)) return true;
    }
    if (digest.isEmpty() || deviceKey.size() != 32) return false;
    return EnvelopeCipher::macEquals(contentMac(theirs, deviceKey), QByteArrayView(digest));
}

QByteArray EditBase::contentDigest(const TotpRecord &record, QByteArrayView deviceKey)
{
    if (deviceKey.size() != 32) return {};
    const EnvelopeCipher::Mac mac = contentMac(record, deviceKey);
    return QByteArray(reinterpret_cast<const char *>(mac.data()), qsizetype(mac.size()));
}

qint64 EditBase::editTimeOfNewEdit(qint64 nowMs, const std::optional<RecordSyncMark> &basedOn)
{
    if (!basedOn || !basedOn->editedAtMs) return nowMs;
    // With a base edited at 1000, a clock at 900 gives 1001 and a clock at 2000 gives 2000.
    return std::max(nowMs, *basedOn->editedAtMs + 1);
}
