/*
 * Reads an open file in two stages, first the size it reported and then whatever was appended
 * since, giving up once the total passes the limit.
 */
#include "core/utils/bounded_file_read.h"

#include <QFile>

std::optional<QByteArray> readWholeFile(QFile &file, qint64 maxBytes)
{
    const qint64 expected = file.size();
    if (expected > maxBytes) return std::nullopt;
    QByteArray bytes(expected, Qt::Uninitialized);
    qint64 got = 0;
    while (got < expected) {
        const qint64 n = file.read(bytes.data() + got, expected - got);
        // End of file and a read error both stop the loop, so a file that shrank yields its
        // shorter content.
        if (n <= 0) break;
        got += n;
    }
    bytes.truncate(got);
    // What a file that grew meanwhile holds beyond its size, within the limit.
    char more[16 * 1024];
    for (qint64 n = file.read(more, sizeof more); n > 0; n = file.read(more, sizeof more)) {
        if (bytes.size() + n > maxBytes) return std::nullopt;
        bytes.append(more, n);
    }
    return bytes;
}
