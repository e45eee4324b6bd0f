// The sign-in, registration and reset pages and the account dialogs against
// the HTTPS fake of the service, and the real session in the root view.

#include "auth_test_fixture.h"

#include "app/controller_app_session.h"
#include "app/orvane_totp_app.h"
#include "core/localization/app_localizations.h"
#include "core/services/security/app_lifecycle.h"
#include "core/services/storage/storage_keys.h"
#include "features/auth/account_dialogs.h"
#include "features/auth/auth_widgets.h"
#include "features/auth/login_screen.h"
#include "features/auth/register_screen.h"
#include "features/auth/reset_password_screen.h"
#include "features/auth/sms_code_button.h"
#include "toast_text.h"
#include "widgets/app_icons.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace authtest;

namespace {

// Only the name varies, so namesOf() is enough to tell the records of a test apart.
TotpRecord localRecord(const QString &name)
{
    return TotpRecord().copyWith({.name = name, .issuer = u"Acme"_s, .secret = u"JBFHX9CSUMMI2IFV"_s});
}

// Keeps the order of the records. Tests that expect two names sort the result first, so they do
// not depend on the order in which the controller lists them.
QStringList namesOf(const QList<TotpRecord> &records)
{
    QStringList names;
    for (const TotpRecord &record : records)
        names.append(record.name());
    return names;
}

// Every visible named button and field of `page` keeps the size it asks for
// and overlaps no other; a page collapsed to nothing still takes typing, but
// its buttons take no click.
void expectRoomForEveryControl(QWidget *page, const std::string &where)
{
    QList<QWidget *> controls;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        // isVisibleTo() leaves out what a page hides on purpose, such as the form behind the other
        // tab. Widgets without an object name are left out too, as a failure could not say which
        // one it means.
        if (!w->isVisibleTo(page->window()) || w->objectName().isEmpty()) continue;
        if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w)) controls.append(w);
    }
    // Without a lower bound, a page with no visible controls would pass both loops unchecked. A
    // failed ASSERT here leaves this helper but not the test that called it.
    ASSERT_GE(controls.size(), 4) << where;
    for (QWidget *w : controls) {
        const std::string name = w->objectName().toStdString();
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << where << ": " << name;
        EXPECT_GE(w->height(), w->minimumSizeHint().height()) << where << ": " << name;
        // The controls sit in different parents, so their rectangles can be compared only in the
        // coordinates of the window.
        const QRect mine(w->mapTo(page->window(), QPoint()), w->size());
        for (QWidget *other : controls) {
            // A control nested in another, such as a button inside a field, overlaps it by design.
            // The other pairs are compared twice, once from each side, so one overlap is reported
            // two times.
            if (other == w || other->isAncestorOf(w) || w->isAncestorOf(other)) continue;
            const QRect theirs(other->mapTo(page->window(), QPoint()), other->size());
            EXPECT_FALSE(mine.intersects(theirs))
                << where << ": " << name << " overlaps " << other->objectName().toStdString();
        }
    }
}

// Gives the tests a sign-in page and the means to work it by object name, as a user would.
// startController() has to come before showLogin(), which dereferences the controller.
class LoginScreenTest : public AuthFixture
{
protected:
    // The window owns the page; `screen` is a plain pointer that dangles once the window is reset,
    // until the next call sets it again. With canGoBack the page counts as pushed over another one
    // and asks to be closed after a sign-in; without it, it stays.
    LoginScreen *showLogin(bool canGoBack = false)
    {
        QVBoxLayout *layout = showWindow();
        screen = new LoginScreen(*controller, window.get(), canGoBack);
        layout->addWidget(screen);
        expose();
        return screen;
    }

