#include "features/backup/import_password_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/utils/detached_task.h"
#include "features/backup/backup_dialog_parts.h"
#include "features/backup/backup_password_rules.h"
#include "features/backup/password_field.h"
#include "features/import/choice_card.h"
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
    const AppLocalizations texts = AppLocalizations::of(parent);
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 16);
    layout->setSpacing(12);
    BackupDialogParts::addTitle(layout, this, AppIcon::document, colors.accent, texts.importTotpBackup());
    auto *prompt = new QLabel(texts.chooseImportStrategy(), this);
    prompt->setProperty("role", u"muted"_s);
    layout->addWidget(prompt);
    m_merge = BackupDialogParts::addStrategy(layout, this, u"btn_import_backup"_s, texts.mergeImportTitle(),
                                             texts.mergeImportSubtext(), texts.overwriteAllTitle(),
                                             texts.overwriteAllSubtext());
    m_password = new PasswordField(u"field_import_password"_s, texts.backupDecryptPassword(),
                                   texts.enterPasswordSetOnExport(), this);
    layout->addWidget(m_password);
    QPushButton *confirm = BackupDialogParts::addButtons(layout, this, u"btn_import_backup"_s, texts.confirmDecrypt());
    connect(confirm, &QPushButton::clicked, this, &ImportPasswordDialog::submit);
    connect(m_password->edit(), &QLineEdit::returnPressed, this, &ImportPasswordDialog::submit);
    m_password->edit()->setFocus();
}

void ImportPasswordDialog::submit()
{
    if (m_checking) return;
    const auto error = BackupPasswordRules::importPasswordError(m_password->text(), AppLocalizations::of(this));
    m_password->setError(error);
    if (error) return;
    ImportConfig config;
    config.password = m_password->text();
    config.merge = m_merge->isChecked();
    if (m_check) {
        startOwned(this, checkAndClose(std::move(config)), "backup password check");
        return;
    }
    *m_result = std::move(config);
    Overlay::close(this, true);
}

QCoro::Task<> ImportPasswordDialog::checkAndClose(ImportConfig config)
{
    QPointer<ImportPasswordDialog> self(this);
    m_checking = true;
    // A copy: the dialog may be closed while the password is tried.
    const PasswordCheck check = m_check;
    QCoro::Task<std::optional<QString>> trying = check(config.password);
    const std::optional<QString> failure = co_await trying;
    if (!self) co_return;
    m_checking = false;
    if (failure) {
        m_password->setError(failure);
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
    const std::shared_ptr<std::optional<ImportConfig>> result = dialog->m_result;
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.objectName = u"import_password_overlay"_s;
    const std::optional<QVariant> closed = co_await Overlay::show(context, dialog, std::move(options));
    if (!closed) co_return std::nullopt;
    std::optional<ImportConfig> config = *result;
    co_return config;
}
