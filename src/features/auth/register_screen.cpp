/*
 * Registers a phone number with an SMS code and a password, then shows a success dialog whose
 * button ends the page. The base page validates the form and calls run() with its values; run()
 * awaits the controller and, on success, showSuccess(). Both coroutines can outlive the page, so
 * they hold a QPointer to it and test that after an await before using the page.
 */
#include "features/auth/register_screen.h"

#include "core/localization/app_localizations.h"
#include "features/auth/auth_icons.h"
#include "features/session/session_controller.h"
#include "widgets/app_icons.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

RegisterScreen::RegisterScreen(SessionController &controller, QWidget *parent)
    : SmsPasswordPage(controller,
                      {.name = u"register"_s,
                       .icon = AuthIcon::personAdd,
                       .purpose = u"register"_s,
                       .shortPassword = AuthFormRules::ShortPassword::minLength6},
                      parent)
{
    // Called here and not in the base constructor, because it sets the labels through the virtual
    // texts(), which reaches this class's version only once the base part is built.
    followLive();
}

SmsPasswordPage::Texts RegisterScreen::texts(const AppLocalizations &t) const
{
    return {.title = t.phoneRegisterTitle(),
            .subtitle = t.joinOrvaneSlogan(),
            .passwordLabel = t.setPassword(),
            .confirmationLabel = t.confirmPasswordLabel(),
            .submit = t.registerNow(),
            .submitBusy = t.registering(),
            .signInLead = t.alreadyHaveAccount(),
            .signInLink = t.signInNow()};
}

QCoro::Task<> RegisterScreen::run(QString phone, QString code, QString password)
{
    SessionController *session = controller();
    if (!session) co_return;
    // Taken before the first suspension, while the page is still alive; after an await only self
    // can tell whether it still exists.
    QPointer<RegisterScreen> self(this);
    try {
        QCoro::Task<RegisterResult> registering = session->registerByPhone(phone, code, password);
        co_await registering;
    } catch (const std::exception &error) {
        // The banner shows the controller's last error; the fields keep their text.
        if (self) self->showFailure(error);
        co_return;
    }
    if (!self) co_return;
    co_await showSuccess(self, phone);
}

// Static, so that nothing here leans on a this pointer that may die while the dialog is open; self
// and phone live by value in the coroutine's own frame.
QCoro::Task<> RegisterScreen::showSuccess(QPointer<RegisterScreen> self, QString phone)
{
    // Made inside the window's tree, so that it speaks its language at once.
    auto *box = new QWidget(self ? OverlayLayer::hostFor(self) : nullptr);
    box->setObjectName(u"register_success_dialog"_s);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    auto *check = new QLabel(box);
    layout->addWidget(check, 0, Qt::AlignHCenter);
    auto *title = new QLabel(box);
    title->setProperty("role", u"title"_s);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    auto *body = new QLabel(box);
    body->setObjectName(u"register_success_message"_s);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignHCenter);
    // Keeps Qt from reading the message, with the number inserted in it, as rich text.
    body->setTextFormat(Qt::PlainText);
    layout->addWidget(body);
    auto *go = new QPushButton(box);
    go->setObjectName(u"btn_register_go_login"_s);
    go->setProperty("variant", u"filled"_s);
    go->setCursor(Qt::PointingHandCursor);
    layout->addWidget(go);
    // The QVariant makes the awaited answer a filled optional, which the check after the await
    // requires.
    QObject::connect(go, &QPushButton::clicked, box, [box] { Overlay::close(box, QVariant(true)); });
    LiveView::follow(box, [check, title, body, go, phone](const AppLocalizations &texts, const AppColors &colours) {
        check->setPixmap(AuthIcons::icon(AuthIcon::check, colours.success, 48).pixmap(48, 48));
        title->setText(texts.registerSuccess());
        body->setText(texts.registerSuccessMsg(phone));
        go->setText(buttonLabel(texts.goToLogin()));
        go->setAccessibleName(texts.goToLogin());
    });

    OverlayOptions options;
    options.maxWidth = 360;
    // Only the button ends it: the page closes behind it with the number.
    options.barrierDismissible = false;
    options.escapeDismissible = false;
    options.objectName = u"register_success_overlay"_s;
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(self, box, std::move(options));
    const std::optional<QVariant> answer = co_await showing;
    // An overlay that ends without a value leaves the answer empty, and the page then stays open.
    if (self && answer) self->finish(phone);
}
