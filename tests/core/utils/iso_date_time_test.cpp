/*
 * Pins the reading and writing of ISO 8601 date-times. Text with a zone is read as UTC and text
 * without one as local time, and writing keeps that difference by the "Z" at the end. The time
 * itself holds milliseconds, so the microseconds beyond them travel beside it in the parsed value.
 * The round-trip tests check that both parts come back in the text.
 */
#include "core/utils/iso_date_time.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

TEST(IsoDateTime, ReadsZonedTimesAsUtc)
{
    // An offset is subtracted to reach UTC: 10:20:30-0130 becomes 11:50:30, and 01:00+05 falls on
    // the evening before, at 20:00. A fraction of .9999996 rounds to a full second and carries
    // into 31. For .123456 only the 123 milliseconds show in this comparison.
    const std::pair<QString, QDateTime> cases[] = {
        {u"2024-03-05T10:20:30Z"_s, utc(2024, 3, 5, 10, 20, 30)},
        {u"2024-03-05T10:20:30.123Z"_s, utc(2024, 3, 5, 10, 20, 30, 123)},
        {u"2024-03-05T10:20:30.123456Z"_s, utc(2024, 3, 5, 10, 20, 30, 123)},
        {u"2024-03-05 10:20:30z"_s, utc(2024, 3, 5, 10, 20, 30)},
        {u"2024-03-05T10:20:30+02:00"_s, utc(2024, 3, 5, 8, 20, 30)},
        {u"2024-03-05T10:20:30-0130"_s, utc(2024, 3, 5, 11, 50, 30)},
        {u"2024-03-05T01:00+05"_s, utc(2024, 3, 4, 20, 0, 0)},
        {u"20240305T102030Z"_s, utc(2024, 3, 5, 10, 20, 30)},
        {u"2024-03-05T10:20:30,5Z"_s, utc(2024, 3, 5, 10, 20, 30, 500)},
        {u"2024-03-05T10:20:30.9999996Z"_s, utc(2024, 3, 5, 10, 20, 31)},
    };
    for (const auto &[text, expected] : cases) {
        const auto parsed = IsoDateTime::parse(text);
        ASSERT_TRUE(parsed.has_value()) << text.toStdString();
        // Checked apart from the value, because two QDateTimes of different time specs are equal
        // when they name the same instant.
        EXPECT_EQ(parsed->timeSpec(), Qt::UTC) << text.toStdString();
        EXPECT_EQ(*parsed, expected) << text.toStdString();
    }
}

