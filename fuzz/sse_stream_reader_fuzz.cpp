// Cuts arbitrary bytes into event-stream lines and frames. The first byte
// chooses where the body is split into two chunks: the lines (or the failure)
// must not depend on how the body arrives.

#include "core/services/realtime/sse_stream_reader.h"
#include "core/utils/format_exception.h"

#include <QByteArrayView>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

constexpr qsizetype kMaxLine = 256;

// Every line, or none when the body fails (invalid UTF-8 or a line beyond the cap).
std::optional<QStringList> linesOf(QByteArrayView body, qsizetype split)
{
    SseLineSplitter splitter(kMaxLine);
    QStringList lines;
    try {
        lines += splitter.feed(body.first(split));
        lines += splitter.feed(body.sliced(split));
        if (const auto last = splitter.finish()) lines.append(*last);
    } catch (const FormatException &) {
        return std::nullopt;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    const QByteArrayView body(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size - 1));
    const qsizetype split = body.isEmpty() ? 0 : data[0] % (body.size() + 1);

    const std::optional<QStringList> whole = linesOf(body, body.size());
    const std::optional<QStringList> pieces = linesOf(body, split);
    if (whole.has_value() != pieces.has_value()) __builtin_trap();
    if (!whole) return 0;
    if (*whole != *pieces) __builtin_trap();

    SseFrameReader frames;
    for (const QString &line : *whole) {
        if (line.contains(u'\n') || line.contains(u'\r')) __builtin_trap();
        if (const auto frame = frames.handleLine(line); frame && !line.startsWith(QStringLiteral("data:")))
            __builtin_trap();
    }
    return 0;
}
