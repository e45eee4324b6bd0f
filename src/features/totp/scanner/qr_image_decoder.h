#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

// What reading a picked image file gave.
struct QrFileDecodeResult
{
    enum class Status {
        found,      // `texts` holds every QR code's text, `text` them joined by line breaks
        notFound,   // the image holds no readable QR code
        unreadable, // not an image, damaged, or larger than the pixel cap allows
    };
    Status status = Status::notFound;
    QString text;
    QStringList texts;
};

// Finds QR codes (and only QR codes) in pictures with ZXing. Pure and
// thread-safe; the *OnWorker forms run the work on the thread pool, because
// decoding a large picture takes longer than a frame of the UI may.
//
// The decoded text is the user's secret material: nothing here logs it.
class QrImageDecoder
{
public:
    QrImageDecoder() = delete;

    // Images are brought down to at most this many pixels before the search;
    // a QR code that fills a fraction of a phone photo stays readable.
    static constexpr qint64 kMaxDecodePixels = 4'000'000;
    // Files that claim more pixels than this are refused before their pixels
    // are read (a small PNG can claim a picture of many gigabytes).
    static constexpr qint64 kMaxSourcePixels = 120'000'000;

    // At most this many codes are read from one picture.
    static constexpr int kMaxCodes = 16;

    // The text of the first QR code in `image`, or none (also for a null
    // image or a code whose text is empty).
    static std::optional<QString> decodeImage(const QImage &image);

    // The texts of every QR code in `image`, each once, in the order found.
    // A picture with none is tried again inverted, for light codes on a dark
    // ground (as dark themes show them).
    static QStringList decodeAll(const QImage &image);

    // Reads the file at `path` within the pixel caps and decodes it.
    static QrFileDecodeResult decodeFile(const QString &path);

    static QCoro::Task<QrFileDecodeResult> decodeFileOnWorker(QString path);
    static QCoro::Task<std::optional<QString>> decodeImageOnWorker(QImage image);
};
