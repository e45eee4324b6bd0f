/*
 * Builds a password form and runs it against SessionController, with either an SMS code or the
 * current password as proof. The constructor reads the user's phone once; without one the tabs and
 * the SMS widgets are not created, so their pointers stay null and later code tests for that. A
 * click on send or submit starts a coroutine that raises a busy flag before it awaits the
 * controller, and checks a QPointer to the dialog before touching members again. The outcome
 * travels from closeWith() through Overlay::show() to show(), and from there to the coroutine that
 * raises the success toast.
 */
#include "features/account/change_password_dialog.h"
#include "features/account/session_bound.h"
#include "features/account/show_change_password_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/utils/detached_task.h"
#include "features/session/session_controller.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
namespace Kit = AccountDialogKit;

namespace {

// The parent is a QPointer because the widget can be destroyed while the dialog is open. The
// controller is a plain pointer with no such check, so it must outlive this coroutine.
QCoro::Task<> runChangePasswordDialog(QPointer<QWidget> parent, SessionController *controller)
{
    if (!parent) co_return;
    QCoro::Task<std::optional<bool>> showing = ChangePasswordDialog::show(parent, *controller);
    const std::optional<bool> changed = co_await showing;
    // The parent is tested again since it may have gone during the await. value_or(false) gives
    // Cancel and an overlay that closed without a result the same outcome: no toast.
    if (parent && changed.value_or(false))
        AppToast::showSuccess(parent, Kit::row(&AppLocalizations::passwordChangeSuccess));
}

void setChangePasswordFieldError(QLabel *line, std::optional<Kit::Text> text)
{
    Kit::setError(line, text);
}

} // namespace

