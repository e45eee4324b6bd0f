#include "features/totp/scanner/image_file_picker.h"

#include "core/localization/app_localizations.h"

#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

#include <QCoroSignal>

using namespace Qt::Literals::StringLiterals;

QCoro::Task<std::optional<QString>> ImageFilePicker::pick(QWidget *context)
{
    if (!context) co_return std::nullopt;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QPointer<QFileDialog> dialog =
        new QFileDialog(context->window(), AppLocalizations::of(context).chooseFromAlbum(), pictures,
                        u"*.png *.jpg *.jpeg *.bmp *.gif *.webp *.PNG *.JPG *.JPEG"_s);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QFileDialog *raw = dialog;
    raw->open();
    const int answer = co_await qCoro(raw, &QFileDialog::finished);
    if (!dialog) co_return std::nullopt;
    const QStringList files = answer == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    dialog->deleteLater();
    if (files.isEmpty() || files.first().isEmpty()) co_return std::nullopt;
    QString path = files.first();
    co_return path;
}
