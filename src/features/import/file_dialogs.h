#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

// The file dialogs of import, export and backup: QFileDialog windows over the
// app's window, awaited without blocking the UI thread. Tests install
// pickers of their own; an empty picker restores the dialog.
namespace FileDialogs {

// Context, then the name filter ("" for any file); the chosen path or none.
using OpenPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *, QString)>;
// Context, suggested file name and MIME type; the chosen path or none.
using SavePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *, QString, QString)>;

void setOpenPicker(OpenPicker picker);
void setSavePicker(SavePicker picker);

QCoro::Task<std::optional<QString>> pickOpenFile(QWidget *context, QString nameFilter = {});
QCoro::Task<std::optional<QString>> pickSavePath(QWidget *context, QString suggestedName, QString mimeType);

} // namespace FileDialogs
