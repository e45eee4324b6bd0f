#pragma once

#include <QByteArray>
#include <QList>

// A reply body as it came off the wire, and the undoing of its content coding.
//
// ApiClient asks for gzip itself, so the network engine hands the body over as
// sent: the engine would otherwise inflate it on the UI thread. The chunks are
// kept as the engine delivered them, since joining megabytes there costs as
// much; decoded() joins and inflates them, on a worker for a big reply.
class ReplyBody
{
public:
    // The codings ApiClient offers in Accept-Encoding.
    static constexpr const char *kAcceptedCodings = "gzip";

    enum class Outcome {
        Decoded,
        TooLarge,    // more than the bound once decoded
        Undecodable, // an unknown coding, or data that does not inflate
    };
    struct Decoded
    {
        Outcome outcome = Outcome::Undecodable;
        QByteArray bytes; // empty unless Decoded
    };

    void append(QByteArray chunk);
    void clear();
    // Bytes received, before decoding.
    qint64 size() const { return m_size; }
    // Takes the reply's Content-Encoding ("gzip", "identity", none...).
    void setCoding(const QByteArray &contentEncoding);
    bool isCoded() const { return m_coding != Coding::Identity; }
    // About how many bytes the body decodes to: a gzip member states its
    // size (modulo 4 GiB) at its end; other coded data is guessed large.
    qint64 decodedSizeHint() const;

    // The body as the service wrote it, joined and inflated; TooLarge when it
    // would pass `maxBytes`. Reads only this object: safe on any thread.
    Decoded decoded(qint64 maxBytes) const;

private:
    enum class Coding { Identity, Deflated, Unknown };

    QList<QByteArray> m_chunks;
    qint64 m_size = 0;
    Coding m_coding = Coding::Identity;
};
