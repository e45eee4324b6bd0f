/*
 * Renders texts as QR codes and reads them back, from images in memory, from PNG files and through
 * the worker call that runSync waits for. The rest probes the limits: texts too long for a code,
 * files that are no picture, very large pictures, inverted colours and two codes side by side.
 * Where files are needed, a test writes them into its own QTemporaryDir, which deletes them when
 * it goes out of scope and so must outlive the decoding.
 */
#include "features/totp/scanner/qr_code_renderer.h"
#include "features/totp/scanner/qr_image_decoder.h"

#include "support/async.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

// `text` as a QR code in a PNG of `side` pixels (quiet zone included).
QString writeQrPng(const QTemporaryDir &dir, const QString &name, const QString &text, int side)
{
    // The third argument is a twelfth of the side, so 360 pixels give 30. The calls below that
    // pass it use the same ratio: 300 with 25, 2400 with 200.
    const QImage image = QrCodeRenderer::render(text, side, side / 12);
    // EXPECT, not ASSERT: a fatal assertion returns without a value and does not compile in a
    // function that returns a QString.
    EXPECT_FALSE(image.isNull());
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

QString alphanumericText(int length)
{
    // The QR alphanumeric set: 4 KB of it fits one code at level L.
    const QString alphabet = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:"_s;
    QString text;
    text.reserve(length);
    // The alphabet has 45 characters and 7 shares no factor with 45, so a run of 45 steps uses
    // each character once. The term i / 45 shifts the next run by one: i = 0 gives index 0, i = 1
    // gives 7, and i = 45 gives 316 % 45 = 1.
    for (int i = 0; i < length; ++i)
        text.append(alphabet.at((i * 7 + i / 45) % alphabet.size()));
    return text;
}

} // namespace

TEST(QrCodeRenderer, EncodesWhatZXingReadsBackAtEveryLength)
{
    const QString otpauth = u"otpauth://totp/Example%3Aalice%40example.com?secret=JBFHX9CSUMMI2IFV&issuer=Example&"
                            "algorithm=SHA1&digits=6&period=30"_s;
    const struct
    {
        QString text;
        // The long text needs version 40 with 177 modules a side. 900 pixels leave about 5 for a
        // module, 300 would leave fewer than 2.
        int side;
    } cases[] = {
        {otpauth, 300},
        {u"中文标签 otpauth://totp/%E4%B8%AD?secret=ABC"_s, 300},
        {alphanumericText(4096), 900},
    };
    for (const auto &c : cases) {
        const QImage image = QrCodeRenderer::render(c.text, c.side);
        // Fatal, so that the decoder is not handed a null image.
        ASSERT_FALSE(image.isNull()) << c.text.size();
        EXPECT_EQ(image.size(), QSize(c.side, c.side));
        EXPECT_EQ(QrImageDecoder::decodeImage(image), c.text) << c.text.size();
    }
}

TEST(QrCodeRenderer, UsesLevelLAndRefusesWhatNoVersionHolds)
{
    // Level L holds 2953 bytes at version 40; level M would stop at 2331.
    const QString bytes(2900, u'x');
    const std::optional<QrMatrix> big = QrCodeRenderer::encode(bytes);
    ASSERT_TRUE(big.has_value());
    // Version v has 4v + 17 modules a side, so 177 means version 40. Lower-case letters are
    // outside the alphanumeric set and cost a byte each, and 2900 bytes no longer fit version 39.
    EXPECT_EQ(big->side, 177);
    EXPECT_FALSE(QrCodeRenderer::encode(QString(3000, u'x')).has_value());
    // An empty text gets no code either, just like one that is too long.
    EXPECT_FALSE(QrCodeRenderer::encode(QString()).has_value());
    // render() passes the refusal on as a null image, so callers have to test isNull().
    EXPECT_TRUE(QrCodeRenderer::render(QString(3000, u'x'), 300).isNull());
}

// Two failures are kept apart: a picture that loads but holds no code is notFound, while a file
// that does not load as a picture, or does not exist, is unreadable. The text stays empty in both.
TEST(QrImageDecoder, ReadsFilesAndRefusesWhatIsNoImageWithoutHanging)
{
    QTemporaryDir dir;
    const QString good = writeQrPng(dir, u"good.png"_s, u"otpauth://totp/a?secret=JBFHX9CSUMMI2IFV"_s, 360);

    QImage blankImage(400, 300, QImage::Format_RGB32);
    blankImage.fill(Qt::white);
    const QString blank = dir.filePath(u"blank.png"_s);
    ASSERT_TRUE(blankImage.save(blank));

    // Plain text under a .png name, so the extension cannot settle the answer.
    const QString text = dir.filePath(u"notes.png"_s);
    QFile textFile(text);
    ASSERT_TRUE(textFile.open(QIODevice::WriteOnly));
    textFile.write("this is not an image at all\n");
    // Closing writes out what QFile still buffers before the decoder opens the same path.
    textFile.close();

    // A PNG header that promises more than it holds.
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    // The signature and the IHDR chunk take 8 + 25 = 33 bytes, so 120 bytes keep the header whole
    // and cut the file off after it.
    const QByteArray truncatedBytes = goodFile.read(120);
    const QString truncated = dir.filePath(u"truncated.png"_s);
    QFile truncatedFile(truncated);
    ASSERT_TRUE(truncatedFile.open(QIODevice::WriteOnly));
    truncatedFile.write(truncatedBytes);
    truncatedFile.close();

    using Status = QrFileDecodeResult::Status;
    const struct
    {
        QString path;
        Status status;
    } cases[] = {
        {good, Status::found},
        {blank, Status::notFound},
        {text, Status::unreadable},
        {truncated, Status::unreadable},
        {dir.filePath(u"missing.png"_s), Status::unreadable},
    };
    for (const auto &c : cases) {
        const QrFileDecodeResult result = runSync(QrImageDecoder::decodeFileOnWorker(c.path));
        EXPECT_EQ(result.status, c.status) << c.path.toStdString();
        if (c.status == Status::found) {
            EXPECT_EQ(result.text, u"otpauth://totp/a?secret=JBFHX9CSUMMI2IFV"_s);
        } else {
            EXPECT_TRUE(result.text.isEmpty());
        }
    }
}

