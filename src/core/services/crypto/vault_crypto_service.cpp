/*
 * Seals byte buffers and vault records into colon-separated text and opens them again. Sealing
 * encrypts under a new IV, then computes the MAC over IV and ciphertext; opening runs the other
 * way and checks the MAC before decrypting. Records pass through RecordEnvelope on both paths, so
 * the cipher code handles only bytes. RecordSealer takes its IV, MAC and ciphertext from a keyed
 * sealer but shares the text layout, so decryptBytes reads its output too.
 */
#include "core/services/crypto/vault_crypto_service.h"

#include "core/localization/app_locale_state.h"
#include "core/services/crypto/envelope_cipher.h"
#include "core/services/crypto/record_envelope.h"
#include "core/services/crypto/vault_envelope_v2.h"
#include "core/utils/format_exception.h"
#include "core/utils/strict_base64.h"
#include "core/utils/text_utils.h"

#include <QList>

using namespace Qt::Literals::StringLiterals;

namespace {

// A version 1 text: Base64 IV ":" Base64 MAC ":" Base64 ciphertext.
QString sealedEnvelopeText(QByteArrayView iv, const EnvelopeCipher::Mac &mac, QByteArrayView ciphertext)
{
    const QByteArrayView macView(reinterpret_cast<const char *>(mac.data()), static_cast<qsizetype>(mac.size()));
    return StrictBase64::encode(iv) % u':' % StrictBase64::encode(macView) % u':' % StrictBase64::encode(ciphertext);
}

} // namespace

VaultCryptoService &VaultCryptoService::instance()
{
    static VaultCryptoService service;
    return service;
}

QString VaultCryptoService::encryptBytes(QByteArrayView plaintext, QByteArrayView key) const
{
    EnvelopeCipher::requireKey(key);
    const QByteArray iv = EnvelopeCipher::randomBytes(EnvelopeCipher::kIvSize);
    const QByteArray ciphertext = EnvelopeCipher::encryptCbc(key, iv, plaintext);
    // The MAC covers the IV first, then the ciphertext; decryptBytes must feed both in this order
    // or every text fails its check.
    const EnvelopeCipher::Mac mac = EnvelopeCipher::hmacSha256(key, {iv, ciphertext});
    return sealedEnvelopeText(iv, mac, ciphertext);
}

SecureBytes VaultCryptoService::decryptBytes(QStringView sealed, QByteArrayView key) const
{
    const QStringView text = EnvelopeCipher::trimmed(sealed);
    // Must come before the split, since the version 1 path would take "v2" for a Base64 IV.
    if (text.startsWith(u"v2:")) return VaultEnvelopeV2::decryptBytes(text, key);

    const QList<QStringView> parts = text.split(u':');
    // Base64 has no colon, so a genuine text gives exactly three parts. A rescue text with "r3:"
    // still in front gives four and is rejected here.
    if (parts.size() != 3)
        throw FormatException(AppLocaleState::pick(u"密文格式无效，缺少认证签名或初始向量"_s,
                                                   u"Invalid ciphertext format: missing HMAC signature or IV."_s));

    const QByteArray iv = StrictBase64::decode(parts[0]);
    const QByteArray mac = StrictBase64::decode(parts[1]);
    const QByteArray ciphertext = StrictBase64::decode(parts[2]);
    // PKCS7 always adds padding: 20 bytes of plaintext become 32, and none become 16. An empty
    // ciphertext therefore cannot be genuine.
    if (iv.size() != EnvelopeCipher::kIvSize || mac.size() != EnvelopeCipher::kMacSize || ciphertext.isEmpty())
        throw FormatException(AppLocaleState::pick(u"密文参数长度校验失败"_s, u"Malformed ciphertext parameters."_s));

    // A key of another length would make AES read past its end.
    EnvelopeCipher::requireKey(key);
    if (!EnvelopeCipher::macEquals(EnvelopeCipher::hmacSha256(key, {iv, ciphertext}), mac))
        throw EnvelopeCipher::integrityError();
    return EnvelopeCipher::decryptCbc(key, iv, ciphertext);
}

QString VaultCryptoService::encryptRecord(const TotpRecord &record, QByteArrayView key) const
{
    // Rejects a bad key before the record's content is serialized; encryptBytes would notice only
    // afterwards.
    EnvelopeCipher::requireKey(key);
    return encryptBytes(RecordEnvelope::serialize(record), key);
}

QString RecordSealer::sealRecord(const TotpRecord &record)
{
    const EnvelopeCipher::Sealer::Sealed sealed = m_sealer.seal(RecordEnvelope::serialize(record));
    return sealedEnvelopeText(QByteArrayView(sealed.iv.data(), EnvelopeCipher::kIvSize), sealed.mac, sealed.ciphertext);
}

RecordDecryptResult VaultCryptoService::decryptRecordWithStatus(const TotpRecord &record,
                                                                QByteArrayView key) const noexcept
{
    try {
        const std::optional<QString> &payload = record.encryptedPayload();
        // A record with nothing sealed counts as opened, whatever the key.
        if (TextUtils::isBlank(payload)) return {true, record};
        const SecureBytes plaintext = decryptBytes(*payload, key);
        if (std::optional<TotpRecord> opened = RecordEnvelope::apply(record, plaintext))
            return {true, std::move(*opened)};
    } catch (...) {
        // Callers count failures or treat the vault as locked; the reason
        // (wrong key, tampering, a malformed envelope) does not change that.
    }
    // Reached after an exception and also when RecordEnvelope::apply returns no record.
    return {false, record};
}
