/*
 * Runs the get-code button: it checks the number, obtains a captcha where the platform supports
 * one, has the controller send the code and then counts a cooldown down. request() drives this
 * across several awaits, with m_sending set while it works. refresh() derives the label, busy look
 * and enabled state from m_sending, the controller's busy flag and the effective cooldown, so code
 * that changes one of these has to call it afterwards. A one-second timer feeds tick(), which
 * lowers the button's own countdown.
 */
#include "features/auth/sms_code_button.h"

#include "core/localization/app_localizations.h"
#include "core/models/captcha_config.h"
#include "core/services/launch/captcha_service.h"
#include "core/utils/detached_task.h"
#include "core/utils/phone_utils.h"
#include "features/auth/auth_form_rules.h"
#include "features/session/session_controller.h"
#include "widgets/app_toast.h"
#include "widgets/live_view.h"

#include <QDebug>
#include <QLineEdit>
#include <QStyle>

using namespace Qt::Literals::StringLiterals;

SmsCodeButton::SmsCodeButton(SessionController &controller, QLineEdit *phoneField, QString purpose, QWidget *parent)
    : BusyButton(parent), m_controller(&controller), m_phone(phoneField), m_purpose(std::move(purpose))
{
    setObjectName(u"btn_get_sms_code"_s);
    setProperty("variant", u"filled"_s);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(46);
    setMinimumWidth(112);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &SmsCodeButton::tick);
    connect(&controller, &SessionController::changed, this, &SmsCodeButton::refresh);
    // The shared cooldown is looked up by number, so editing the number can lock or free the
    // button.
    if (phoneField) connect(phoneField, &QLineEdit::textChanged, this, &SmsCodeButton::refresh);
    connect(this, &QPushButton::clicked, this, [this] { startOwned(this, request(), "SMS code request"); });
    // The label counts in the page's language.
    LiveView::follow(this, [this](const AppLocalizations &, const AppColors &) { refresh(); });
}

int SmsCodeButton::effectiveCooldown() const
{
    // Without a controller or a phone field the shared part counts as 0, and the button's own
    // countdown decides alone.
    const int shared = m_controller && m_phone ? m_controller->getSmsCooldownRemaining(m_phone->text()) : 0;
    return AuthFormRules::effectiveCooldown(m_countdown, shared);
}

void SmsCodeButton::refresh()
{
    const AuthFormRules rules(AppLocalizations::of(this));
    const int cooldown = effectiveCooldown();
    const bool busy = m_controller && m_controller->isBusy();
    setLabels(rules.getCodeLabel(cooldown), QString());
    setBusy(m_sending);
    setEnabled(!busy && !m_sending && cooldown < 1);
    // A disabled look tells that a code cannot be asked for yet.
    const QString variant = isEnabled() || m_sending ? u"filled"_s : QString();
    // Qt does not restyle a widget when a dynamic property changes, hence unpolish and polish. The
    // comparison spares that work on ticks such as 42 to 41, where the variant stays empty.
    if (property("variant").toString() != variant) {
        setProperty("variant", variant);
        style()->unpolish(this);
        style()->polish(this);
    }
}

QCoro::Task<> SmsCodeButton::request()
{
    // request() is public, so a call can arrive while a send is running; m_sending turns it away.
    if (!m_controller || !m_phone || m_sending) co_return;
    const QString phone = m_phone->text().trimmed();
    switch (AuthFormRules::checkSend(phone, effectiveCooldown())) {
    case AuthFormRules::SendCheck::emptyPhone:
        m_phone->setFocus();
        co_return;
    case AuthFormRules::SendCheck::invalidPhone:
        AppToast::showWarning(this, [](const AppLocalizations &texts) { return texts.invalidPhoneNumberFormat(); });
        m_phone->setFocus();
        co_return;
    case AuthFormRules::SendCheck::coolingDown: {
        const int seconds = effectiveCooldown();
        AppToast::showWarning(this,
                              [seconds](const AppLocalizations &texts) { return texts.smsFrequentError(seconds); });
        co_return;
    }
    case AuthFormRules::SendCheck::ok:
        break;
    }
    QPointer<SmsCodeButton> self(this);
    // Set before the first await, so that a second call finds it. Later exits with the button
    // still alive must clear it and refresh, or the button stays locked.
    m_sending = true;
    refresh();
    const QString normalized = PhoneUtils::normalize(phone);
    bool sent = false;
    try {
        // Desktop systems waive the captcha; the request goes out without one.
        QString captcha;
        if (CaptchaService::isSupportedOnCurrentPlatform()) {
            QCoro::Task<std::optional<CaptchaConfig>> fetching = m_controller->getMobileCaptchaConfig();
            const std::optional<CaptchaConfig> config = co_await fetching;
            if (!self) co_return;
            if (!config || !config->supportsWebViewFlow()) {
                m_sending = false;
                refresh();
                co_return;
            }
            QCoro::Task<std::optional<QString>> opening =
                CaptchaService::instance().openCaptcha(*config, QPointer<QObject>(this));
            const std::optional<QString> verified = co_await opening;
            if (!self) co_return;
            // An abandoned captcha ends the request without starting a countdown or emitting
            // codeSent.
            if (!verified || verified->isEmpty()) {
                m_sending = false;
                refresh();
                co_return;
            }
            captcha = *verified;
        }
        QCoro::Task<> sending = m_controller->sendSmsCode(normalized, captcha, m_purpose);
        co_await sending;
        sent = true;
    } catch (const std::exception &error) {
        if (!self) co_return;
        // The controller keeps the failure's text; the page's banner shows it,
        // in the page's language.
        if (m_onFailure) m_onFailure(error);
    }
    if (!self) co_return;
    m_sending = false;
    // The countdown starts before refresh(), so the button passes from sending straight to cooling
    // down without being enabled in between; codeSent comes last, when the state is settled.
    if (sent) startCountdown();
    refresh();
    if (sent) emit codeSent();
}

void SmsCodeButton::startCountdown()
{
    m_timer.stop();
    m_countdown = AuthFormRules::kCooldownSeconds;
    m_timer.start();
}

void SmsCodeButton::tick()
{
    // From 60, 59 ticks bring the countdown to 1; the 60th stops the timer and sets 0, so the
    // value does not go negative.
    if (m_countdown > 1) {
        --m_countdown;
    } else {
        m_timer.stop();
        m_countdown = 0;
    }
    refresh();
}
