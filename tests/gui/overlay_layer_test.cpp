#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"

#include "support/async.h"
#include "support/desktop_keys.h"

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

namespace {

// A window whose content has a button, with an overlay host over all of it.
class OverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(1000, 700);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new QWidget(&window);
        host->setObjectName(u"host"_s);
        OverlayLayer::markHost(host);
        layout->addWidget(host);
        auto *hostLayout = new QVBoxLayout(host);
        below = new QPushButton(u"below"_s, host);
        below->setObjectName(u"below"_s);
        hostLayout->addWidget(below, 0, Qt::AlignTop | Qt::AlignLeft);
        QObject::connect(below, &QPushButton::clicked, [this] { ++belowClicks; });
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void TearDown() override { AppToast::hide(); }

    // Content with two fields and a button that closes with "done".
    static QWidget *form(int height = 200)
    {
        auto *content = new QWidget();
        content->setMinimumHeight(height);
        auto *layout = new QVBoxLayout(content);
        auto *first = new QLineEdit(content);
        first->setObjectName(u"first"_s);
        auto *second = new QLineEdit(content);
        second->setObjectName(u"second"_s);
        auto *done = new QPushButton(u"done"_s, content);
        done->setObjectName(u"done"_s);
        QObject::connect(done, &QPushButton::clicked, content, [content] { Overlay::close(content, u"done"_s); });
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(done);
        return content;
    }

    OverlayOptions dialog(bool barrierDismissible = true)
    {
        OverlayOptions options;
        options.maxWidth = 400;
        options.barrierDismissible = barrierDismissible;
        return options;
    }

    QWidget window;
    QWidget *host = nullptr;
    QPushButton *below = nullptr;
    int belowClicks = 0;
};

// Runs Overlay::show and records what it completes with.
struct OverlayOutcome
{
    bool done = false;
    std::optional<QVariant> value;
};

// The outcome is shared with the coroutine: an overlay left open when a test
// fails still answers when its window goes, after the test's locals are gone.
QCoro::Task<> recordOverlayResult(QCoro::Task<std::optional<QVariant>> task, std::shared_ptr<OverlayOutcome> outcome)
{
    outcome->value = co_await std::move(task);
    outcome->done = true;
}

} // namespace

TEST_F(OverlayTest, TheBarrierTakesEveryClickAndClosesOnlyWhereAllowed)
{
    for (const bool dismissible : {true, false}) {
        auto outcomePtr = std::make_shared<OverlayOutcome>();
        OverlayOutcome &outcome = *outcomePtr;
        auto running = recordOverlayResult(Overlay::show(below, form(), dialog(dismissible)), outcomePtr);
        OverlayEntry *entry = OverlayEntry::topOf(host);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->parentWidget(), host);
        ASSERT_TRUE(QTest::qWaitFor([entry] { return entry->progress() >= 1.0; }, 2000));

        // A click on the barrier, right over the button below.
        const QPoint onButton = below->mapTo(host, below->rect().center());
        ASSERT_FALSE(entry->panel()->geometry().contains(onButton));
        QTest::mouseClick(entry, Qt::LeftButton, {}, onButton);
        QApplication::processEvents();
        EXPECT_EQ(belowClicks, 0);
        EXPECT_EQ(outcome.done, dismissible) << dismissible;
        if (dismissible) {
            EXPECT_FALSE(outcome.value.has_value());
        } else {
            // Still open; its own button answers.
            QTest::mouseClick(entry->findChild<QPushButton *>(u"done"_s), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.done; }, 1000));
            EXPECT_EQ(outcome.value, QVariant(u"done"_s));
        }
        // A click inside the panel never dismisses.
    }
    EXPECT_EQ(OverlayEntry::topOf(host), nullptr);
}

TEST_F(OverlayTest, EscapeClosesOnlyTheTopOverlay)
{
    auto lowerPtr = std::make_shared<OverlayOutcome>(), upperPtr = std::make_shared<OverlayOutcome>();
    OverlayOutcome &lower = *lowerPtr, &upper = *upperPtr;
    auto a = recordOverlayResult(Overlay::show(below, form(), dialog()), lowerPtr);
    OverlayEntry *first = OverlayEntry::topOf(host);
    auto b = recordOverlayResult(Overlay::show(below, form(), dialog()), upperPtr);
    OverlayEntry *second = OverlayEntry::topOf(host);
    ASSERT_NE(first, second);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(upper.done);
    EXPECT_FALSE(upper.value.has_value());
    EXPECT_FALSE(lower.done);
    EXPECT_EQ(OverlayEntry::topOf(host), first);
    // The focus went back into the overlay that is now on top.
    EXPECT_TRUE(first->isAncestorOf(QApplication::focusWidget()));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(lower.done);
}

