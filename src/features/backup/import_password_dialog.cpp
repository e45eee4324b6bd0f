/*
 * Collects a backup's password and the merge choice, and can try the password before closing.
 * submit() refuses an empty password, then either closes at once or starts checkAndClose(), which
 * awaits the supplied check and closes only when it reports no failure. m_checking marks that
 * wait. The config reaches show() through the shared m_result slot, which is filled just before
 * the overlay closes.
 */
#include "features/backup/import_password_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/utils/detached_task.h"
#include "features/backup/backup_dialog_parts.h"
#include "features/backup/backup_password_rules.h"
#include "features/backup/password_field.h"
#include "features/import/choice_card.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

ImportPasswordDialog::ImportPasswordDialog(QWidget *parent, PasswordCheck check)
    : QWidget(parent), m_result(std::make_shared<std::optional<ImportConfig>>()), m_check(std::move(check))
{
    setObjectName(u"import_password_dialog"_s);
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 16);
    layout->setSpacing(12);
    BackupDialogParts::addTitle(layout, this, AppIcon::document, colors.accent,
                                [](const AppLocalizations &t) { return t.importTotpBackup(); });
    auto *prompt = new QLabel(this);
    prompt->setProperty("role", u"muted"_s);
    layout->addWidget(prompt);
    m_merge = BackupDialogParts::addStrategy(
        layout, this, u"btn_import_backup"_s, [](const AppLocalizations &t) { return t.mergeImportTitle(); },
        [](const AppLocalizations &t) { return t.mergeImportSubtext(); },
        [](const AppLocalizations &t) { return t.overwriteAllTitle(); },
        [](const AppLocalizations &t) { return t.overwriteAllSubtext(); });
    m_password = new PasswordField(
        u"field_import_password"_s, [](const AppLocalizations &t) { return t.backupDecryptPassword(); },
        [](const AppLocalizations &t) { return t.enterPasswordSetOnExport(); }, this);
    layout->addWidget(m_password);
    QPushButton *confirm = BackupDialogParts::addButtons(layout, this, u"btn_import_backup"_s,
                                                         [](const AppLocalizations &t) { return t.confirmDecrypt(); });
    LiveView::follow(
        prompt, [prompt](const AppLocalizations &t, const AppColors &) { prompt->setText(t.chooseImportStrategy()); });
    connect(confirm, &QPushButton::clicked, this, &ImportPasswordDialog::submit);
    connect(m_password->edit(), &QLineEdit::returnPressed, this, &ImportPasswordDialog::submit);
    m_password->edit()->setFocus();
}

void ImportPasswordDialog::submit()
{
    // The button and Enter both lead here; a second press while a check runs is dropped, so two
    // checks never overlap.
    if (m_checking) return;
    BackupPasswordRules::ErrorText error = BackupPasswordRules::importPasswordProblem(m_password->text());
    // Taken before the function is moved into the field on the next line.
    const bool refused = bool(error);
    m_password->setErrorText(std::move(error));
    if (refused) return;
    ImportConfig config;
    config.password = m_password->text();
    // The merge choice is fixed at this moment; changing the cards while the check runs does not
    // alter the config already handed over.
    config.merge = m_merge->isChecked();
    if (m_check) {
        // checkAndClose() takes the config by value, so it lives in the coroutine's frame after
        // submit() has returned.
        startOwned(this, checkAndClose(std::move(config)), "backup password check");
        return;
    }
    *m_result = std::move(config);
    Overlay::close(this, true);
}

QCoro::Task<> ImportPasswordDialog::checkAndClose(ImportConfig config)
{
    // The running coroutine does not keep the dialog alive. This pointer turns null if the dialog
    // is deleted during the wait, and is tested before any member is touched again.
    QPointer<ImportPasswordDialog> self(this);
    m_checking = true;
    // A copy: the dialog may be closed while the password is tried.
    const PasswordCheck check = m_check;
    // If the check wraps a coroutine lambda, its captures live in the function object and not in
    // the coroutine's frame, so the local copy above has to last until the wait ends.
    QCoro::Task<std::optional<QString>> trying = check(config.password);
    const std::optional<QString> failure = co_await trying;
    if (!self) co_return;
    // Cleared before the result is looked at, so that after a failure submit() accepts another
    // try.
    m_checking = false;
    if (failure) {
        // The check returns finished text rather than a callable, so it goes in through setError()
        // and is not translated again on a language switch.
        m_password->setError(failure);
        // With everything selected, the next key typed replaces the rejected password.
        m_password->edit()->selectAll();
        m_password->edit()->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    *m_result = std::move(config);
    Overlay::close(this, true);
}

QCoro::Task<std::optional<ImportConfig>> ImportPasswordDialog::show(QWidget *context, PasswordCheck check)
{
    if (!context) co_return std::nullopt;
    auto *dialog = new ImportPasswordDialog(OverlayLayer::hostFor(context), std::move(check));
    // Shares ownership of the slot before waiting, as the dialog may not exist afterwards.
    const std::shared_ptr<std::optional<ImportConfig>> result = dialog->m_result;
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.objectName = u"import_password_overlay"_s;
    const std::optional<QVariant> closed = co_await Overlay::show(context, dialog, std::move(options));
    // Closed without an answer, so there is nothing to import.
    if (!closed) co_return std::nullopt;
    std::optional<ImportConfig> config = *result;
    co_return config;
}
