/*
 * Asks for the password or the recovery key and has the session controller turn the vault's
 * encryption off. showVaultDisableDialog() starts a detached task that awaits show(), which puts
 * the dialog into an overlay and turns its closing value into an optional bool. Inside the dialog,
 * confirmDisable() runs the request, with m_busy barring a second one; success closes with true,
 * while a failure keeps the dialog open with an error line. m_recoveryMode decides how the input
 * behaves and which texts retranslate() sets. The controller is held by reference and must outlive
 * the dialog.
 */
#include "features/settings/vault/vault_disable_dialog.h"
#include "features/account/session_bound.h"
#include "features/settings/vault/show_vault_disable_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_account_dialogs.h"
#include "core/utils/detached_task.h"
#include "features/session/session_controller.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

using namespace Qt::Literals::StringLiterals;
namespace Kit = AccountDialogKit;

namespace {

// Letters become capitals as they are typed.
class DisableKeyUpperCase : public QValidator
{
public:
    using QValidator::QValidator;
    // Rewrites the text in place, which covers pasted text too. It accepts everything, an empty
    // input included, because QLineEdit holds back returnPressed while its validator is not
    // satisfied; checking the key is left to confirmDisable() and the controller.
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

// The QPointer is copied into the coroutine's frame, so a parent that is null or already destroyed
// means that no dialog opens. The controller is a plain pointer and has to stay alive until the
// dialog has closed.
QCoro::Task<> runVaultDisableDialog(QPointer<QWidget> parent, SessionController *controller)
{
    if (!parent) co_return;
    co_await VaultDisableDialog::show(parent, *controller);
}

} // namespace

VaultDisableDialog::VaultDisableDialog(SessionController &controller, QWidget *parent)
    : AccountDialogFrame(u"vault_disable_dialog"_s, kMaxWidth, parent), m_controller(controller)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());

    auto *head = new QHBoxLayout();
    head->setSpacing(12);
    head->addWidget(Kit::iconDisc(AuthIcon::lock, colors.danger, 44, body()), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(Kit::title(Kit::row(&AppLocalizations::vaultDisableE2ee), u"vault_disable_title"_s, body()));
    titles->addWidget(Kit::muted(Kit::row(&AppLocalizations::vaultDisableE2eeSub), body()));
    head->addLayout(titles, 1);
    auto *close = new QToolButton(body());
    close->setObjectName(u"vault_disable_close"_s);
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    head->addWidget(close, 0, Qt::AlignTop);
    column()->addLayout(head);

    column()->addWidget(Kit::noticeBox(u"vault_disable_warning"_s, colors.danger,
                                       Kit::row(&AppLocalizations::vaultDisableWarning), body(), AuthIcon::warning));
    // Created without text, like the mode link below: both depend on the mode, so retranslate()
    // fills them.
    m_fieldLabel = new QLabel(body());
    m_fieldLabel->setStyleSheet(u"font-weight: 600;"_s);
    column()->addWidget(m_fieldLabel);
    // Hands back the line edit and its eye button through the last two arguments; the connections
    // below and retranslate() need both pointers set.
    column()->addWidget(Kit::field(u"vault_disable_input"_s, {}, true, body(), &m_input, &m_eye));
    m_modeLink = Kit::button(u"vault_disable_mode_link"_s, u"link"_s, {}, body());
    m_modeLink->setMinimumHeight(0);
    auto *linkRow = new QHBoxLayout();
    linkRow->addStretch(1);
    linkRow->addWidget(m_modeLink);
    column()->addLayout(linkRow);
    m_errorLine = Kit::errorLine(u"vault_disable_error"_s, body());
    column()->addWidget(m_errorLine);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    m_cancel = Kit::button(u"vault_disable_cancel"_s, u"outlined"_s, Kit::row(&AppLocalizations::cancel), body());
    m_confirm = Kit::button(u"vault_disable_confirm"_s, u"danger"_s,
                            Kit::row(&AppLocalizations::vaultDisableConfirmAction), body());
    m_spinner = Kit::addSpinner(m_confirm);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_confirm, 1);
    column()->addLayout(buttons);

    connect(close, &QToolButton::clicked, this, [this] { closeWith(QVariant(false)); });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_busy) closeWith(QVariant(false));
    });
    connect(m_modeLink, &QPushButton::clicked, this, [this] { setRecoveryMode(!m_recoveryMode); });
    // The button and the Return key start the same coroutine; its own busy check keeps the two
    // from running it twice.
    connect(m_confirm, &QPushButton::clicked, this, [this] { startDetached(confirmDisable(), "vault disable"); });
    connect(m_input, &QLineEdit::returnPressed, this, [this] { startDetached(confirmDisable(), "vault disable"); });
    m_input->setValidator(nullptr);
    // Covers what the Kit rows do not: the close button's icon and names, and the texts that
    // depend on the mode.
    LiveView::follow(this, [this, close](const AppLocalizations &shared, const AppColors &c) {
        close->setIcon(AppIcons::icon(AppIcon::close, c.textMuted, 18));
        close->setToolTip(shared.close());
        close->setAccessibleName(shared.close());
        retranslate();
    });
}