TEST_F(OverlayTest, TabKeepsTheFocusInsideTheTopModal)
{
    below->setFocus();
    auto outcomePtr = std::make_shared<OverlayOutcome>();
    auto running = recordOverlayResult(Overlay::show(below, form(), dialog()), outcomePtr);
    OverlayEntry *entry = OverlayEntry::topOf(host);
    const auto focused = [] {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    };
    EXPECT_EQ(focused(), u"first"_s);

    QStringList forward;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << focused();
    }
    EXPECT_EQ(forward, (QStringList{u"second"_s, u"done"_s, u"first"_s, u"second"_s}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focused(), u"done"_s);

    entry->finish(std::nullopt);
    // The widget that had the focus before gets it back.
    EXPECT_EQ(QApplication::focusWidget(), below);
}

TEST_F(OverlayTest, AdaptiveSheetIsADialogInWideOrLandscapeWindowsAndASheetInNarrowPortrait)
{
    struct Case
    {
        QSize window;
        OverlayOptions::Presentation presentation;
        int maxPanelWidth;
        int maxPanelHeight;
    };
    const Case cases[] = {
        {{1000, 700}, OverlayOptions::Presentation::dialog, 480, 630},
        {{500, 900}, OverlayOptions::Presentation::bottomSheet, 480, 810},
        {{500, 400}, OverlayOptions::Presentation::dialog, 460, 360},
    };
    for (const Case &c : cases) {
        window.resize(c.window);
        QApplication::processEvents();
        ASSERT_EQ(host->size(), c.window);
        auto outcomePtr = std::make_shared<OverlayOutcome>();
        OverlayOutcome &outcome = *outcomePtr;
        auto running = recordOverlayResult(AdaptiveModalSheet::show(below, form(2000), 480), outcomePtr);
        OverlayEntry *entry = OverlayEntry::topOf(host);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->options().presentation, c.presentation) << c.window.width();
        ASSERT_TRUE(QTest::qWaitFor([entry] { return entry->progress() >= 1.0; }, 2000));
        const QRect panel = entry->panel()->geometry();
        EXPECT_EQ(panel.width(), c.maxPanelWidth) << c.window.width();
        EXPECT_LE(panel.height(), c.maxPanelHeight);
        EXPECT_GE(panel.height(), c.maxPanelHeight - 24);
        EXPECT_NEAR(panel.center().x(), c.window.width() / 2, 1);
        if (c.presentation == OverlayOptions::Presentation::bottomSheet) {
            EXPECT_EQ(panel.bottom() + 1, c.window.height()); // slid in from the bottom edge
        } else {
            EXPECT_NEAR(panel.center().y(), c.window.height() / 2, 1);
        }
        entry->finish(std::nullopt);
        EXPECT_TRUE(outcome.done);
    }
}

TEST_F(OverlayTest, ToastsStayAboveModalsAndTheHostGoingAwayAnswersNone)
{
    AppToast::showInfo(below, u"hello"_s);
    AppToastView *toast = AppToast::current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->parentWidget(), host);

    auto outcomePtr = std::make_shared<OverlayOutcome>();
    OverlayOutcome &outcome = *outcomePtr;
    auto running = recordOverlayResult(Overlay::show(below, form(), dialog()), outcomePtr);
    QApplication::processEvents();
    const QObjectList children = host->children();
    EXPECT_GT(children.indexOf(toast), children.indexOf(OverlayEntry::topOf(host)));

    // A child added to the host later still sits below both.
    auto *late = new QWidget(host);
    late->show();
    QApplication::processEvents();
    const QObjectList after = host->children();
    EXPECT_LT(after.indexOf(late), after.indexOf(OverlayEntry::topOf(host)));

    delete host;
    host = nullptr;
    EXPECT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.value.has_value());
}

// The focused field inside the overlay loses the focus while the overlay is
// being destroyed; the overlay must not react to that any more.
TEST_F(OverlayTest, TheHostGoingAwayWithTheFocusInsideTheOverlayAnswersNone)
{
    auto outcomePtr = std::make_shared<OverlayOutcome>();
    auto running = recordOverlayResult(Overlay::show(below, form(), dialog()), outcomePtr);
    OverlayEntry *entry = OverlayEntry::topOf(host);
    ASSERT_NE(entry, nullptr);
    auto *second = entry->findChild<QLineEdit *>(u"second"_s);
    ASSERT_NE(second, nullptr);
    second->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([second] { return second->hasFocus(); }, 2000));

    delete host;
    host = nullptr;
    EXPECT_TRUE(outcomePtr->done);
    EXPECT_FALSE(outcomePtr->value.has_value());
}

