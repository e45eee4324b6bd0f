#pragma once

#include <QByteArray>

#include <chrono>

// What reading the X11 clipboard gave.
struct X11SelectionText
{
    enum class Status {
        text,        // `utf8` holds the clipboard's text (not empty)
        empty,       // no owner, or an owner without text (or with empty text)
        tooLarge,    // more text than the reader takes; `utf8` is empty
        unavailable, // no X server answered: the caller reads the clipboard otherwise
        noAnswer,    // the owner did not hand the text over in time
    };
    Status status = Status::empty;
    QByteArray utf8;
};

// Reads the text of the CLIPBOARD selection as UTF-8 over an X connection of
// its own, the way any X client asks for a selection (ICCCM: ConvertSelection
// to a window of its own, the property read in pieces, large texts in the
// INCR transfer). Qt's clipboard reads a selection on the UI thread and
// processes nothing else until the owner has handed over every piece (over a
// second for 20 MB); this reader blocks only the thread that calls it, and
// the UI thread stays free to answer when the app itself owns the selection.
// Blocking: call it on a worker. Nothing here logs the text.
namespace X11SelectionReader {

// `display` as $DISPLAY names it (empty: $DISPLAY). The text is refused
// unread beyond `maxBytes`, as soon as its size is known. `stepTimeout`
// bounds each wait for the owner (its answer, each piece of a transfer).
X11SelectionText readClipboard(const QByteArray &display, qint64 maxBytes,
                               std::chrono::milliseconds stepTimeout = std::chrono::seconds(5));

} // namespace X11SelectionReader
