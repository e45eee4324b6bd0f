// The account dialogs (change password, delete account, clear local data,
// feedback) and the review prompt and about box, offscreen over a real
// session and the HTTPS fake, driven by their object names.

#include "support/session_fixture.h"

#include "config/build_settings.h"
#include "core/api/api_exception.h"
#include "core/localization/app_localizations_account_dialogs.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/services/app/growth_nudge_service.h"
#include "core/services/storage/app_storage.h"
#include "features/account/change_password_dialog.h"
#include "features/account/clear_local_data_dialog.h"
#include "features/account/delete_account_dialog.h"
#include "features/account/feedback_dialog.h"
#include "features/account/highlight_review_dialog.h"
#include "features/settings/vault/vault_disable_dialog.h"
#include "features/settings/vault/vault_health_dialog.h"
#include "features/settings/vault/vault_setup_dialog.h"
#include "features/totp/add/add_account_flows.h"
#include "gui/live_switch_expect.h"
#include "gui/overlay_driving.h"
#include "gui/toast_text.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace synctest;
using namespace sessiontest;

namespace {

// Gives each test a visible window with an overlay host inside and, once startWith is called, a
// session on the fake service. A test opens a dialog on host, drives it by object names and waits
// for its task to become ready. SetUp starts no session, so that a test can choose its records and
// sign-in state first.
class AccountDialogsGuiTest : public SessionFixture, protected OverlayDriving
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // The service is a singleton that outlives a test; an answer remembered from one test
        // would otherwise decide whether the next one sees the prompt.
        GrowthNudgeService::resetInstanceForTesting();
        window.resize(900, 720);
        useLanguage(false);
        auto *layout = new QVBoxLayout(&window);
        // Without margins the host fills the window, so resizing the window gives the host exactly
        // that size.
        layout->setContentsMargins(0, 0, 0, 0);
        host = new QWidget(&window);
        overlayHost = host;
        OverlayLayer::markHost(host);
        layout->addWidget(host);
        // The window has to be shown: isVisible() is true for a widget only when its ancestors are
        // visible too, and many checks here read it.
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Undoes process-wide state first (toast, URL opener), then lets the session come to rest and
    // drops it before the base fixture is torn down.
    void TearDown() override
    {
        AppToast::hide();
        // A test's opener may capture locals by reference, which are gone by now, so it must not
        // stay installed.
        HighlightReviewDialog::setUrlOpenerForTesting({});
        // A test that never called startWith, such as the one for the about box, has no session to
        // wait for.
        if (session) {
            EXPECT_TRUE(waitUntilIdle(*session));
        }
        session.reset();
        GrowthNudgeService::resetInstanceForTesting();
        SessionFixture::TearDown();
    }

