/*
 * Lets the user choose between refusing and running a restore, and acts on the answer in one
 * coroutine. The constructor builds the widgets and has each button close the overlay with its
 * Choice as an int; show() puts the dialog up, awaits that number and then awaits the matching
 * controller call. Both the calling widget and the controller may be destroyed while the coroutine
 * is suspended, so show() holds them through QPointer and tests them after its waits.
 */
#include "features/backup/rescue_backup_prompt_dialog.h"

#include "core/localization/app_localizations.h"
#include "features/backup/backup_dialog_parts.h"
#include "features/import/import_flow_support.h"
#include "features/session/session_controller.h"
#include "widgets/app_toast.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

RescueBackupPromptDialog::RescueBackupPromptDialog(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"rescue_backup_prompt_dialog"_s);
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 16);
    layout->setSpacing(12);
    BackupDialogParts::addTitle(
        layout, this, AppIcon::shield, colors.accent, [](const AppLocalizations &t) { return t.foundLocalVault(); },
        [](const AppLocalizations &t) { return t.protectedByDeviceKey(); });
    auto *body = new QLabel(this);
    body->setObjectName(u"rescue_backup_prompt_body"_s);
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    layout->addWidget(body);

    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    row->addStretch(1);
    auto *notNowButton = new QPushButton(this);
    notNowButton->setObjectName(u"btn_rescue_prompt_not_now"_s);
    notNowButton->setProperty("variant", u"text"_s);
    notNowButton->setCursor(Qt::PointingHandCursor);
    auto *restoreButton = new QPushButton(this);
    restoreButton->setObjectName(u"btn_rescue_prompt_restore"_s);
    restoreButton->setProperty("variant", u"filled"_s);
    restoreButton->setCursor(Qt::PointingHandCursor);
    restoreButton->setDefault(true);
    // The body and both buttons get their texts only here, so a new label needs its line in this
    // lambda. The captured pointers stay valid because the three widgets are children of the
    // dialog.
    LiveView::follow(this, [body, notNowButton, restoreButton](const AppLocalizations &texts, const AppColors &) {
        body->setText(texts.restoreOldDataDesc());
        notNowButton->setText(buttonLabel(texts.notRestoreNow()));
        notNowButton->setAccessibleName(texts.notRestoreNow());
        restoreButton->setText(buttonLabel(texts.oneKeyRestoreOldData()));
        restoreButton->setAccessibleName(texts.oneKeyRestoreOldData());
    });
    row->addWidget(notNowButton);
    row->addWidget(restoreButton);
    layout->addSpacing(4);
    layout->addLayout(row);
    // The choice travels as an int inside a QVariant, and show() reads it back with toInt(): 0 for
    // this button, 1 for the other.
    connect(notNowButton, &QPushButton::clicked, this, [this] { Overlay::close(this, QVariant(int(notNow))); });
    connect(restoreButton, &QPushButton::clicked, this, [this] { Overlay::close(this, QVariant(int(restore))); });
}

QCoro::Task<> RescueBackupPromptDialog::show(QWidget *context, SessionController &controller)
{
    if (!context) co_return;
    QPointer<QWidget> caller(context);
    QPointer<SessionController> session(&controller);
    auto *dialog = new RescueBackupPromptDialog(OverlayLayer::hostFor(context));
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.barrierDismissible = false;
    options.escapeDismissible = false;
    options.objectName = u"rescue_backup_prompt_overlay"_s;
    const std::optional<QVariant> closed = co_await Overlay::show(context, dialog, std::move(options));
    // An overlay that closed without a value gave no answer, so neither the refusal nor the
    // restore is carried out. The same holds when the controller was destroyed while the dialog
    // was open.
    if (!closed || !session) co_return;
    if (closed->toInt() == notNow) {
        co_await session->dismissRescueBackupPrompt();
        co_return;
    }

    // Stays false when the restore throws, which leads to the warning toast below.
    bool restored = false;
    try {
        restored = co_await session->restoreFromFixedRescueBackup();
    } catch (const std::exception &) {
        // The controller keeps the details; the prompt only says it found nothing usable.
        qWarning().noquote() << u"一键恢复离线凭证库失败"_s;
    }
    // The restore may outlast the view that asked for it, so the caller is tested again before a
    // toast is put on it.
    if (!ImportFlowSupport::isShown(caller)) co_return;
    if (restored)
        AppToast::showSuccess(caller, [](const AppLocalizations &texts) { return texts.rescueVaultRestored(); });
    else
        AppToast::showWarning(caller, [](const AppLocalizations &texts) { return texts.noBackupFileSelected(); });
}