// Yields true after the encryption was turned off, false when the user cancelled or used the close
// button, and nullopt when the overlay ended without a value.
QCoro::Task<std::optional<bool>> VaultDisableDialog::show(QWidget *context, SessionController &controller)
{
    auto *dialog = new VaultDisableDialog(controller, OverlayLayer::hostFor(context));
    // Tied to the session before the overlay is awaited, since the code after the co_await runs
    // only once the dialog is closed.
    SessionBound::closeWhenSessionEnds(dialog, controller);
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.objectName = u"vault_disable_overlay"_s;
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(context, dialog, options);
    const std::optional<QVariant> result = co_await showing;
    if (!result) co_return std::nullopt;
    co_return result->toBool();
}

void VaultDisableDialog::setRecoveryMode(bool recovery)
{
    m_recoveryMode = recovery;
    // Has to come before the echo mode changes: a half-typed password would otherwise become
    // readable when the field switches to Normal. It also keeps a password from being sent as a
    // recovery key, or the reverse.
    m_input->clear();
    if (recovery) {
        m_input->setEchoMode(QLineEdit::Normal);
        m_input->setValidator(new DisableKeyUpperCase(m_input));
    } else {
        m_input->setValidator(nullptr);
        m_input->setEchoMode(QLineEdit::Password);
    }
    // The eye has no use in recovery mode, where the key is shown in clear anyway.
    m_eye->setVisible(!recovery);
    // An error from the other mode, such as a missing password, would no longer fit the field.
    setError(std::nullopt);
    retranslate();
}

void VaultDisableDialog::retranslate()
{
    const AppLocalizations shared = texts();
    const AccountDialogTexts t(shared);
    m_fieldLabel->setText(m_recoveryMode ? t.vaultDisableRecoveryLabel() : t.vaultDisablePasswordLabel());
    m_input->setPlaceholderText(m_recoveryMode ? shared.vaultRecoveryKeyHint() : t.vaultDisablePasswordHint());
    // Read back from the label, so the label must be set first.
    m_input->setAccessibleName(m_fieldLabel->text());
    m_eye->setAccessibleName(m_fieldLabel->text());
    Kit::followText(m_modeLink, m_recoveryMode ? Kit::row(&AccountDialogTexts::vaultDisableUsePassword)
                                               : Kit::row(&AccountDialogTexts::vaultDisableUseRecoveryKey));
}

QCoro::Task<> VaultDisableDialog::confirmDisable()
{
    // Disabling the confirm button does not stop the Return key, as the input stays enabled; this
    // check does.
    if (m_busy) co_return;
    const bool recovery = m_recoveryMode;
    // A password is what the user typed; a key may carry stray blanks.
    const QString secret = recovery ? m_input->text().trimmed() : m_input->text();
    // In recovery mode blanks alone count as empty after the trimming; in password mode they are
    // passed on as typed. The dialog is not busy yet, so returning here leaves it usable.
    if (secret.isEmpty()) {
        setError(recovery ? Kit::row(&AccountDialogTexts::vaultDisableEnterRecoveryKey)
                          : Kit::row(&AccountDialogTexts::vaultDisableEnterPassword));
        co_return;
    }
    setBusy(true);
    setError(std::nullopt);
    // The dialog may be destroyed while the controller works. No member may be used after the
    // await until this pointer has been checked.
    QPointer<VaultDisableDialog> self(this);
    // Null stands for success. The test below is isNull() and not isEmpty(), so an error whose
    // text is empty but not null still counts as a failure.
    QString failure;
    try {
        QCoro::Task<> disabling = m_controller.disableVaultEncryption(recovery, secret);
        co_await disabling;
    } catch (const std::exception &error) {
        failure = Kit::failureText(error);
    }
    if (!self) co_return;
    if (failure.isNull()) {
        // The toast uses the dialog as its context, so it is shown before the dialog closes.
        // Nothing of the dialog is touched after closeWith().
        AppToast::showSuccess(this, Kit::row(&AppLocalizations::vaultDisableSuccess));
        closeWith(QVariant(true));
        co_return;
    }
    // Needed on failure alone, so that the user can correct the input and try again; after a
    // success the dialog is closing.
    setBusy(false);
    setError(Kit::same(failure));
}

void VaultDisableDialog::setBusy(bool busy)
{
    // The flag and the buttons change together: the flag guards the handlers, the disabled buttons
    // show it.
    m_busy = busy;
    m_cancel->setEnabled(!busy);
    m_confirm->setEnabled(!busy);
    Kit::setBusyLabel(m_confirm, m_spinner, busy, Kit::row(&AppLocalizations::vaultDisableConfirmAction));
}

std::optional<QString> VaultDisableDialog::errorText() const
{
    // The error is stored as a function of the texts, not as a string, so it is worked out in the
    // language in use at the time of the call.
    if (!m_error) return std::nullopt;
    return (*m_error)(texts());
}

void VaultDisableDialog::setError(std::optional<Kit::Text> text)
{
    // The argument is empty of use after the move, so the member is what goes to the error line.
    // nullopt clears the error.
    m_error = std::move(text);
    Kit::setError(m_errorLine, m_error);
}

void showVaultDisableDialog(QWidget *parent, SessionController &controller)
{
    // Returns without waiting for the user and drops the dialog's result; a caller that needs it
    // awaits VaultDisableDialog::show() instead.
    startDetached(runVaultDisableDialog(QPointer<QWidget>(parent), &controller), "vault disable dialog");
}