    // May be called again while a dialog is open; the live-switch test relies on this to change
    // the language under it.
    void useLanguage(bool zh)
    {
        AppLocalizationsDelegate::install(&window, zh ? QLocale(QLocale::Chinese, QLocale::China)
                                                      : QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Stores the records before the session starts, so that it begins with them. The two lists
    // differ in the flag given to save: true for records the service already has, false for those
    // that exist on the device alone.
    void startWith(bool signedIn, const QList<TotpRecord> &pushed = {}, const QList<TotpRecord> &localOnly = {})
    {
        for (const TotpRecord &record : pushed)
            save(record, true);
        for (const TotpRecord &record : localOnly)
            save(record, false);
        session = startSession(signedIn);
    }

    // A missing label and a hidden one both read as an empty string. A comparison with an expected
    // text therefore fails in either case, but an empty result does not prove that the label
    // exists.
    QString fieldError(const QString &name)
    {
        auto *label = find<QLabel>(name);
        return label && label->isVisible() ? label->text() : QString();
    }

    // Reads the password on the service's side, which shows that a change really arrived. The
    // account must still exist there, because the result is dereferenced at once.
    std::string accountPassword() const { return fake.account(account)->password; }

    QWidget window;
    // Owned by window through Qt's parent relation; it is not deleted here.
    QWidget *host = nullptr;
    // Empty until startWith runs, and reset in TearDown while the fixture it came from still
    // stands.
    std::unique_ptr<CountingSession> session;
};

TEST_F(AccountDialogsGuiTest, ChangePasswordWithTheCurrentPassword)
{
    startWith(true);
    // A QCoro task runs as soon as the coroutine is called, so the dialog is already open on the
    // next line. The optional lets the test poll isReady() and later move the task out to read its
    // answer.
    std::optional<QCoro::Task<std::optional<bool>>> showing(ChangePasswordDialog::show(host, *session));
    auto *dialog = find<ChangePasswordDialog>(u"change_password_dialog"_s);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->method(), ChangePasswordMethod::sms);
    click(find<QPushButton>(u"change_password_tab_old"_s));
    EXPECT_EQ(dialog->method(), ChangePasswordMethod::oldPassword);
    EXPECT_FALSE(find<QWidget>(u"change_password_sms_code"_s)->isVisible());

    // Every shown field is checked at once; nothing is sent.
    find<QLineEdit>(u"change_password_new"_s)->setText(u"12345"_s);
    // One submit has to raise three errors: no current password, a new one of five characters
    // where six are needed, and no confirmation. Stopping at the first would leave the other two
    // labels empty.
    click(find<QPushButton>(u"change_password_submit"_s));
    EXPECT_EQ(fieldError(u"change_password_current_error"_s), u"Enter current password"_s);
    EXPECT_EQ(fieldError(u"change_password_new_error"_s), u"Password must be at least 6 characters"_s);
    EXPECT_EQ(fieldError(u"change_password_confirm_error"_s), u"Please confirm password"_s);
    // No recorded request means that the local checks held the form back before anything went out.
    EXPECT_FALSE(fake.lastRequest("/api/auth/password/change"));

    find<QLineEdit>(u"change_password_current"_s)->setText(u"wrong"_s);
    find<QLineEdit>(u"change_password_new"_s)->setText(u"      "_s); // six blanks are a password
    find<QLineEdit>(u"change_password_confirm"_s)->setText(u"      "_s);
    // Awaiting submit() directly, instead of clicking, means the attempt is over when the error is
    // read. The six blanks pass the local length check, so the refusal that comes back concerns
    // the current password.
    runSync(dialog->submit());
    EXPECT_EQ(dialog->errorText(), u"The current password is wrong"_s);
    // A refused attempt keeps what was typed, so that one field can be corrected.
    EXPECT_EQ(find<QLineEdit>(u"change_password_current"_s)->text(), u"wrong"_s);
    // Switching tabs clears the banner and keeps the texts.
    click(find<QPushButton>(u"change_password_tab_sms"_s));
    EXPECT_FALSE(dialog->errorText());
    click(find<QPushButton>(u"change_password_tab_old"_s));

    find<QLineEdit>(u"change_password_current"_s)->setText(u"pass"_s);
    find<QLineEdit>(u"change_password_new"_s)->setText(u"new secret 1"_s);
    find<QLineEdit>(u"change_password_confirm"_s)->setText(u"new secret 1"_s);
    click(find<QPushButton>(u"change_password_submit"_s));
    // Success closes the dialog without another click, and the task then answers true. The request
    // runs asynchronously after the click, hence the wait.
    ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
    EXPECT_EQ(runSync(std::move(*showing)), std::optional<bool>(true));
    EXPECT_EQ(accountPassword(), "new secret 1");
}

TEST_F(AccountDialogsGuiTest, ChangePasswordBySmsInChinese)
{
    useLanguage(true);
    startWith(true);
    fake.setSmsCode("246810");
    std::optional<QCoro::Task<std::optional<bool>>> showing(ChangePasswordDialog::show(host, *session));
    auto *dialog = find<ChangePasswordDialog>(u"change_password_dialog"_s);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(find<QLabel>(u"change_password_phone"_s)->text(), u"手机号: 138****8000"_s);
    // Eleven digits keep the first three and the last four, as in 138****8000. This ten-digit
    // number does not fit the pattern and comes back unmasked.
    EXPECT_EQ(ChangePasswordDialog::maskPhone(u"1380013800"_s), u"1380013800"_s);
    auto *send = find<QPushButton>(u"change_password_send_code"_s);
    EXPECT_EQ(send->text(), u"获取验证码"_s);
    click(send);
    // The sending state ends when the request is through; the message list and the cooldown are
    // read after that.
    ASSERT_TRUE(FakeService::waitFor([&] { return !dialog->isSendingCode(); }));
    ASSERT_EQ(fake.sentSms().size(), 1u);
    EXPECT_EQ(fake.sentSms().back().purpose, "change_password");
    EXPECT_EQ(dialog->cooldown(), 60);
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(send->text(), u"60s 后重发"_s);

    // The cooldown holds under the number the code went to: a request for it
    // from elsewhere is refused with the service's 429 text.
    std::optional<QString> refused;
    // Goes through the session and not the dialog, whose button is disabled by now, to show that
    // the cooldown also holds outside the dialog. If nothing is thrown, refused stays empty and
    // the assertion after the block fails.
    try {
        runSync(session->sendSmsCode(u"13800138000"_s, QString(), u"change_password"_s));
    } catch (const ApiException &error) {
        refused = error.message();
        EXPECT_EQ(error.statusCode(), 429);
    }
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->isEmpty());

    find<QLineEdit>(u"change_password_new"_s)->setText(u"abcdef"_s);
    find<QLineEdit>(u"change_password_confirm"_s)->setText(u"abcdeg"_s);
    // The missing code and the unequal confirmation are reported by the same click, as on the
    // other tab.
    click(find<QPushButton>(u"change_password_submit"_s));
    EXPECT_EQ(fieldError(u"change_password_sms_code_error"_s), u"请输入短信验证码"_s);
    EXPECT_EQ(fieldError(u"change_password_confirm_error"_s), u"两次输入的密码不一致"_s);
    // This code passes the form's own check, so the error that follows is the answer to a
    // submitted attempt and appears as the banner, not at the field.
    find<QLineEdit>(u"change_password_sms_code"_s)->setText(u" 111111 "_s);
    find<QLineEdit>(u"change_password_confirm"_s)->setText(u"abcdef"_s);
    runSync(dialog->submit());
    ASSERT_TRUE(dialog->errorText());
    EXPECT_FALSE(dialog->errorText()->isEmpty());
    find<QLineEdit>(u"change_password_sms_code"_s)->setText(u" 246810 "_s);
    click(find<QPushButton>(u"change_password_submit"_s));
    ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
    EXPECT_EQ(runSync(std::move(*showing)), std::optional<bool>(true));
    EXPECT_EQ(accountPassword(), "abcdef");
    // The blanks typed around the code are gone in the request. Passwords are treated differently:
    // blanks in them count.
    EXPECT_EQ(fake.lastRequest("/api/auth/password/change")->json()["smsCode"], "246810");
}

