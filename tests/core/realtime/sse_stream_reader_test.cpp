// The event-stream body reader: line endings across chunk boundaries, strict
// UTF-8, and the fields the service uses.

#include "core/services/realtime/sse_stream_reader.h"
#include "core/utils/format_exception.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs the chunks through one splitter, so what a chunk leaves unfinished carries over to the
// next, and collects the lines in order.
QStringList feedAll(const std::vector<QByteArray> &chunks, bool finish = true)
{
    SseLineSplitter splitter;
    QStringList lines;
    for (const QByteArray &chunk : chunks)
        lines += splitter.feed(chunk);
    // finish() gives the last line if no ending closed it, or nothing if the input ended with one.
    if (finish)
        if (const auto last = splitter.finish()) lines.append(*last);
    return lines;
}

TEST(SseLineSplitterTest, SplitsOnEveryLineEnding)
{
    struct Case
    {
        const char *name;
        std::vector<QByteArray> chunks;
        QStringList expected;
    };
    // In "a\r\r\n" the first \r ends "a" and the \r\n ends an empty line, which gives "a" and "".
    // The last case cuts a character between its bytes, so decoding chunk by chunk would fail.
    const Case cases[] = {
        {"lf", {"a\nb\n"}, {u"a"_s, u"b"_s}},
        {"crlf", {"a\r\nb\r\n"}, {u"a"_s, u"b"_s}},
        {"cr", {"a\rb\r"}, {u"a"_s, u"b"_s}},
        {"empty lines keep their place", {"a\n\nb\r\n\r\n"}, {u"a"_s, u""_s, u"b"_s, u""_s}},
        {"cr then crlf is two endings", {"a\r\r\nb\n"}, {u"a"_s, u""_s, u"b"_s}},
        {"crlf split across chunks counts once", {"a\r", "\nb\n"}, {u"a"_s, u"b"_s}},
        {"line split across chunks", {"ev", "ent: re", "ady\n"}, {u"event: ready"_s}},
        {"unfinished last line comes at the end", {"a\nrest"}, {u"a"_s, u"rest"_s}},
        {"multi-byte text split inside a character", {"\xE5\x90", "\x8C\xE6\xAD\xA5\n"}, {u"同步"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(feedAll(c.chunks), c.expected) << c.name;
}

TEST(SseLineSplitterTest, HoldsAnUnfinishedLineUntilItEnds)
{
    SseLineSplitter splitter;
    EXPECT_TRUE(splitter.feed("data: {\"a\"").isEmpty());
    EXPECT_EQ(splitter.feed(":1}\n"), QStringList{u"data: {\"a\":1}"_s});
    EXPECT_EQ(splitter.finish(), std::nullopt);
}

TEST(SseLineSplitterTest, RefusesALineBeyondTheCap)
{
    EXPECT_EQ(SseLineSplitter::kDefaultMaxLineBytes, 1024 * 1024);
    // Up to the cap a line passes, in one chunk or in many.
    SseLineSplitter atCap(16);
    // The ending does not count towards the cap: 16 letters and "\n" make 17 bytes and pass.
    EXPECT_EQ(atCap.feed(QByteArray(QByteArray(16, 'a') + "\n")), QStringList{QString(16, u'a')});
    EXPECT_TRUE(atCap.feed(QByteArray(10, 'b')).isEmpty());
    EXPECT_EQ(atCap.feed(QByteArray(QByteArray(6, 'b') + "\r\n")), QStringList{QString(16, u'b')});

    // One byte more fails, whether it comes whole, in pieces or without an end.
    const std::vector<std::vector<QByteArray>> overlong = {
        {QByteArray(17, 'x') + "\n"},
        {QByteArray(9, 'x'), QByteArray(8, 'x')},
        {"data: ", QByteArray(5, 'x'), QByteArray(6, 'x')},
    };
    // 9 + 8 and 6 + 5 + 6 both make 17 with no line ending, so the cap has to apply while a line
    // is still being collected.
    for (const auto &chunks : overlong) {
        SseLineSplitter splitter(16);
        EXPECT_THROW(
            {
                for (const QByteArray &chunk : chunks)
                    splitter.feed(chunk);
            },
            FormatException);
    }
}

TEST(SseLineSplitterTest, RejectsTextThatIsNotUtf8)
{
    // In turn: a byte that UTF-8 never uses, a character cut off by the line's end, an encoded
    // surrogate, and an overlong form.
    for (const QByteArray &bad :
         {QByteArray("\xFF\n"), QByteArray("a\xC3\n"), QByteArray("\xED\xA0\x80\n"), QByteArray("\xC0\xAF\n")}) {
        SseLineSplitter splitter;
        EXPECT_THROW(splitter.feed(bad), FormatException) << bad.toHex().constData();
    }
    SseLineSplitter unfinished;
    // The stray byte belongs to a line not yet ended, so feed() accepts it and the check falls to
    // finish().
    EXPECT_NO_THROW(unfinished.feed("ok\n\xFF"));
    EXPECT_THROW(unfinished.finish(), FormatException);
}

TEST(SseFrameReaderTest, ReadsTheFieldsTheServiceUses)
{
    SseFrameReader reader;
    EXPECT_EQ(reader.handleLine(u": heartbeat"_s), std::nullopt);
    // Only a data line yields a frame. An event line just stores its name, trimmed of spaces on
    // both sides.
    EXPECT_EQ(reader.handleLine(u"event:  vault_changed  "_s), std::nullopt);
    EXPECT_EQ(reader.currentEvent(), u"vault_changed"_s);
    EXPECT_EQ(reader.handleLine(u"id: 7"_s), std::nullopt);
    EXPECT_EQ(reader.handleLine(u"retry: 1000"_s), std::nullopt);

    // The frame comes back at once, without waiting for the empty line that ends the event.
    auto frame = reader.handleLine(u"data:  {\"op\":\"delete\"} "_s);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->event, u"vault_changed"_s);
    EXPECT_EQ(frame->data, u"{\"op\":\"delete\"}"_s);

    // Each data line is a frame of its own, under the same event name.
    frame = reader.handleLine(u"data:{}"_s);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->event, u"vault_changed"_s);

    // A comment does not end the event; an empty line does.
    EXPECT_EQ(reader.handleLine(u":"_s), std::nullopt);
    EXPECT_EQ(reader.currentEvent(), u"vault_changed"_s);
    EXPECT_EQ(reader.handleLine(QString()), std::nullopt);
    EXPECT_EQ(reader.currentEvent(), std::nullopt);

    // The empty line above cleared the name, so this frame has none.
    frame = reader.handleLine(u"data: {}"_s);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->event, std::nullopt);

    // A data line with no value still makes a frame, with empty data.
    frame = reader.handleLine(u"data:"_s);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->data.isEmpty());

    // Field names are exact: no space before the colon, no other case.
    EXPECT_EQ(reader.handleLine(u"data : {}"_s), std::nullopt);
    EXPECT_EQ(reader.handleLine(u"Data: {}"_s), std::nullopt);
    // Without a colon the line is no field here, and no event name is set.
    EXPECT_EQ(reader.handleLine(u"event"_s), std::nullopt);
    EXPECT_EQ(reader.currentEvent(), std::nullopt);
}

} // namespace
