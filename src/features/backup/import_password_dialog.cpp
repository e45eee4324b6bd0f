#include "features/backup/import_password_dialog.h"

#include "core/localization/app_localizations.h"
#include "features/backup/backup_dialog_parts.h"
#include "features/backup/backup_password_rules.h"
#include "features/backup/password_field.h"
#include "features/import/choice_card.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

ImportPasswordDialog::ImportPasswordDialog(QWidget *parent)
    : QWidget(parent), m_result(std::make_shared<std::optional<ImportConfig>>())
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
    const auto error = BackupPasswordRules::importPasswordError(m_password->text(), AppLocalizations::of(this));
    m_password->setError(error);
    if (error) return;
    ImportConfig config;
    config.password = m_password->text();
    config.merge = m_merge->isChecked();
    *m_result = std::move(config);
    Overlay::close(this, true);
}

QCoro::Task<std::optional<ImportConfig>> ImportPasswordDialog::show(QWidget *context)
{
    if (!context) co_return std::nullopt;
    auto *dialog = new ImportPasswordDialog(OverlayLayer::hostFor(context));
    const std::shared_ptr<std::optional<ImportConfig>> result = dialog->m_result;
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.objectName = u"import_password_overlay"_s;
    const std::optional<QVariant> closed = co_await Overlay::show(context, dialog, std::move(options));
    if (!closed) co_return std::nullopt;
    std::optional<ImportConfig> config = *result;
    co_return config;
}
