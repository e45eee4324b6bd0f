/*
 * Drives the guard that puts a lock view over a page, the lock view itself, and the link from a
 * window to the lifecycle state. AuthGuardTest switches the lock on, build() puts a guard into a
 * window, and each test then steers the fake owner check, the clock or the lifecycle before it
 * looks at what is covered. The fake must be told its outcome before the step that opens a prompt,
 * and settle() must run before a result of that prompt is read. The AppLockView and
 * AppLifecycleWindow tests use neither the guard nor the fixture.
 */
#include "app/auth_guard.h"

#include "core/localization/app_localizations_delegate.h"
#include "support/security_fixture.h"
#include "widgets/app_lock_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace security_test;

namespace {

using GuardOutcome = FakeDeviceOwnerAuthenticator::Outcome;

class AuthGuardTest : public SecurityFixture
{
protected:
    void SetUp() override
    {
        // The base has to be set up before the lock setting is written, and the setting has to be
        // on before build() creates the guard, which is expected to cover the page from its start.
        SecurityFixture::SetUp();
        setLockEnabled(true);
    }

    // A window holding a guard around a page with a text field, on screen.
    void build()
    {
        auto *page = new QWidget();
        auto *layout = new QVBoxLayout(page);
        m_field = new QLineEdit(page);
        layout->addWidget(m_field);
        m_window = std::make_unique<QWidget>();
        auto *windowLayout = new QVBoxLayout(m_window.get());
        // The callback counts its runs. Its body never suspends, so the count has gone up by the
        // time the call returns. The count is not reset by build(), so a test that builds twice
        // would see the sum.
        m_guard = new AuthGuard(
            page,
            [this]() -> QCoro::Task<> {
                ++m_foregroundRuns;
                co_return;
            },
            m_window.get(), &m_security, &m_lifecycle);
        windowLayout->addWidget(m_guard);
        // The language is fixed before the window is shown, so the English texts expected below do
        // not depend on the locale of the machine.
        AppLocalizationsDelegate::install(m_window.get(), QLocale(QLocale::English, QLocale::UnitedStates));
        m_window->resize(420, 640);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    AppLockView *lockView() const { return m_guard->lockView(); }
    // isVisible() also asks about the ancestors, so this is false while the window itself is
    // hidden, whether the guard is locked or not. A false result therefore does not prove that the
    // page shows; a test that needs that asks child() as well.
    bool covered() const { return lockView()->isVisible() && !m_guard->child()->isVisible(); }

    // Declared before m_window, so it is destroyed after the window and the guard in it, which was
    // given a pointer to it.
    AppLifecycle m_lifecycle;
    std::unique_ptr<QWidget> m_window;
    AuthGuard *m_guard = nullptr;
    QLineEdit *m_field = nullptr;
    int m_foregroundRuns = 0;
};

TEST_F(AuthGuardTest, CoversTheAppFromTheFirstFrameAndUnlocksThroughTheOwnerCheck)
{
    // Holding the prompt keeps the check open, so the state in the middle of it can be read; an
    // answered prompt would have uncovered the page by the end of settle().
    m_fake->holdPrompts = true;
    build();
    EXPECT_TRUE(covered());
    settle();
    // Nobody has clicked yet: the guard opened this prompt by itself.
    ASSERT_EQ(m_fake->prompts.size(), 1);
    QPushButton *button = lockView()->unlockButton();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Verifying..."));
    EXPECT_EQ(lockView()->messageLabel()->text(),
              QStringLiteral("Vault is locked. Please verify identity to continue."));
    EXPECT_EQ(lockView()->titleLabel()->text(), QStringLiteral("Orvane"));

    m_fake->releasePrompt();
    settle();
    EXPECT_FALSE(covered());
    EXPECT_TRUE(m_guard->child()->isVisible());
}

TEST_F(AuthGuardTest, ChildKeepsItsStateBehindTheCover)
{
    build();
    settle();
    m_field->setText(QStringLiteral("half-typed note"));
    // Refusal has to be set before lock(), because locking opens a new prompt during settle(), and
    // an accepted one would lift the cover before it is checked.
    m_fake->outcome = GuardOutcome::refused;
    m_guard->state()->lock();
    settle();
    EXPECT_TRUE(covered());
    m_fake->outcome = GuardOutcome::accepted;
    QTest::mouseClick(lockView()->unlockButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(covered());
    EXPECT_EQ(m_field->text(), QStringLiteral("half-typed note"));
}

TEST_F(AuthGuardTest, LocksOnResumeAfterTheTimeoutAndRetriesAfterACancel)
{
    setTimeout(1800);
    build();
    settle();
    ASSERT_FALSE(covered());
    advance(5s);

    // Nothing here tells the lifecycle about the window, so hide() alone has to bring it to
    // hidden.
    m_window->hide();
    settle();
    EXPECT_EQ(m_lifecycle.state(), AppLifecycleState::hidden);
    EXPECT_FALSE(covered());
    advance(1800s);
    m_fake->outcome = GuardOutcome::refused;
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    settle();
    EXPECT_EQ(m_lifecycle.state(), AppLifecycleState::resumed);
    EXPECT_TRUE(covered());
    // One prompt came from the start and one from the return. The callback has not run for either:
    // the first unlock was no return to the foreground, and the second prompt was refused. The
    // click below makes it three prompts and one run.
    EXPECT_EQ(m_fake->prompts.size(), 2);
    EXPECT_EQ(m_foregroundRuns, 0);
    EXPECT_TRUE(lockView()->errorLabel()->isVisible());
    EXPECT_EQ(lockView()->errorLabel()->text(), QStringLiteral("Authentication failed. Please tap below to retry."));
    EXPECT_TRUE(lockView()->unlockButton()->isEnabled());
    EXPECT_EQ(lockView()->unlockButton()->text(), QStringLiteral("Unlock with Login Password"));

    m_fake->outcome = GuardOutcome::accepted;
    QTest::mouseClick(lockView()->unlockButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(covered());
    EXPECT_EQ(m_fake->prompts.size(), 3);
    EXPECT_EQ(m_foregroundRuns, 1);
}

TEST_F(AuthGuardTest, MinimisingWithImmediateLockCoversAtOnce)
{
    setTimeout(0);
    build();
    settle();
    ASSERT_FALSE(covered());
    advance(5s);
    m_fake->holdPrompts = true;
    // The lifecycle is told directly and the window stays on screen, so covered() can still see
    // the lock view. There is no settle() before the check: with a timeout of 0 the cover must be
    // up when this call returns.
    m_lifecycle.reportWindowOnScreen(false);
    EXPECT_TRUE(covered());
    m_lifecycle.reportWindowOnScreen(true);
    settle();
    EXPECT_EQ(m_fake->prompts.size(), 2);
    m_fake->releasePrompt();
    settle();
    EXPECT_FALSE(covered());
    EXPECT_EQ(m_foregroundRuns, 1);
}

TEST_F(AuthGuardTest, TheViewLanguageSwitchesTheLockTexts)
{
    m_fake->outcome = GuardOutcome::refused;
    build();
    settle();
    EXPECT_EQ(lockView()->unlockButton()->text(), QStringLiteral("Unlock with Login Password"));
    AppLocalizationsDelegate::install(m_window.get(), QLocale(QLocale::Chinese, QLocale::China));
    settle();
    EXPECT_TRUE(m_guard->state()->textsInChinese());
    EXPECT_EQ(lockView()->unlockButton()->text(), QStringLiteral("使用登录密码解锁"));
    EXPECT_EQ(lockView()->messageLabel()->text(), QStringLiteral("凭证库已锁定，请验证身份以继续"));
}

// Why the last unlock did not pass is said again in the new language when
// the language switches under the lock view.
TEST_F(AuthGuardTest, TheUnlockFailureFollowsALiveLanguageSwitch)
{
    struct Case
    {
        GuardOutcome outcome;
        QString en;
        QString zh;
    };
    const Case cases[] = {
        {GuardOutcome::refused, QStringLiteral("Authentication failed. Please tap below to retry."),
         QStringLiteral("验证未通过，请点击下方按钮重新验证")},
        {GuardOutcome::noPassword,
         QStringLiteral("Authentication failed. Please tap below to retry.\nReason: the account root has no login "
                        "password to check (set one with passwd first)"),
         QStringLiteral("验证未通过，请点击下方按钮重新验证\n原因：账户 root 没有可验证的登录密码（请先用 passwd "
                        "设置密码）")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.en.toStdString());
        m_fake->outcome = c.outcome;
        build();
        settle();
        EXPECT_EQ(lockView()->errorLabel()->text(), c.en);
        AppLocalizationsDelegate::install(m_window.get(), QLocale(QLocale::Chinese, QLocale::China));
        settle();
        EXPECT_EQ(lockView()->errorLabel()->text(), c.zh);
        EXPECT_EQ(lockView()->unlockButton()->text(), QStringLiteral("使用登录密码解锁"));
        AppLocalizationsDelegate::install(m_window.get(), QLocale(QLocale::English, QLocale::UnitedStates));
        settle();
        EXPECT_EQ(lockView()->errorLabel()->text(), c.en);
        // The guard and the page go with their window, so the next case builds its own without an
        // older guard still listening to m_lifecycle.
        m_window.reset();
    }
}

TEST_F(AuthGuardTest, ScreensFindTheNearestGuard)
{
    build();
    // The search goes upwards and counts the widget it starts from: the field and the guard both
    // find the guard, while the window lies above it and finds none. A null widget gives null.
    EXPECT_EQ(AuthGuard::of(m_field), m_guard->state());
    EXPECT_EQ(AuthGuard::of(m_guard), m_guard->state());
    EXPECT_EQ(AuthGuard::of(m_window.get()), nullptr);
    EXPECT_EQ(AuthGuard::of(nullptr), nullptr);
}

TEST(AppLockView, ButtonTextAndIcon)
{
    struct Case
    {
        QString label;
        bool zh;
        bool authenticating;
        QString text;
        bool face;
    };
    // A running check wins over the label, so "Fingerprint" gives "Verifying..." and not an unlock
    // text, and an empty label falls back to the login password. The face icon depends on the
    // label alone, in either language.
    const Case cases[] = {
        {QStringLiteral("Face ID"), false, false, QStringLiteral("Unlock with Face ID"), true},
        {QStringLiteral("面容 ID"), true, false, QStringLiteral("使用面容 ID 解锁"), true},
        {QStringLiteral("Windows Hello Face"), false, false, QStringLiteral("Unlock with Windows Hello Face"), true},
        {QStringLiteral("触控 ID"), true, false, QStringLiteral("使用触控 ID 解锁"), false},
        {QString(), false, false, QStringLiteral("Unlock with Login Password"), false},
        {QString(), true, false, QStringLiteral("使用登录密码解锁"), false},
        {QStringLiteral("Fingerprint"), false, true, QStringLiteral("Verifying..."), false},
        {QStringLiteral("Fingerprint"), true, true, QStringLiteral("正在验证..."), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        AppLockView::Model model;
        model.biometricLabel = c.label;
        model.textsInChinese = c.zh;
        model.authenticating = c.authenticating;
        EXPECT_EQ(AppLockView::buttonText(model), c.text);
        EXPECT_EQ(AppLockView::usesFaceIcon(c.label), c.face);
    }
}

TEST(AppLockView, TitleNamesTheProductByPlatform)
{
    PlatformUtils::setOperatingSystemOverride(QStringLiteral("linux"));
    EXPECT_EQ(AppLockView::title(), QStringLiteral("Orvane"));
    PlatformUtils::setOperatingSystemOverride(QStringLiteral("android"));
    EXPECT_EQ(AppLockView::title(), QStringLiteral("Orvane TOTP"));
    // The override outlives the test, so it is taken back for the tests that follow.
    PlatformUtils::setOperatingSystemOverride(std::nullopt);
}

TEST(AppLockView, ShowsTheErrorPanelOnlyWithAnError)
{
    AppLockView view;
    view.resize(400, 600);
    // The view has to be on screen, since isVisible() on a child of a hidden widget is false and
    // the panel could not be told from a missing one.
    view.show();
    AppLockView::Model model;
    model.textsInChinese = false;
    view.setModel(model);
    EXPECT_FALSE(view.errorLabel()->isVisible());
    model.errorText = QStringLiteral("Authentication failed. Please tap below to retry.");
    view.setModel(model);
    EXPECT_TRUE(view.errorLabel()->isVisible());
    EXPECT_EQ(view.errorLabel()->text(), *model.errorText);
    EXPECT_EQ(view.unlockButton()->height(), 52);
}

TEST(AppLifecycleWindow, FollowsTheWindowsMinimiseAndHide)
{
    AppLifecycle lifecycle;
    QWidget window;
    window.resize(200, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // windowHandle() is null until the native window exists, so the window is shown first.
    lifecycle.followWindow(window.windowHandle());
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::resumed);
    window.hide();
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::hidden);
    window.show();
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::resumed);
    window.showMinimized();
    // Minimising may be reported through the event queue, unlike hide() and show() above, which
    // are checked directly after the call.
    QCoreApplication::processEvents();
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::hidden);
    window.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::resumed);
    // Following null lets go of the window: the hide after it no longer reaches the lifecycle,
    // which stays at its last state, resumed.
    lifecycle.followWindow(nullptr);
    window.hide();
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::resumed);
}

} // namespace
