/*
 * Runs the vault unlock form and the recovery form as two pages of one overlay dialog. A button or
 * Enter starts a coroutine that checks the input, sets the busy flag, awaits the session
 * controller, then either closes the overlay with true or turns the dialog idle again. The result
 * given to closeWith travels through the overlay to the caller awaiting show(). Mode, busy flag
 * and error are the shared state: retranslate() draws the widgets from the first two, setError()
 * fills the panel from the third. The dialog may be destroyed during a wait, so each coroutine
 * checks a QPointer before touching it again.
 */
#include "features/vault/vault_recovery_dialog.h"

#include "core/api/api_exception.h"
#include "core/localization/app_localizations.h"
#include "core/localization/desktop_lock_texts.h"
#include "core/services/security/security_service.h"
#include "core/utils/detached_task.h"
#include "core/utils/format_exception.h"
#include "features/account/session_bound.h"
#include "features/session/session_controller.h"
#include "widgets/app_icons.h"
#include "widgets/app_lock_view.h"
#include "widgets/app_toast.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

using namespace Qt::Literals::StringLiterals;

namespace {

// Letters become capitals as they are typed; everything else stays.
class UpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Never refuses input: it rewrites the text through the reference and accepts it, so "ab-1c"
    // becomes "AB-1C", pasted text included. The cursor position is left as it was.
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

// Builds a flat icon button. With Qt::TabFocus a click does not take the keyboard focus, so the
// user can press the eye button and go on typing in the field. An empty glyph is fine where
// retranslate() sets an icon later.
QToolButton *makeToolButton(QWidget *parent, const QString &objectName, const QString &glyph)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(glyph);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// What the owner check asks for here, as the app lock names it: the login
// password on this desktop.
QString ownerCheckName(bool zh)
{
    return SecurityService::genericOwnerCheckName(zh);
}

QLineEdit *makeField(QWidget *parent, const QString &objectName)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setMinimumHeight(40);
    return field;
}

} // namespace

