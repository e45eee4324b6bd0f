#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// A date-time to the microsecond, as the service writes them. QDateTime keeps
// milliseconds; the microseconds beyond them are kept beside it, so that a time
// read from the service is written back as it came. Everything QDateTime does
// (comparisons included) works on the millisecond part; toUTC() and
// toLocalTime() keep the microseconds.
class PreciseDateTime : public QDateTime
{
public:
    PreciseDateTime() = default;
    // `extraMicroseconds` (0 to 999) lie beyond the milliseconds of `time`.
    PreciseDateTime(const QDateTime &time, int extraMicroseconds = 0)
        : QDateTime(time), m_extraMicroseconds(extraMicroseconds)
    {}

    int extraMicroseconds() const { return m_extraMicroseconds; }
    PreciseDateTime toUTC() const { return {QDateTime::toUTC(), m_extraMicroseconds}; }
    PreciseDateTime toLocalTime() const { return {QDateTime::toLocalTime(), m_extraMicroseconds}; }
    // Same instant to the microsecond.
    bool sameInstant(const PreciseDateTime &other) const
    {
        return static_cast<const QDateTime &>(*this) == static_cast<const QDateTime &>(other) &&
               m_extraMicroseconds == other.m_extraMicroseconds;
    }

private:
    int m_extraMicroseconds = 0;
};

// ISO 8601 / RFC 3339 date-times as records, rows and replies carry them.
// Precision is the microsecond: a longer fraction is rounded to it, the same
// way on every read.
namespace IsoDateTime {

// Accepts a date alone, "T", "t" or a space before the time, optional minutes,
// seconds and fraction, and "Z" or a numeric offset (±HH, ±HHMM, ±HH:MM). With
// "Z" or an offset the result is in UTC, without one it is a local time.
// Anything else, or an impossible date or time, gives none. Never throws.
std::optional<PreciseDateTime> parse(QStringView text);

// "YYYY-MM-DDTHH:MM:SS.mmm", then three more digits when the microseconds are
// not zero, then "Z" for a time that is not local (non-UTC offsets are
// converted to UTC first). Years outside 0..9999 are written with a sign and
// six digits. An invalid time gives the empty text.
QString format(const PreciseDateTime &time);

} // namespace IsoDateTime
