// The vault setup, disable and health dialogs, offscreen over a real session
// and the HTTPS fake, driven by their object names.

#include "support/session_fixture.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/utils/totp_generator.h"
#include "features/settings/vault/vault_disable_dialog.h"
#include "features/settings/vault/vault_health_dialog.h"
#include "features/settings/vault/vault_setup_dialog.h"
#include "gui/overlay_driving.h"
#include "gui/toast_text.h"
#include "support/fake_device_host.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace synctest;
using namespace sessiontest;

namespace {

// Fifteen characters, so it clears the setup dialog's minimum of eight.
const QString kVaultDialogPassword = u"correct horse 1"_s;
// Codes are worked out for this fixed moment, so two readings differ only when a record's data has
// changed, not because time has passed.
const QDateTime kVaultDialogClock = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 7), Qt::UTC);

// A record without a password, so that only its secret is graded.
TotpRecord vaultHealthDraft(const QString &name, const QString &secret = kSecret)
{
    return TotpRecord().copyWith({.name = name, .issuer = u"Acme"_s, .secret = secret});
}

// Each test gets a shown window with an overlay host filling it, a clipboard that is a plain
// string, and a session that exists only after signedInWith.
class VaultDialogsGuiTest : public SessionFixture, protected OverlayDriving
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // No host answers: the guard writes to this clipboard.
        ClipboardGuardService::Dependencies clipboardDeps;
        clipboardDeps.messenger = noClipboardHost.messenger();
        // The lambdas hold the shared pointer by value, so the string stays alive as long as the
        // service keeps them, even past the fixture.
        clipboardDeps.clipboard.readText = [text = copied] { return *text; };
        clipboardDeps.clipboard.writeText = [text = copied](const QString &value) { *text = value; };
        ClipboardGuardService::resetInstanceForTesting(clipboardDeps);
        window.resize(900, 680);
        // English is the default for every test; one that wants Chinese calls useLanguage(true)
        // before it opens a dialog.
        useLanguage(false);
        auto *layout = new QVBoxLayout(&window);
        // Without margins the host covers the whole window.
        layout->setContentsMargins(0, 0, 0, 0);
        host = new QWidget(&window);
        overlayHost = host;
        OverlayLayer::markHost(host);
        layout->addWidget(host);
        window.show();
        QApplication::setActiveWindow(&window);
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
        // is why TearDown allows for a missing session.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Undoes the process-wide state that would otherwise leak into the next test: the toast, the
    // health service override, the clipboard guard and the locale settings.
    void TearDown() override
    {
        AppToast::hide();
        // The override may hold a lambda that captures this fixture, so it has to go while the
        // fixture still exists.
        VaultHealthDialog::setServiceForTesting(std::nullopt);
        // Null when a test stopped before signedInWith. Otherwise the session has to come to rest
        // before it is destroyed, so that no running work outlives it.
        if (session) {
            EXPECT_TRUE(waitUntilIdle(*session));
        }
        session.reset();
        ClipboardGuardService::resetInstanceForTesting();
        SessionFixture::TearDown();
        AppLocaleState::setSystemLocaleProvider({});
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void useLanguage(bool zh)
    {
        AppLocalizationsDelegate::install(&window, zh ? QLocale(QLocale::Chinese, QLocale::China)
                                                      : QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The records and the user are stored before the session is made and started, so that its
    // first load finds them. Waiting for idle means a test begins with that load finished.
    void signedInWith(const QList<TotpRecord> &records)
    {
        for (const TotpRecord &record : records)
            save(record, true);
        cacheUser();
        session = makeSession();
        start(*session);
        waitIdle(*session);
    }

    // Each record's code at one fixed moment, by name.
    QMap<QString, QString> codesByName() const
    {
        // The name is the key, so two records of the same name would collapse into one entry.
        // Tests that compare these maps need distinct names.
        QMap<QString, QString> codes;
        for (const TotpRecord &record : session->records())
            codes.insert(record.name(), generateTotpCode(record, kVaultDialogClock));
        return codes;
    }

    // Searches the JSON text of each record the fake service holds for the account. The match is
    // case-sensitive, and the answer is also false when there are no records at all.
    bool serviceHoldsInClear(const QString &word) const
    {
        for (const auto &record : fake.records(account))
            if (QString::fromStdString(record.dump()).contains(word)) return true;
        return false;
    }

    FakeDeviceHost noClipboardHost;
    std::shared_ptr<QString> copied = std::make_shared<QString>();
    QWidget window;
    QWidget *host = nullptr;
    // Declared after the window, so it is destroyed first should TearDown not have reset it. It
    // stays null until signedInWith.
    std::unique_ptr<CountingSession> session;
};

// Encrypts, saves the recovery key, then disables with that key. The codes are compared before,
// during and after, which shows that the secrets survive both conversions.
TEST_F(VaultDialogsGuiTest, TheVaultRoundTripAsAUserDoesIt)
{
    signedInWith({draft(u"ann"_s), draft(u"bob"_s, u"GEZDGNBVGY3TQOJQ"_s)});
    const QMap<QString, QString> before = codesByName();
    ASSERT_EQ(before.size(), 2);

    // QCoro tasks start running at once, so the dialog can be looked up as soon as show returns.
    // The optional lets the test poll isReady and move the task out at the end for its result.
    std::optional<QCoro::Task<bool>> setup(VaultSetupDialog::show(host, *session));
    auto *dialog = find<VaultSetupDialog>(u"vault_setup_dialog"_s);
    ASSERT_TRUE(dialog);
    auto *password = find<QLineEdit>(u"vault_setup_password"_s);
    auto *confirmation = find<QLineEdit>(u"vault_setup_confirm_password"_s);
    auto *error = find<QLabel>(u"vault_setup_error"_s);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    click(find<QToolButton>(u"vault_setup_password_visibility"_s));
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);

    // Seven characters are refused even when both match; nothing is sent.
    QTest::keyClicks(password, u"1234567"_s);
    QTest::keyClicks(confirmation, u"1234567"_s);
    click(find<QPushButton>(u"vault_setup_next"_s));
    EXPECT_EQ(dialog->errorText(), u"Master password must be at least 8 characters"_s);
    EXPECT_TRUE(error->isVisible());
    // Eight characters against nine: the trailing blank alone makes them differ, so the passwords
    // are compared without trimming.
    password->setText(u"12345678"_s);
    confirmation->setText(u"12345678 "_s);
    click(find<QPushButton>(u"vault_setup_next"_s));
    EXPECT_EQ(dialog->errorText(), u"Passwords do not match"_s);
    // No request to this path has been recorded, so both refusals happened inside the application.
    EXPECT_FALSE(fake.lastRequest("/api/vault/setup-encryption"));

    // Neither Escape nor a click beside it closes the dialog.
    QTest::keyClick(dialog, Qt::Key_Escape);
    clickBeside();
    EXPECT_FALSE(setup->isReady());

    password->setText(kVaultDialogPassword);
    confirmation->setText(kVaultDialogPassword);
    click(find<QPushButton>(u"vault_setup_next"_s));
    // The step changes only once the encryption has gone through, hence the long limit. If it
    // never does, the dialog's own error is printed.
    ASSERT_TRUE(FakeService::waitFor([&] { return dialog->step() == 2; }, std::chrono::seconds(30)))
        << dialog->errorText().value_or(QString()).toStdString();
    // Checked on both sides: what the session believes and what the service has stored.
    EXPECT_TRUE(session->vaultEncrypted());
    EXPECT_TRUE(fake.vaultSecurity(account).encrypted);
    const QString recoveryKey = dialog->recoveryKey();
    // Six groups of four characters and five hyphens: 24 + 5 = 29, the shape the disable dialog
    // shows as its placeholder.
    EXPECT_EQ(recoveryKey.size(), 29);
    EXPECT_EQ(find<QLabel>(u"vault_setup_recovery_key"_s)->text(), recoveryKey);
    EXPECT_FALSE(serviceHoldsInClear(kSecret));
    EXPECT_FALSE(serviceHoldsInClear(u"GEZDGNBVGY3TQOJQ"_s));
    // The service no longer has the secrets in clear, yet the session still produces the same
    // codes from its records.
    EXPECT_EQ(codesByName(), before);

    click(find<QPushButton>(u"vault_setup_copy_key"_s));
    // The copy goes through the clipboard guard into the fixture's string, so it is compared there
    // and not with the system clipboard.
    EXPECT_TRUE(FakeService::waitFor([&] { return *copied == recoveryKey; }));
    EXPECT_EQ(currentToastText(), u"Recovery key copied to clipboard"_s);

    // Step 2 holds on: Escape, a click beside it, and closing the window
    // (which asks first) leave it open.
    QTest::keyClick(dialog, Qt::Key_Escape);
    clickBeside();
    // A close event starts out accepted, so finding it not accepted proves that something refused
    // the close.
    QCloseEvent closing;
    QApplication::sendEvent(&window, &closing);
    EXPECT_FALSE(closing.isAccepted());
    click(find<QPushButton>(u"vault_setup_quit_stay"_s));
    ASSERT_TRUE(FakeService::waitFor([&] {
        // No main event loop is running in a test, so deferred deletions may stay queued. They are
        // delivered by hand, or findChild could go on finding the quit dialog after it closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !host->findChild<QWidget *>(u"vault_setup_quit_dialog"_s);
    }));
    EXPECT_FALSE(setup->isReady());
    EXPECT_TRUE(window.isVisible());

    auto *finish = find<QPushButton>(u"vault_setup_finish"_s);
    EXPECT_FALSE(finish->isEnabled());
    auto *acknowledge = find<QCheckBox>(u"vault_setup_acknowledge"_s);
    // Ticked, unticked and ticked again, to show that the button follows the box both ways. It has
    // to end ticked for the click to work.
    acknowledge->setChecked(true);
    EXPECT_TRUE(finish->isEnabled());
    acknowledge->setChecked(false);
    EXPECT_FALSE(finish->isEnabled());
    acknowledge->setChecked(true);
    click(finish);
    ASSERT_TRUE(FakeService::waitFor([&] { return setup->isReady(); }));
    // Moving the task out uses it up, so setup must not be asked again after this line.
    EXPECT_TRUE(runSync(std::move(*setup)));
    // The old overlay has to be gone before the next dialog opens, so that lookups by name and
    // clicks meet only the new one.
    waitOverlaysGone();

    // Disable: a wrong key is refused before anything is sent.
    std::optional<QCoro::Task<std::optional<bool>>> disable(VaultDisableDialog::show(host, *session));
    auto *disabling = find<VaultDisableDialog>(u"vault_disable_dialog"_s);
    ASSERT_TRUE(disabling);
    // The dialog opens asking for the master password; this link switches it to the recovery key
    // and back.
    click(find<QPushButton>(u"vault_disable_mode_link"_s));
    EXPECT_TRUE(disabling->isRecoveryMode());
    auto *input = find<QLineEdit>(u"vault_disable_input"_s);
    EXPECT_EQ(input->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(input->placeholderText(), u"XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"_s);
    input->setText(u"AAAA-BBBB-CCCC-DDDD-EEEE-FFFF"_s);
    click(find<QPushButton>(u"vault_disable_confirm"_s));
    // Both conditions matter: the error shows that the check has ended in a refusal, and no longer
    // being busy means the next click will be taken.
    ASSERT_TRUE(
        FakeService::waitFor([&] { return disabling->errorText() && !disabling->isBusy(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(fake.lastRequest("/api/vault/disable-encryption"));
    EXPECT_TRUE(fake.vaultSecurity(account).encrypted);
    // A refused key stays in the field for the user to correct.
    EXPECT_EQ(input->text(), u"AAAA-BBBB-CCCC-DDDD-EEEE-FFFF"_s);

    // keyClicks types into what is already there, so the wrong key has to be cleared first.
    input->clear();
    // The key as a user might enter it: lower case with blanks around it. The confirm below still
    // succeeds, so neither matters.
    QTest::keyClicks(input, u"  "_s + recoveryKey.toLower() + u" "_s);
    EXPECT_EQ(input->text().trimmed(), recoveryKey); // capitals while typing
    click(find<QPushButton>(u"vault_disable_confirm"_s));
    // Only success ends the task here; a refusal would leave the dialog open and its error in the
    // failure message.
    ASSERT_TRUE(FakeService::waitFor([&] { return disable->isReady(); }, std::chrono::seconds(30)))
        << disabling->errorText().value_or(QString()).toStdString();
    // True means the vault was disabled. Closing the dialog instead gives false, as the tests
    // below show.
    EXPECT_EQ(runSync(std::move(*disable)), std::optional<bool>(true));
    EXPECT_FALSE(fake.vaultSecurity(account).encrypted);
    EXPECT_FALSE(session->vaultEncrypted());
    EXPECT_EQ(codesByName(), before);
}

TEST_F(VaultDialogsGuiTest, ChineseChecksComeBeforeAnythingIsSent)
{
    // Set before any dialog is built, so that each one starts in Chinese.
    useLanguage(true);
    signedInWith({draft(u"ann"_s)});
    std::optional<QCoro::Task<bool>> setup(VaultSetupDialog::show(host, *session));
    auto *dialog = find<VaultSetupDialog>(u"vault_setup_dialog"_s);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(find<QLabel>(u"vault_setup_step1_title"_s)->text(), u"开启凭证数据加密"_s);
    // The length rule comes before the match rule.
    find<QLineEdit>(u"vault_setup_password"_s)->setText(u"12345"_s);
    // Five characters and not matching breaks both rules at once, so the message shows which is
    // tested first.
    find<QLineEdit>(u"vault_setup_confirm_password"_s)->setText(u"54321"_s);
    // Runs the step directly to its end instead of clicking, so the error can be read without
    // polling.
    runSync(dialog->submitStep1());
    EXPECT_EQ(dialog->errorText(), u"加密主密码长度至少为 8 位"_s);
    find<QLineEdit>(u"vault_setup_password"_s)->setText(u"        "_s); // eight blanks count
    // Seven blanks against eight: the first field passes the length rule and only the match rule
    // refuses. Were blanks trimmed, the length message would appear instead.
    find<QLineEdit>(u"vault_setup_confirm_password"_s)->setText(u"       "_s);
    runSync(dialog->submitStep1());
    EXPECT_EQ(dialog->errorText(), u"两次输入的密码不一致"_s);
    click(find<QPushButton>(u"vault_setup_cancel"_s));
    ASSERT_TRUE(FakeService::waitFor([&] { return setup->isReady(); }));
    EXPECT_FALSE(runSync(std::move(*setup)));
    EXPECT_FALSE(fake.lastRequest("/api/vault/setup-encryption"));
    waitOverlaysGone();

    // The disable dialog: empty secrets in both modes, then a wrong password.
    runSync(session->enableVaultEncryption(kVaultDialogPassword));
    std::optional<QCoro::Task<std::optional<bool>>> disable(VaultDisableDialog::show(host, *session));
    auto *disabling = find<VaultDisableDialog>(u"vault_disable_dialog"_s);
    ASSERT_TRUE(disabling);
    runSync(disabling->confirmDisable());
    EXPECT_EQ(disabling->errorText(), u"请输入主密码"_s);
    click(find<QPushButton>(u"vault_disable_mode_link"_s));
    EXPECT_FALSE(disabling->errorText()); // switching clears the error and the field
    // Blanks alone count as an empty key here, unlike in the setup dialog, where they count as
    // characters of the password.
    find<QLineEdit>(u"vault_disable_input"_s)->setText(u"   "_s);
    runSync(disabling->confirmDisable());
    EXPECT_EQ(disabling->errorText(), u"请输入 24 位应急恢复密钥"_s);
    click(find<QPushButton>(u"vault_disable_mode_link"_s));
    // The second click on the link has brought back password mode, so this is tried as a master
    // password.
    find<QLineEdit>(u"vault_disable_input"_s)->setText(u"wrong password"_s);
    runSync(disabling->confirmDisable());
    ASSERT_TRUE(disabling->errorText());
    EXPECT_FALSE(disabling->errorText()->isEmpty());
    // The wrong password was turned down without a disable request reaching the service.
    EXPECT_FALSE(fake.lastRequest("/api/vault/disable-encryption"));
    EXPECT_TRUE(session->vaultEncrypted());
    click(find<QToolButton>(u"vault_disable_close"_s));
    ASSERT_TRUE(FakeService::waitFor([&] { return disable->isReady(); }));
    EXPECT_EQ(runSync(std::move(*disable)), std::optional<bool>(false));
}

// The dialog's own texts and the session's messages come from one choice of
// language: the stored one, else the system's, which is English when the
// system speaks neither Chinese nor English (the "C" locale of many containers).
TEST_F(VaultDialogsGuiTest, TheSessionsMessagesSpeakTheLanguageOfTheScreens)
{
    // One round of the test: the system's language, the stored choice (nullopt for none), and
    // whether Chinese is expected.
    struct Case
    {
        const char *name;
        QLocale system;
        std::optional<QLocale> stored;
        bool zh;
    };
    const Case cases[] = {
        {"C locale, nothing stored", QLocale::c(), std::nullopt, false},
        {"Chinese system, nothing stored", QLocale(QLocale::Chinese, QLocale::China), std::nullopt, true},
        {"French system, nothing stored", QLocale(QLocale::French, QLocale::France), std::nullopt, false},
        {"C locale, Chinese stored", QLocale::c(), QLocale(QLocale::Chinese), true},
        {"Chinese system, English stored", QLocale(QLocale::Chinese, QLocale::China), QLocale(QLocale::English), false},
    };
    signedInWith({draft(u"ann"_s)});
    // Encrypting once serves every round, because each one is refused and leaves the vault
    // encrypted.
    runSync(session->enableVaultEncryption(kVaultDialogPassword));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaced before setLocale, so that a round with nothing stored falls back to this
        // round's system language. The locale is captured by value, since the provider outlives
        // the round.
        AppLocaleState::setSystemLocaleProvider([system = c.system] { return system; });
        runSync(session->setLocale(c.stored));
        // What the root view installs for the session's choice.
        AppLocalizationsDelegate::install(&window, session->locale());
        // Taken from the case's own flag and not from the session, so a wrongly resolved language
        // cannot agree with itself.
        const AppLocalizations expected = AppLocalizations::forLanguage(c.zh);

        std::optional<QCoro::Task<std::optional<bool>>> disable(VaultDisableDialog::show(host, *session));
        auto *disabling = find<VaultDisableDialog>(u"vault_disable_dialog"_s);
        ASSERT_TRUE(disabling);
        EXPECT_EQ(find<QLabel>(u"vault_disable_title"_s)->text(), expected.vaultDisableE2ee());
        find<QLineEdit>(u"vault_disable_input"_s)->setText(u"wrong password"_s);
        runSync(disabling->confirmDisable());
        // The title above is the dialog's own text, while this message comes from the session; the
        // two must be in the same language.
        EXPECT_EQ(disabling->errorText(), std::optional<QString>(expected.masterPasswordWrong()));
        EXPECT_TRUE(session->vaultEncrypted());
        click(find<QToolButton>(u"vault_disable_close"_s));
        ASSERT_TRUE(FakeService::waitFor([&] { return disable->isReady(); }));
        EXPECT_EQ(runSync(std::move(*disable)), std::optional<bool>(false));
        // Otherwise the next round could find the dialog of this one by the same name.
        waitOverlaysGone();
    }
}

// The vault is open and no service is injected, so the dialog loads its report straight away.
TEST_F(VaultDialogsGuiTest, TheHealthReportGradesDuplicatesAndShortKeys)
{
    // Two secrets that differ only in spaces and case, and one too short.
    signedInWith({vaultHealthDraft(u"ann"_s), vaultHealthDraft(u"bob"_s, u"jbsw y3dp ehpk 3pxp"_s),
                  vaultHealthDraft(u"cat"_s, u"ABCD"_s)});
    std::optional<QCoro::Task<>> health(VaultHealthDialog::show(host, *session));
    auto *dialog = find<VaultHealthDialog>(u"vault_health_dialog"_s);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(FakeService::waitFor([&] { return !dialog->isLoading(); }));
    ASSERT_TRUE(dialog->report());
    std::string lines;
    // Gathers the findings for the trace, so that a wrong score is reported together with the
    // items behind it.
    for (const VaultHealthItem &item : dialog->report()->items)
        lines += item.title.toStdString() + ": " + item.detail.toStdString() + "\n";
    SCOPED_TRACE(lines);
    auto *badge = find<QWidget>(u"vault_health_score_badge"_s);
    EXPECT_EQ(badge->property("score").toInt(), 70);
    // The badge exposes its colour as a name, so both sides are compared as "#f59e0b".
    EXPECT_EQ(badge->property("scoreColour").toString(), QColor(0xF5, 0x9E, 0x0B).name());
    EXPECT_EQ(find<QLabel>(u"vault_health_score"_s)->text(), u"70"_s);
    EXPECT_TRUE(find<QWidget>(u"vault_health_summary"_s)->property("attention").toBool());
    EXPECT_EQ(find<QLabel>(u"vault_health_summary_title"_s)->text(), u"Optimization Recommended"_s);
    EXPECT_EQ(find<QLabel>(u"vault_health_total"_s)->text(), u"3 tokens strictly protected"_s);
    // The first two items are the failed ones.
    EXPECT_FALSE(find<QWidget>(u"vault_health_item_0"_s)->property("ok").toBool());
    EXPECT_FALSE(find<QWidget>(u"vault_health_item_1"_s)->property("ok").toBool());

    // Where no rescue mirror is kept, self-heal could do nothing: not offered.
    EXPECT_FALSE(dialog->report()->canSelfHeal);
    // The button is built even when it is not offered, so its existence and its being hidden are
    // checked separately.
    auto *heal = host->findChild<QPushButton *>(u"btn_vault_self_heal"_s);
    ASSERT_TRUE(heal);
    EXPECT_FALSE(heal->isVisible());
    EXPECT_TRUE(find<QPushButton>(u"btn_vault_health_close"_s)->isVisible());
    click(find<QPushButton>(u"btn_vault_health_close"_s));
    ASSERT_TRUE(FakeService::waitFor([&] { return health->isReady(); }));
}

// Goes from the locked view through the unlock to a report, then through self-heal, all within one
// dialog.
TEST_F(VaultDialogsGuiTest, TheHealthOfALockedVaultOffersTheUnlock)
{
    useLanguage(true);
    signedInWith({vaultHealthDraft(u"ann"_s)});
    runSync(session->enableVaultEncryption(kVaultDialogPassword));
    // Locked only after encryption has finished, so the dialog finds an encrypted vault it cannot
    // grade yet.
    session->lockVault();
    VaultHealthService::Environment mirrorKept;
    mirrorKept.rescueMirrorKept = true;
    // Always empty, even after a write, while the session has one record. The mirror would
    // therefore look behind after healing too, so the test checks the toast and not a new score.
    mirrorKept.readMirror = []() -> QCoro::Task<std::optional<QList<TotpRecord>>> { co_return QList<TotpRecord>(); };
    mirrorKept.writeMirror = [](QList<TotpRecord>) -> QCoro::Task<bool> { co_return true; };
    mirrorKept.hasMasterKey = [this] { return keys.hasMasterKey(); };
    // Has to be in place before show, so that the dialog works with this mirror.
    VaultHealthDialog::setServiceForTesting(VaultHealthService(mirrorKept));

    std::optional<QCoro::Task<>> health(VaultHealthDialog::show(host, *session));
    auto *dialog = find<VaultHealthDialog>(u"vault_health_dialog"_s);
    ASSERT_TRUE(dialog);
    // In the locked view there is no report and the score badge has not even been built.
    EXPECT_TRUE(dialog->isLockedView());
    EXPECT_FALSE(dialog->report());
    EXPECT_FALSE(host->findChild<QWidget *>(u"vault_health_score_badge"_s));

    click(find<QPushButton>(u"btn_vault_health_unlock"_s));
    find<QLineEdit>(u"vault_unlock_password"_s)->setText(kVaultDialogPassword);
    click(find<QPushButton>(u"vault_recovery_primary"_s));
    // The same dialog loads its report once the vault is unlocked; it is not opened again.
    ASSERT_TRUE(FakeService::waitFor([&] { return dialog->report().has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(dialog->report()->totalCount, 1);
    std::string lines;
    for (const VaultHealthItem &item : dialog->report()->items)
        lines += item.title.toStdString() + ": " + item.detail.toStdString() + "\n";
    SCOPED_TRACE(lines);
    // The mirror is behind: amber summary, 90 in green; self-heal rewrites it.
    EXPECT_EQ(dialog->report()->score, 90);
    EXPECT_EQ(find<QLabel>(u"vault_health_summary_title"_s)->text(), u"建议进行自愈优化"_s);
    click(find<QPushButton>(u"btn_vault_self_heal"_s));
    EXPECT_TRUE(FakeService::waitFor([&] { return currentToastText() == u"自愈完成：急救镜像已同步就绪"_s; }));
    // Waits for both the healing and any reload to end, so that the dialog is not closed in the
    // middle of its work.
    ASSERT_TRUE(FakeService::waitFor([&] { return !dialog->isHealing() && !dialog->isLoading(); }));
    click(find<QPushButton>(u"btn_vault_health_close"_s));
    ASSERT_TRUE(FakeService::waitFor([&] { return health->isReady(); }));
}

} // namespace