TEST_F(AccountDialogsGuiTest, DeleteAccountKeepsTheSessionAfterAWrongPassword)
{
    // The first pass, in English, ends with Cancel; the second, in Chinese, really deletes the
    // account. The order matters, since the deletion leaves no account for another pass.
    for (const bool zh : {false, true}) {
        SCOPED_TRACE(zh ? "zh" : "en");
        useLanguage(zh);
        // Started once: that the second pass can go on with the same session is part of what the
        // test shows.
        if (!session) startWith(true);
        std::optional<QCoro::Task<std::optional<bool>>> showing(DeleteAccountDialog::show(host, *session));
        auto *dialog = find<DeleteAccountDialog>(u"delete_account_dialog"_s);
        ASSERT_TRUE(dialog);
        auto *confirm = find<QPushButton>(u"delete_account_confirm"_s);
        auto *agree = find<QCheckBox>(u"delete_account_agree"_s);
        auto *password = find<QLineEdit>(u"delete_account_password"_s);
        // The button needs both the agreement and a password. The steps below try each without the
        // other before the click.
        EXPECT_FALSE(confirm->isEnabled());
        agree->setChecked(true);
        EXPECT_FALSE(confirm->isEnabled());
        // The password goes as typed: "pass " is not "pass".
        QTest::keyClicks(password, u"pass "_s);
        EXPECT_TRUE(confirm->isEnabled());
        agree->setChecked(false);
        EXPECT_FALSE(confirm->isEnabled());
        agree->setChecked(true);
        click(confirm);
        // Waiting for the error and the end of the deleting state together keeps the next click
        // from meeting a dialog that is still busy.
        ASSERT_TRUE(FakeService::waitFor([&] { return dialog->errorText() && !dialog->isDeleting(); }));
        // Either language is accepted for the message in both passes.
        EXPECT_TRUE(*dialog->errorText() == u"密码错误"_s || *dialog->errorText() == u"The password is wrong"_s)
            << dialog->errorText()->toStdString();
        EXPECT_TRUE(session->user());
        EXPECT_TRUE(fake.account(account));
        // Typing clears the error line.
        QTest::keyClick(password, Qt::Key_Backspace);
        // The Backspace also turns "pass " into "pass", the correct password, which the final
        // confirmation in the second pass depends on.
        EXPECT_FALSE(dialog->errorText());
        if (!zh) {
            click(find<QPushButton>(u"delete_account_cancel"_s));
            ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
            EXPECT_EQ(runSync(std::move(*showing)), std::optional<bool>(false));
            // The next pass looks its widgets up by the same object names, so the closing dialog
            // has to be gone before that.
            waitOverlaysGone();
            continue;
        }
        click(confirm);
        ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
        EXPECT_EQ(runSync(std::move(*showing)), std::optional<bool>(true));
        // After a deletion the account is gone from the service and the session has no user left.
        EXPECT_FALSE(session->user());
        EXPECT_FALSE(fake.account(account));
        EXPECT_EQ(currentToastText(), u"账号已成功注销"_s);
    }
}

TEST_F(AccountDialogsGuiTest, ClearLocalDataWarnsByWhereTheDataLives)
{
    // Blanks around the keyword and its letter case do not matter, and the English and the Chinese
    // word are both taken. Anything added, a gap inside or blanks alone do not match.
    EXPECT_TRUE(ClearLocalDataDialog::isKeywordMatched(u"  clear  "_s));
    EXPECT_TRUE(ClearLocalDataDialog::isKeywordMatched(u"清空"_s));
    EXPECT_FALSE(ClearLocalDataDialog::isKeywordMatched(u"clear!"_s));
    EXPECT_FALSE(ClearLocalDataDialog::isKeywordMatched(u"cl ear"_s));
    EXPECT_FALSE(ClearLocalDataDialog::isKeywordMatched(u"   "_s));

    // Signed in, everything pushed: the cloud notice.
    startWith(true, {draft(u"ann"_s), draft(u"bob"_s)});
    // Makes sure nothing waits to be pushed; otherwise the dialog would show the warning in place
    // of the cloud notice.
    ASSERT_EQ(session->pendingSyncCount(), 0);
    {
        std::optional<QCoro::Task<std::optional<bool>>> showing(ClearLocalDataDialog::show(host, *session, {}));
        EXPECT_TRUE(find<QLabel>(u"clear_data_online_notice"_s));
        EXPECT_EQ(find<QLabel>(u"clear_data_count"_s)->text(), u"2 tokens on this device"_s);
        click(find<QPushButton>(u"clear_data_cancel"_s));
        ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
        waitOverlaysGone();
    }
    // A record waiting to be pushed is not safe in the cloud yet.
    fake.scriptFault("/api/totp", FakeFault::error(503, "off").always().onlyFor("POST"));
    // The save may throw or return when the upload fails. Both are fine here, and the pending
    // count below verifies that the record was kept.
    try {
        runSync(session->saveRecord(draft(u"cat"_s)));
    } catch (const std::exception &) {
        // Kept on the device, waiting for the next push.
    }
    ASSERT_GT(session->pendingSyncCount(), 0);
    bool exported = false;
    {
        std::optional<QCoro::Task<std::optional<bool>>> showing(
            ClearLocalDataDialog::show(host, *session, [&exported] { exported = true; }));
        // Uses findChild directly because the absence of the label is the expected result.
        EXPECT_FALSE(host->findChild<QLabel *>(u"clear_data_online_notice"_s));
        EXPECT_TRUE(find<QLabel>(u"clear_data_offline_warning"_s));
        click(find<QPushButton>(u"clear_data_export_first"_s));
        ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
        // Choosing to export first runs the callback and closes the dialog with false: nothing has
        // been wiped, and the caller must not act as if it had.
        EXPECT_EQ(runSync(std::move(*showing)), std::optional<bool>(false));
        EXPECT_TRUE(exported);
        waitOverlaysGone();
    }
    // The POST fault would go on for the rest of the test, including the wait for an idle session
    // in TearDown.
    fake.clearFaults();

    // Signed in, the wipe keeps the account and empties the device.
    useLanguage(true);
    std::optional<QCoro::Task<std::optional<bool>>> showing(ClearLocalDataDialog::show(host, *session, {}));
    auto *confirm = find<QPushButton>(u"clear_data_confirm"_s);
    find<QCheckBox>(u"clear_data_agree"_s)->setChecked(true);
    // Agreement alone is not enough; the keyword is still missing.
    EXPECT_FALSE(confirm->isEnabled());
    QTest::keyClicks(find<QLineEdit>(u"clear_data_keyword"_s), u"CLEAR"_s); // either language's keyword
    EXPECT_TRUE(confirm->isEnabled());
    click(confirm);
    ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
    EXPECT_EQ(runSync(std::move(*showing)), std::optional<bool>(true));
    // The records go but the user stays, which sets this apart from deleting the account.
    EXPECT_TRUE(session->records().isEmpty());
    EXPECT_TRUE(session->user());
    EXPECT_EQ(currentToastText(), u"本地数据已彻底清空"_s);
}