ChangePasswordDialog::ChangePasswordDialog(SessionController &controller, QWidget *parent)
    : AccountDialogFrame(u"change_password_dialog"_s, kMaxWidth, parent), m_controller(controller)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    // A copy taken once, so a phone changed later does not reach an open dialog. No user and a
    // user without a phone both give an empty string, the value the rest of the class tests for.
    if (controller.user()) m_phone = controller.user()->phone().value_or(QString());
    m_method = m_phone.isEmpty() ? ChangePasswordMethod::oldPassword : ChangePasswordMethod::sms;

    auto *head = new QHBoxLayout();
    head->setSpacing(12);
    head->addWidget(Kit::iconDisc(AuthIcon::lock, colors.accent, 44, body()), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(Kit::title(Kit::row(&AppLocalizations::changePasswordTitle), u"change_password_title"_s, body()));
    titles->addWidget(Kit::muted(Kit::row(&AppLocalizations::changePasswordSubtitle), body()));
    head->addLayout(titles, 1);
    column()->addLayout(head);

    m_banner = Kit::errorLine(u"change_password_error"_s, body());
    column()->addWidget(m_banner);

    // Everything in this block exists for accounts with a phone. For the others m_smsTab,
    // m_oldTab, m_smsSection, m_code, m_codeError, m_send and m_sendSpinner remain null, so code
    // that uses them must first check the pointer or m_phone.
    if (!m_phone.isEmpty()) {
        auto *tabs = new QHBoxLayout();
        tabs->setSpacing(8);
        m_smsTab = Kit::button(u"change_password_tab_sms"_s, u"outlined"_s,
                               Kit::row(&AppLocalizations::changePasswordViaSms), body());
        m_oldTab = Kit::button(u"change_password_tab_old"_s, u"outlined"_s,
                               Kit::row(&AppLocalizations::changePasswordViaOldPassword), body());
        m_smsTab->setCheckable(true);
        m_oldTab->setCheckable(true);
        tabs->addWidget(m_smsTab, 1);
        tabs->addWidget(m_oldTab, 1);
        column()->addLayout(tabs);
        connect(m_smsTab, &QPushButton::clicked, this, [this] { setMethod(ChangePasswordMethod::sms); });
        connect(m_oldTab, &QPushButton::clicked, this, [this] { setMethod(ChangePasswordMethod::oldPassword); });

        m_smsSection = new QWidget(body());
        auto *sms = new QVBoxLayout(m_smsSection);
        sms->setContentsMargins(0, 0, 0, 0);
        sms->setSpacing(6);
        auto *phone = new QLabel(m_smsSection);
        phone->setObjectName(u"change_password_phone"_s);
        // The masked number is captured by value, because the text function can be called after
        // the constructor's locals are gone.
        Kit::followText(phone, [masked = maskPhone(m_phone)](const AppLocalizations &t) -> QString {
            return t.phoneNumber() + u": "_s + masked;
        });
        sms->addWidget(phone);
        auto *codeRow = new QHBoxLayout();
        codeRow->setSpacing(8);
        codeRow->addWidget(Kit::field(u"change_password_sms_code"_s, Kit::row(&AppLocalizations::sixDigitCodeHint),
                                      false, m_smsSection, &m_code),
                           1);
        // A hint for input methods, not a validator: a hardware keyboard can still enter other
        // characters. validate() tests this field for being blank after trimming, nothing more.
        m_code->setInputMethodHints(Qt::ImhDigitsOnly);
        // The label is left empty here; refreshSendButton() fills it when setMethod() runs at the
        // end of the constructor.
        m_send = Kit::button(u"change_password_send_code"_s, u"outlined"_s, {}, m_smsSection);
        m_send->setMinimumWidth(120);
        m_sendSpinner = Kit::addSpinner(m_send);
        codeRow->addWidget(m_send);
        sms->addLayout(codeRow);
        m_codeError = Kit::fieldError(u"change_password_sms_code_error"_s, m_smsSection);
        sms->addWidget(m_codeError);
        column()->addWidget(m_smsSection);
        connect(m_send, &QPushButton::clicked, this, [this] { startDetached(sendCode(), "change password code"); });
    }

    // Built with or without a phone, which is why setMethod() can use m_currentSection without a
    // null check.
    m_currentSection = new QWidget(body());
    auto *current = new QVBoxLayout(m_currentSection);
    current->setContentsMargins(0, 0, 0, 0);
    current->setSpacing(6);
    current->addWidget(Kit::fieldLabel(Kit::row(&AppLocalizations::currentPassword), m_currentSection));
    current->addWidget(Kit::field(u"change_password_current"_s, Kit::row(&AppLocalizations::currentPasswordHint), true,
                                  m_currentSection, &m_current));
    m_currentError = Kit::fieldError(u"change_password_current_error"_s, m_currentSection);
    current->addWidget(m_currentError);
    column()->addWidget(m_currentSection);

    column()->addWidget(Kit::fieldLabel(Kit::row(&AppLocalizations::newPassword), body()));
    column()->addWidget(
        Kit::field(u"change_password_new"_s, Kit::row(&AppLocalizations::atLeast6Chars), true, body(), &m_new));
    m_newError = Kit::fieldError(u"change_password_new_error"_s, body());
    column()->addWidget(m_newError);
    column()->addWidget(Kit::fieldLabel(Kit::row(&AppLocalizations::confirmPassword), body()));
    column()->addWidget(Kit::field(u"change_password_confirm"_s, Kit::row(&AppLocalizations::enterPasswordAgainHint),
                                   true, body(), &m_confirm));
    m_confirmError = Kit::fieldError(u"change_password_confirm_error"_s, body());
    column()->addWidget(m_confirmError);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    m_cancel = Kit::button(u"change_password_cancel"_s, u"outlined"_s, Kit::row(&AppLocalizations::cancel), body());
    m_submit = Kit::button(u"change_password_submit"_s, u"filled"_s, Kit::row(&AppLocalizations::submitChangePassword),
                           body());
    m_submitSpinner = Kit::addSpinner(m_submit);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_submit, 1);
    column()->addLayout(buttons);

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    // Each tick takes one second off and the timer stops itself at zero: from 1 the count drops to
    // 0, the timer stops and the button is refreshed in the same tick. The test for a positive
    // count keeps it from going negative.
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_countdown > 0) --m_countdown;
        if (m_countdown == 0) m_timer->stop();
        refreshSendButton();
    });
    // The controller's cooldown ticks through its change notifications.
    connect(&m_controller, &SessionController::changed, this, [this] { refreshSendButton(); });
    // Ignored while a change is in flight, so the dialog cannot report false for a password the
    // controller may still be changing.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_submitting) closeWith(QVariant(false));
    });
    connect(m_submit, &QPushButton::clicked, this, [this] { startDetached(submit(), "change password"); });
    // Must come last: it touches the tabs, both sections, the banner and the send button, and so
    // sets their first visible state.
    setMethod(m_method);
}

ChangePasswordDialog::~ChangePasswordDialog() = default;