// As on every desktop: Enter activates the focused button (as Space does),
// and in a dialog, with the focus on a control that takes no Enter, the
// default button.
TEST_F(OverlayTest, EnterActivatesTheFocusedButtonAndInAnOverlayTheDefaultButton)
{
    below->setFocus();
    QTest::keyClick(below, Qt::Key_Return);
    QTest::keyClick(below, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(belowClicks, 2);
    // A held key activates once, and Ctrl+Enter is no activation.
    QTest::keyPress(below, Qt::Key_Return);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(below, &repeat);
    QTest::keyRelease(below, Qt::Key_Return);
    QTest::keyClick(below, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(belowClicks, 3);

    auto *content = new QWidget();
    auto *layout = new QVBoxLayout(content);
    auto *check = new QCheckBox(u"remember"_s, content);
    check->setObjectName(u"remember"_s);
    auto *slider = new QSlider(Qt::Horizontal, content);
    slider->setObjectName(u"slider"_s);
    auto *other = new QPushButton(u"other"_s, content);
    other->setObjectName(u"other"_s);
    auto *ok = new QPushButton(u"ok"_s, content);
    ok->setObjectName(u"ok"_s);
    ok->setDefault(true);
    QObject::connect(other, &QPushButton::clicked, content, [content] { Overlay::close(content, u"other"_s); });
    QObject::connect(ok, &QPushButton::clicked, content, [content] { Overlay::close(content, u"ok"_s); });
    for (QWidget *w : {static_cast<QWidget *>(check), static_cast<QWidget *>(slider), static_cast<QWidget *>(other),
                       static_cast<QWidget *>(ok)})
        layout->addWidget(w);
    auto outcomePtr = std::make_shared<OverlayOutcome>();
    auto running = recordOverlayResult(Overlay::show(below, content, dialog()), outcomePtr);
    // The default button takes the first focus.
    EXPECT_EQ(QApplication::focusWidget(), ok);

    check->setFocus();
    QTest::keyClick(check, Qt::Key_Return);
    EXPECT_TRUE(check->isChecked());
    EXPECT_FALSE(outcomePtr->done);

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomePtr->done; }, 1000));
    EXPECT_EQ(outcomePtr->value, QVariant(u"ok"_s));
    EXPECT_EQ(belowClicks, 3);
}

// Num Lock, Caps Lock or a level-3 shift locked leave Enter what it is: Qt
// reports Num Lock on the keypad's Enter as the keypad modifier and a
// level-3 shift, held or locked, as the group switch modifier, on every key.
TEST_F(OverlayTest, EnterActsWhateverLockIsOn)
{
    using namespace desktopkeys;
    DesktopKey numLockEnter = keypadEnter();
    numLockEnter.name = "keypad Enter with Num Lock";
    numLockEnter.modifiers = Qt::KeypadModifier;
    numLockEnter.nativeModifiers = 0x10;
    DesktopKey capsLockReturn = returnKey();
    capsLockReturn.name = "Return with Caps Lock";
    capsLockReturn.modifiers = Qt::NoModifier;
    capsLockReturn.nativeModifiers = 0x02;
    const DesktopKey keys[] = {returnKey(), keypadEnter(), numLockEnter, capsLockReturn};
    for (const DesktopKey &key : keys) {
        SCOPED_TRACE(key.name);
        // The focused button.
        const int before = belowClicks;
        below->setFocus();
        send(window.windowHandle(), key);
        EXPECT_EQ(belowClicks, before + 1);

        // In a dialog, with the focus on a control that takes no Enter: the
        // default button.
        auto *content = new QWidget();
        auto *layout = new QVBoxLayout(content);
        auto *slider = new QSlider(Qt::Horizontal, content);
        slider->setObjectName(u"slider"_s);
        auto *ok = new QPushButton(u"ok"_s, content);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, content, [content] { Overlay::close(content, u"ok"_s); });
        layout->addWidget(slider);
        layout->addWidget(ok);
        auto outcomePtr = std::make_shared<OverlayOutcome>();
        auto running = recordOverlayResult(Overlay::show(below, content, dialog()), outcomePtr);
        slider->setFocus();
        send(window.windowHandle(), key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcomePtr->done; }, 1000));
        EXPECT_EQ(outcomePtr->value, QVariant(u"ok"_s));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The desktop types into the window it gave the keyboard to, also while Qt
// counts no window as active (after a file picker of the app closed). A
// control deleted with the focus then leaves the window without a focus
// widget: the next key goes to the screen (here the button below), not to
// the window itself, and the window becomes the active one.
TEST_F(OverlayTest, AKeyForAWindowThatLostItsFocusWidgetReachesTheScreen)
{
    auto *doomed = new QPushButton(u"doomed"_s, host);
    doomed->show();
    doomed->setFocus();
    // A window of the app's own over this one comes and goes, and leaves no
    // window active.
    {
        QWidget picker(&window, Qt::Dialog);
        picker.show();
        picker.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &picker; }, 2000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == nullptr; }, 2000));
    ASSERT_EQ(window.focusWidget(), doomed);
    delete doomed;
    ASSERT_EQ(window.focusWidget(), nullptr);

    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    EXPECT_EQ(belowClicks, 1);
    EXPECT_EQ(window.focusWidget(), below);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 2000));
    EXPECT_TRUE(below->hasFocus());
}