TEST_F(AccountDialogsGuiTest, ClearLocalDataSignedOut)
{
    TotpRecord archived = draft(u"old"_s).copyWith({.isArchived = true});
    // Both records are saved as local ones, so the offline warning and the count cover data that
    // exists nowhere else.
    startWith(false, {}, {draft(u"ann"_s), archived});
    std::optional<QCoro::Task<std::optional<bool>>> showing(ClearLocalDataDialog::show(host, *session, {}));
    // The archived record is part of the total of 2 and is named again in brackets; it is not
    // counted on top.
    EXPECT_EQ(find<QLabel>(u"clear_data_count"_s)->text(), u"2 tokens on this device (incl. 1 archived)"_s);
    EXPECT_TRUE(find<QLabel>(u"clear_data_offline_warning"_s));
    QTest::keyClicks(find<QLineEdit>(u"clear_data_keyword"_s), u" clear "_s);
    // The reverse of the signed-in case: here the keyword is there and the agreement is missing.
    EXPECT_FALSE(find<QPushButton>(u"clear_data_confirm"_s)->isEnabled());
    find<QCheckBox>(u"clear_data_agree"_s)->setChecked(true);
    click(find<QPushButton>(u"clear_data_confirm"_s));
    ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
    EXPECT_EQ(runSync(std::move(*showing)), std::optional<bool>(true));
    EXPECT_TRUE(session->records().isEmpty());
    EXPECT_EQ(currentToastText(), u"Local data purged successfully"_s);
}

TEST_F(AccountDialogsGuiTest, FeedbackSendsTheFilteredText)
{
    startWith(true);
    std::optional<QCoro::Task<>> showing(FeedbackDialog::show(host, *session));
    auto *dialog = find<FeedbackDialog>(u"feedback_dialog"_s);
    ASSERT_TRUE(dialog);
    // The phone number is not filled in for the user; the user name is.
    auto *contact = find<QLineEdit>(u"feedback_contact"_s);
    EXPECT_EQ(contact->text(), u"alice"_s);
    auto *details = find<QPlainTextEdit>(u"feedback_details"_s);
    // Four characters as typed but two without the outer blanks, so the minimum of three is not
    // met.
    details->setPlainText(u" ab "_s);
    click(find<QPushButton>(u"feedback_submit"_s));
    EXPECT_EQ(fieldError(u"feedback_details_error"_s), u"Feedback is too short, please enter at least 3 characters"_s);
    // A click beside it leaves the dialog open: what was typed stays.
    clickBeside();
    // A task that is not ready means the dialog is still open.
    EXPECT_FALSE(showing->isReady());

    click(find<QPushButton>(u"feedback_type_suggestion"_s));
    // The type is a fixed Chinese word even under the English interface, and the same word is
    // later found in the request body.
    EXPECT_EQ(dialog->selectedType(), u"建议"_s);
    // Two kinds of secret inside ordinary prose: a setup link with its key, and a grouped recovery
    // key. The checks on the sent content expect both gone and the words around them kept.
    details->setPlainText(u"Codes fail for otpauth://totp/Acme:ann?secret=JBFHX9CSUMMI2IFV&issuer=Acme "_s
                          u"and my recovery key ABCD-EFGH-JKLM-NPQR-STUV-WXYZ"_s);
    contact->setText(u"me@example.com"_s);
    // Fails one attempt. The click after it sends the same form again without any retyping, which
    // shows that a failure leaves the input in place.
    fake.scriptFault("/api/feedback", FakeFault::error(500, "down").times(1));
    runSync(dialog->submit());
    ASSERT_TRUE(dialog->errorText());
    EXPECT_FALSE(dialog->isSubmitting());
    click(find<QPushButton>(u"feedback_submit"_s));
    ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
    // The failed attempt leaves no entry, so exactly one feedback arrives from the two submits.
    ASSERT_EQ(fake.feedback().size(), 1u);
    const auto body = fake.feedback().front();
    const std::string content = body["content"].get<std::string>();
    EXPECT_EQ(content.find("JBFHX9CSUMMI2IFV"), std::string::npos) << content;
    EXPECT_EQ(content.find("ABCD-EFGH-JKLM-NPQR-STUV-WXYZ"), std::string::npos) << content;
    EXPECT_NE(content.find("Codes fail"), std::string::npos);
    EXPECT_EQ(body["type"], "建议");
    EXPECT_EQ(body["contact"], "me@example.com");
    // rfind with position 0 matches at the start alone, so this is a prefix test. It ties the
    // expectation to a run on Linux.
    EXPECT_EQ(body["device_info"].get<std::string>().rfind("linux ", 0), 0u);
    EXPECT_EQ(currentToastText(), u"Thank you for your feedback! We will evaluate and process it."_s);
}

