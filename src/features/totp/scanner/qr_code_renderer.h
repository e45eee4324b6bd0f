#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

// The modules of one QR code: `side` x `side`, row by row, true for dark.
struct QrMatrix
{
    int side = 0;
    QByteArray modules;

    bool isDark(int x, int y) const { return modules.at(y * side + x) != 0; }
};

// QR codes for other authenticators to scan, with libqrencode: automatic
// version, error correction L, square modules. Thread-safe.
class QrCodeRenderer
{
public:
    QrCodeRenderer() = delete;

    static constexpr QRgb kDarkModule = 0xFF0F172A;

    // The code of `text` (UTF-8), or none for an empty text or one too long
    // for any QR version.
    static std::optional<QrMatrix> encode(const QString &text);

    // `text`'s code drawn into a square image of `side` pixels: a white
    // square with `quietZone` pixels of margin around the modules, which are
    // scaled to whole pixels where the side allows and centred. A null image
    // when encode() gives none.
    static QImage render(const QString &text, int side, int quietZone = 10, QColor dark = QColor::fromRgba(kDarkModule),
                         QColor light = Qt::white);
};
