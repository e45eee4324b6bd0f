/*
 * Turns text into a grid of QR modules with libqrencode and paints that grid into a square image.
 * render() builds on encode() and passes its failure on as a null image.
 */
#include "features/totp/scanner/qr_code_renderer.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

std::optional<QrMatrix> QrCodeRenderer::encode(const QString &text)
{
    if (text.isEmpty()) return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    // The string call would end at the first zero byte, so text containing one goes through the
    // call that takes a length.
    QRcode *raw = utf8.contains('\0')
                      ? QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()),
                                          0, QR_ECLEVEL_L)
                      : QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!raw) return std::nullopt;
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(raw, &QRcode_free);
    QrMatrix matrix;
    matrix.side = code->width;
    matrix.modules.resize(qsizetype(code->width) * code->width);
    // Only the lowest bit tells dark from light; the others carry details of the symbol's layout.
    for (qsizetype i = 0; i < matrix.modules.size(); ++i)
        matrix.modules[i] = char(code->data[i] & 1);
    return matrix;
}

QImage QrCodeRenderer::render(const QString &text, int side, int quietZone, QColor dark, QColor light)
{
    const std::optional<QrMatrix> matrix = encode(text);
    if (!matrix || side <= 2 * quietZone) return {};
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(light);
    const int room = side - 2 * quietZone;
    // Whole pixels per module keep every module the same size (what scanners
    // read best); codes bigger than the room get fractional modules instead.
    const double module = room >= matrix->side ? double(room / matrix->side) : double(room) / matrix->side;
    const double offset = (side - module * matrix->side) / 2.0;
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark);
    for (int y = 0; y < matrix->side; ++y) {
        for (int x = 0; x < matrix->side; ++x) {
            if (matrix->isDark(x, y))
                painter.drawRect(QRectF(offset + x * module, offset + y * module, module, module));
        }
    }
    return image;
}