// The support address stands under the title, at its left edge, in both
// window sizes (it runs right to left, so that its copy icon follows it).
TEST_F(AccountDialogsGuiTest, TheSupportAddressStandsUnderTheFeedbackTitle)
{
    startWith(true);
    for (const int width : {900, 440}) {
        SCOPED_TRACE(width);
        // Resized before the dialog opens, so the dialog is laid out for this width from the
        // start.
        window.resize(width, 720);
        std::optional<QCoro::Task<>> showing(FeedbackDialog::show(host, *session));
        auto *dialog = find<FeedbackDialog>(u"feedback_dialog"_s);
        ASSERT_TRUE(dialog);
        auto *title = find<QLabel>(u"feedback_title"_s);
        auto *email = find<QPushButton>(u"feedback_support_email"_s);
        // Before the layout has run the rectangles are empty and their positions mean nothing.
        ASSERT_TRUE(FakeService::waitFor([&] { return !email->rect().isEmpty() && !title->rect().isEmpty(); }));
        // Both corners are mapped into the dialog's coordinates, since the two widgets may have
        // different parents and their own x() values could not be compared.
        EXPECT_EQ(email->mapTo(dialog, QPoint(0, 0)).x(), title->mapTo(dialog, QPoint(0, 0)).x());
        EXPECT_GT(email->mapTo(dialog, QPoint(0, 0)).y(), title->mapTo(dialog, QPoint(0, 0)).y());
        // Closes the topmost overlay directly with no answer, which spares the test a button.
        OverlayEntry::topOf(host)->finish(std::nullopt);
        ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
        waitOverlaysGone();
    }
}

