#include "core/api/reply_body.h"

#include <QScopeGuard>

#include <algorithm>
#include <climits>
#include <utility>

#include <zlib.h>

namespace {

ReplyBody::Decoded joined(const QList<QByteArray> &chunks, qint64 size, qint64 maxBytes)
{
    if (size > maxBytes) return {ReplyBody::Outcome::TooLarge, {}};
    if (chunks.size() == 1) return {ReplyBody::Outcome::Decoded, chunks.first()};
    QByteArray bytes;
    bytes.reserve(size);
    for (const QByteArray &chunk : chunks)
        bytes.append(chunk);
    return {ReplyBody::Outcome::Decoded, std::move(bytes)};
}

ReplyBody::Decoded inflated(const QList<QByteArray> &chunks, qint64 sizeHint, qint64 maxBytes)
{
    using Outcome = ReplyBody::Outcome;
    z_stream stream{};
    // 15 + 32: a gzip or a zlib header, whichever the data starts with.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) return {Outcome::Undecodable, {}};
    const auto end = qScopeGuard([&stream] { inflateEnd(&stream); });

    // Sized by the hint; beyond it the buffer doubles, up to one byte past
    // the bound, which tells a body that passes it.
    QByteArray out;
    out.resize(std::clamp(sizeHint, qint64(4096), maxBytes + 1));
    qint64 produced = 0;
    bool ended = false;
    bool full = false; // the last call filled the buffer: more may be pending
    for (const QByteArray &chunk : chunks) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.constData()));
        stream.avail_in = static_cast<uInt>(chunk.size());
        while (stream.avail_in > 0 || (full && !ended)) {
            if (ended) {
                // gzip allows members one after another; each is inflated in turn.
                if (inflateReset(&stream) != Z_OK) return {Outcome::Undecodable, {}};
                ended = false;
            }
            if (produced == out.size()) out.resize(std::min(out.size() * 2, maxBytes + 1));
            stream.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
            stream.avail_out = static_cast<uInt>(std::min<qint64>(out.size() - produced, UINT_MAX));
            const uInt room = stream.avail_out;
            const int rc = inflate(&stream, Z_NO_FLUSH);
            produced += room - stream.avail_out;
            if (produced > maxBytes) return {Outcome::TooLarge, {}};
            full = stream.avail_out == 0;
            if (rc == Z_STREAM_END)
                ended = true;
            else if (rc == Z_BUF_ERROR && stream.avail_in == 0)
                break; // wants the next chunk
            else if (rc != Z_OK)
                return {Outcome::Undecodable, {}}; // corrupt, or no progress with room and input
        }
    }
    // A body cut short never reached the end of its stream.
    if (!ended) return {Outcome::Undecodable, {}};
    out.truncate(produced);
    return {Outcome::Decoded, std::move(out)};
}

} // namespace

void ReplyBody::append(QByteArray chunk)
{
    if (chunk.isEmpty()) return;
    m_size += chunk.size();
    m_chunks.append(std::move(chunk));
}

void ReplyBody::clear()
{
    m_chunks.clear();
    m_size = 0;
}

void ReplyBody::setCoding(const QByteArray &contentEncoding)
{
    // A list names the codings in the order they were applied; "identity"
    // applies none. One coding of the deflate family is all that is read.
    int deflated = 0;
    bool unknown = false;
    for (const QByteArray &item : contentEncoding.split(',')) {
        const QByteArray name = item.trimmed().toLower();
        if (name.isEmpty() || name == "identity") continue;
        if (name == "gzip" || name == "x-gzip" || name == "deflate")
            ++deflated;
        else
            unknown = true;
    }
    m_coding = unknown || deflated > 1 ? Coding::Unknown : deflated == 1 ? Coding::Deflated : Coding::Identity;
}

qint64 ReplyBody::decodedSizeHint() const
{
    if (m_coding == Coding::Identity) return m_size;
    // Text this compressible is common (a list of similar records codes to a
    // fifteenth of its size or less).
    const qint64 guess = m_size * 20;
    if (m_coding != Coding::Deflated || m_size < 18) return guess;
    // The gzip magic, the first two bytes (chunks may be a byte long).
    QByteArray head;
    for (auto chunk = m_chunks.cbegin(); chunk != m_chunks.cend() && head.size() < 2; ++chunk)
        head += chunk->left(2 - head.size());
    if (quint8(head[0]) != 0x1f || quint8(head[1]) != 0x8b) return guess;
    // ISIZE: the member's decoded length, little-endian, in its last 4 bytes.
    quint32 stated = 0;
    int taken = 0;
    for (auto chunk = m_chunks.crbegin(); chunk != m_chunks.crend() && taken < 4; ++chunk)
        for (qsizetype i = chunk->size() - 1; i >= 0 && taken < 4; --i, ++taken)
            stated = (stated << 8) | quint8(chunk->at(i));
    return stated;
}

ReplyBody::Decoded ReplyBody::decoded(qint64 maxBytes) const
{
    if (m_size == 0) return {Outcome::Decoded, {}};
    switch (m_coding) {
    case Coding::Identity:
        return joined(m_chunks, m_size, maxBytes);
    case Coding::Deflated:
        return inflated(m_chunks, decodedSizeHint(), maxBytes);
    case Coding::Unknown:
        break;
    }
    return {Outcome::Undecodable, {}};
}
