#include "features/totp/scanner/qr_image_decoder.h"

#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

// Text as UTF-8 (the library's coming default); set before its headers.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <cmath>

namespace {

// The size that keeps `size`'s shape within `maxPixels`.
QSize cappedSize(QSize size, qint64 maxPixels)
{
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels <= maxPixels) return size;
    const double factor = std::sqrt(double(maxPixels) / double(pixels));
    return QSize(std::max(1, int(size.width() * factor)), std::max(1, int(size.height() * factor)));
}

} // namespace

std::optional<QString> QrImageDecoder::decodeImage(const QImage &image)
{
    const QStringList texts = decodeAll(image);
    if (texts.isEmpty()) return std::nullopt;
    return texts.first();
}

QStringList QrImageDecoder::decodeAll(const QImage &image)
{
    if (image.isNull()) return {};
    QImage gray = image;
    const QSize target = cappedSize(gray.size(), kMaxDecodePixels);
    if (target != gray.size()) gray = gray.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Transparent pixels count as white paper, as a person sees them.
    if (gray.hasAlphaChannel()) {
        QImage flat(gray.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, gray);
        painter.end();
        gray = flat;
    }
    gray = gray.convertToFormat(QImage::Format_Grayscale8);

    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setMaxNumberOfSymbols(kMaxCodes);
    QStringList texts;
    for (int pass = 0; pass < 2 && texts.isEmpty(); ++pass) {
        // The library of this release cannot look for inverted codes itself.
        if (pass == 1) gray.invertPixels();
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                    int(gray.bytesPerLine()));
        for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
            if (!result.isValid() || result.text().empty()) continue;
            const QString text = QString::fromStdString(result.text());
            if (!texts.contains(text)) texts.append(text);
        }
    }
    return texts;
}

QrFileDecodeResult QrImageDecoder::decodeFile(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Qt's own limit (128 MB) would refuse a large photo outright; the pixel
    // cap below bounds what is read instead (at most about 480 MB, briefly,
    // on a worker).
    reader.setAllocationLimit(int(kMaxSourcePixels * 4 / (1024 * 1024)) + 16);
    const QSize claimed = reader.size();
    if (!claimed.isValid() || claimed.isEmpty()) return {QrFileDecodeResult::Status::unreadable, {}};
    if (qint64(claimed.width()) * claimed.height() > kMaxSourcePixels) {
        return {QrFileDecodeResult::Status::unreadable, {}};
    }
    const QSize target = cappedSize(claimed, kMaxDecodePixels);
    // Formats that can decode straight into a smaller picture do so; the
    // others are scaled by the reader after decoding.
    if (target != claimed) reader.setScaledSize(target);
    const QImage image = reader.read();
    if (image.isNull()) return {QrFileDecodeResult::Status::unreadable, {}};
    const QStringList texts = decodeAll(image);
    if (texts.isEmpty()) return {QrFileDecodeResult::Status::notFound, {}};
    return {QrFileDecodeResult::Status::found, texts.join(u'\n'), texts};
}

QCoro::Task<QrFileDecodeResult> QrImageDecoder::decodeFileOnWorker(QString path)
{
    QFuture<QrFileDecodeResult> future = QtConcurrent::run([path] { return decodeFile(path); });
    co_return co_await future;
}

QCoro::Task<std::optional<QString>> QrImageDecoder::decodeImageOnWorker(QImage image)
{
    QFuture<std::optional<QString>> future = QtConcurrent::run([image] { return decodeImage(image); });
    co_return co_await future;
}