QCoro::Task<std::optional<bool>> ChangePasswordDialog::show(QWidget *context, SessionController &controller)
{
    auto *dialog = new ChangePasswordDialog(controller, OverlayLayer::hostFor(context));
    SessionBound::closeWhenSessionEnds(dialog, controller);
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.barrierDismissible = false;
    options.objectName = u"change_password_overlay"_s;
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(context, dialog, options);
    const std::optional<QVariant> result = co_await showing;
    if (!result) co_return std::nullopt;
    co_return result->toBool();
}

// The 11 character limit leaves at least four characters hidden, since seven are shown.
// "13812345678" becomes "138****5678". The stars are four however many characters they replace, so
// a 14 character number also comes out 11 long.
QString ChangePasswordDialog::maskPhone(const QString &phone)
{
    if (phone.size() < 11) return phone;
    return phone.left(3) + u"****"_s + phone.right(4);
}

// The larger value wins because either side can be the one still waiting. A dialog just opened has
// m_countdown 0, but if the controller still reports 25 seconds for this phone the result is 25.
int ChangePasswordDialog::cooldown() const
{
    // The controller keeps the cooldown under the number the code went to;
    // the dialog sends to and asks for the same stored number.
    return std::max(m_countdown, m_controller.getSmsCooldownRemaining(m_phone));
}

// Asking for sms without a phone stores that method but shows the current password section.
// validate() and submit() repeat the same phone test, so the three must change together or the
// visible field and the proof sent would differ.
void ChangePasswordDialog::setMethod(ChangePasswordMethod method)
{
    m_method = method;
    const bool sms = method == ChangePasswordMethod::sms && !m_phone.isEmpty();
    // Both tabs are created together, so testing one covers the other.
    if (m_smsTab) {
        // A click has already toggled the checkable button, and a second click on the active tab
        // would leave it unchecked. Setting both states here puts that right, and setChecked()
        // does not emit clicked, so there is no loop.
        m_smsTab->setChecked(sms);
        m_oldTab->setChecked(!sms);
        m_smsTab->setProperty("variant", sms ? u"filled"_s : u"outlined"_s);
        m_oldTab->setProperty("variant", sms ? u"outlined"_s : u"filled"_s);
        // Qt does not re-evaluate style sheet rules when a dynamic property changes; unpolish and
        // polish make the new variant take effect.
        for (QPushButton *tab : {m_smsTab, m_oldTab}) {
            tab->style()->unpolish(tab);
            tab->style()->polish(tab);
        }
    }
    if (m_smsSection) m_smsSection->setVisible(sms);
    m_currentSection->setVisible(!sms);
    // Clears the banner alone. Messages under the fields stay until validate() next goes over
    // them.
    setError(std::nullopt);
    refreshSendButton();
}

// Derives the label, spinner and enabled state from m_sendingCode and cooldown(), so it has to run
// after either changes. With 12 seconds left the label shows the resend text with 12 and the
// button is disabled.
void ChangePasswordDialog::refreshSendButton()
{
    if (!m_send) return;
    const int left = cooldown();
    Kit::Text label = Kit::row(&AppLocalizations::getSmsCode);
    if (left > 0) label = [left](const AppLocalizations &t) { return t.resendCooldown(left); };
    Kit::setBusyLabel(m_send, m_sendSpinner, m_sendingCode, std::move(label));
    m_send->setEnabled(!m_sendingCode && left == 0);
}

QCoro::Task<> ChangePasswordDialog::sendCode()
{
    // The method is public and can be called without the button, so it checks the button's
    // conditions itself. The flag is raised before the first suspension, which makes a second call
    // return here.
    if (m_phone.isEmpty() || m_sendingCode || cooldown() > 0) co_return;
    m_sendingCode = true;
    setError(std::nullopt);
    refreshSendButton();
    // The await can outlast the dialog. The failure text is a local of the coroutine, so it can be
    // written even then, but no member may be touched before the check on self.
    QPointer<ChangePasswordDialog> self(this);
    QString failure;
    try {
        // This desktop has no captcha step: the code goes without a result.
        QCoro::Task<> sending = m_controller.sendSmsCode(m_phone, QString(), u"change_password"_s);
        co_await sending;
    } catch (const std::exception &error) {
        failure = Kit::failureText(error, false);
    }
    if (!self) co_return;
    m_sendingCode = false;
    // A null string means success, so a failure must yield a non-null text.
    if (failure.isNull()) {
        // The local countdown starts on success alone. After a failure it stays as it was, and the
        // button opens again unless the controller reports a wait of its own.
        m_countdown = kCooldownSeconds;
        m_timer->start();
    } else {
        setError(Kit::same(failure));
    }
    refreshSendButton();
}

