#include "features/totp/scanner/image_file_picker.h"

#include "core/localization/app_localizations.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <QCoroSignal>

using namespace Qt::Literals::StringLiterals;

QCoro::Task<std::optional<QString>> ImageFilePicker::pick(QWidget *context)
{
    if (!context) co_return std::nullopt;
    // Start in the Pictures folder when there is one. A folder that does not
    // exist would be taken as a file name and typed into the name field.
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty() || !QFileInfo(pictures).isDir()) pictures = QDir::homePath();
    QPointer<QFileDialog> dialog =
        new QFileDialog(context->window(), AppLocalizations::of(context).chooseFromAlbum(), QString(),
                        u"*.png *.jpg *.jpeg *.bmp *.gif *.webp *.PNG *.JPG *.JPEG"_s);
    dialog->setDirectory(pictures);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QFileDialog *raw = dialog;
    raw->open();
    const int answer = co_await qCoro(raw, &QFileDialog::finished);
    if (!dialog) co_return std::nullopt;
    const QStringList files = answer == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    // The window under the picker takes the keyboard back (see FileDialogs).
    if (QWidget *parent = dialog->parentWidget(); parent && parent->isVisible()) parent->activateWindow();
    dialog->deleteLater();
    if (files.isEmpty() || files.first().isEmpty()) co_return std::nullopt;
    QString path = files.first();
    co_return path;
}
