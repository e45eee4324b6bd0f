/*
 * Lets the user choose a device-bound or a password-protected export and hands the choice back as
 * an ExportConfig. Toggling a card runs updateMode(), which shows or hides the password fields and
 * renames the confirm button. That button and Enter in either field run submit(), which validates
 * in password mode only, stores the config in the shared m_result slot and closes the overlay.
 * show() then reads the slot, or returns none after a dismissal.
 */
#include "features/backup/export_password_dialog.h"

#include "core/localization/app_localizations.h"
#include "features/backup/backup_dialog_parts.h"
#include "features/backup/backup_password_rules.h"
#include "features/backup/password_field.h"
#include "features/import/choice_card.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

ExportPasswordDialog::ExportPasswordDialog(QWidget *parent)
    : QWidget(parent), m_result(std::make_shared<std::optional<ExportConfig>>())
{
    setObjectName(u"export_password_dialog"_s);
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 16);
    layout->setSpacing(12);
    BackupDialogParts::addTitle(layout, this, AppIcon::shield, colors.accent,
                                [](const AppLocalizations &t) { return t.exportBackupSettings(); });
    auto *prompt = new QLabel(this);
    prompt->setProperty("role", u"muted"_s);
    layout->addWidget(prompt);

    m_deviceOption = new ChoiceCard(u"btn_export_mode_device"_s, colors.accent, this);
    m_deviceOption->setChecked(true);
    m_passwordOption = new ChoiceCard(u"btn_export_mode_password"_s, colors.accent, this);
    layout->addWidget(m_deviceOption);
    layout->addWidget(m_passwordOption);

    // Both fields sit in one container, so a single setVisible() switches them together.
    m_passwordBox = new QWidget(this);
    auto *fields = new QVBoxLayout(m_passwordBox);
    fields->setContentsMargins(0, 4, 0, 0);
    fields->setSpacing(10);
    m_password = new PasswordField(
        u"field_export_password"_s, [](const AppLocalizations &t) { return t.customEncryptionPassword(); },
        [](const AppLocalizations &t) { return t.passwordMinLengthHint(); }, m_passwordBox);
    m_confirmation = new PasswordField(
        u"field_export_password_confirm"_s, [](const AppLocalizations &t) { return t.confirmPasswordLabel(); },
        [](const AppLocalizations &t) { return t.enterPasswordAgainHint(); }, m_passwordBox);
    fields->addWidget(m_password);
    fields->addWidget(m_confirmation);
    layout->addWidget(m_passwordBox);

    // The callable reads the device card, so the cards must exist before it first runs. Asking for
    // the mode each time keeps the right wording when the language changes.
    m_confirm = BackupDialogParts::addButtons(layout, this, u"btn_export_backup"_s, [this](const AppLocalizations &t) {
        return isDeviceBound() ? t.exportBackupNow() : t.confirmExport();
    });
    LiveView::follow(this, [this, prompt](const AppLocalizations &t, const AppColors &) {
        prompt->setText(t.chooseBackupEncryption());
        m_deviceOption->setTexts(t.deviceBoundBackupTitle(), t.deviceBoundBackupSub());
        m_passwordOption->setTexts(t.crossDeviceBackup(), t.crossDeviceBackupSub());
    });
    connect(m_confirm, &QPushButton::clicked, this, &ExportPasswordDialog::submit);
    // If one switch fires both signals, updateMode() runs twice; it derives everything from
    // isDeviceBound(), so the repeat gives the same state.
    connect(m_deviceOption, &ChoiceCard::toggled, this, [this] { updateMode(); });
    connect(m_passwordOption, &ChoiceCard::toggled, this, [this] { updateMode(); });
    connect(m_password->edit(), &QLineEdit::returnPressed, this, &ExportPasswordDialog::submit);
    connect(m_confirmation->edit(), &QLineEdit::returnPressed, this, &ExportPasswordDialog::submit);
    // The device card was checked before the signals were connected, so the starting state, with
    // the password box hidden, has to be applied here.
    updateMode();
}

bool ExportPasswordDialog::isDeviceBound() const
{
    // The device card alone decides the mode; the state of the password card is not consulted.
    return m_deviceOption->isChecked();
}

void ExportPasswordDialog::updateMode()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    // Switching hides the fields without clearing what was typed.
    m_passwordBox->setVisible(!isDeviceBound());
    const QString primary = isDeviceBound() ? texts.exportBackupNow() : texts.confirmExport();
    // The visible text goes through buttonLabel(), while the accessible name gets the wording
    // unchanged.
    m_confirm->setText(buttonLabel(primary));
    m_confirm->setAccessibleName(primary);
    // Comes after the box is made visible, so that typing can start in the first field at once.
    if (!isDeviceBound()) m_password->edit()->setFocus();
}

void ExportPasswordDialog::submit()
{
    ExportConfig config;
    if (isDeviceBound()) {
        config.isDeviceBound = true;
        // Text typed before switching back to device mode stays in the hidden fields but does not
        // enter the config.
        config.password = std::nullopt;
    } else {
        BackupPasswordRules::ErrorText passwordError = BackupPasswordRules::exportPasswordProblem(m_password->text());
        // Both rules run before either can refuse, so both errors show together: "abc" with "abd"
        // is too short and also does not match.
        BackupPasswordRules::ErrorText confirmationError =
            BackupPasswordRules::exportConfirmationProblem(m_password->text(), m_confirmation->text());
        // Read before the moves below, after which the two functions can no longer be relied on to
        // tell.
        const bool refused = passwordError || confirmationError;
        // An empty function clears the error left from an earlier attempt, so this is called for
        // passing fields too.
        m_password->setErrorText(std::move(passwordError));
        m_confirmation->setErrorText(std::move(confirmationError));
        if (refused) return;
        config.isDeviceBound = false;
        config.password = m_password->text();
    }
    *m_result = std::move(config);
    Overlay::close(this, true);
}

QCoro::Task<std::optional<ExportConfig>> ExportPasswordDialog::show(QWidget *context)
{
    if (!context) co_return std::nullopt;
    auto *dialog = new ExportPasswordDialog(OverlayLayer::hostFor(context));
    // A second owner of the slot, taken before the wait because the dialog may be deleted by the
    // time it ends.
    const std::shared_ptr<std::optional<ExportConfig>> result = dialog->m_result;
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.objectName = u"export_password_overlay"_s;
    const std::optional<QVariant> closed = co_await Overlay::show(context, dialog, std::move(options));
    // Cancelled or dismissed: no config is returned, whatever was typed.
    if (!closed) co_return std::nullopt;
    std::optional<ExportConfig> config = *result;
    co_return config;
}