// Creates both pages at once and leaves their texts and icons empty; setRecoveryMode() at the end
// shows one page and fills them in through retranslate(). That call must come after the last
// widget is made, because retranslate() writes to widgets of both pages without null checks.
VaultRecoveryDialog::VaultRecoveryDialog(SessionController &controller, bool initialRecoveryMode, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_recoveryMode(initialRecoveryMode)
{
    setObjectName(u"vault_recovery_dialog"_s);
    setMaximumWidth(kMaxWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);

    // Head: icon, title and subtitle, the close button.
    auto *head = new QHBoxLayout();
    head->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setObjectName(u"vault_recovery_icon"_s);
    m_icon->setFixedSize(40, 40);
    m_icon->setAlignment(Qt::AlignCenter);
    head->addWidget(m_icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(u"vault_recovery_title"_s);
    m_title->setProperty("role", u"title"_s);
    m_title->setWordWrap(true);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(u"vault_recovery_subtitle"_s);
    m_subtitle->setProperty("role", u"muted"_s);
    m_subtitle->setWordWrap(true);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    head->addLayout(titles, 1);
    m_close = makeToolButton(this, u"vault_recovery_close"_s, QString());
    head->addWidget(m_close, 0, Qt::AlignTop);
    layout->addLayout(head);

    // Unlock mode.
    m_unlockPage = new QWidget(this);
    auto *unlock = new QVBoxLayout(m_unlockPage);
    unlock->setContentsMargins(0, 4, 0, 0);
    unlock->setSpacing(8);
    m_passwordLabel = new QLabel(m_unlockPage);
    unlock->addWidget(m_passwordLabel);
    m_password = makeField(m_unlockPage, u"vault_unlock_password"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_biometric = makeToolButton(m_unlockPage, u"vault_unlock_biometric"_s, QString());
    m_passwordEye = makeToolButton(m_unlockPage, u"vault_unlock_password_visibility"_s, QString());
    auto *passwordRow = new QHBoxLayout();
    passwordRow->setSpacing(4);
    passwordRow->addWidget(m_password, 1);
    passwordRow->addWidget(m_biometric);
    passwordRow->addWidget(m_passwordEye);
    unlock->addLayout(passwordRow);
    m_forgotLink = new QPushButton(m_unlockPage);
    m_forgotLink->setObjectName(u"vault_forgot_password_link"_s);
    m_forgotLink->setProperty("variant", u"link"_s);
    m_forgotLink->setCursor(Qt::PointingHandCursor);
    unlock->addWidget(m_forgotLink, 0, Qt::AlignLeft);
    layout->addWidget(m_unlockPage);

    // Recovery mode.
    m_recoveryPage = new QWidget(this);
    auto *recovery = new QVBoxLayout(m_recoveryPage);
    recovery->setContentsMargins(0, 4, 0, 0);
    recovery->setSpacing(8);
    m_recoveryKeyLabel = new QLabel(m_recoveryPage);
    recovery->addWidget(m_recoveryKeyLabel);
    m_recoveryKey = makeField(m_recoveryPage, u"vault_recovery_key"_s);
    // The field is the validator's parent and so deletes it; setValidator() alone does not take
    // ownership.
    m_recoveryKey->setValidator(new UpperCaseValidator(m_recoveryKey));
    recovery->addWidget(m_recoveryKey);
    m_newPasswordLabel = new QLabel(m_recoveryPage);
    recovery->addWidget(m_newPasswordLabel);
    m_newPassword = makeField(m_recoveryPage, u"vault_recovery_new_password"_s);
    m_newPassword->setEchoMode(QLineEdit::Password);
    m_newPasswordEye = makeToolButton(m_recoveryPage, u"vault_recovery_new_password_visibility"_s, QString());
    auto *newPasswordRow = new QHBoxLayout();
    newPasswordRow->setSpacing(4);
    newPasswordRow->addWidget(m_newPassword, 1);
    newPasswordRow->addWidget(m_newPasswordEye);
    recovery->addLayout(newPasswordRow);
    m_backLink = new QPushButton(m_recoveryPage);
    m_backLink->setObjectName(u"vault_back_to_password_link"_s);
    m_backLink->setProperty("variant", u"link"_s);
    m_backLink->setCursor(Qt::PointingHandCursor);
    recovery->addWidget(m_backLink, 0, Qt::AlignLeft);
    layout->addWidget(m_recoveryPage);

    m_errorPanel = new QLabel(this);
    m_errorPanel->setObjectName(u"vault_recovery_error"_s);
    m_errorPanel->setWordWrap(true);
    // The message can come from a service or an exception, so it is shown literally: as rich text,
    // a "<b>" in it would be read as markup.
    m_errorPanel->setTextFormat(Qt::PlainText);
    m_errorPanel->setContentsMargins(12, 8, 12, 8);
    m_errorPanel->hide();
    layout->addWidget(m_errorPanel);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(u"vault_recovery_cancel"_s);
    m_cancel->setProperty("variant", u"outlined"_s);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_primary = new QPushButton(this);
    m_primary->setObjectName(u"vault_recovery_primary"_s);
    m_primary->setProperty("variant", u"filled"_s);
    m_primary->setCursor(Qt::PointingHandCursor);
    m_primary->setMinimumHeight(40);
    // The progress bar lies inside the button, centred by this layout. retranslate() empties the
    // button's label while busy, otherwise the two would be drawn over each other.
    auto *primaryInside = new QHBoxLayout(m_primary);
    primaryInside->setContentsMargins(0, 0, 0, 0);
    m_progress = new QProgressBar(m_primary);
    m_progress->setObjectName(u"vault_recovery_progress"_s);
    // A minimum and maximum of 0 make the bar a busy indicator without a percentage; the
    // controller calls used here report no progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(18, 18);
    m_progress->hide();
    primaryInside->addWidget(m_progress, 0, Qt::AlignCenter);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_primary, 1);
    layout->addSpacing(4);
    layout->addLayout(buttons);

    // Close and Cancel stay enabled during a running attempt. Leaving then does not cancel the
    // awaited controller call; the coroutine finds out through its QPointer once it resumes, if
    // the dialog is gone by then.
    connect(m_close, &QToolButton::clicked, this, [this] { closeWith(false); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { closeWith(false); });
    // The echo mode is itself the record of whether the password is visible; there is no separate
    // flag. retranslate() must follow, since it picks the eye icon from that mode.
    connect(m_passwordEye, &QToolButton::clicked, this, [this] {
        m_password->setEchoMode(m_password->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                              : QLineEdit::Password);
        retranslate();
    });
    connect(m_newPasswordEye, &QToolButton::clicked, this, [this] {
        m_newPassword->setEchoMode(m_newPassword->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                                    : QLineEdit::Password);
        retranslate();
    });
    connect(m_forgotLink, &QPushButton::clicked, this, [this] { setRecoveryMode(true); });
    connect(m_backLink, &QPushButton::clicked, this, [this] { setRecoveryMode(false); });
    connect(m_biometric, &QToolButton::clicked, this,
            [this] { startDetached(submitBiometric(), "vault biometric unlock"); });
    // Busy mode disables the primary and biometric buttons but not the fields, so Enter can still
    // arrive during an attempt. The m_busy test at the top of each submit method is what stops a
    // second one.
    connect(m_password, &QLineEdit::returnPressed, this,
            [this] { startDetached(submitPassword(), "vault password unlock"); });
    connect(m_newPassword, &QLineEdit::returnPressed, this,
            [this] { startDetached(submitRecovery(), "vault recovery reset"); });
    // The mode is read at the click, not when connecting, as the same button serves both pages.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_recoveryMode)
            startDetached(submitRecovery(), "vault recovery reset");
        else
            startDetached(submitPassword(), "vault password unlock");
    });

    setRecoveryMode(initialRecoveryMode);
    // Made inside the window's tree, it reads the window's language at once;
    // this keeps it current through every switch of language or theme.
    LiveView::follow(this, [this](const AppLocalizations &, const AppColors &) {
        retranslate();
        // A shown error is said again in the new language.
        setError(m_error);
    });
}

VaultRecoveryDialog::~VaultRecoveryDialog() = default;

// The dialog's own closings arrive as a QVariant holding true or false, which becomes the bool. An
// empty result is passed on as none, so callers can tell a dismissal from Cancel.
QCoro::Task<std::optional<bool>> VaultRecoveryDialog::show(QWidget *context, SessionController &controller,
                                                           bool initialRecoveryMode)
{
    // Built inside the window's tree, so that its first frame speaks the
    // window's language.
    auto *dialog = new VaultRecoveryDialog(controller, initialRecoveryMode, OverlayLayer::hostFor(context));
    // The account's vault: it closes with the account's session.
    SessionBound::closeWhenSessionEnds(dialog, controller);
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.objectName = u"vault_recovery_overlay"_s;
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(context, dialog, options);
    const std::optional<QVariant> result = co_await showing;
    if (!result) co_return std::nullopt;
    co_return result->toBool();
}

// Switches the page and drops the error, which belonged to the other form; text already typed in
// either page is kept. The flag has to be set before retranslate(), which chooses title, icon and
// button label by it.
void VaultRecoveryDialog::setRecoveryMode(bool recovery)
{
    m_recoveryMode = recovery;
    m_unlockPage->setVisible(!recovery);
    m_recoveryPage->setVisible(recovery);
    setError(std::nullopt);
    retranslate();
    // The field is also the timer's context object: if the dialog is destroyed before the timer
    // fires, the call is dropped and the captured pointer is not used.
    QLineEdit *first = recovery ? m_recoveryKey : m_password;
    // Focus once the dialog is on screen (the overlay moves focus inside).
    QTimer::singleShot(0, first, [first] { first->setFocus(Qt::OtherFocusReason); });
}

// Sets texts, icons and colours afresh from language, theme, mode, echo modes and busy flag, so it
// can be called again after a change to any of them. The error's wording is not renewed here, only
// its colours; setError() does the wording.
void VaultRecoveryDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    // Drawn: the installed fonts have no emoji for a lock or a key.
    m_icon->setPixmap(AppIcons::icon(m_recoveryMode ? AppIcon::key : AppIcon::lock, colors.accent, 22).pixmap(22, 22));
    const auto eyeOf = [&colors](const QLineEdit *field) {
        return AppIcons::icon(field->echoMode() == QLineEdit::Password ? AppIcon::eye : AppIcon::eyeOff,
                              colors.textMuted, 18);
    };
    m_passwordEye->setIcon(eyeOf(m_password));
    m_newPasswordEye->setIcon(eyeOf(m_newPassword));
    m_title->setText(m_recoveryMode ? texts.vaultRecoveryTitle() : texts.unlockVaultTitle());
    m_subtitle->setText(m_recoveryMode ? texts.vaultRecoverySub() : texts.unlockVaultSub());
    m_close->setToolTip(texts.close());
    m_close->setAccessibleName(texts.close());
    m_close->setIcon(AppIcons::icon(AppIcon::close, colors.textMuted, 18));

    m_passwordLabel->setText(texts.vaultUnlockButton());
    m_password->setPlaceholderText(texts.enterMasterPasswordHint());
    m_password->setAccessibleName(texts.vaultUnlockButton());
    const QString ownerCheck = ownerCheckName(texts.isZh());
    const QString unlockWithOwnerCheck = DesktopLockTexts(texts.isZh()).unlockWith(ownerCheck);
    m_biometric->setToolTip(unlockWithOwnerCheck);
    m_biometric->setAccessibleName(unlockWithOwnerCheck);
    // Each branch clears what the other one sets. The same button passes through here repeatedly,
    // and without the clearing a changed check name could leave it with both an icon and a glyph.
    if (AppLockView::usesKeyIcon(ownerCheck)) {
        m_biometric->setText(QString());
        m_biometric->setIcon(AppIcons::icon(AppIcon::key, colors.textMuted, 18));
    } else {
        m_biometric->setIcon(QIcon());
        m_biometric->setText(u"\u2609"_s);
    }
    m_passwordEye->setAccessibleName(texts.password());
    m_forgotLink->setText(buttonLabel(texts.forgotMasterPasswordPrompt()));
    m_forgotLink->setAccessibleName(texts.forgotMasterPasswordPrompt());

    m_recoveryKeyLabel->setText(texts.vaultRecoveryKeyLabel());
    m_recoveryKey->setPlaceholderText(texts.vaultRecoveryKeyHint());
    m_recoveryKey->setAccessibleName(texts.vaultRecoveryKeyLabel());
    m_newPasswordLabel->setText(texts.vaultRecoveryNewPasswordLabel());
    m_newPassword->setPlaceholderText(texts.vaultRecoveryNewPasswordHint());
    m_newPassword->setAccessibleName(texts.vaultRecoveryNewPasswordLabel());
    m_newPasswordEye->setAccessibleName(texts.password());
    m_backLink->setText(buttonLabel(texts.backToPasswordPrompt()));
    m_backLink->setAccessibleName(texts.backToPasswordPrompt());

    m_cancel->setText(buttonLabel(texts.cancel()));
    m_cancel->setAccessibleName(texts.cancel());
    // While busy the visible label is empty to make room for the progress bar, but the accessible
    // name keeps the action, so a screen reader still has something to announce.
    const QString primary = m_recoveryMode ? texts.vaultRecoveryResetButton() : texts.vaultUnlockButton();
    m_primary->setText(m_busy ? QString() : buttonLabel(primary));
    m_primary->setAccessibleName(primary);

    // The background is the danger colour at alpha 28 of 255, about 11 percent. HexArgb puts the
    // alpha first: 28 is 1c, so a danger colour of #dd2233 gives #1cdd2233.
    m_errorPanel->setStyleSheet(
        u"QLabel#vault_recovery_error { color: %1; background: %2; border-radius: 10px; }"_s.arg(
            colors.danger.name(),
            QColor(colors.danger.red(), colors.danger.green(), colors.danger.blue(), 28).name(QColor::HexArgb)));
}

