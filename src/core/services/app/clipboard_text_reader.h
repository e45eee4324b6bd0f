#pragma once

#include <QByteArray>

#include <QCoroTask>

// The clipboard's plain text as read for an import.
struct ClipboardText
{
    enum class Status {
        text,       // `utf8` holds the text
        empty,      // nothing, or nothing but text of no length
        tooLarge,   // more than the import reads; `utf8` is empty
        unreadable, // the program that owns the clipboard did not hand it over
    };
    Status status = Status::empty;
    QByteArray utf8;
};

// Reads the clipboard's text without holding the UI thread. Under X11 the
// selection is read on a worker over an X connection of its own
// (X11SelectionReader): Qt's clipboard would wait on the UI thread for the
// whole transfer, over a second for 20 MB, the window frozen. Where the app
// owns the clipboard itself, or on another platform, QClipboard answers (in
// the process, or through the platform's own reading). UI thread only.
namespace ClipboardTextReader {

// At most `maxBytes` of UTF-8 (a larger text is tooLarge, unread under X11).
QCoro::Task<ClipboardText> read(qint64 maxBytes);

} // namespace ClipboardTextReader
