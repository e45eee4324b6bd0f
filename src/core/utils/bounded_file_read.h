#pragma once

#include <QByteArray>

#include <optional>

class QFile;

// Reads the whole of an open file into one buffer of its size. QIODevice's
// read(maxSize) makes a buffer of the largest size allowed and copies the
// bytes into a second one when it shrinks it: a 20 MB import file then
// touched three times its size. None when the file holds more than
// `maxBytes` (it may have grown since its size was checked).
std::optional<QByteArray> readWholeFile(QFile &file, qint64 maxBytes);