// The flag changes before retranslate() runs, because the button's label depends on it. Calls come
// in pairs around an attempt, except on success, where the dialog closes while still busy.
void VaultRecoveryDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_primary->setEnabled(!busy);
    m_biometric->setEnabled(!busy);
    m_progress->setVisible(busy);
    retranslate();
}

// Calls the stored function with the present language each time, so the result follows a language
// switch without a new setError().
std::optional<QString> VaultRecoveryDialog::errorText() const
{
    if (!m_error) return std::nullopt;
    return (*m_error)(AppLocalizations::of(this));
}

// Takes the text by value, which lets the language callback pass m_error itself: the copy exists
// before the member is overwritten. None empties and hides the panel. The member must be stored
// first, as errorText() reads it.
void VaultRecoveryDialog::setError(std::optional<ErrorText> text)
{
    m_error = std::move(text);
    const std::optional<QString> shown = errorText();
    m_errorPanel->setText(shown ? u"\u26A0  "_s + *shown : QString());
    m_errorPanel->setVisible(shown.has_value());
}

// The result becomes the value show() returns. If Overlay::close() reports false, the dialog is
// only hidden, not deleted, and the result goes nowhere.
void VaultRecoveryDialog::closeWith(bool result)
{
    if (!Overlay::close(this, QVariant(result))) hide();
}