TEST_F(AccountDialogsGuiTest, TheReviewPromptComesAtThreeAndNeverAgainOnceAnswered)
{
    useLanguage(true);
    startWith(false, {}, {draft(u"ann"_s), draft(u"bob"_s)});
    QStringList opened;
    // Returning false plays the part of a system that could not open the page, which leads to the
    // failure toast further down. The address is recorded to count the attempts.
    HighlightReviewDialog::setUrlOpenerForTesting([&opened](const QUrl &url) {
        opened.append(url.toString());
        return false;
    });
    AddAccountHooks hooks;
    int asked = 0;
    // Counts the calls and still shows the real dialog, so the test sees both whether the prompt
    // was asked for and how it is answered.
    hooks.showHighlightReview = [this, &asked](QWidget *context, int count) {
        ++asked;
        return HighlightReviewDialog::show(context, *session, count);
    };
    AddAccountFlows flows(*session, host, hooks);

    runSync(flows.maybeShowHighlightReview());
    EXPECT_EQ(asked, 0); // two records: not yet

    runSync(session->saveRecord(draft(u"cat"_s)));
    std::optional<QCoro::Task<>> prompt(flows.maybeShowHighlightReview());
    // The prompt may come up some time after the call, so the test waits for the dialog and does
    // not expect it at once.
    ASSERT_TRUE(FakeService::waitFor([&] { return host->findChild<HighlightReviewDialog *>() != nullptr; }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(find<QLabel>(u"highlight_review_body"_s)->text().contains(u"你已安全托管 3 个身份凭据"_s));
    // Dismissing it (Escape, like a click beside it) answers nothing: the
    // prompt may come again.
    QTest::keyClick(find<QPushButton>(u"highlight_review_later"_s), Qt::Key_Escape);
    ASSERT_TRUE(FakeService::waitFor([&] { return prompt->isReady(); }));
    // Not handled, so the next call below may ask a second time.
    EXPECT_FALSE(GrowthNudgeService::instance().isHandled());
    waitOverlaysGone();

    // Replaces the finished task with a new call; this is the second time the prompt is asked for.
    prompt.emplace(flows.maybeShowHighlightReview());
    click(find<QPushButton>(u"highlight_review_positive"_s));
    ASSERT_TRUE(FakeService::waitFor([&] { return prompt->isReady(); }));
    EXPECT_EQ(opened.size(), 1);
    // The store page did not open: the user is told so, not thanked.
    EXPECT_EQ(currentToastText(), u"无法打开商店页面，请稍后在应用商店中搜索 Orvane 评分"_s);
    // The choice counts as an answer even though the page did not open, so the user is not asked
    // again.
    EXPECT_TRUE(GrowthNudgeService::instance().isHandled());

    runSync(flows.maybeShowHighlightReview());
    // Still 2: the answer suppresses the prompt although there are three records.
    EXPECT_EQ(asked, 2);
    // Dropping the instance discards what it holds in memory, so the unchanged count afterwards
    // shows that the answer was stored.
    GrowthNudgeService::resetInstanceForTesting(); // the next run reads the stored flag
    runSync(flows.maybeShowHighlightReview());
    EXPECT_EQ(asked, 2);
}

// Signed in, a record that stayed on the device because its upload failed is
// no success to ask a rating for; the next one the service takes is.
TEST_F(AccountDialogsGuiTest, TheReviewPromptComesOnlyAfterASaveTheServiceTook)
{
    // Two records plus the one saved below make three, enough for the prompt, so the failed upload
    // is the one thing that can hold it back.
    startWith(true, {draft(u"ann"_s), draft(u"bob"_s)});
    AddAccountHooks hooks;
    int asked = 0;
    // A stub suffices, since the test asks whether the prompt is due and not what it looks like.
    // It finishes at once, so the flow can be awaited directly.
    hooks.showHighlightReview = [&asked](QWidget *, int) -> QCoro::Task<> {
        ++asked;
        co_return;
    };
    AddAccountFlows flows(*session, host, hooks);

    // Set without always(): the upload of the next record below has to succeed.
    fake.scriptFault("/api/totp", FakeFault::error(503, "busy").onlyFor("POST"));
    runSync(session->saveRecord(draft(u"cat"_s)));
    ASSERT_EQ(session->pendingSyncCount(), 1);
    runSync(flows.maybeShowHighlightReview());
    EXPECT_EQ(asked, 0);

    runSync(session->saveRecord(draft(u"dan"_s)));
    // Confirms that the service took the last save before the prompt is expected.
    ASSERT_FALSE(session->isOffline());
    runSync(flows.maybeShowHighlightReview());
    EXPECT_EQ(asked, 1);
}

// Escape closes the dialog as its close icon does, from the details field
// too, and sends nothing.
TEST_F(AccountDialogsGuiTest, EscapeClosesTheFeedbackDialog)
{
    startWith(true);
    std::optional<QCoro::Task<>> showing(FeedbackDialog::show(host, *session));
    auto *details = find<QPlainTextEdit>(u"feedback_details"_s);
    ASSERT_TRUE(details);
    // With the focus in the text field the key goes there first; a field that swallowed Escape
    // would leave the dialog open.
    details->setFocus();
    details->setPlainText(u"Codes are late"_s);
    QTest::keyClick(details, Qt::Key_Escape);
    ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
    EXPECT_TRUE(fake.feedback().empty());
}

TEST_F(AccountDialogsGuiTest, TheAboutBoxNamesTheToolkit)
{
    // Needs no session, so startWith is not called.
    std::optional<QCoro::Task<>> showing(AboutAppDialog::show(host));
    // The expected text is built from the version constant, so a new version number does not break
    // the test.
    EXPECT_EQ(find<QLabel>(u"about_app_version"_s)->text(),
              u"v"_s + QString::fromLatin1(BuildSettings::kAppVersion) + u" · Qt Native Edition"_s);
    // The test binary has no app image: the shield stands in.
    EXPECT_TRUE(find<QWidget>(u"about_app_icon_fallback"_s));
    EXPECT_EQ(find<QLabel>(u"about_feature_rfc"_s)->text(), u"RFC 6238 Standard Algorithm"_s);
    // The mainland filing number is no line of the English about box.
    for (const QLabel *label : host->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(u"ICP"_s)) << label->text().toStdString();
    click(find<QPushButton>(u"about_app_got_it"_s));
    ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
}

// Awaits a dialog and drops its answer.
template <typename T> QCoro::Task<> dialogFitAnswerless(QCoro::Task<T> task)
{
    // The task is a by-value parameter and so lives in this coroutine's frame until the dialog
    // closes. Dialogs with different answer types can then share one table as plain QCoro::Task<>.
    co_await task;
}

// Every account and vault dialog, in both languages, in the narrow window:
// the panel is as tall as its content (wrapped texts included), so nothing
// scrolls and every button lies inside the visible panel.
TEST_F(AccountDialogsGuiTest, EveryDialogFitsItsPanelInTheNarrowWindow)
{
    // One session serves the whole table, because no case confirms anything.
    startWith(true);
    window.resize(440, 700);
    struct Case
    {
        const char *name;
        // A function and not a finished task: the dialog has to be created inside the loop, under
        // the language of that pass.
        std::function<QCoro::Task<>()> open;
        // Takes the open dialog on to a further state before it is measured; left empty where the
        // first state is the one to check.
        std::function<void()> then;
    };
    const QList<Case> cases{
        {"vault setup", [&] { return dialogFitAnswerless(VaultSetupDialog::show(host, *session)); }, {}},
        {"vault setup key", [&] { return dialogFitAnswerless(VaultSetupDialog::show(host, *session)); },
         [&] {
             // Puts the dialog straight into its recovery key step with a sample key, without
             // going through the password step.
             find<VaultSetupDialog>(u"vault_setup_dialog"_s)->presentRecoveryKey(u"K7QM-2XWD-9PLA-B4TR-HN6E-JC3V"_s);
         }},
        {"vault disable", [&] { return dialogFitAnswerless(VaultDisableDialog::show(host, *session)); }, {}},
        {"vault disable recovery", [&] { return dialogFitAnswerless(VaultDisableDialog::show(host, *session)); },
         [&] { click(find<QPushButton>(u"vault_disable_mode_link"_s)); }},
        {"vault health", [&] { return VaultHealthDialog::show(host, *session); }, {}},
        {"change password", [&] { return dialogFitAnswerless(ChangePasswordDialog::show(host, *session)); }, {}},
        {"delete account", [&] { return dialogFitAnswerless(DeleteAccountDialog::show(host, *session)); }, {}},
        {"clear local data",
         [&] { return dialogFitAnswerless(ClearLocalDataDialog::show(host, *session, [] {})); },
         {}},
        {"feedback", [&] { return FeedbackDialog::show(host, *session); }, {}},
        {"review prompt", [&] { return HighlightReviewDialog::show(host, *session, 3); }, {}},
        {"about", [&] { return AboutAppDialog::show(host); }, {}},
    };
    for (const bool zh : {false, true}) {
        useLanguage(zh);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (zh ? " zh" : " en"));
            std::optional<QCoro::Task<>> showing(c.open());
            // Taken right after opening, while the new dialog is the topmost overlay, to get at
            // its panel and to close it later.
            OverlayEntry *entry = OverlayEntry::topOf(host);
            ASSERT_TRUE(entry);
            if (c.then) c.then();
            QWidget *panel = entry->panel();
            // Lives outside the lambda so that the findings of the last poll are still there for
            // the failure message.
            QString outside;
            // Polled until it holds, because the layout can settle later than the dialog opens.
            // Each poll starts with an empty list; otherwise a passing state early on would be
            // reported for good.
            const auto fits = [&] {
                outside.clear();
                // While the opening animation runs the geometry is not final. If it never reached
                // 1, the failure message would be empty.
                if (entry->progress() < 1) return false;
                for (QScrollArea *area : panel->findChildren<QScrollArea *>()) {
                    // A scroll bar maximum above 0 means the content is taller than the area that
                    // shows it.
                    if (area->isVisible() && area->verticalScrollBar()->maximum() > 0)
                        outside += area->objectName() + u" scrolls by "_s +
                                   QString::number(area->verticalScrollBar()->maximum()) + u" in a panel of "_s +
                                   QString::number(panel->width()) + u"x"_s + QString::number(panel->height()) +
                                   u"; "_s;
                }
                for (QAbstractButton *button : panel->findChildren<QAbstractButton *>()) {
                    // Hidden buttons, such as those of another step, have no place the user could
                    // see.
                    if (!button->isVisible()) continue;
                    // The button's rectangle in panel coordinates. contains() needs the whole of
                    // it inside, so a partly cut button is reported too.
                    const QRect place(button->mapTo(panel, QPoint(0, 0)), button->size());
                    if (!panel->rect().contains(place)) outside += button->objectName() + u"; "_s;
                }
                return outside.isEmpty();
            };
            EXPECT_TRUE(FakeService::waitFor(fits)) << outside.toStdString();
            // Closed without an answer, so nothing is changed on the account or the device for the
            // next case.
            entry->finish(std::nullopt);
            ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
            waitOverlaysGone();
        }
    }
}

