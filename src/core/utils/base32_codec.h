#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>
#include <span>

// RFC 4648 Base32 as authenticator secrets are written: the alphabet A-Z, 2-7,
// upper case, optional "=" padding.
class Base32Codec
{
public:
    Base32Codec() = delete;

    // Upper-case Base32 of `bytes` without "=" padding; empty input gives the
    // empty text. Never fails.
    static QString encode(QByteArrayView bytes);

    // Decodes a secret as it is typed or scanned: white space (Unicode, U+FEFF
    // included) anywhere is dropped and case is ignored. Every remaining
    // character must be A-Z, 2-7 or "="; decoding stops at the first "=". A final
    // group of 2, 4, 5 or 7 characters yields 1 to 4 bytes, one of 1, 3 or 6
    // characters is ignored. Returns none for any other character. The result may
    // be empty. The caller owns the key bytes and should wipe them when done.
    static std::optional<QByteArray> decode(QStringView text);

    // The same decoding into `out` without allocating for ASCII input; returns
    // the number of bytes written, or none when the text is invalid or the key
    // does not fit (maxDecodedSize() of the text's length always fits). Whatever
    // was written to `out` is wiped before none is returned.
    static std::optional<std::size_t> decodeInto(QStringView text, std::span<unsigned char> out);

    // An upper bound of the decoded size of a text of `chars` UTF-16 units
    // (upper-casing may turn one unit into up to three letters, as "ﬃ" into "FFI").
    static constexpr std::size_t maxDecodedSize(std::size_t chars) { return chars * 3 / 8 * 5 + 4; }
};
