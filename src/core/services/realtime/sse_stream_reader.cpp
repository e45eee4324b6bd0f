/*
 * Turns the raw bytes of an event stream into named data frames in two steps. feed() gathers bytes
 * until a line is complete, and its lines go in order to handleLine(), which remembers the event
 * name between calls. After the last chunk, finish() yields a line that had no ending.
 */
#include "core/services/realtime/sse_stream_reader.h"

#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"
#include "core/utils/text_utils.h"

#include <QStringDecoder>

using namespace Qt::Literals::StringLiterals;

QStringList SseLineSplitter::feed(QByteArrayView chunk)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        const char c = chunk[i];
        if (c != '\n' && c != '\r') {
            m_afterCr = false;
            continue;
        }
        // The LF of a CRLF whose CR already ended the line.
        if (c == '\n' && m_afterCr && i == start && m_pending.isEmpty()) {
            m_afterCr = false;
            start = i + 1;
            continue;
        }
        append(chunk.sliced(start, i - start));
        lines.append(decode(m_pending));
        m_pending.clear();
        m_afterCr = c == '\r';
        start = i + 1;
    }
    append(chunk.sliced(start));
    return lines;
}

void SseLineSplitter::append(QByteArrayView part)
{
    // Checked before appending, so the buffer never passes the cap; a line of exactly the cap is
    // accepted.
    if (m_pending.size() + part.size() > m_maxLineBytes) {
        m_pending.clear();
        throw FormatException(
            AppLocaleState::pick(u"事件流中的一行过长"_s, u"A line of the event stream is too long"_s));
    }
    m_pending.append(part);
}

std::optional<QString> SseLineSplitter::finish()
{
    if (m_pending.isEmpty()) return std::nullopt;
    const QString line = decode(m_pending);
    m_pending.clear();
    return line;
}

QString SseLineSplitter::decode(QByteArrayView line) const
{
    // A line is decoded on its own: LF and CR never occur inside a multi-byte
    // sequence, so a chunk boundary cannot split a character here.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // decode() converts lazily: storing the result in a QString runs it, and hasError() is only
    // meaningful after that.
    QString text = decoder.decode(line);
    if (decoder.hasError())
        throw FormatException(
            AppLocaleState::pick(u"事件流包含无效的 UTF-8 文本"_s, u"The event stream contains invalid UTF-8 text"_s));
    return text;
}

std::optional<SseFrame> SseFrameReader::handleLine(const QString &line)
{
    if (line.startsWith(u':')) return std::nullopt;
    if (line.isEmpty()) {
        m_event.reset();
        return std::nullopt;
    }
    if (line.startsWith("event:"_L1)) {
        m_event = TextUtils::trimmed(QStringView(line).sliced(6));
        return std::nullopt;
    }
    // The name stays in force, so two data lines after one "event:" line give two frames with the
    // same name.
    if (line.startsWith("data:"_L1)) return SseFrame{m_event, TextUtils::trimmed(QStringView(line).sliced(5))};
    return std::nullopt;
}