    // Replaces the text rather than adding to it. The text goes in as key events, so whatever
    // filter the field has applies to it. A missing field fails the test but ends only this
    // helper, and the test goes on.
    void type(const QString &field, const QString &text)
    {
        auto *edit = find<QLineEdit>(field);
        ASSERT_NE(edit, nullptr) << field.toStdString();
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    void click(const QString &name)
    {
        auto *button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        // A control that exists but is hidden, on the tab not chosen for example, is reported
        // here; otherwise the test would fail later for want of an effect. Whether the button is
        // enabled is not checked.
        ASSERT_TRUE(button->isVisible()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // A banner that is missing and one that is hidden both give an empty text, so a test can wait
    // for a failure by waiting for a text that is not empty. The other pages' banners are asked
    // for by name and hold their label under the same object name.
    QString bannerText(const QString &banner = u"login_error_banner"_s) const
    {
        auto *frame = find(banner);
        if (!frame || !frame->isVisible()) return {};
        return frame->findChild<QLabel *>(u"auth_error_text"_s)->text();
    }

    bool signedInAs(int64_t id) const { return controller->user() && controller->user()->id() == id; }

    // Returns copies of the messages sent for one purpose, such as "login" or "register", so a
    // test can count them without being disturbed by other kinds.
    std::vector<FakeService::SentSms> smsFor(const std::string &purpose) const
    {
        std::vector<FakeService::SentSms> found;
        for (const FakeService::SentSms &sms : fake.sentSms()) {
            if (sms.purpose == purpose) found.push_back(sms);
        }
        return found;
    }

    LoginScreen *screen = nullptr;
};

} // namespace

TEST_F(LoginScreenTest, AWrongPasswordShowsTheServicesTextThenTheRightOneSignsIn)
{
    startController();
    showLogin();
    EXPECT_EQ(find<QLineEdit>(u"input_login_account"_s)->text(), QString());
    type(u"input_login_account"_s, u"alice@example.com"_s);
    type(u"input_login_password"_s, u"wrong-one"_s);
    click(u"btn_login_submit"_s);
    ASSERT_TRUE(waitFor([&] { return !bannerText().isEmpty(); }));
    EXPECT_EQ(bannerText(), u"Incorrect account or password"_s);
    EXPECT_FALSE(controller->user().has_value());
    // The fields keep what was typed.
    EXPECT_EQ(find<QLineEdit>(u"input_login_account"_s)->text(), u"alice@example.com"_s);
    EXPECT_EQ(find<QLineEdit>(u"input_login_password"_s)->text(), u"wrong-one"_s);

    // The spy starts after the refused attempt and so watches the successful sign-in alone.
    QSignalSpy closes(screen, &LoginScreen::closeRequested);
    type(u"input_login_password"_s, u"secret1"_s);
    // Return on the password field submits, as the button does.
    QTest::keyClick(find<QLineEdit>(u"input_login_password"_s), Qt::Key_Return);
    // Both conditions are needed: the user may be known while the controller is still at work, and
    // the checks below are about the finished sign-in.
    ASSERT_TRUE(waitFor([&] { return signedInAs(alice) && !controller->isBusy(); }));
    EXPECT_EQ(bannerText(), QString());
    // As the first page it stays; the root view replaces it.
    EXPECT_EQ(closes.count(), 0);
    EXPECT_EQ(controller->lastIdentifier(), u"alice@example.com"_s);
}

// The last sign-in name fills the account field; it goes into the phone
// fields (the SMS form, the hint link, the reset page) only when it is a
// mobile number: an e-mail address or a user name is never a phone number.
TEST_F(LoginScreenTest, OnlyAMobileNumberIsTakenIntoThePhoneFields)
{
    struct Case
    {
        const char *name;
        QString identifier;
        QString phone; // what the phone fields show
    };
    const QList<Case> cases{
        {"an e-mail address", u"alice@example.com"_s, QString()},
        {"a user name", u"alice"_s, QString()},
        {"a mobile number", u"13800138000"_s, u"13800138000"_s},
    };
    startController();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The controller is signed in and out directly, only to leave the identifier behind as the
        // last one used. All three identifiers lead to the same account, so the cases differ in
        // nothing but the text the page starts from.
        runSync(controller->login(c.identifier, u"secret1"_s));
        ASSERT_TRUE(signedInAs(alice));
        runSync(controller->logout());
        ASSERT_EQ(controller->lastIdentifier(), c.identifier);

        showLogin();
        EXPECT_EQ(find<QLineEdit>(u"input_login_account"_s)->text(), c.identifier);
        // The SMS field is read before the hint link is clicked and again after it, because the
        // two ways of filling it are separate: the page's start and the link. The e-mail address
        // and the user name must leave it empty both times.
        EXPECT_EQ(find<QLineEdit>(u"input_sms_phone"_s)->text(), c.phone);
        click(u"link_sms_login_hint"_s);
        EXPECT_EQ(screen->mode(), LoginScreen::Mode::sms);
        EXPECT_EQ(find<QLineEdit>(u"input_sms_phone"_s)->text(), c.phone);
        click(u"tab_password_login"_s);
        click(u"link_forgot_password"_s);
        ASSERT_NE(qobject_cast<ResetPasswordScreen *>(screen->currentPage()), nullptr);
        EXPECT_EQ(find<QLineEdit>(u"input_reset_phone"_s)->text(), c.phone);
        // The page of this case has to be gone, deferred deletions included, before the next
        // sign-in and sign-out run and a new page is built.
        window.reset();
        flushDeletes();
    }
}

// A phone field takes what a phone number holds (digits, "+", spaces,
// dashes, brackets), typed or pasted; a letter never gets in.
TEST_F(LoginScreenTest, ThePhoneFieldsTakeOnlyWhatAPhoneNumberHolds)
{
    startController();
    showLogin();
    struct Case
    {
        const char *name;
        QString typed;
        QString kept;
    };
    // In the first case "abc" and "x" drop out and the eleven digits close up. "call me" keeps its
    // one space, since a space is allowed, so the expected text there is a space and not an empty
    // string.
    const QList<Case> cases{
        {"letters between digits", u"138abc0013x8000"_s, u"13800138000"_s},
        {"a written-out number", u"+86 (138) 0013-8000"_s, u"+86 (138) 0013-8000"_s},
        {"words only", u"call me"_s, u" "_s},
    };
    // Each field is paired with the control that opens its form. The window is built anew for each
    // pair, so every road starts from the sign-in page.
    const QList<std::pair<QString, QString>> roads{{u"input_sms_phone"_s, u"tab_sms_login"_s},
                                                   {u"input_register_phone"_s, u"link_register"_s},
                                                   {u"input_reset_phone"_s, u"link_forgot_password"_s}};
    for (const auto &[field, opener] : roads) {
        SCOPED_TRACE(field.toStdString());
        window.reset();
        flushDeletes();
        showLogin();
        // The forgot-password link is taken from the password form, so that tab is chosen first;
        // click() fails on a control that is not visible.
        if (opener == u"link_forgot_password"_s) click(u"tab_password_login"_s);
        click(opener);
        auto *edit = find<QLineEdit>(field);
        ASSERT_NE(edit, nullptr);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            edit->clear();
            QTest::keyClicks(edit, c.typed);
            EXPECT_EQ(edit->text().toStdString(), c.kept.toStdString());
            // Pasted whole.
            edit->clear();
            // insert() puts in the whole string at once and sends no key events. A filter that
            // looked only at key presses would pass the typed half and fail here, and one that
            // refused the whole string for a single bad character would leave the field empty.
            edit->insert(c.typed);
            EXPECT_EQ(edit->text().toStdString(), c.kept.toStdString());
        }
    }
}

