#include "core/services/app/clipboard_text_reader.h"

#include "core/services/app/x11_selection_reader.h"
#include "core/utils/worker_call.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <QCoroFuture>

namespace {

ClipboardText clipboardTextFromQt(qint64 maxBytes)
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *mime = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!mime) return {};
    // The bytes themselves where the clipboard offers UTF-8: no text of
    // twice their size is made on this thread.
    QByteArray bytes = mime->data(QStringLiteral("text/plain;charset=utf-8"));
    if (bytes.isEmpty() && mime->hasText()) bytes = mime->text().toUtf8();
    if (bytes.size() > maxBytes) return {ClipboardText::Status::tooLarge, {}};
    if (bytes.isEmpty()) return {};
    return {ClipboardText::Status::text, std::move(bytes)};
}

ClipboardText clipboardTextFromX11(X11SelectionText read)
{
    switch (read.status) {
    case X11SelectionText::Status::text:
        return {ClipboardText::Status::text, std::move(read.utf8)};
    case X11SelectionText::Status::tooLarge:
        return {ClipboardText::Status::tooLarge, {}};
    case X11SelectionText::Status::noAnswer:
        return {ClipboardText::Status::unreadable, {}};
    case X11SelectionText::Status::empty:
    case X11SelectionText::Status::unavailable:
        break;
    }
    return {};
}

} // namespace

QCoro::Task<ClipboardText> ClipboardTextReader::read(qint64 maxBytes)
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const bool x11 = QGuiApplication::platformName() == QLatin1StringView("xcb");
    if (!x11 || !clipboard || clipboard->ownsClipboard()) co_return clipboardTextFromQt(maxBytes);
    // The server Qt talks to: the platform plug-in connects to $DISPLAY.
    const QByteArray display = qgetenv("DISPLAY");
    QFuture<WorkerResult<X11SelectionText>> reading =
        startOnWorker([display, maxBytes] { return X11SelectionReader::readClipboard(display, maxBytes); });
    WorkerResult<X11SelectionText> done = co_await reading;
    X11SelectionText read = std::move(done).take();
    // No X connection of our own: Qt's clipboard is the only road left.
    if (read.status == X11SelectionText::Status::unavailable) co_return clipboardTextFromQt(maxBytes);
    co_return clipboardTextFromX11(std::move(read));
}