// Prefers the message of the two known exception types and falls back to what(), read as UTF-8.
// "Exception:" is removed wherever it occurs, not just at the start, and the ends are trimmed:
// "Exception: Wrong key" becomes "Wrong key".
QString VaultRecoveryDialog::failureText(const std::exception &error)
{
    QString text;
    if (const auto *api = dynamic_cast<const ApiException *>(&error))
        text = api->message();
    else if (const auto *format = dynamic_cast<const FormatException *>(&error))
        text = format->message();
    else
        text = QString::fromUtf8(error.what());
    text.remove(u"Exception:"_s);
    return text.trimmed();
}

// False from the controller means a wrong password and gets a fixed, translatable text; an
// exception shows its own message. Both end in setBusy(false), so the user can try again.
QCoro::Task<> VaultRecoveryDialog::submitPassword()
{
    if (m_busy) co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    // Not trimmed, unlike the recovery key: spaces are part of a password, and one made only of
    // spaces is sent to the controller.
    const QString password = m_password->text();
    if (password.isEmpty()) {
        setError([](const AppLocalizations &t) { return t.enterMasterPasswordHint(); });
        co_return;
    }
    setBusy(true);
    setError(std::nullopt);
    // Turns null when the dialog is destroyed during the wait. It has to be tested after the
    // co_await and again in the catch block, before any member is used.
    QPointer<VaultRecoveryDialog> self(this);
    try {
        QCoro::Task<bool> unlocking = m_controller.unlockVaultWithPassword(password);
        const bool unlocked = co_await unlocking;
        if (!self) co_return;
        if (unlocked) {
            AppToast::showSuccess(this, texts.vaultUnlockedSuccess());
            closeWith(true);
            co_return;
        }
        setError([](const AppLocalizations &t) { return t.masterPasswordWrong(); });
    } catch (const std::exception &error) {
        if (!self) co_return;
        // The message is built now and captured by value, as the exception is gone after this
        // block. It therefore stays in its own language after a switch.
        setError([message = failureText(error)](const AppLocalizations &) { return message; });
    }
    setBusy(false);
}

