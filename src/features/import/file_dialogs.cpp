/*
 * Asks for a path to open or to save, through an installed picker if there is one, else through a
 * window-modal QFileDialog. Both pick functions set up their dialog and leave opening, awaiting
 * and deleting it to runDialog(). The pickers and the last folder are process-wide statics without
 * a lock, so they belong to the UI thread.
 */
#include "features/import/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <QCoroSignal>

namespace {

// Returns a reference so that the setter can assign through it. An unset std::function tests
// false, which selects the real dialog.
FileDialogs::OpenPicker &openPicker()
{
    static FileDialogs::OpenPicker picker;
    return picker;
}

FileDialogs::SavePicker &savePicker()
{
    static FileDialogs::SavePicker picker;
    return picker;
}

QString &lastFolder()
{
    static QString folder;
    return folder;
}

QCoro::Task<std::optional<QString>> runDialog(QFileDialog *dialog)
{
    // The dialog can be destroyed along with its parent window during the wait. The guard then
    // reads null, so code after the co_await uses it and not `dialog`.
    QPointer<QFileDialog> guard(dialog);
    // The selected files are read after the dialog has closed, so closing must not delete it;
    // deleteLater() below does that.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    std::optional<QString> path;
    if (guard && result == QDialog::Accepted && !guard->selectedFiles().isEmpty())
        path = guard->selectedFiles().constFirst();
    if (path) lastFolder() = QFileInfo(*path).absolutePath();
    if (guard) {
        // The window under the picker takes the keyboard back: left to the
        // desktop, Qt could count no window as active while keys arrived.
        if (QWidget *parent = guard->parentWidget(); parent && parent->isVisible()) parent->activateWindow();
        // Deferred deletion keeps the dialog alive until control is back in the event loop, in
        // case the coroutine was resumed from the dialog's own signal.
        guard->deleteLater();
    }
    co_return path;
}

// The folder used last while it is still there, else the documents folder,
// else home. A folder that does not exist would leave the dialog in the
// program's working folder.
QString startDirectory()
{
    if (!lastFolder().isEmpty() && QFileInfo(lastFolder()).isDir()) return lastFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

} // namespace

void FileDialogs::setOpenPicker(OpenPicker picker)
{
    openPicker() = std::move(picker);
}

void FileDialogs::setSavePicker(SavePicker picker)
{
    savePicker() = std::move(picker);
}

QCoro::Task<std::optional<QString>> FileDialogs::pickOpenFile(QWidget *context, QString nameFilter)
{
    // The copy lives in the coroutine frame, so installing another picker during the wait does not
    // destroy the callable that is running.
    if (const OpenPicker picker = openPicker()) {
        std::optional<QString> path = co_await picker(context, std::move(nameFilter));
        co_return path;
    }
    auto *dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDirectory(startDirectory());
    if (!nameFilter.isEmpty()) dialog->setNameFilter(nameFilter);
    std::optional<QString> path = co_await runDialog(dialog);
    co_return path;
}

QCoro::Task<std::optional<QString>> FileDialogs::pickSavePath(QWidget *context, QString suggestedName, QString mimeType)
{
    if (const SavePicker picker = savePicker()) {
        std::optional<QString> path = co_await picker(context, std::move(suggestedName), std::move(mimeType));
        co_return path;
    }
    auto *dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDirectory(startDirectory());
    dialog->selectFile(suggestedName);
    // Qt presents application/octet-stream as the filter for all files, so the user is not
    // confined to the suggested type.
    if (!mimeType.isEmpty()) dialog->setMimeTypeFilters({mimeType, QStringLiteral("application/octet-stream")});
    std::optional<QString> path = co_await runDialog(dialog);
    co_return path;
}