TEST_F(LoginScreenTest, InvalidFieldsSendNothingAndSayWhy)
{
    startController();
    showLogin();
    // Starting the controller may have sent requests of its own. They are dropped, so the check at
    // the end counts what the forms sent.
    fake.clearRequests();
    // Three spaces count as an empty account and bring up the same message as a field left blank.
    type(u"input_login_account"_s, u"   "_s);
    click(u"btn_login_submit"_s);
    EXPECT_EQ(find<QLabel>(u"input_login_account_error"_s)->text(), u"Enter email or mobile phone"_s);
    EXPECT_EQ(find<QLabel>(u"input_login_password_error"_s)->text(), u"Enter login password"_s);

    click(u"tab_sms_login"_s);
    type(u"input_sms_phone"_s, u"12345"_s);
    click(u"btn_sms_login_submit"_s);
    EXPECT_EQ(find<QLabel>(u"input_sms_phone_error"_s)->text(),
              u"Please enter a valid Chinese mainland phone number (+86)"_s);
    EXPECT_EQ(find<QLabel>(u"input_sms_code_error"_s)->text(), u"Please enter SMS code"_s);
    // The get-code button stays level with its field while a message shows under it.
    QApplication::processEvents();
    // The positions are valid only after the layout has made room for the messages, hence the
    // event round before this. Both are mapped to the window because the button and the field need
    // not share a parent.
    const QWidget *codeEdit = find(u"input_sms_code"_s);
    const QWidget *getCodeButton = find(u"btn_get_sms_code"_s);
    EXPECT_EQ(getCodeButton->mapTo(window.get(), QPoint()).y(), codeEdit->mapTo(window.get(), QPoint()).y());
    EXPECT_EQ(getCodeButton->height(), codeEdit->height());
    // The get-code button refuses an invalid number before anything is sent.
    click(u"btn_get_sms_code"_s);
    QApplication::processEvents();
    // Stands for all three refused actions: the password form's submit, the SMS form's submit and
    // the get-code button.
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(LoginScreenTest, SmsSignInSendsTheCodeCountsDownAndSignsIn)
{
    startController();
    showLogin(/*canGoBack=*/true);
    QSignalSpy closes(screen, &LoginScreen::closeRequested);
    type(u"input_login_account"_s, u"+86 138 0013 8000"_s);
    // The hint link takes the account text over into the SMS form.
    click(u"link_sms_login_hint"_s);
    EXPECT_EQ(screen->mode(), LoginScreen::Mode::sms);
    EXPECT_EQ(find<QLineEdit>(u"input_sms_phone"_s)->text(), u"+86 138 0013 8000"_s);

    auto *getCode = find<SmsCodeButton>(u"btn_get_sms_code"_s);
    EXPECT_EQ(getCode->text(), u"Get Code"_s);
    click(u"btn_get_sms_code"_s);
    // The countdown and the sending state are separate, and the text and the enabled state checked
    // below depend on both, so the wait is for the two together.
    ASSERT_TRUE(waitFor([&] { return getCode->ownCountdown() == 60 && !getCode->isSending(); }));
    const auto sent = smsFor("login");
    ASSERT_EQ(sent.size(), 1u);
    // Sent normalised, without a captcha on the desktop.
    EXPECT_EQ(sent[0].phone, "13800138000");
    EXPECT_TRUE(sent[0].captcha.is_null());
    EXPECT_EQ(getCode->text(), u"Resend in 60s"_s);
    EXPECT_FALSE(getCode->isEnabled());

    // The controller's cooldown holds for the number on every view.
    steadyMs += 30'000;
    // steadyMs is the clock of the test. It moved on by 30'000 ms, so 30 of the 60 seconds are
    // left. The number is asked for in its normalised form although it was typed with "+86" and
    // spaces, so the cooldown must be kept under the normalised one.
    EXPECT_EQ(controller->getSmsCooldownRemaining(u"13800138000"_s), 30);

    // The service finds the account by the number as the user typed it.
    type(u"input_sms_phone"_s, u"13800138000"_s);
    type(u"input_sms_code"_s, u"246810"_s);
    click(u"btn_sms_login_submit"_s);
    ASSERT_TRUE(waitFor([&] { return signedInAs(alice) && !controller->isBusy(); }));
    // Pushed over another page, it asks to be closed.
    EXPECT_EQ(closes.count(), 1);
}

TEST_F(LoginScreenTest, RegistrationEndsWithThePhoneInTheSignInFields)
{
    startController();
    showLogin();
    // Typed only so that the end of the test can see it gone: the page must come back with the new
    // phone number and an empty password field.
    type(u"input_login_password"_s, u"typed before"_s);
    click(u"link_register"_s);
    auto *page = qobject_cast<RegisterScreen *>(screen->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(find<QLabel>(u"auth_header_title"_s) != nullptr, true);

    type(u"input_register_phone"_s, u"13700137000"_s);
    click(u"btn_register_get_code"_s);
    ASSERT_TRUE(waitFor([&] { return smsFor("register").size() == 1 && !page->getCodeButton()->isSending(); }));
    // After the request the focus goes to the code field.
    EXPECT_TRUE(find<QLineEdit>(u"input_register_code"_s)->hasFocus());
    type(u"input_register_code"_s, u"246810"_s);
    type(u"input_register_password"_s, u"newpass"_s);
    // Differs from the password by one trailing space. It must be refused, so the two are compared
    // as typed, without trimming.
    type(u"input_register_confirm"_s, u"newpass "_s);
    click(u"btn_register_submit"_s);
    EXPECT_EQ(find<QLabel>(u"input_register_confirm_error"_s)->text(), u"Passwords do not match"_s);
    type(u"input_register_confirm"_s, u"newpass"_s);
    click(u"btn_register_submit"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"register_success_dialog"_s) != nullptr; }));
    EXPECT_EQ(find<QLabel>(u"register_success_message"_s)->text(),
              u"Account 13700137000 has registered successfully! You can sign in now."_s);
    ASSERT_TRUE(fake.findAccount("13700137000").has_value());
    // Registering does not sign in.
    EXPECT_FALSE(controller->user().has_value());

    // A click outside leaves the dialog up.
    OverlayEntry *entry = OverlayEntry::topOf(window.get());
    ASSERT_NE(entry, nullptr);
    // The entry fills the area around the card, so a point 3 pixels from its corner lies outside
    // the dialog.
    QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(entry->isClosing());

    click(u"btn_register_go_login"_s);
    ASSERT_TRUE(waitFor([&] { return screen->currentPage()->objectName() == u"login_page"_s; }));
    EXPECT_EQ(find<QLineEdit>(u"input_login_account"_s)->text(), u"13700137000"_s);
    EXPECT_EQ(find<QLineEdit>(u"input_sms_phone"_s)->text(), u"13700137000"_s);
    EXPECT_EQ(find<QLineEdit>(u"input_login_password"_s)->text(), QString());

    // And the new account signs in with its password.
    type(u"input_login_password"_s, u"newpass"_s);
    click(u"btn_login_submit"_s);
    ASSERT_TRUE(waitFor([&] { return controller->user().has_value() && !controller->isBusy(); }));
}

