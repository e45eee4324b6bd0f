/*
 * Runs toasts in a real window and checks their place, slide, lifetime, replacement and action. A
 * show call takes a context widget and puts a view on that widget's window; current() returns the
 * view until it is removed. Tests wait on progress() for the end of the slide-in, or on current()
 * becoming null for the removal. Removed views are hidden at once but deleted later through the
 * event loop, so the tests send the deferred deletes themselves before they check that a view is
 * gone.
 */
#include "widgets/app_toast.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// The context passed to the toasts is a child of the window, not the window itself, so the toast
// has to find its way up to the top level.
class AppToastTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        window.show();
        content = new QWidget(&window);
    }

    void TearDown() override
    {
        // Runs while the window still exists, as members are destroyed after TearDown. The
        // deferred deletes are then sent by hand, so no view is left over for the next test.
        AppToast::hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Keeps the event loop running while it waits, which the timers and the slide need. It returns
    // false on a timeout, so callers assert on it.
    static bool waitUntilGone(int timeoutMs)
    {
        return QTest::qWaitFor([] { return AppToast::current() == nullptr; }, timeoutMs);
    }

    QWidget window;
    // Owned by the window as its child, so it is not deleted here.
    QWidget *content = nullptr;
};

} // namespace

TEST_F(AppToastTest, SitsAtTheBottomCentreOfTheWindow)
{
    AppToast::showInfo(content, u"已复制"_s);
    AppToastView *toast = AppToast::current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->parentWidget(), &window);
    EXPECT_EQ(toast->findChild<QLabel *>(u"app_toast_message"_s)->text(), u"已复制"_s);
    // The bar sits lower while it slides in, so the geometry is read only once the slide has
    // ended.
    ASSERT_TRUE(QTest::qWaitFor([toast] { return toast->progress() >= 1.0; }, 2000));

    const QRect g = toast->geometry();
    // QRect::bottom() is one less than top plus height, hence the + 1: the lower edge is at 536,
    // 64 above the window's.
    EXPECT_EQ(g.bottom() + 1, 600 - 64);
    EXPECT_NEAR(g.center().x(), 400, 1);
    EXPECT_LE(g.width(), 560);
    EXPECT_LT(g.height(), 60); // a short message stays on one line

    // A long message on a narrow window keeps 20 from each edge and wraps.
    window.resize(360, 640);
    // This replaces the toast above, so the pointer has to be fetched again; the old view is on
    // its way to being deleted.
    AppToast::show(content, QString(200, u'长'));
    toast = AppToast::current();
    ASSERT_TRUE(QTest::qWaitFor([toast] { return toast->progress() >= 1.0; }, 2000));
    EXPECT_EQ(toast->geometry().left(), 20);
    EXPECT_EQ(toast->geometry().right() + 1, 340);
    EXPECT_EQ(toast->geometry().bottom() + 1, 640 - 64);
    EXPECT_GT(toast->height(), 60);

    // A wide window caps the bar at 560.
    window.resize(1400, 800);
    AppToast::show(content, QString(200, u'长'));
    ASSERT_TRUE(QTest::qWaitFor([] { return AppToast::current()->progress() >= 1.0; }, 2000));
    // With 20 on both sides there would be room for 1360, so it is the cap that decides here.
    EXPECT_EQ(AppToast::current()->width(), 560);
}

TEST_F(AppToastTest, SlidesUpFromAQuarterOfItsHeightWhileFadingIn)
{
    AppToast::show(content, u"hello"_s);
    AppToastView *toast = AppToast::current();
    ASSERT_NE(toast, nullptr);
    // No event has run since show(), so the animation is still at its start.
    EXPECT_EQ(toast->progress(), 0.0);
    const int restingBottom = 600 - 64;
    // A bar 40 high starts with its lower edge at 536 + 10 = 546 and rises to 536.
    EXPECT_EQ(toast->geometry().bottom() + 1, restingBottom + toast->height() / 4);
    ASSERT_TRUE(QTest::qWaitFor([toast] { return toast->progress() >= 1.0; }, 2000));
    EXPECT_EQ(toast->geometry().bottom() + 1, restingBottom);
}

TEST_F(AppToastTest, TheNewestToastReplacesTheOneOnScreenAtOnce)
{
    AppToast::show(content, u"first"_s);
    // A QPointer becomes null when its object is deleted, so it can be asked about the view after
    // the deletion.
    QPointer<AppToastView> first = AppToast::current();
    AppToast::showError(content, u"second"_s);
    ASSERT_NE(AppToast::current(), first.data());
    // Hidden straight away, before the deletion is handled, so two toasts are not seen together.
    EXPECT_TRUE(first->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(window.findChildren<AppToastView *>().size(), 1);
}

TEST_F(AppToastTest, EachKindHasItsDurationAndIcon)
{
    // The rows run in turn without a hide() between them, as each toast replaces the one before.
    // The third row shows that a duration passed by the caller wins over the 3000 of its kind.
    const struct
    {
        std::function<void()> show;
        int durationMs;
        bool icon;
    } kinds[] = {
        {[this] { AppToast::show(content, u"m"_s); }, 2000, false},
        {[this] { AppToast::showError(content, u"m"_s); }, 3000, true},
        {[this] { AppToast::showError(content, u"m"_s, 5000); }, 5000, true},
        {[this] { AppToast::showInfo(content, u"m"_s); }, 2000, true},
        {[this] { AppToast::showSuccess(content, u"m"_s); }, 2500, true},
        {[this] { AppToast::showWarning(content, u"m"_s); }, 3000, true},
    };
    for (const auto &kind : kinds) {
        kind.show();
        AppToastView *toast = AppToast::current();
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->lifeTimer()->interval(), kind.durationMs);
        EXPECT_TRUE(toast->lifeTimer()->isActive()); // counted from the start of the slide-in
        EXPECT_EQ(toast->findChild<QWidget *>(u"app_toast_icon"_s) != nullptr, kind.icon);
    }
}

