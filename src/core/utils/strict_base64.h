#pragma once

#include "core/utils/secure_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Base64 in the one form the sealed texts use: the RFC 4648 standard alphabet
// with "=" padding, nothing else. The decoder accepts only canonical text: a
// length that is a multiple of four, padding only at the end, zero bits after
// the last byte, no white space, no URL-safe letters.
class StrictBase64
{
public:
    StrictBase64() = delete;

    static QString encode(QByteArrayView bytes);

    // Throws FormatException (user text) on any text that is not canonical Base64.
    static QByteArray decode(QStringView text);
    // The same for text held as bytes (a file's): any byte from 128 up fails.
    static QByteArray decodeBytes(QByteArrayView text);
    // The same, into a buffer that wipes itself; for keys and other secrets.
    static SecureBytes decodeSecret(QStringView text);
};
