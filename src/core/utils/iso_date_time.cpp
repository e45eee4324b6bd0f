/*
 * Converts between ISO date-time text and a QDateTime that carries extra microseconds. For
 * reading, one regular expression splits the text into numbered groups; parse checks their ranges,
 * builds a UTC or local time, adds the rounded fraction and finally removes the offset. format
 * writes the same shape back. Both shift years below 1 by one, in opposite directions, so a change
 * to one side needs the matching change in the other.
 */
#include "core/utils/iso_date_time.h"

#include <QRegularExpression>

namespace IsoDateTime {

namespace {

// [0-9] rather than \d: with Unicode properties on, \d would also take digits of
// other scripts.
const QRegularExpression &pattern()
{
    // parse reads the groups by number: 1 to 3 date, 4 to 6 time, 7 fraction, 8 the whole zone, 9
    // to 11 its sign, hours and minutes. A new capturing group would shift them.
    static const QRegularExpression re(
        QStringLiteral("^([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})"
                       "(?:[Tt ]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"
                       "( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    return re;
}

// Far longer than any date-time; cheap refusal of huge inputs.
constexpr qsizetype kMaxLength = 64;

int capturedInt(const QRegularExpressionMatch &match, int group)
{
    // An optional group that took no part is empty and counts as 0, so "2024-01-31T10" means
    // 10:00:00.
    const QStringView captured = match.capturedView(group);
    return captured.isEmpty() ? 0 : captured.toInt();
}

QString padded(qint64 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

std::optional<PreciseDateTime> parse(QStringView text)
{
    if (text.isEmpty() || text.size() > kMaxLength) return std::nullopt;
    const QRegularExpressionMatch match = pattern().match(text.toString());
    if (!match.hasMatch()) return std::nullopt;

    bool yearOk = false;
    const int isoYear = match.capturedView(1).toInt(&yearOk);
    if (!yearOk) return std::nullopt;
    // ISO counts a year 0 (1 BC); QDate goes from -1 straight to 1.
    const int year = isoYear <= 0 ? isoYear - 1 : isoYear;
    const QDate date(year, capturedInt(match, 2), capturedInt(match, 3));
    if (!date.isValid()) return std::nullopt;

    const int hour = capturedInt(match, 4);
    const int minute = capturedInt(match, 5);
    const int second = capturedInt(match, 6);
    // The pattern admits any two digits, so 24:00 and a leap second's 60 are refused here.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

    qint64 micros = 0;
    const QStringView fraction = match.capturedView(7);
    if (!fraction.isEmpty()) {
        // Seven digits are enough to round to the microsecond.
        const QStringView head = fraction.left(7);
        // Counts tenths of a microsecond: "5" becomes 5000000, then 500000 µs; "1234567" rounds to
        // 123457 µs.
        qint64 scaled = head.toLongLong();
        for (qsizetype i = head.size(); i < 7; ++i)
            scaled *= 10;
        micros = (scaled + 5) / 10;
    }

    const bool hasZone = match.capturedLength(8) > 0;
    QDateTime result(date, QTime(hour, minute, second), hasZone ? Qt::UTC : Qt::LocalTime);
    if (!result.isValid()) return std::nullopt;
    // A fraction that rounds up to a whole second carries into the milliseconds.
    result = result.addMSecs(micros / 1000);
    const int extraMicros = int(micros % 1000);

    if (match.capturedLength(9) > 0) {
        const int offsetHours = capturedInt(match, 10);
        const int offsetMinutes = capturedInt(match, 11);
        if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        const int sign = match.capturedView(9) == u"-" ? -1 : 1;
        // Local clock minus offset gives UTC: 10:00+08:00 becomes 02:00.
        result = result.addSecs(-sign * (offsetHours * 3600 + offsetMinutes * 60));
    }
    if (!result.isValid()) return std::nullopt;
    return PreciseDateTime(result, extraMicros);
}

QString format(const PreciseDateTime &time)
{
    if (!time.isValid()) return {};
    const bool local = time.timeSpec() == Qt::LocalTime;
    const QDateTime shown = local ? static_cast<const QDateTime &>(time) : time.QDateTime::toUTC();
    const QDate date = shown.date();
    const QTime clock = shown.time();

    // Year -1 is written "0000" and year -2 "-000001", which parse maps back.
    const int isoYear = date.year() < 0 ? date.year() + 1 : date.year();
    QString yearText;
    if (isoYear >= 0 && isoYear <= 9999) {
        yearText = padded(isoYear, 4);
    } else {
        yearText = (isoYear < 0 ? QStringLiteral("-") : QStringLiteral("+")) + padded(qAbs(isoYear), 6);
    }
    QString result = yearText + u'-' + padded(date.month(), 2) + u'-' + padded(date.day(), 2) + u'T' +
                     padded(clock.hour(), 2) + u':' + padded(clock.minute(), 2) + u':' + padded(clock.second(), 2) +
                     u'.' + padded(clock.msec(), 3);
    // Padding keeps the digits in place: 7 extra microseconds after .123 give .123007.
    if (time.extraMicroseconds() != 0) result += padded(time.extraMicroseconds(), 3);
    if (!local) result += u'Z';
    return result;
}

} // namespace IsoDateTime