TEST_F(AppToastTest, LeavesAfterItsDurationWithASlideOut)
{
    AppToast::Options options;
    options.durationMs = 300; // longer than the slide-in, so the slide-out is whole
    QElapsedTimer clock;
    // Started before show(), so the measured time cannot come out shorter than the toast's life.
    // The 20 ms taken off allow for coarse timers: at least 300 + 220 - 20 = 500 ms must pass.
    clock.start();
    AppToast::show(content, u"short"_s, options);
    QPointer<AppToastView> toast = AppToast::current();
    ASSERT_TRUE(waitUntilGone(3000));
    // The duration and then the reversed slide of 220 ms.
    EXPECT_GE(clock.elapsed(), 300 + AppToast::kSlideMs - 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(toast.isNull());
}

TEST_F(AppToastTest, ExpiryPlaysTheSlideOutBeforeRemoval)
{
    AppToast::showSuccess(content, u"saved"_s);
    AppToastView *toast = AppToast::current();
    ASSERT_TRUE(QTest::qWaitFor([toast] { return toast->progress() >= 1.0; }, 2000));
    QElapsedTimer clock;
    clock.start();
    // Called directly to skip the wait of 2500 ms, so the clock measures the slide-out alone.
    toast->expire();
    EXPECT_EQ(AppToast::current(), toast); // still on screen while sliding out
    ASSERT_TRUE(waitUntilGone(2000));
    EXPECT_GE(clock.elapsed(), AppToast::kSlideMs - 20);
}

TEST_F(AppToastTest, ActionNeedsLabelAndCallbackAndRunsAfterRemoval)
{
    int runs = 0;
    bool goneWhenRun = false;
    AppToast::showError(content, u"deleted"_s, 3000, {u"撤销"_s, [&] {
                                                          ++runs;
                                                          goneWhenRun = AppToast::current() == nullptr;
                                                      }});
    AppToastView *toast = AppToast::current();
    auto *button = toast->findChild<QPushButton *>(u"app_toast_action"_s);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u"撤销"_s);
    EXPECT_FALSE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    // click() runs the callback before it returns, so the results can be read without waiting. The
    // toast may still be used below because its deletion is deferred.
    button->click();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(goneWhenRun);
    EXPECT_TRUE(toast->isHidden());

    // A label without a callback gives no button, and neither does a callback without a label
    // further down.
    AppToast::showInfo(content, u"m"_s, 2000, {u"Undo"_s, nullptr});
    EXPECT_EQ(AppToast::current()->findChild<QPushButton *>(u"app_toast_action"_s), nullptr);
    // Without an action, taps go through to the screen below.
    EXPECT_TRUE(AppToast::current()->testAttribute(Qt::WA_TransparentForMouseEvents));
    AppToast::showInfo(content, u"m"_s, 2000, {QString(), [] {}});
    EXPECT_EQ(AppToast::current()->findChild<QPushButton *>(u"app_toast_action"_s), nullptr);
}

TEST_F(AppToastTest, HideRemovesItAndNoContextShowsNothing)
{
    AppToast::show(content, u"m"_s);
    QPointer<AppToastView> toast = AppToast::current();
    AppToast::hide();
    EXPECT_EQ(AppToast::current(), nullptr);
    EXPECT_TRUE(toast->isHidden());
    // A timer left running could still fire for a toast that has already been taken off the
    // screen.
    EXPECT_FALSE(toast->lifeTimer()->isActive());

    // Without a context there is no window to place the toast on, so the call does nothing.
    AppToast::show(nullptr, u"m"_s);
    EXPECT_EQ(AppToast::current(), nullptr);
    AppToast::hide(); // nothing on screen: no effect
}

TEST_F(AppToastTest, FollowsTheWindowWhenItIsResized)
{
    AppToast::show(content, u"m"_s);
    AppToastView *toast = AppToast::current();
    ASSERT_TRUE(QTest::qWaitFor([toast] { return toast->progress() >= 1.0; }, 2000));
    window.resize(1000, 900);
    // Lets pending resize events arrive before the new place is read: 900 - 64 = 836 for the lower
    // edge, 500 for the centre.
    QCoreApplication::processEvents();
    EXPECT_EQ(toast->geometry().bottom() + 1, 900 - 64);
    EXPECT_NEAR(toast->geometry().center().x(), 500, 1);
}