TEST_F(LoginScreenTest, AResetSetsTheNewPasswordAndSignsIn)
{
    startController();
    showLogin();
    // The spaces around the number must be gone when the reset page takes it over: " 13800138000 "
    // arrives as "13800138000".
    type(u"input_login_account"_s, u" 13800138000 "_s);
    click(u"link_forgot_password"_s);
    auto *page = qobject_cast<ResetPasswordScreen *>(screen->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(find<QLineEdit>(u"input_reset_phone"_s)->text(), u"13800138000"_s);
    QApplication::processEvents();
    expectRoomForEveryControl(page, "reset page");

    // A wrong code is the service's to refuse; its text shows in the banner.
    fake.primeSmsCode("13800138000", "reset_password", "111111");
    type(u"input_reset_code"_s, u"999999"_s);
    type(u"input_reset_password"_s, u"brandnew"_s);
    type(u"input_reset_confirm"_s, u"brandnew"_s);
    click(u"btn_reset_submit"_s);
    // If no banner comes up, the likely cause is a complaint of the form itself that stopped the
    // request. The output therefore lists the last error, the complaint under each field and the
    // number of requests sent.
    ASSERT_TRUE(waitFor([&] { return !bannerText(u"reset_error_banner"_s).isEmpty(); }))
        << controller->lastError().value_or(u"(no error)"_s).toStdString() << " | "
        << find<QLabel>(u"input_reset_phone_error"_s)->text().toStdString() << " | "
        << find<QLabel>(u"input_reset_code_error"_s)->text().toStdString() << " | "
        << find<QLabel>(u"input_reset_password_error"_s)->text().toStdString() << " | "
        << find<QLabel>(u"input_reset_confirm_error"_s)->text().toStdString() << " | " << fake.requests().size();
    EXPECT_FALSE(controller->user().has_value());

    // Only the code is typed again: the phone number and both passwords must have survived the
    // refusal, or this submit would be stopped by the form.
    type(u"input_reset_code"_s, u"111111"_s);
    click(u"btn_reset_submit"_s);
    ASSERT_TRUE(waitFor([&] { return signedInAs(alice) && !controller->isBusy(); }));
    ASSERT_TRUE(waitFor([&] { return screen->currentPage()->objectName() == u"login_page"_s; }));
    // Read from the fake's own account, which proves that the new password reached the service and
    // was not merely accepted by the page.
    EXPECT_EQ(fake.account(alice)->password, "brandnew");
}

// The pages at the narrow size, the wide one and between, each with its error
// banner up.
TEST_F(LoginScreenTest, EveryControlOfThePagesKeepsItsRoomNarrowOrWide)
{
    startController();
    // Three sizes times four pages give twelve layouts, each checked in a window of its own.
    const QSize sizes[] = {QSize(440, 700), QSize(520, 760), QSize(960, 680)};
    const struct
    {
        const char *page;
        std::function<void(LoginScreen *)> open;
    } pages[] = {
        {"sign-in", [](LoginScreen *) {}},
        {"sign-in by SMS", [](LoginScreen *s) { s->setMode(LoginScreen::Mode::sms); }},
        {"registration", [](LoginScreen *s) { s->openRegistration(); }},
        {"reset", [](LoginScreen *s) { s->openPasswordReset(); }},
    };
    // A long refusal, wrapped over several lines in every banner.
    std::string refusal;
    // The sentence has 48 characters with its trailing space, so the text is 288 characters long
    // and cannot fit on one line at any of the widths used.
    for (int i = 0; i < 6; ++i)
        refusal += "The service cannot take this request right now. ";
    fake.scriptFault("/api/auth/login", FakeFault::error(401, refusal));
    // The failure is made once, before any page exists. The controller keeps it as its last error,
    // which the pages built in the loop then show, so no page has to fail by itself.
    EXPECT_THROW(runSync(controller->login(u"alice"_s, u"wrong"_s)), std::exception);
    ASSERT_TRUE(controller->lastError().has_value());
    for (const QSize size : sizes) {
        for (const auto &p : pages) {
            window.reset();
            QVBoxLayout *layout = showWindow(size);
            screen = new LoginScreen(*controller, window.get());
            layout->addWidget(screen);
            expose();
            // The page is opened after the window is exposed, so its layout has to settle inside a
            // window that is already showing. The event round that follows gives it the chance
            // before the sizes are read.
            p.open(screen);
            QApplication::processEvents();
            expectRoomForEveryControl(screen->currentPage(), std::string(p.page) + " at " +
                                                                 std::to_string(size.width()) + "x" +
                                                                 std::to_string(size.height()));
        }
    }
}

TEST(AuthTextFieldTest, ANoteTooLongForItsRowEndsInAnEllipsisAndStaysWholeInItsTip)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new AuthTextField({.objectName = u"input_probe"_s}, &window);
    layout->addWidget(field);
    field->setTexts(u"Mobile Phone"_s, QString());
    const QString note = u"Unregistered phone number will be created automatically"_s;
    field->setNote(note);
    window.resize(260, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *label = window.findChild<QLabel *>(u"input_probe_note"_s);
    ASSERT_NE(label, nullptr);
    // The label's own text is the shortened one, ending in the ellipsis character U+2026. The full
    // note has to be kept elsewhere: the tip shows it now, and the label needs it again once the
    // window grows from 260 to 900.
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    EXPECT_EQ(label->toolTip(), note);
    // Given room, the whole note shows again.
    window.resize(900, 120);
    QApplication::processEvents();
    EXPECT_EQ(label->text(), note);
}

namespace {

// Bob's record stays on this device after bob signed out; alice now signs in
// through the page and is asked what to do with it.
class SwitchAccountTest : public LoginScreenTest
{
protected:
    void SetUp() override
    {
        LoginScreenTest::SetUp();
        startController();
        runSync(controller->login(u"bob"_s, u"secret2"_s));
        // Saved while bob is signed in, so the record belongs to his account and can reach the
        // service. Signing out must leave it on the device, as the two ASSERTs below require;
        // without a record left behind there would be nothing to ask about.
        runSync(controller->saveRecord(localRecord(u"bob-local"_s)));
        runSync(controller->logout());
        ASSERT_FALSE(controller->user().has_value());
        ASSERT_EQ(namesOf(controller->records()), QStringList{u"bob-local"_s});
        // Added straight to the service before alice signs in, with a name and issuer unlike those
        // of bob's record, so a merge has two distinct records to keep.
        fake.addRecord(alice, {{"name", "alice-cloud"}, {"issuer", "Other"}, {"secret", "GEZDGNBVGY3TQOJQ"}});
        showLogin(true);
        type(u"input_login_account"_s, u"alice"_s);
        type(u"input_login_password"_s, u"secret1"_s);
        click(u"btn_login_submit"_s);
        // A failed ASSERT in SetUp() keeps the test body from running, so the tests below can rely
        // on the dialog being there.
        ASSERT_TRUE(waitFor([&] { return find(u"switch_account_dialog"_s) != nullptr; }));
    }
};

} // namespace

TEST_F(SwitchAccountTest, MergeTakesTheLocalRecordsIntoTheNewAccount)
{
    EXPECT_TRUE(find<QLabel>(u"switch_account_desc"_s)->text().startsWith(u"This device holds 1 2FA account"_s));
    // Everything of bob's reached the service: nothing to warn about.
    EXPECT_EQ(find(u"switch_account_unsent_warning"_s), nullptr);
    // A click outside does not answer.
    OverlayEntry *entry = OverlayEntry::topOf(window.get());
    QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(entry->isClosing());
    click(u"btn_switch_merge"_s);
    ASSERT_TRUE(waitFor([&] { return signedInAs(alice) && !controller->isBusy(); }));
    QStringList names = namesOf(controller->records());
    names.sort();
    EXPECT_EQ(names, (QStringList{u"alice-cloud"_s, u"bob-local"_s}));
}

TEST_F(SwitchAccountTest, LoadOnlyKeepsTheNewAccountsRecordsAlone)
{
    click(u"btn_switch_load_only"_s);
    ASSERT_TRUE(waitFor([&] { return signedInAs(alice) && !controller->isBusy(); }));
    // Bob's record must be gone from the device, not just hidden behind alice's: the controller
    // lists a single name, and the message counts one token.
    EXPECT_EQ(namesOf(controller->records()), QStringList{u"alice-cloud"_s});
    EXPECT_EQ(controller->syncMessage(), u"Loaded new account cloud data (1 token)"_s);
}

TEST_F(SwitchAccountTest, LoadOnlySendsNothingOfThePreviousAccountWhileItsDownloadIsSlow)
{
    // The download's first request is slow: the new account's event stream
    // would be up and its first event heard before the download is done.
    fake.scriptFault("/api/totp/sync-check", FakeFault::delayed(std::chrono::milliseconds(1500)));
    click(u"btn_switch_load_only"_s);
    // sessionIdle() waits for the background work as well as the sign-in, so anything wrongly sent
    // up has had its time to arrive. The limit is raised to 15000 because the delayed request
    // alone takes 1500 ms.
    ASSERT_TRUE(waitFor([&] { return signedInAs(alice) && sessionIdle(*controller); }, 15000));
    std::vector<std::string> names;
    // The service's side is read too. If bob's record had been uploaded under alice's account, it
    // would appear here as a second name even when the device looks right.
    for (const auto &record : fake.records(alice))
        names.push_back(record.value("name", std::string()));
    EXPECT_EQ(names, std::vector<std::string>{"alice-cloud"});
    EXPECT_EQ(namesOf(controller->records()), QStringList{u"alice-cloud"_s});
}

TEST_F(SwitchAccountTest, CancelLeavesTheUserSignedOutAndThePageAsItWas)
{
    QSignalSpy closes(screen, &LoginScreen::closeRequested);
    click(u"btn_switch_cancel"_s);
    ASSERT_TRUE(waitFor([&] {
        // A closed dialog is removed by a deferred deletion. Without running those in the poll,
        // find() could go on returning the old dialog.
        flushDeletes();
        return !controller->isBusy() && find(u"switch_account_dialog"_s) == nullptr;
    }));
    EXPECT_FALSE(controller->user().has_value());
    EXPECT_EQ(namesOf(controller->records()), QStringList{u"bob-local"_s});
    // Cancelling is a choice and not a failure: no banner comes up, and the page does not ask to
    // be closed although it was opened with canGoBack.
    EXPECT_EQ(bannerText(), QString());
    EXPECT_EQ(closes.count(), 0);
}

// Bob's changes could not reach the service before he signed out: the prompt
// for alice's sign-in tells how many a switch would lose, and cancel keeps them.
TEST_F(LoginScreenTest, TheSwitchPromptWarnsOfChangesThatNeverReachedTheServiceAndCancelKeepsThem)
{
    startController();
    runSync(controller->login(u"bob"_s, u"secret2"_s));
    // The work that follows the sign-in has to end before the faults are set, or it would run into
    // them and the count of unsent changes might no longer come from the two saves alone.
    ASSERT_TRUE(waitFor([&] { return !controller->isSyncing() && !controller->isBusy(); }));
    // Two patterns are needed, one for the collection and one for the paths below it. always()
    // keeps each fault up for repeated attempts, so a retry cannot deliver the changes.
    fake.scriptFault("/api/totp", FakeFault::drop().always());
    fake.scriptFault("/api/totp/*", FakeFault::drop().always());
    runSync(controller->saveRecord(localRecord(u"bob-late"_s)));
    runSync(controller->saveRecord(localRecord(u"bob-later"_s)));
    runSync(controller->logout());
    // Alice's sign-in needs a working service. The two changes must still be counted after the
    // faults are lifted, since bob is signed out and nothing may send them for him.
    fake.clearFaults();
    ASSERT_FALSE(controller->user().has_value());
    ASSERT_EQ(controller->pendingSyncCount(), 2);
    showLogin(true);
    type(u"input_login_account"_s, u"alice"_s);
    type(u"input_login_password"_s, u"secret1"_s);
    click(u"btn_login_submit"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"switch_account_dialog"_s) != nullptr; }));
    auto *warning = find<QLabel>(u"switch_account_unsent_warning"_s);
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->isVisible());
    // Checked against the localized text for 2 and then against the literal beginning, so a wrong
    // number passed in or a text without the number would both show.
    EXPECT_EQ(warning->text(), AppLocalizations::of(screen).syncUnsentChangesWarning(2));
    EXPECT_TRUE(warning->text().startsWith(u"2 changes have not reached the server"_s));
    click(u"btn_switch_cancel"_s);
    ASSERT_TRUE(waitFor([&] {
        flushDeletes();
        return !controller->isBusy() && find(u"switch_account_dialog"_s) == nullptr;
    }));
    EXPECT_FALSE(controller->user().has_value());
    // Cancelling must leave the count as well as the records. If the records stayed but the count
    // fell to zero, bob's next sign-in would have no sign that they were never sent.
    EXPECT_EQ(controller->pendingSyncCount(), 2);
    QStringList names = namesOf(controller->records());
    names.sort();
    EXPECT_EQ(names, (QStringList{u"bob-late"_s, u"bob-later"_s}));
}

