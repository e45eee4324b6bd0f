// ReplyBody: a reply's chunks joined and inflated as zlib codes them, held to
// the cap once decoded.

#include "core/api/reply_body.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <stdexcept>

#include <zlib.h>

namespace {

// windowBits 15 + 16: a gzip member; 15 alone: the zlib format.
QByteArray deflated(const QByteArray &plain, int windowBits = 15 + 16)
{
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    QByteArray out(qsizetype(deflateBound(&stream, uLong(plain.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// Text that compresses only about by half, like the random parts of records.
QByteArray mixedText(qsizetype size)
{
    QByteArray text;
    QRandomGenerator random(7);
    while (text.size() < size)
        text += R"({"name":"user)" + QByteArray::number(random.generate(), 16) + R"(@example.com"},)";
    text.truncate(size);
    return text;
}

// The body split into chunks of `chunk` bytes, as the engine might deliver it.
ReplyBody received(const QByteArray &wire, qsizetype chunk, const QByteArray &coding)
{
    ReplyBody body;
    for (qsizetype at = 0; at < wire.size(); at += chunk)
        body.append(wire.mid(at, chunk));
    body.setCoding(coding);
    return body;
}

TEST(ReplyBodyTest, CodedAndPlainBodiesDecodeWhateverTheirChunks)
{
    const QByteArray plain = mixedText(300'000);
    const struct
    {
        const char *name;
        QByteArray wire;
        QByteArray coding;
    } cases[] = {
        {"gzip", deflated(plain), "gzip"},
        {"x-gzip, upper case, spaces", deflated(plain), " X-GZIP "},
        {"zlib format as deflate", deflated(plain, 15), "deflate"},
        {"two gzip members", deflated(plain.left(1000)) + deflated(plain.mid(1000)), "gzip"},
        {"identity named", plain, "identity"},
        {"identity after gzip in a list", deflated(plain), "gzip, identity"},
        {"no coding", plain, ""},
    };
    for (const auto &c : cases) {
        for (const qsizetype chunk : {qsizetype(1) << 30, qsizetype(16384), qsizetype(7)}) {
            if (chunk == 7 && c.wire.size() > 100'000 && c.coding.isEmpty()) continue; // plain: joining only
            const ReplyBody body = received(c.wire, chunk, c.coding);
            EXPECT_EQ(body.size(), c.wire.size()) << c.name;
            const ReplyBody::Decoded decoded = body.decoded(plain.size());
            ASSERT_EQ(decoded.outcome, ReplyBody::Outcome::Decoded) << c.name << " in chunks of " << chunk;
            EXPECT_EQ(decoded.bytes, plain) << c.name << " in chunks of " << chunk;
        }
    }
    // A gzip member states its decoded size at its end, across chunks too.
    for (const qsizetype chunk : {qsizetype(1), qsizetype(3), qsizetype(4096)})
        EXPECT_EQ(received(deflated(plain), chunk, "gzip").decodedSizeHint(), plain.size()) << chunk;
    EXPECT_EQ(received(plain, 4096, "").decodedSizeHint(), plain.size());
    EXPECT_GE(received(deflated(plain, 15), 4096, "deflate").decodedSizeHint(), plain.size());
    EXPECT_TRUE(received(deflated(plain), 100, "gzip").isCoded());
    EXPECT_FALSE(received(plain, 100, "identity").isCoded());
    // An empty body stays empty, whatever it says of its coding (a 204).
    EXPECT_EQ(received({}, 10, "gzip").decoded(10).outcome, ReplyBody::Outcome::Decoded);
}

TEST(ReplyBodyTest, ABodyBeyondTheCapOnceDecodedIsTooLarge)
{
    // Ten megabytes of zeros code to ten kilobytes: held to the cap while
    // inflating, not after.
    const QByteArray zeros(10 * 1024 * 1024, '\0');
    const QByteArray bomb = deflated(zeros);
    ASSERT_LT(bomb.size(), 64 * 1024);
    EXPECT_EQ(received(bomb, 16384, "gzip").decoded(1024 * 1024).outcome, ReplyBody::Outcome::TooLarge);
    EXPECT_EQ(received(bomb, 16384, "gzip").decoded(zeros.size()).bytes.size(), zeros.size());
    EXPECT_EQ(received(bomb, 16384, "gzip").decoded(zeros.size() - 1).outcome, ReplyBody::Outcome::TooLarge);

    const QByteArray plain = mixedText(5000);
    EXPECT_EQ(received(plain, 1000, "").decoded(4999).outcome, ReplyBody::Outcome::TooLarge);
    EXPECT_EQ(received(plain, 1000, "").decoded(5000).bytes, plain);
}

TEST(ReplyBodyTest, CutCorruptOrUnknownBodiesAreUndecodable)
{
    const QByteArray plain = mixedText(50'000);
    const QByteArray coded = deflated(plain);
    QByteArray corrupt = coded;
    corrupt[coded.size() / 2] = char(corrupt[coded.size() / 2] ^ 0x55);
    const struct
    {
        const char *name;
        QByteArray wire;
        QByteArray coding;
    } cases[] = {
        {"cut short", coded.left(coded.size() - 10), "gzip"},
        {"corrupt", corrupt, "gzip"},
        {"not coded at all", plain, "gzip"},
        {"trailing garbage", coded + "garbage", "gzip"},
        {"a coding not offered", coded, "br"},
        {"coded twice", coded, "gzip, gzip"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(received(c.wire, 4096, c.coding).decoded(1 << 20).outcome, ReplyBody::Outcome::Undecodable) << c.name;
}

} // namespace