// A false result and an exception end alike: the dialog becomes idle again with no error text, and
// the user can type the password instead. An exception is also written to the log.
QCoro::Task<> VaultRecoveryDialog::submitBiometric()
{
    if (m_busy) co_return;
    setBusy(true);
    setError(std::nullopt);
    QPointer<VaultRecoveryDialog> self(this);
    bool unlocked = false;
    try {
        QCoro::Task<bool> unlocking = m_controller.tryUnlockVaultWithBiometrics();
        unlocked = co_await unlocking;
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("生物识别解锁失败: ") + QString::fromUtf8(caught.what());
        unlocked = false;
    }
    // One test serves both outcomes, since the catch block above touches only locals.
    if (!self) co_return;
    if (unlocked) {
        AppToast::showSuccess(this, [](const AppLocalizations &t) -> QString {
            return DesktopLockTexts(t.isZh()).vaultUnlockedWith(ownerCheckName(t.isZh()));
        });
        closeWith(true);
        co_return;
    }
    setBusy(false);
}

// Both inputs are checked before the busy flag is set, so a refused one returns without any state
// to undo. The controller call returns no value: finishing without an exception is the success.
QCoro::Task<> VaultRecoveryDialog::submitRecovery()
{
    if (m_busy) co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    // Trimmed before the test, so a key of blanks counts as empty and spaces pasted around a real
    // key do no harm.
    const QString recoveryKey = m_recoveryKey->text().trimmed();
    if (recoveryKey.isEmpty()) {
        setError([](const AppLocalizations &t) { return t.vaultRecoveryEnterKey(); });
        co_return;
    }
    const QString newPassword = m_newPassword->text();
    // size() counts UTF-16 units, not visible characters: 7 is refused, 8 passes, and an emoji
    // outside the basic plane counts as 2.
    if (newPassword.size() < kMinNewPasswordLength) {
        setError([](const AppLocalizations &t) { return t.vaultRecoveryNewPasswordTooShort(); });
        co_return;
    }
    setBusy(true);
    setError(std::nullopt);
    QPointer<VaultRecoveryDialog> self(this);
    try {
        // The new password goes first, the key second. Both are QString, so swapping them would
        // still compile.
        QCoro::Task<> resetting = m_controller.resetVaultPasswordWithRecoveryKey(newPassword, recoveryKey);
        co_await resetting;
        if (!self) co_return;
        AppToast::showSuccess(this, texts.vaultRecoveryResetDone());
        closeWith(true);
        co_return;
    } catch (const std::exception &error) {
        if (!self) co_return;
        setError([message = failureText(error)](const AppLocalizations &) { return message; });
    }
    setBusy(false);
}

// Painted on the dialog itself, and so beneath the icon label, as child widgets are drawn after
// their parent. The label is a direct child, so its geometry is already in the dialog's
// coordinates; its fixed 40 by 40 size makes the ellipse a circle.
void VaultRecoveryDialog::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // The head icon sits on a tinted disc in the brand colour.
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = colors.accent;
    tint.setAlphaF(0.12f);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(m_icon->geometry());
}