TEST_F(LoginScreenTest, ThePromptThatCannotBeShownOrIsEscapedAnswersCancel)
{
    // With no widget to show itself on, the prompt answers at once with the choice that loses
    // nothing.
    EXPECT_EQ(runSync(SwitchAccountPromptDialog::show(nullptr, 3)), AccountSwitchChoice::cancel);
    showWindow();
    expose();
    QCoro::Task<AccountSwitchChoice> asking = SwitchAccountPromptDialog::show(window.get(), 2);
    std::optional<AccountSwitchChoice> answer;
    // The coroutine works on `asking` and `answer` by reference, and its closure is the local
    // `waiting`. All of them have to live until the answer is in, which is why they are named
    // variables of the test.
    auto waiting = [&]() -> QCoro::Task<> { answer = co_await asking; };
    QCoro::Task<> waiter = waiting();
    ASSERT_TRUE(waitFor([&] { return find(u"switch_account_dialog"_s) != nullptr; }));
    // The key goes to the widget that has the focus, as a real key press would, so the dialog must
    // have taken the focus when it opened.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, AccountSwitchChoice::cancel);
}

TEST_F(LoginScreenTest, TheSignOutDialogAnswersTrueFalseOrNothing)
{
    // The first argument wins when it has text. An empty string counts as missing and falls
    // through to the second, and with neither the label is empty, which leads to the question
    // without a name in the last case below.
    EXPECT_EQ(LogoutConfirmDialog::accountLabel(u"13800138000"_s, u"alice"_s), u"13800138000"_s);
    EXPECT_EQ(LogoutConfirmDialog::accountLabel(u""_s, u"alice"_s), u"alice"_s);
    EXPECT_EQ(LogoutConfirmDialog::accountLabel(std::nullopt, std::nullopt), QString());
    showWindow();
    expose();
    const struct
    {
        QString label;
        const char *button; // none: a click outside
        std::optional<bool> expected;
        QString question;
    } cases[] = {
        {u"alice"_s, "btn_logout_confirm", true, u"Are you sure you want to log out of alice?"_s},
        {u"alice"_s, "btn_logout_cancel", false, u"Are you sure you want to log out of alice?"_s},
        {QString(), nullptr, std::nullopt, u"Are you sure you want to log out?"_s},
    };
    for (const auto &c : cases) {
        // A separate flag is needed because an empty answer is one of the expected results:
        // waiting for `answer` to hold a value would time out in the case of the click outside.
        bool done = false;
        std::optional<bool> answer;
        auto waiting = [&](QString label) -> QCoro::Task<> {
            // The task is held in a variable of the coroutine while it is awaited, so it lives in
            // the coroutine's frame until the dialog has been answered.
            QCoro::Task<std::optional<bool>> showing = LogoutConfirmDialog::show(window.get(), label);
            answer = co_await showing;
            done = true;
        };
        QCoro::Task<> waiter = waiting(c.label);
        ASSERT_TRUE(waitFor([&] { return find(u"logout_confirm_dialog"_s) != nullptr; }));
        EXPECT_EQ(find<QLabel>(u"logout_confirm_question"_s)->text(), c.question);
        if (c.button) {
            QTest::mouseClick(find<QPushButton>(QString::fromLatin1(c.button)), Qt::LeftButton);
        } else {
            QTest::mouseClick(OverlayEntry::topOf(window.get()), Qt::LeftButton, {}, QPoint(3, 3));
        }
        ASSERT_TRUE(waitFor([&] { return done; }));
        EXPECT_EQ(answer, c.expected) << c.question.toStdString();
        // The next case looks for a dialog of the same name and must not find the one just closed.
        flushDeletes();
    }
}

// --- The real session in the root view -----------------------------------------

namespace {

// Runs the application's root view with a real controller session against the fake service.
// `window` owns the view, and the view owns the session, so appSession is only a way to look
// inside and is valid no longer than the window.
class RootSessionTest : public AuthFixture
{
protected:
    void SetUp() override
    {
        AuthFixture::SetUp();
        // The home page is process-wide: a test that built the app's real
        // root view (RootView.*) left the real home screen installed.
        ControllerAppSession::setHomeScreenFactory({});
    }

