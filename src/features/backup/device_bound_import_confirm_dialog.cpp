/*
 * Asks whether an already decrypted backup is to be merged or is to overwrite the existing data.
 * The choice does not travel in the overlay's own answer: confirming writes an ImportConfig into
 * the shared m_result slot and closes with true, and show(), which holds its own reference to the
 * slot, reads it after the wait. A dismissed overlay yields no config.
 */
#include "features/backup/device_bound_import_confirm_dialog.h"

#include "core/localization/app_localizations.h"
#include "features/backup/backup_dialog_parts.h"
#include "features/import/choice_card.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

DeviceBoundImportConfirmDialog::DeviceBoundImportConfirmDialog(const QString &fileName, int recordCount,
                                                               QWidget *parent)
    : QWidget(parent), m_result(std::make_shared<std::optional<ImportConfig>>())
{
    setObjectName(u"device_bound_import_dialog"_s);
    // A snapshot taken once, used for the title icon; the notice gets its colours from the
    // LiveView callback instead.
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 16);
    layout->setSpacing(12);
    BackupDialogParts::addTitle(
        layout, this, AppIcon::shield, colors.success,
        [](const AppLocalizations &t) { return t.deviceBoundVerified(); },
        [](const AppLocalizations &t) { return t.keylessAuthSuccess(); });
    auto *notice = new QLabel(this);
    notice->setObjectName(u"device_bound_import_notice"_s);
    notice->setWordWrap(true);
    // The notice includes the file name. Without this, QLabel would guess the format and could
    // render markup in that name.
    notice->setTextFormat(Qt::PlainText);
    notice->setProperty("role", u"box"_s);
    layout->addWidget(notice);
    auto *prompt = new QLabel(this);
    prompt->setProperty("role", u"muted"_s);
    layout->addWidget(prompt);
    // Only the merge card is kept, because overwrite is simply the state in which it is not
    // checked.
    m_merge = BackupDialogParts::addStrategy(
        layout, this, u"btn_device_import"_s, [](const AppLocalizations &t) { return t.mergeImportTitle(); },
        [](const AppLocalizations &t) { return t.mergeImportSubtext(); },
        [](const AppLocalizations &t) { return t.overwriteAllTitle(); },
        [](const AppLocalizations &t) { return t.overwriteAllSubtext(); });
    QPushButton *confirm = BackupDialogParts::addButtons(layout, this, u"btn_device_import"_s,
                                                         [](const AppLocalizations &t) { return t.confirmImport(); });
    // The file name and count are captured by value, since the callback is used after the
    // constructor's arguments are gone.
    LiveView::follow(this, [notice, prompt, fileName, recordCount](const AppLocalizations &texts, const AppColors &c) {
        notice->setText(texts.deviceBoundDecryptedNotice(fileName, recordCount));
        notice->setStyleSheet(
            u"QLabel { background: %1; border: 1px solid %2; border-radius: 10px; padding: 10px; }"_s.arg(
                c.surfaceVariant.name(), c.outline.name()));
        prompt->setText(texts.chooseImportStrategy());
    });
    connect(confirm, &QPushButton::clicked, this, [this] {
        ImportConfig config;
        config.password = QString();
        config.merge = m_merge->isChecked();
        *m_result = std::move(config);
        // The slot has to be filled before this call, because closing is what lets show() go on
        // and read it.
        Overlay::close(this, true);
    });
}

QCoro::Task<std::optional<ImportConfig>> DeviceBoundImportConfirmDialog::show(QWidget *context, QString fileName,
                                                                              int recordCount)
{
    if (!context) co_return std::nullopt;
    auto *dialog = new DeviceBoundImportConfirmDialog(fileName, recordCount, OverlayLayer::hostFor(context));
    // Taken before the wait: the dialog may already be deleted when the coroutine resumes, so
    // m_result could no longer be reached through it.
    const std::shared_ptr<std::optional<ImportConfig>> result = dialog->m_result;
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.objectName = u"device_bound_import_overlay"_s;
    const std::optional<QVariant> closed = co_await Overlay::show(context, dialog, std::move(options));
    if (!closed) co_return std::nullopt;
    // The slot stays empty until confirm has run, so an overlay closed with some answer but
    // without a confirmed choice also yields none.
    std::optional<ImportConfig> config = *result;
    co_return config;
}