TEST(QrImageDecoder, DownscalesAFiftyMegapixelPictureAndStillFindsItsCode)
{
    QTemporaryDir dir;
    // 50 megapixels of grey paper with a photographed-size code in the middle.
    QImage huge(7072, 7072, QImage::Format_Grayscale8);
    huge.fill(230);
    const QString link = u"otpauth://totp/Big?secret=JBFHX9CSUMMI2IFV&issuer=Big"_s;
    {
        // The painter lives in its own block: it has to be finished before the image is saved and
        // replaced.
        QPainter painter(&huge);
        painter.drawImage(QPoint(2000, 2000), QrCodeRenderer::render(link, 2400, 200));
    }
    const QString path = dir.filePath(u"huge.png"_s);
    // For PNG the quality only sets the compression. A high value compresses little and saves
    // faster, and no pixel changes.
    ASSERT_TRUE(huge.save(path, "PNG", 90));
    // Gives back about 50 MB before the decoder loads its own copy from the file.
    huge = QImage();

    QElapsedTimer clock;
    clock.start();
    const QrFileDecodeResult result = runSync(QrImageDecoder::decodeFileOnWorker(path));
    EXPECT_EQ(result.status, QrFileDecodeResult::Status::found);
    EXPECT_EQ(result.text, link);
    // A loose bound that stops a runaway search, not a measure of speed.
    EXPECT_LT(clock.elapsed(), 60'000);
}

TEST(QrImageDecoder, RefusesAFileThatClaimsMorePixelsThanTheCapBeforeReadingThem)
{
    QTemporaryDir dir;
    // A tiny PNG whose header claims 20000 x 20000 pixels: the reader would
    // need 1.6 GB; the cap refuses it from the header alone.
    QImage small(1, 1, QImage::Format_Grayscale8);
    small.fill(0);
    const QString path = dir.filePath(u"bomb.png"_s);
    ASSERT_TRUE(small.save(path, "PNG"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // IHDR width and height sit at bytes 16..23, big-endian.
    const auto put = [&](int at, quint32 value) {
        // Most significant byte first: 20000 is 0x4E20, so the shifts 24, 16, 8 and 0 store 00 00
        // 4E 20.
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
    };
    put(16, 20000);
    put(20, 20000);
    // A correct checksum, so that only the size can stop it.
    quint32 crc = 0xFFFFFFFFu;
    // A PNG checksum covers the chunk type and its data, here 4 + 13 bytes from 12 to 28. The
    // length field before them is left out, and the checksum itself follows at 29.
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(bytes[i]);
        // One step per bit: 0u - (crc & 1u) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is mixed in only for a set bit.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put(29, ~crc);
    // readAll() left the position at the end. Without the seek the changed bytes would be appended
    // and the old header would still come first.
    file.seek(0);
    file.write(bytes);
    file.close();
    QElapsedTimer clock;
    clock.start();
    const QrFileDecodeResult result = QrImageDecoder::decodeFile(path);
    EXPECT_EQ(result.status, QrFileDecodeResult::Status::unreadable);
    EXPECT_LT(clock.elapsed(), 2000);
}

// Light codes on a dark ground (as dark themes show them) and pictures of
// several codes: every code is read, the first alone is not enough.
TEST(QrImageDecoder, ReadsInvertedCodesAndEveryCodeOfAPicture)
{
    const QString first = u"otpauth://totp/A:one?secret=JBFHX9CSUMMI2IFV&issuer=A"_s;
    const QString second = u"otpauth://totp/B:two?secret=GEZDGNBVGY3TQOJQ&issuer=B"_s;

    QImage inverted = QrCodeRenderer::render(first, 300, 25);
    ASSERT_FALSE(inverted.isNull());
    // In RGB32 the inversion works on the colour values themselves, whatever format the renderer
    // returned.
    inverted = inverted.convertToFormat(QImage::Format_RGB32);
    inverted.invertPixels();
    EXPECT_EQ(QrImageDecoder::decodeAll(inverted), QStringList{first});
    EXPECT_EQ(QrImageDecoder::decodeImage(inverted), first);

    QImage both(700, 320, QImage::Format_RGB32);
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawImage(10, 10, QrCodeRenderer::render(first, 300, 25));
    // The first code covers x from 10 to 309 and this one from 380 to 679, so 70 white pixels part
    // them besides their own margins.
    painter.drawImage(380, 10, QrCodeRenderer::render(second, 300, 25));
    painter.end();
    QStringList texts = QrImageDecoder::decodeAll(both);
    // The test does not depend on the order in which the codes are found. Sorted, A:one comes
    // before B:two.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{first, second}));

    QTemporaryDir dir;
    const QString path = dir.filePath(u"both.png"_s);
    ASSERT_TRUE(both.save(path, "PNG"));
    const QrFileDecodeResult result = QrImageDecoder::decodeFile(path);
    EXPECT_EQ(result.status, QrFileDecodeResult::Status::found);
    EXPECT_EQ(result.texts.size(), 2);
    // text holds all codes joined by line breaks, which for a single code is just that code.
    EXPECT_EQ(result.text, result.texts.join(u'\n'));
}