// Runs each check instead of stopping at the first problem, so the user sees them together, and a
// check that passes clears its old message. "abc" confirmed as "abd" shows both the too short and
// the mismatch error.
bool ChangePasswordDialog::validate()
{
    using Problem = std::optional<Kit::Text>;
    bool ok = true;
    const auto check = [&ok](QLabel *line, Problem problem) {
        if (problem) ok = false;
        setChangePasswordFieldError(line, std::move(problem));
    };
    if (m_method == ChangePasswordMethod::sms && !m_phone.isEmpty()) {
        check(m_codeError, m_code->text().trimmed().isEmpty() ? Problem(Kit::row(&AppLocalizations::pleaseEnterSmsCode))
                                                              : Problem());
    } else {
        // Not trimmed, unlike the SMS code: blanks can be part of a password, so a single space
        // counts as filled in.
        check(m_currentError,
              m_current->text().isEmpty() ? Problem(Kit::row(&AppLocalizations::currentPasswordHint)) : Problem());
    }
    const QString newPassword = m_new->text();
    // Empty is tested first because an empty text is also shorter than 6. size() counts UTF-16
    // units, so a character outside the basic plane counts as two.
    check(m_newError, newPassword.isEmpty()    ? Problem(Kit::row(&AppLocalizations::passwordEmptyError))
                      : newPassword.size() < 6 ? Problem(Kit::row(&AppLocalizations::passwordTooShortError))
                                               : Problem());
    const QString confirmation = m_confirm->text();
    // The empty test has to precede the comparison: two empty fields are equal and would otherwise
    // pass here.
    check(m_confirmError, confirmation.isEmpty() ? Problem(Kit::row(&AppLocalizations::confirmPasswordEmptyError))
                          : confirmation != newPassword ? Problem(Kit::row(&AppLocalizations::passwordsDoNotMatchError))
                                                        : Problem());
    return ok;
}

QCoro::Task<> ChangePasswordDialog::submit()
{
    // The flag is tested before validate() so that a repeated call does not rewrite the field
    // messages during a request.
    if (m_submitting || !validate()) co_return;
    setSubmitting(true);
    setError(std::nullopt);
    const bool sms = m_method == ChangePasswordMethod::sms && !m_phone.isEmpty();
    // Exactly one of the two proofs holds a value, and the other is nullopt. They are read before
    // the await, so switching tabs meanwhile does not alter the request.
    const std::optional<QString> oldPassword = sms ? std::nullopt : std::optional<QString>(m_current->text());
    const std::optional<QString> smsCode = sms ? std::optional<QString>(m_code->text().trimmed()) : std::nullopt;
    QPointer<ChangePasswordDialog> self(this);
    QString failure;
    try {
        QCoro::Task<> changing = m_controller.changePassword(m_new->text(), oldPassword, smsCode);
        co_await changing;
    } catch (const std::exception &error) {
        failure = Kit::failureText(error, false);
    }
    if (!self) co_return;
    if (failure.isNull()) {
        // m_submitting stays true on this path, which keeps both buttons disabled while the dialog
        // closes.
        closeWith(QVariant(true));
        co_return;
    }
    // The fields keep what was typed, so the user can correct it and submit again.
    setSubmitting(false);
    setError(Kit::same(failure));
}

// Reports the banner's message, not those under the fields. The text is produced at the call, from
// the texts current then.
std::optional<QString> ChangePasswordDialog::errorText() const
{
    if (!m_error) return std::nullopt;
    return (*m_error)(texts());
}

void ChangePasswordDialog::setError(std::optional<Kit::Text> text)
{
    m_error = std::move(text);
    Kit::setError(m_banner, m_error);
}

// Locks the two buttons but not the inputs, whose values submit() has read before it suspends.
void ChangePasswordDialog::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    m_cancel->setEnabled(!submitting);
    m_submit->setEnabled(!submitting);
    Kit::setBusyLabel(m_submit, m_submitSpinner, submitting, Kit::row(&AppLocalizations::submitChangePassword));
}

// The caller gets no result back. The reference is turned into a pointer for the coroutine, so the
// controller must live until the dialog is done.
void showChangePasswordDialog(QWidget *parent, SessionController &controller)
{
    startDetached(runChangePasswordDialog(QPointer<QWidget>(parent), &controller), "change password dialog");
}
