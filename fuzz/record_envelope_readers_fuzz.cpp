// Feeds the same text to the single-pass envelope reader and to the tree
// reader. Whenever the single-pass reader takes a text, both must give the
// same record; a difference would let two installations read one envelope in
// two ways.

#include "core/services/crypto/record_envelope.h"
#include "core/services/crypto/record_envelope_fast_reader.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

namespace {

const TotpRecord &baseRecord()
{
    static const TotpRecord value = TotpRecord().copyWith(
        {.id = 7, .name = QStringLiteral("base"), .secret = QStringLiteral("JBSWY3DPEHPK3PXP"), .digits = 8});
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView json(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const std::optional<TotpRecordChanges> fast = RecordEnvelopeFastReader::read(json);
    if (!fast) return 0;

    const std::optional<TotpRecord> byTree = RecordEnvelope::applyByTree(baseRecord(), json);
    // Taken by the fast reader but refused by the tree reader.
    if (!byTree) __builtin_trap();
    const std::optional<TotpRecord> applied = RecordEnvelope::apply(baseRecord(), json);
    if (!applied) __builtin_trap();

    const TotpRecord byFast = baseRecord().copyWith(*fast);
    const SecureBytes expected = RecordEnvelope::serialize(*byTree);
    if (!(RecordEnvelope::serialize(byFast) == expected)) __builtin_trap();
    if (!(RecordEnvelope::serialize(*applied) == expected)) __builtin_trap();
    if (byFast.toJson() != byTree->toJson()) __builtin_trap();
    return 0;
}
