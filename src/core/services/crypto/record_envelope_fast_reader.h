#pragma once

#include "core/models/totp_record.h"

#include <QByteArrayView>

#include <optional>

// A single pass over the envelopes this version writes, straight into the
// record's fields: no JSON tree, and every unescaped copy of the plaintext
// sits in a buffer that is wiped. It takes only texts whose every member it
// reads in full; anything else (an unknown or repeated member, an escaped key,
// a number with a fraction or exponent, a value of an unexpected type, any
// text that is not plain valid JSON) it leaves to the tree reader, so that the
// two always give the same record.
namespace RecordEnvelopeFastReader {

// The changes RecordEnvelope::apply makes for `json`, or none when this reader
// does not take the text (which says nothing about whether it is valid).
std::optional<TotpRecordChanges> read(QByteArrayView json);

} // namespace RecordEnvelopeFastReader
