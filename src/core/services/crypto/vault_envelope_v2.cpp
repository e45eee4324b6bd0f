/*
 * Opens sealed v2 texts and holds no state between calls. decryptBytes splits the text, decodes
 * and measures its parts, has deriveSubkeys expand the caller's key, verifies the MAC and only
 * then decrypts. The order matters: a part that fails its check stops the work before the next
 * step relies on it.
 */
#include "core/services/crypto/vault_envelope_v2.h"

#include "config/crypto_constants.h"
#include "core/localization/app_locale_state.h"
#include "core/services/crypto/envelope_cipher.h"
#include "core/utils/format_exception.h"
#include "core/utils/strict_base64.h"

#include <QList>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArrayView view(std::string_view text)
{
    return QByteArrayView(text.data(), static_cast<qsizetype>(text.size()));
}

// HKDF-Expand with a single output block: HMAC(PRK, info || 0x01).
SecureBytes expand(QByteArrayView key, std::string_view label)
{
    // One SHA-256 block is 32 bytes, just the length of a subkey, so the counter never goes past
    // 1.
    static constexpr char kCounter = 0x01;
    const EnvelopeCipher::Mac block = EnvelopeCipher::hmacSha256(key, {view(label), QByteArrayView(&kCounter, 1)});
    return SecureBytes(reinterpret_cast<const char *>(block.data()), static_cast<qsizetype>(block.size()));
}

} // namespace

VaultEnvelopeV2::Subkeys VaultEnvelopeV2::deriveSubkeys(QByteArrayView key)
{
    EnvelopeCipher::requireKey(key);
    return Subkeys{expand(key, CryptoConstants::kEnvelopeV2EncryptionLabel),
                   expand(key, CryptoConstants::kEnvelopeV2MacLabel)};
}

SecureBytes VaultEnvelopeV2::decryptBytes(QStringView sealed, QByteArrayView key)
{
    // A valid text has exactly three colons and so four parts; "v2:a:b" gives three and is
    // refused.
    const QList<QStringView> parts = EnvelopeCipher::trimmed(sealed).split(u':');
    if (parts.size() != 4 || parts[0] != u"v2")
        throw FormatException(AppLocaleState::pick(u"v2 密文格式无效"_s, u"Invalid v2 ciphertext format."_s));

    const QByteArray iv = StrictBase64::decode(parts[1]);
    const QByteArray mac = StrictBase64::decode(parts[2]);
    const QByteArray ciphertext = StrictBase64::decode(parts[3]);
    // CBC works on whole blocks, so an empty or ragged ciphertext is refused before any key is
    // derived.
    if (iv.size() != EnvelopeCipher::kIvSize || mac.size() != EnvelopeCipher::kMacSize || ciphertext.isEmpty() ||
        ciphertext.size() % EnvelopeCipher::kBlockSize != 0)
        throw FormatException(
            AppLocaleState::pick(u"密文参数长度校验失败"_s, u"Malformed v2 ciphertext parameters."_s));

    const Subkeys subkeys = deriveSubkeys(key);
    // Every v2 text here is opened without associated data: its length prefix
    // is four zero bytes and nothing follows it.
    static constexpr char kNoAssociatedData[4] = {0, 0, 0, 0};
    // The order of these pieces is part of the format; swapping two of them would make valid texts
    // fail.
    const EnvelopeCipher::Mac expected =
        EnvelopeCipher::hmacSha256(subkeys.macKey.view(), {view(CryptoConstants::kEnvelopeV2DomainTag),
                                                           QByteArrayView(kNoAssociatedData, 4), iv, ciphertext});
    // Altered bytes or a wrong key stop here and never reach the cipher.
    if (!EnvelopeCipher::macEquals(expected, mac)) throw EnvelopeCipher::integrityError();

    return EnvelopeCipher::decryptCbc(subkeys.encryptionKey.view(), iv, ciphertext);
}