    OrvaneTotpApp *startRoot()
    {
        ControllerAppSession::Options options;
        const ApiClientOptions apiOptions = clientOptions();
        // The options are captured by value, because the session keeps this function and may call
        // it after startRoot() has returned.
        options.makeApiClient = [apiOptions]() -> QCoro::Task<std::unique_ptr<ApiClient>> {
            QCoro::Task<std::unique_ptr<ApiClient>> creating = ApiClient::create(apiOptions);
            std::unique_ptr<ApiClient> made = co_await creating;
            co_return made;
        };
        options.environment = environment();
        auto session = std::make_unique<ControllerAppSession>(std::move(options));
        // The pointer is taken before ownership moves into the root view; after the move the
        // unique_ptr is empty.
        appSession = session.get();
        QVBoxLayout *layout = showWindow(QSize(960, 680));
        // The root view gets the fixture's own lifecycle, which outlives it, and is told not to
        // apply a theme, which would change the look of the whole process for later tests.
        OrvaneTotpApp::Dependencies deps;
        deps.lifecycle = &lifecycle;
        deps.appliesTheme = false;
        auto *root = new OrvaneTotpApp(std::move(session), window.get(), deps);
        layout->addWidget(root);
        expose();
        return root;
    }

    void TearDown() override
    {
        // The window goes first, and the root view and session with it, while the service and
        // storage they use are still up. The base tears those down last.
        window.reset();
        appSession = nullptr;
        AuthFixture::TearDown();
    }

    bool shown(const QString &name) const
    {
        const QWidget *widget = find(name);
        return widget && widget->isVisible();
    }

    AppLifecycle lifecycle;
    ControllerAppSession *appSession = nullptr;
};

} // namespace

TEST_F(RootSessionTest, FromTheGateThroughSignInToTheHomeView)
{
    startRoot();
    // There is no wait here: on a first start, with no agreement stored, the gate must be showing
    // as soon as the window is.
    ASSERT_TRUE(shown(u"privacy_gate_page"_s));
    QTest::mouseClick(find<QPushButton>(u"btn_agree_privacy"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return shown(u"login_screen"_s); }));
    QApplication::processEvents();
    expectRoomForEveryControl(find(u"login_screen"_s), "sign-in page after the gate");
    auto *account = find<QLineEdit>(u"input_login_account"_s);
    QTest::keyClicks(account, u"alice"_s);
    QTest::keyClicks(find<QLineEdit>(u"input_login_password"_s), u"secret1"_s);
    QTest::mouseClick(find<QPushButton>(u"btn_login_submit"_s), Qt::LeftButton);
    // Reaching the home page needs the sign-in and the root view's change of page, so the last
    // error is printed if it does not come up.
    ASSERT_TRUE(waitFor([&] { return shown(u"home_placeholder"_s); }))
        << appSession->controller()->lastError().value_or(u"(no error)"_s).toStdString();
    // The root view may remove the old page by a deferred deletion; it is run now so that the next
    // check can demand that the page no longer exists.
    flushDeletes();
    EXPECT_EQ(find(u"login_screen"_s), nullptr);
    ASSERT_NE(appSession->controller(), nullptr);
    EXPECT_TRUE(appSession->controller()->user().has_value());
}

TEST_F(RootSessionTest, UsingTheAppWithoutAnAccountReachesHomeAndStaysThere)
{
    // The agreement is stored before the root view starts, so the gate is passed over and the
    // sign-in page comes first.
    AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, u"2.0.0"_s);
    startRoot();
    ASSERT_TRUE(waitFor([&] { return shown(u"login_screen"_s); }));
    EXPECT_EQ(find<QPushButton>(u"btn_continue_offline"_s)->text(), u"Continue without login (Offline Mode)"_s);
    // The page is shown before its layout has run; a click on a button still
    // zero pixels high lands nowhere.
    auto *offline = find<QPushButton>(u"btn_continue_offline"_s);
    ASSERT_TRUE(waitFor([&] { return !offline->rect().isEmpty(); }));
    QTest::mouseClick(offline, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return shown(u"home_placeholder"_s); }));
    EXPECT_EQ(AppStorage::instance().getBoolSync(QString(StorageKeys::hasEnteredOfflineModeV2)), true);

    // The next start goes straight to the home view.
    window.reset();
    // The storage has not been touched in between, so the stored choice alone has to lead past the
    // sign-in page.
    startRoot();
    ASSERT_TRUE(waitFor([&] { return shown(u"home_placeholder"_s); }));
}

TEST_F(RootSessionTest, TheHomeScreenFactoryDecidesTheHomePage)
{
    AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, u"2.0.0"_s);
    // With the agreement and the offline choice both stored, the start leads straight to the home
    // page, the only page this test is about.
    AppStorage::instance().setBoolSync(QString(StorageKeys::hasEnteredOfflineModeV2), true);
    ControllerAppSession::setHomeScreenFactory([](SessionController &, QWidget *parent) {
        auto *page = new QWidget(parent);
        page->setObjectName(u"real_home"_s);
        return page;
    });
    startRoot();
    // The result is kept in a variable and checked only after the factory has been taken back. An
    // ASSERT on the wait would leave the test early, with the factory still set for the whole
    // process.
    const bool reached = waitFor([&] { return shown(u"real_home"_s); });
    ControllerAppSession::setHomeScreenFactory({});
    EXPECT_TRUE(reached);
}

// --- A language or theme switch while the pages are open -------------------------

namespace {

// They serve both as the languages to switch to and as the source of the expected texts, so most
// checks follow the translations instead of repeating them.
const AppLocalizations kAuthLiveEn(QLocale(QLocale::English, QLocale::UnitedStates));
const AppLocalizations kAuthLiveZh(QLocale(QLocale::Chinese, QLocale::China));

// What the settings page's picker does: the language installed anew on every
// tree that has one.
void authSwitchLanguageLive(QWidget *window, const AppLocalizations &to)
{
    // The roots are collected before any language is installed, because an install changes texts
    // and could alter the tree while it is being walked. The window itself is put in front, since
    // findChildren() returns only what is below it.
    QList<QObject *> roots;
    for (QObject *object : QList<QObject *>{window} + window->findChildren<QObject *>()) {
        if (AppLocalizationsDelegate::installedLocale(object)) roots.append(object);
    }
    for (QObject *root : roots)
        AppLocalizationsDelegate::install(root, to.locale());
}

// The texts of `root` shown in Chinese: labels, buttons, placeholders, tips
// and accessible names of every visible widget.
QStringList authChineseTextsOf(QWidget *root)
{
    // Only what a user could see counts: a form behind the other tab is passed over, so a test
    // that cares about it has to check it by itself. The texts of `root` itself are not looked at
    // either.
    QStringList found;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root)) continue;
        QStringList texts{widget->toolTip(), widget->accessibleName()};
        if (auto *label = qobject_cast<QLabel *>(widget)) texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) texts << button->text();
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) texts << edit->placeholderText();
        for (const QString &text : texts) {
            // Chinese characters and their full-width punctuation lie at or above U+3000; the
            // first character of the banner text "服务器" is U+670D, for example. An English text
            // stays below, even with an ellipsis, U+2026.
            const bool chinese = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x3000; });
            if (chinese) found << widget->objectName() + u": "_s + text;
        }
    }
    return found;
}