// Every account and vault dialog follows a language and a theme switched
// while it is open: its texts (a shown error and the step it is at
// included) and the colours it set itself.
TEST_F(AccountDialogsGuiTest, EveryDialogFollowsALiveLanguageAndThemeSwitch)
{
    // The two records are what the expected counts rest on: 2 tokens with 0 archived in the
    // clear-data dialog, and 2 protected in the vault health dialog.
    startWith(true, {draft(u"ann"_s), draft(u"bob"_s)});
    using Texts = std::function<QStringList(const AppLocalizations &)>;
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<>()> open;
        std::function<void()> then;
        // A function of the language, so one list serves for both the Chinese and the English
        // check.
        Texts expected;
    };
    const QList<Case> cases{
        {"change password", [&] { return dialogFitAnswerless(ChangePasswordDialog::show(host, *session)); },
         [&] { click(find<QPushButton>(u"change_password_submit"_s)); },
         [](const AppLocalizations &t) {
             // Submitting the empty form in the step before puts three field errors on the screen,
             // which are in this list as well: a shown error has to change language like a fixed
             // label.
             return QStringList{t.changePasswordTitle(),
                                t.changePasswordSubtitle(),
                                buttonLabel(t.changePasswordViaSms()),
                                buttonLabel(t.changePasswordViaOldPassword()),
                                t.phoneNumber() + u": "_s + ChangePasswordDialog::maskPhone(u"13800138000"_s),
                                buttonLabel(t.getSmsCode()),
                                t.sixDigitCodeHint(),
                                t.newPassword(),
                                t.atLeast6Chars(),
                                t.confirmPassword(),
                                t.enterPasswordAgainHint(),
                                t.pleaseEnterSmsCode(),
                                t.passwordEmptyError(),
                                t.confirmPasswordEmptyError(),
                                buttonLabel(t.cancel()),
                                buttonLabel(t.submitChangePassword())};
         }},
        {"delete account",
         [&] { return dialogFitAnswerless(DeleteAccountDialog::show(host, *session)); },
         {},
         [](const AppLocalizations &t) {
             return QStringList{t.deleteAccountDialogTitle(),
                                t.deleteAccountWarningTitle(),
                                t.deleteAccountPoint1(),
                                t.deleteAccountPoint4(),
                                t.deleteAccountAgreementCheckbox(),
                                t.deleteAccountPasswordPrompt(),
                                t.passwordHint(),
                                buttonLabel(t.cancel()),
                                buttonLabel(t.confirmDeleteAccount())};
         }},
        {"clear local data",
         [&] { return dialogFitAnswerless(ClearLocalDataDialog::show(host, *session, [] {})); },
         {},
         [](const AppLocalizations &t) {
             // Two tokens, none archived. The count is a text with a number in it, so it has to be
             // composed again on a switch, not just looked up.
             return QStringList{t.clearDataDialogTitle(),     t.clearDataRiskBadge(),
                                t.clearDataTokensCount(2, 0), buttonLabel(t.clearDataExportFirst()),
                                t.clearDataInputHint(),       t.clearDataKeyword(),
                                t.clearDataCheckboxConfirm(), buttonLabel(t.clearDataConfirmButton())};
         }},
        {"feedback", [&] { return FeedbackDialog::show(host, *session); },
         [&] { click(find<QPushButton>(u"feedback_submit"_s)); },
         [](const AppLocalizations &t) {
             // Includes the error for empty details, which the submit in the step before has
             // raised.
             return QStringList{t.feedbackTitle(),
                                t.close(),
                                t.feedbackType(),
                                buttonLabel(t.feedbackComplaint()),
                                buttonLabel(t.feedbackSuggestion()),
                                t.feedbackDetails(),
                                t.feedbackDetailsHint(),
                                t.feedbackEmptyError(),
                                t.contactOptional(),
                                t.contactHint(),
                                buttonLabel(t.submitFeedback())};
         }},
        {"review prompt",
         [&] { return HighlightReviewDialog::show(host, *session, 3); },
         {},
         [](const AppLocalizations &t) {
             const AccountDialogTexts a(t);
             // The 3 is the count passed to show() above, so the dialog must keep it to build the
             // sentence again in the other language.
             return QStringList{a.reviewPromptTitle(), a.reviewPromptBody(3), buttonLabel(a.reviewPromptPositive()),
                                buttonLabel(a.reviewPromptFeedback()), buttonLabel(a.reviewPromptLater())};
         }},
        {"about",
         [&] { return AboutAppDialog::show(host); },
         {},
         [](const AppLocalizations &t) {
             QStringList texts{t.aboutDeveloper(),    t.aboutAppDesc(),     t.rfcStandardDesc(),
                               t.aesEncryptionDesc(), t.zeroTrackingDesc(), buttonLabel(t.gotIt())};
             // The filing number is shown in Chinese only.
             if (!t.icpFilingNumber().isEmpty()) texts << t.icpFilingNumber();
             return texts;
         }},
        {"vault setup", [&] { return dialogFitAnswerless(VaultSetupDialog::show(host, *session)); },
         [&] {
             // Three characters are too short, so Next leaves the dialog at step 1 with the error
             // showing, and both texts are expected below.
             find<QLineEdit>(u"vault_setup_password"_s)->setText(u"123"_s);
             click(find<QPushButton>(u"vault_setup_next"_s));
         },
         [](const AppLocalizations &t) {
             const AccountDialogTexts a(t);
             return QStringList{
                 a.vaultSetupTitle(),         a.vaultSetupStep1(),        a.vaultSetupInfo(),
                 a.vaultSetupPasswordLabel(), a.vaultSetupPasswordHint(), a.vaultSetupConfirmHint(),
                 a.vaultSetupTooShort(),      buttonLabel(t.cancel()),    buttonLabel(a.vaultSetupNext())};
         }},
        {"vault setup key", [&] { return dialogFitAnswerless(VaultSetupDialog::show(host, *session)); },
         [&] {
             // The dialog must stay at the key step through the switches; falling back to the
             // first step would lose these texts.
             find<VaultSetupDialog>(u"vault_setup_dialog"_s)->presentRecoveryKey(u"K7QM-2XWD-9PLA-B4TR-HN6E-JC3V"_s);
         },
         [](const AppLocalizations &t) {
             const AccountDialogTexts a(t);
             return QStringList{a.vaultSetupKeyTitle(),   a.vaultSetupKeySub(),      buttonLabel(a.vaultSetupCopyKey()),
                                a.vaultSetupKeyWarning(), a.vaultSetupAcknowledge(), buttonLabel(a.vaultSetupFinish())};
         }},
        {"vault disable recovery", [&] { return dialogFitAnswerless(VaultDisableDialog::show(host, *session)); },
         [&] {
             // First changes to the recovery key mode, then confirms with nothing entered, so both
             // the mode and its error must survive the switch.
             click(find<QPushButton>(u"vault_disable_mode_link"_s));
             click(find<QPushButton>(u"vault_disable_confirm"_s));
         },
         [](const AppLocalizations &t) {
             const AccountDialogTexts a(t);
             return QStringList{t.vaultDisableE2ee(),
                                t.vaultDisableE2eeSub(),
                                t.close(),
                                t.vaultDisableWarning(),
                                a.vaultDisableRecoveryLabel(),
                                t.vaultRecoveryKeyHint(),
                                buttonLabel(a.vaultDisableUsePassword()),
                                a.vaultDisableEnterRecoveryKey(),
                                buttonLabel(t.vaultDisableConfirmAction())};
         }},
        {"vault health", [&] { return VaultHealthDialog::show(host, *session); },
         [&] {
             // The summary appears some time after opening, and the texts expected below include
             // its results. An ASSERT inside a lambda leaves just that lambda, so the loop goes on
             // with the case even if this wait fails.
             ASSERT_TRUE(FakeService::waitFor([&] {
                 auto *summary = host->findChild<QWidget *>(u"vault_health_summary"_s);
                 return summary && summary->isVisible();
             }));
         },
         [](const AppLocalizations &t) {
             const AccountDialogTexts a(t);
             return QStringList{a.vaultHealthTitle(), a.vaultHealthSub(), a.vaultHealthProtected(2),
                                t.healthScoreLabel(), buttonLabel(t.close())};
         }},
    };
    // Separate instances for both languages, so the expected texts do not depend on what is
    // installed in the window at that moment.
    const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
    const AppLocalizations en(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case opens in English and the light theme, so each switch below is a real change.
        useLanguage(false);
        AppTheme::apply(qApp, AppThemeMode::light);
        std::optional<QCoro::Task<>> showing(c.open());
        OverlayEntry *entry = OverlayEntry::topOf(host);
        ASSERT_TRUE(entry);
        if (c.then) c.then();
        QWidget *panel = entry->panel();

        useLanguage(true);
        // Polled, since the texts may follow the switch with a delay. On failure the list is
        // computed once more to name the missing ones.
        EXPECT_TRUE(FakeService::waitFor([&] { return liveswitch::missingTexts(panel, c.expected(zh)).isEmpty(); }))
            << liveswitch::missingTexts(panel, c.expected(zh)).join(u" | "_s).toStdString();
        AppTheme::apply(qApp, AppThemeMode::dark);
        // Not polled: the colours have to be right as soon as the theme has been applied.
        EXPECT_TRUE(liveswitch::staleColours(panel, true).isEmpty())
            << liveswitch::staleColours(panel, true).join(u" | "_s).toStdString();

        // The way back is tested too, because a text could follow the first switch and then stay
        // in Chinese.
        useLanguage(false);
        EXPECT_TRUE(FakeService::waitFor([&] { return liveswitch::missingTexts(panel, c.expected(en)).isEmpty(); }))
            << liveswitch::missingTexts(panel, c.expected(en)).join(u" | "_s).toStdString();
        // The list of expected texts can prove presence alone. This looks through the panel for
        // leftover Chinese, which also finds texts the list does not name.
        EXPECT_TRUE(liveswitch::chineseTexts(panel).isEmpty())
            << liveswitch::chineseTexts(panel).join(u" | "_s).toStdString();
        // Also leaves the application in the light theme for whatever runs next, as the theme
        // belongs to the process and not to this window.
        AppTheme::apply(qApp, AppThemeMode::light);
        EXPECT_TRUE(liveswitch::staleColours(panel, false).isEmpty())
            << liveswitch::staleColours(panel, false).join(u" | "_s).toStdString();

        entry->finish(std::nullopt);
        ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
        waitOverlaysGone();
    }
}

} // namespace
