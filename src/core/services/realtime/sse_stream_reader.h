#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// Cuts the body of an event stream into lines. A line ends at LF, CR or CRLF
// (a CRLF split across two chunks still counts once); the ending is not part
// of the line. Lines are decoded as strict UTF-8: feed() throws FormatException
// for the first line that is not valid UTF-8, after which the splitter must
// not be used again. Holds at most one unfinished line, of at most
// `maxLineBytes`: a longer line throws FormatException as well.
class SseLineSplitter
{
public:
    static constexpr qsizetype kDefaultMaxLineBytes = 1024 * 1024;

    explicit SseLineSplitter(qsizetype maxLineBytes = kDefaultMaxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    // The lines that `chunk` completes, in order.
    QStringList feed(QByteArrayView chunk);
    // The unfinished last line when the body ends without a line ending.
    std::optional<QString> finish();

private:
    QString decode(QByteArrayView line) const;

    void append(QByteArrayView part);

    qsizetype m_maxLineBytes;
    QByteArray m_pending;
    bool m_afterCr = false;
};

// One data line of the stream, with the event name in force when it came.
struct SseFrame
{
    std::optional<QString> event;
    QString data; // trimmed
};

// Reads the fields of the event-stream format line by line, as the service
// uses them: comment lines (":") are heartbeats, an empty line ends the event,
// "event:" names it, and each "data:" line is a frame of its own (several data
// lines are not joined). Id, retry and unknown lines are ignored.
class SseFrameReader
{
public:
    // The frame a data line carries; none for every other line.
    std::optional<SseFrame> handleLine(const QString &line);

    const std::optional<QString> &currentEvent() const { return m_event; }

private:
    std::optional<QString> m_event;
};