// Looks for a label first and then for a button. If neither exists it returns a text naming the
// missing widget, so the comparison fails with a useful message instead of a null pointer.
QString authLabelText(const QWidget *window, const QString &name)
{
    if (auto *label = window->findChild<QLabel *>(name)) return label->text();
    if (auto *button = window->findChild<QAbstractButton *>(name)) return button->text();
    return u"(no %1)"_s.arg(name);
}

} // namespace

// The sign-in page with every kind of message up (a failure of the service's
// transport in the banner, the fields' complaints, the get-code button's
// toast) says all of it again in the new language, and the tabs take the new
// theme's colours.
TEST_F(LoginScreenTest, ALiveSwitchReachesTheSignInPageAndEveryMessageOnIt)
{
    startController();
    showLogin();
    fake.scriptFault("/api/auth/login", FakeFault::reply(500, "{}").always());
    type(u"input_login_account"_s, u"alice"_s);
    type(u"input_login_password"_s, u"secret1"_s);
    click(u"btn_login_submit"_s);
    ASSERT_TRUE(waitFor([&] { return !bannerText().isEmpty() && !controller->isBusy(); }));
    EXPECT_EQ(bannerText(), u"Server returned error (500). Please try again later."_s);
    // The second submit is refused by the form, so it sends nothing and the banner of the first
    // one stays up. That way the service's failure and the fields' complaints are on the page
    // together when the language changes.
    type(u"input_login_account"_s, u"   "_s);
    find<QLineEdit>(u"input_login_password"_s)->clear();
    click(u"btn_login_submit"_s);
    EXPECT_EQ(authLabelText(window.get(), u"input_login_account_error"_s), kAuthLiveEn.accountHint());

    authSwitchLanguageLive(window.get(), kAuthLiveZh);
    const AppLocalizations &zh = kAuthLiveZh;
    // The banner must be worded anew from the kind of failure and its code, 500. A page that had
    // kept only the finished English sentence could not show this one.
    EXPECT_EQ(bannerText(), u"服务器响应异常 (500)，请稍后重试"_s);
    EXPECT_EQ(authLabelText(window.get(), u"input_login_account_error"_s), zh.accountHint());
    EXPECT_EQ(authLabelText(window.get(), u"input_login_password_error"_s), zh.passwordHint());
    EXPECT_EQ(authLabelText(window.get(), u"input_login_account_label"_s), zh.account());
    EXPECT_EQ(find<QLineEdit>(u"input_login_account"_s)->placeholderText(), zh.accountHint());
    EXPECT_EQ(authLabelText(window.get(), u"tab_password_login"_s), buttonLabel(zh.passwordLogin()));
    EXPECT_EQ(authLabelText(window.get(), u"btn_login_submit"_s), buttonLabel(zh.loginButton()));
    EXPECT_EQ(authLabelText(window.get(), u"btn_continue_offline"_s), buttonLabel(zh.continueOfflineMode()));

    // The SMS form in Chinese: its complaints and the toast of a number the
    // get-code button refuses.
    click(u"tab_sms_login"_s);
    type(u"input_sms_phone"_s, u"12345"_s);
    click(u"btn_sms_login_submit"_s);
    // This button answers an invalid number with a toast, while the submit before it puts its
    // complaints under the fields; both kinds of message are wanted before the switch back.
    click(u"btn_get_sms_code"_s);
    EXPECT_EQ(currentToastText(), zh.invalidPhoneNumberFormat());
    EXPECT_EQ(authLabelText(window.get(), u"input_sms_phone_error"_s), zh.invalidPhoneNumberFormat());
    EXPECT_EQ(authLabelText(window.get(), u"input_sms_code_error"_s), zh.pleaseEnterSmsCode());
    EXPECT_EQ(authLabelText(window.get(), u"btn_get_sms_code"_s), buttonLabel(zh.getSmsCode()));

    // And back, the toast still showing: not one Chinese text is left.
    authSwitchLanguageLive(window.get(), kAuthLiveEn);
    EXPECT_EQ(currentToastText(), kAuthLiveEn.invalidPhoneNumberFormat());
    // The toast has been checked in its new language and is put away before the rest of the page
    // is looked at.
    AppToast::hide();
    EXPECT_EQ(authLabelText(window.get(), u"input_sms_phone_error"_s), kAuthLiveEn.invalidPhoneNumberFormat());
    EXPECT_EQ(authLabelText(window.get(), u"input_sms_code_error"_s), kAuthLiveEn.pleaseEnterSmsCode());
    EXPECT_EQ(authChineseTextsOf(window.get()), QStringList());
    click(u"tab_password_login"_s);
    // The password form was hidden during the scan above, so its banner and complaint are checked
    // once its tab is open again. They were switched twice, the second time out of sight.
    EXPECT_EQ(bannerText(), u"Server returned error (500). Please try again later."_s);
    EXPECT_EQ(authLabelText(window.get(), u"input_login_password_error"_s), kAuthLiveEn.passwordHint());

    // The raised tab takes the surface of the theme it is in.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "to dark" : "to light");
        AppTheme::apply(qApp, dark ? AppThemeMode::dark : AppThemeMode::light);
        // The style sheet is read anew in each round, as the tab must write it again for the new
        // theme. Looking for the other theme's colour as well catches a sheet that was added to
        // and not replaced.
        const QString sheet = find<QPushButton>(u"tab_password_login"_s)->styleSheet();
        EXPECT_TRUE(sheet.contains(AppTheme::colors(dark).surface.name())) << sheet.toStdString();
        EXPECT_FALSE(sheet.contains(AppTheme::colors(!dark).surface.name())) << sheet.toStdString();
    }
}

