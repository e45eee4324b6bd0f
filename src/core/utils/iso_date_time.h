#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// ISO 8601 / RFC 3339 date-times as records, rows and replies carry them.
// Precision is the millisecond (QDateTime's): a fraction beyond it is rounded to
// microseconds and then cut to milliseconds, the same way on every read.
namespace IsoDateTime {

// Accepts a date alone, "T", "t" or a space before the time, optional minutes,
// seconds and fraction, and "Z" or a numeric offset (±HH, ±HHMM, ±HH:MM). With
// "Z" or an offset the result is in UTC, without one it is a local time.
// Anything else, or an impossible date or time, gives none. Never throws.
std::optional<QDateTime> parse(QStringView text);

// "YYYY-MM-DDTHH:MM:SS.mmm", then "Z" for a time that is not local (non-UTC
// offsets are converted to UTC first). Years outside 0..9999 are written with a
// sign and six digits. An invalid time gives the empty text.
QString format(const QDateTime &time);

} // namespace IsoDateTime
