// Opens arbitrary text as a sealed envelope (v1, or v2 by its prefix) and as a
// record's payload, and feeds arbitrary bytes to the record envelope reader
// behind a valid MAC, where random text alone would never get.

#include "core/services/crypto/record_envelope.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/crypto/vault_envelope_v2.h"
#include "core/utils/format_exception.h"
#include "core/utils/strict_base64.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

const QByteArray &key()
{
    static const QByteArray value =
        QByteArray::fromHex("202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");
    return value;
}

const TotpRecord &baseRecord()
{
    static const TotpRecord value = TotpRecord().copyWith({.id = 7, .name = QStringLiteral("base"), .digits = 8});
    return value;
}

void requireUsable(const TotpRecord &record)
{
    // Code generation relies on these ranges whatever an envelope held.
    if ((record.digits() != 6 && record.digits() != 8) || record.period() < 10 || record.period() > 120)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);
    VaultCryptoService &crypto = VaultCryptoService::instance();

    try {
        crypto.decryptBytes(text, key());
    } catch (const FormatException &) {
    }
    try {
        VaultEnvelopeV2::decryptBytes(text, key());
    } catch (const FormatException &) {
    }
    try {
        StrictBase64::decode(text);
    } catch (const FormatException &) {
    }

    // The text as a record's payload: must never throw.
    const RecordDecryptResult asPayload =
        crypto.decryptRecordWithStatus(baseRecord().copyWith({.encryptedPayload = text}), key());
    requireUsable(asPayload.record);

    // The bytes as the plaintext of a correctly sealed envelope.
    const TotpRecord sealed = baseRecord().copyWith({.encryptedPayload = crypto.encryptBytes(bytes, key())});
    const RecordDecryptResult opened = crypto.decryptRecordWithStatus(sealed, key());
    requireUsable(opened.record);
    if (opened.success) {
        // Whatever opened must seal again and open again.
        const TotpRecord again =
            opened.record.copyWith({.encryptedPayload = crypto.encryptRecord(opened.record, key())});
        const RecordDecryptResult reopened = crypto.decryptRecordWithStatus(again, key());
        if (!reopened.success || reopened.record.name() != opened.record.name()) __builtin_trap();
    }
    return 0;
}