// Registration and reset share their form: a failure in the banner and the
// complaints under the fields follow a switch on either page.
TEST_F(LoginScreenTest, ALiveSwitchReachesTheRegistrationAndResetPagesAndTheirMessages)
{
    // The prefix makes up the object names: "register" gives "input_register_phone",
    // "btn_register_submit" and "register_error_banner". The title and the complaint about a short
    // password are functions, since the two pages take different texts and each is needed in both
    // languages.
    struct Case
    {
        const char *name;
        QString link;
        QString prefix;
        std::string path;
        std::function<QString(const AppLocalizations &)> title;
        std::function<QString(const AppLocalizations &)> shortPassword;
    };
    const QList<Case> cases{
        {"registration", u"link_register"_s, u"register"_s, "/api/auth/sms/register",
         [](const AppLocalizations &t) { return t.phoneRegisterTitle(); },
         [](const AppLocalizations &t) { return t.passwordMinLength6(); }},
        {"reset", u"link_forgot_password"_s, u"reset"_s, "/api/auth/password/reset",
         [](const AppLocalizations &t) { return t.resetPasswordTitle(); },
         [](const AppLocalizations &t) { return t.passwordTooShortError(); }},
    };
    startController();
    showLogin();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts in English, because the banner is first compared with an English
        // sentence.
        authSwitchLanguageLive(window.get(), kAuthLiveEn);
        fake.scriptFault(c.path, FakeFault::reply(500, "{}").always());
        click(c.link);
        const QString field = u"input_"_s + c.prefix;
        const QString banner = c.prefix + u"_error_banner"_s;
        // The first submit is filled in correctly, so that the form lets it through and the
        // failure comes from the service.
        type(field + u"_phone"_s, u"13700137000"_s);
        type(field + u"_code"_s, u"246810"_s);
        type(field + u"_password"_s, u"newpass"_s);
        type(field + u"_confirm"_s, u"newpass"_s);
        click(u"btn_"_s + c.prefix + u"_submit"_s);
        ASSERT_TRUE(waitFor([&] { return !bannerText(banner).isEmpty() && !controller->isBusy(); }));
        EXPECT_EQ(bannerText(banner), u"Server returned error (500). Please try again later."_s);
        // Now every field checked below is wrong at once: the number is too short, "abc" is below
        // the minimum length, and "abd" differs from it. The submit stops at the form, so the
        // banner of the earlier failure stays beside the new complaints.
        type(field + u"_phone"_s, u"12345"_s);
        type(field + u"_password"_s, u"abc"_s);
        type(field + u"_confirm"_s, u"abd"_s);
        click(u"btn_"_s + c.prefix + u"_submit"_s);

        authSwitchLanguageLive(window.get(), kAuthLiveZh);
        const AppLocalizations &zh = kAuthLiveZh;
        EXPECT_EQ(bannerText(banner), u"服务器响应异常 (500)，请稍后重试"_s);
        // The title is looked up in the current page and not in the whole window, so the text is
        // sure to come from the page that is open.
        EXPECT_EQ(authLabelText(screen->currentPage(), u"auth_header_title"_s), c.title(zh));
        EXPECT_EQ(authLabelText(window.get(), field + u"_phone_error"_s), zh.invalidPhoneNumberFormat());
        EXPECT_EQ(authLabelText(window.get(), field + u"_password_error"_s), c.shortPassword(zh));
        EXPECT_EQ(authLabelText(window.get(), field + u"_confirm_error"_s), zh.passwordsDoNotMatchError());
        EXPECT_EQ(authLabelText(window.get(), field + u"_code_label"_s), zh.smsCode());
        auto *back = screen->currentPage()->findChild<QPushButton *>(u"btn_auth_back"_s);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->toolTip(), zh.returnToLogin());

        authSwitchLanguageLive(window.get(), kAuthLiveEn);
        EXPECT_EQ(authLabelText(window.get(), field + u"_password_error"_s), c.shortPassword(kAuthLiveEn));
        EXPECT_EQ(authChineseTextsOf(window.get()), QStringList());
        // The next case opens its page by a link on the sign-in page, so this one has to be left
        // and its deferred deletions run first.
        QTest::mouseClick(back, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return screen->currentPage()->objectName() == u"login_page"_s; }));
        flushDeletes();
    }
}

// The account dialogs follow a switch while they are open: their texts, the
// counts in them, and the colours they take from the theme.
TEST_F(LoginScreenTest, TheAccountDialogsFollowALiveSwitchWhileOpen)
{
    using Texts = QList<std::pair<QString, QString>>;
    struct Case
    {
        const char *name;
        QString dialog;
        // The dialogs answer with different types, so each is wrapped in a task without a result.
        // The answers are dropped here; only the texts and the colours matter.
        std::function<QCoro::Task<>(QWidget *)> open;
        std::function<Texts(const AppLocalizations &)> texts;
    };
    const QList<Case> cases{
        {"sign out", u"logout_confirm_dialog"_s,
         [](QWidget *context) -> QCoro::Task<> {
             QCoro::Task<std::optional<bool>> showing = LogoutConfirmDialog::show(context, u"13800138000"_s);
             co_await showing;
         },
         [](const AppLocalizations &t) {
             return Texts{{u"logout_confirm_question"_s, t.logoutConfirmAccount(u"13800138000"_s)},
                          {u"btn_logout_cancel"_s, buttonLabel(t.cancel())},
                          {u"btn_logout_confirm"_s, buttonLabel(t.logout())}};
         }},
        {"switch account", u"switch_account_dialog"_s,
         [](QWidget *context) -> QCoro::Task<> {
             QCoro::Task<AccountSwitchChoice> showing = SwitchAccountPromptDialog::show(context, 3, 2);
             co_await showing;
         },
         [](const AppLocalizations &t) {
             return Texts{{u"switch_account_desc"_s, t.accountSwitchDesc(3)},
                          {u"switch_account_unsent_warning"_s, t.syncUnsentChangesWarning(2)},
                          {u"btn_switch_cancel"_s, buttonLabel(t.cancelLogin())}};
         }},
        {"session ended", u"session_ended_dialog"_s,
         [](QWidget *context) -> QCoro::Task<> {
             // The notice is a local of the coroutine, so it stays alive in its frame while the
             // dialog is open. Its 12 and 2 are the same numbers the expected message is built
             // with, so a dialog that lost them on a switch would fail.
             const SessionEndedNotice notice{12, 2};
             QCoro::Task<std::optional<bool>> showing = SessionEndedDialog::show(context, notice);
             co_await showing;
         },
         [](const AppLocalizations &t) {
             return Texts{{u"session_ended_message"_s, t.sessionEndedMessage(12, 2)},
                          {u"btn_session_ended_later"_s, buttonLabel(t.sessionEndedLater())},
                          {u"btn_session_ended_sign_in"_s, buttonLabel(t.sessionEndedSignInAgain())}};
         }},
    };
    showWindow();
    expose();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        authSwitchLanguageLive(window.get(), kAuthLiveEn);
        bool done = false;
        // `done` tells when the dialog has really answered. The closure and the flag are used by
        // reference and have to outlive the wait at the end of the round.
        auto waiting = [&]() -> QCoro::Task<> {
            QCoro::Task<> opening = c.open(window.get());
            co_await opening;
            done = true;
        };
        QCoro::Task<> waiter = waiting();
        ASSERT_TRUE(waitFor([&] { return find(c.dialog) != nullptr; }));
        for (const auto &[name, text] : c.texts(kAuthLiveEn))
            EXPECT_EQ(authLabelText(window.get(), name), text) << name.toStdString();
        // The dialog stays open through both switches. If it were closed and shown again in the
        // new language, the awaited task would end and this would prove nothing about a live
        // change.
        authSwitchLanguageLive(window.get(), kAuthLiveZh);
        for (const auto &[name, text] : c.texts(kAuthLiveZh))
            EXPECT_EQ(authLabelText(window.get(), name), text) << name.toStdString();
        authSwitchLanguageLive(window.get(), kAuthLiveEn);
        EXPECT_EQ(authChineseTextsOf(window.get()), QStringList());
        if (c.dialog == u"switch_account_dialog"_s) {
            // The plain card's title is in the theme's text colour.
            for (const bool dark : {true, false}) {
                AppTheme::apply(qApp, dark ? AppThemeMode::dark : AppThemeMode::light);
                // The first label inside the button is taken as the card's title. Its sheet is
                // read again after each change of theme, and the rounds end with light, so the
                // last case starts from the light theme.
                const QString sheet = find(u"btn_switch_load_only"_s)->findChild<QLabel *>()->styleSheet();
                EXPECT_TRUE(sheet.contains(AppTheme::colors(dark).text.name())) << sheet.toStdString();
            }
        }
        // Escape closes each of the three dialogs in the same way. The wait and the deferred
        // deletions then make sure that the next round finds its own dialog and that no coroutine
        // is left open.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return done; }));
        flushDeletes();
    }
}