TEST(IsoDateTime, ReadsUnzonedTimesAsLocal)
{
    const auto dateOnly = IsoDateTime::parse(u"2024-03-05"_s);
    ASSERT_TRUE(dateOnly.has_value());
    EXPECT_EQ(dateOnly->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(dateOnly->date(), QDate(2024, 3, 5));
    // A date alone means local midnight.
    EXPECT_EQ(dateOnly->time(), QTime(0, 0));

    const auto withTime = IsoDateTime::parse(u"2024-03-05 07:08:09.010"_s);
    ASSERT_TRUE(withTime.has_value());
    EXPECT_EQ(withTime->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(withTime->time(), QTime(7, 8, 9, 10));
}

TEST(IsoDateTime, RejectsWhatIsNotADateTime)
{
    // Fields out of range are refused and not rolled over, so 30 February does not become 1 March.
    // An offset must stay below 24 hours, and a bare count of milliseconds is no date.
    const QString cases[] = {
        u""_s,
        u"yesterday"_s,
        u"2024-13-01"_s,
        u"2024-02-30"_s,
        u"2024-01-01T25:00:00Z"_s,
        u"2024-01-01T10:60:00Z"_s,
        u"2024-01-01T10:00:00+24:00"_s,
        u"2024-01-01T10:00:00ZZ"_s,
        u"٢٠٢٤-01-01"_s, // digits of another script
        u"1700000000000"_s,
        QString(200, u'1'),
    };
    for (const QString &text : cases)
        EXPECT_FALSE(IsoDateTime::parse(text).has_value()) << text.toStdString();
}

TEST(IsoDateTime, WritesMillisecondsAndZoneMarker)
{
    EXPECT_EQ(IsoDateTime::format(utc(2024, 3, 5, 10, 20, 30, 7)), u"2024-03-05T10:20:30.007Z"_s);
    // Another offset is converted to UTC first: 01:02:03 at 3600 seconds east is 00:02:03Z.
    EXPECT_EQ(IsoDateTime::format(QDateTime(QDate(2024, 3, 5), QTime(1, 2, 3), Qt::OffsetFromUTC, 3600)),
              u"2024-03-05T00:02:03.000Z"_s);
    // Local time gets no zone marker, so reading it back gives local time again.
    EXPECT_EQ(IsoDateTime::format(QDateTime(QDate(2024, 3, 5), QTime(1, 2, 3, 400), Qt::LocalTime)),
              u"2024-03-05T01:02:03.400"_s);
    // A year above 9999 is written with a sign and six digits.
    EXPECT_EQ(IsoDateTime::format(utc(12345, 1, 2)), u"+012345-01-02T00:00:00.000Z"_s);
    // An invalid time gives an empty text, which `parse` refuses in turn.
    EXPECT_EQ(IsoDateTime::format(QDateTime()), QString());

    const QDateTime far = utc(12345, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(IsoDateTime::parse(IsoDateTime::format(far)), far);
    // A negative year must survive the trip as well as one beyond four digits.
    const QDateTime ancient = utc(-44, 3, 15);
    EXPECT_EQ(IsoDateTime::parse(IsoDateTime::format(ancient)), ancient);
}

TEST(IsoDateTime, KeepsMicrosecondsThroughARoundTrip)
{
    // The service writes microseconds; a time read from it is written back as
    // it came, and one without them keeps the millisecond form.
    const QString cases[] = {
        u"2024-03-05T10:20:30.123456Z"_s, u"2024-03-05T10:20:30.000001Z"_s, u"2024-03-05T10:20:30.100200Z"_s,
        u"2024-03-05T10:20:30.123Z"_s,    u"2024-03-05T10:20:30.000Z"_s,    u"+012345-01-02T00:00:00.000500Z"_s,
    };
    for (const QString &text : cases) {
        const auto parsed = IsoDateTime::parse(text);
        ASSERT_TRUE(parsed.has_value()) << text.toStdString();
        EXPECT_EQ(IsoDateTime::format(*parsed), text);
        // The conversion to UTC has to carry the extra microseconds along; with .123456 the text
        // would otherwise lose its last 456.
        EXPECT_EQ(IsoDateTime::format(parsed->toUTC()), text);
    }

    // Every form written before reads as it did, the microseconds kept beside.
    const struct
    {
        QString text;
        QString written;
        int extraMicros;
    } reads[] = {
        {u"2024-03-05T10:20:30.123456789Z"_s, u"2024-03-05T10:20:30.123457Z"_s, 457},
        {u"2024-03-05T10:20:30.9999996Z"_s, u"2024-03-05T10:20:31.000Z"_s, 0},
        {u"2024-03-05T12:20:30.5000015+02:00"_s, u"2024-03-05T10:20:30.500002Z"_s, 2},
        {u"2024-03-05T10:20:30Z"_s, u"2024-03-05T10:20:30.000Z"_s, 0},
    };
    // `extraMicros` is what remains under the millisecond after rounding to whole microseconds.
    // For .123456789 that is 123457, split into 123 ms and 457. For .5000015 it is 500002, split
    // into 500 ms and 2, and the +02:00 takes 12:20 to 10:20.
    for (const auto &r : reads) {
        const auto parsed = IsoDateTime::parse(r.text);
        ASSERT_TRUE(parsed.has_value()) << r.text.toStdString();
        EXPECT_EQ(parsed->extraMicroseconds(), r.extraMicros) << r.text.toStdString();
        EXPECT_EQ(IsoDateTime::format(*parsed), r.written) << r.text.toStdString();
    }

    const auto a = IsoDateTime::parse(u"2024-03-05T10:20:30.123456Z"_s);
    const auto b = IsoDateTime::parse(u"2024-03-05T10:20:30.123457Z"_s);
    // These two share the millisecond and differ by one microsecond, so a comparison of
    // milliseconds alone would call them equal.
    EXPECT_FALSE(a->sameInstant(*b));
    // 11:20:30 at +01:00 is 10:20:30Z, so the same instant written in another zone still matches.
    EXPECT_TRUE(a->sameInstant(*IsoDateTime::parse(u"2024-03-05T11:20:30.123456+01:00"_s)));
}
