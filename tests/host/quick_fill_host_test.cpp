#include "device_channel_handler.h"
#include "device_seal_key_store.h"
#include "quick_fill_host.h"
#include "x11_desktop.h"
#include "xkb_keyboard.h"

#include "support/async.h"
#include "support/desktop_keys.h"
#include "support/wait_until.h"
#include "support/x11_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr uint32_t kHotkeyControlL = 0xffe3;
constexpr uint32_t kHotkeyShiftL = 0xffe1;
constexpr uint32_t kHotkeyLetterL = 0x006c;
constexpr unsigned kTypingCapsLockMask = 0x02;
constexpr unsigned kTypingNumLockMask = 0x10; // Mod2, where Num Lock sits on the server's keymaps
constexpr unsigned kTypingLevel3Mask = 0x80;  // Mod5, where the level-3 shift sits
constexpr unsigned kMod3Mask = 0x20;          // empty on the server's own keymap
constexpr uint32_t kKeysymNumLock = 0xff7f;
constexpr uint32_t kKeysymScrollLock = 0xff14;
constexpr int kMod3Index = 5; // rows of the modifier map: Shift, Lock, Control, Mod1 ... Mod5

// The separate program the text is typed into.
class AutoTypeTarget
{
public:
    // `busyMs`: what the program spends on each key press before it reads
    // the key; `answersPing`: whether it answers the window manager's ping.
    bool start(const QString &display, int busyMs = 0, bool answersPing = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        m_process.setProcessEnvironment(env);
        m_process.setProgram(QStringLiteral(QZ_AUTO_TYPE_TARGET));
        QStringList arguments;
        if (busyMs > 0) arguments << u"--busy-ms"_s << QString::number(busyMs);
        if (!answersPing) arguments << u"--no-ping"_s;
        m_process.setArguments(arguments);
        m_process.start();
        if (!m_process.waitForStarted(10000)) return false;
        return waitFor([this] { return m_ready; }, 20000);
    }
    ~AutoTypeTarget()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Reads what the program reported; true once `done` holds.
    bool waitFor(const std::function<bool()> &done, int milliseconds)
    {
        QDeadlineTimer deadline(milliseconds);
        while (!done() && !deadline.hasExpired()) {
            m_process.waitForReadyRead(50);
            QCoreApplication::processEvents();
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("READY")) {
                    m_ready = true;
                    windowId = line.mid(6).toUInt();
                }
                if (line.startsWith("U ")) user = QString::fromUtf8(QByteArray::fromHex(line.mid(2)));
                if (line.startsWith("P ")) password = QString::fromUtf8(QByteArray::fromHex(line.mid(2)));
            }
        }
        return done();
    }

    QString user;
    QString password;
    quint32 windowId = 0;

private:
    QProcess m_process;
    bool m_ready = false;
};

class QuickFillHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        if (!server.start(u"1024x768x24"_s)) GTEST_SKIP() << "Xvfb is not available";
        messenger = std::make_unique<ChannelMessenger>();
        messenger->setHandler(ChannelMessenger::Side::App, ChannelNames::device(),
                              [this](MethodCall call) -> QCoro::Task<MethodResult> {
                                  appCalls.append(call.method);
                                  co_return MethodResult::success();
                              });
    }

    std::unique_ptr<QuickFillHost> makeHost(QuickFillHost::Session session, QuickFillHost::Hooks hooks = {})
    {
        hooks.raiseWindow = [this] { ++raised; };
        auto settings = std::make_unique<QSettings>(dir.filePath(u"host.ini"_s), QSettings::IniFormat);
        return std::make_unique<QuickFillHost>(session, std::move(settings), hooks, messenger.get());
    }
    std::unique_ptr<QuickFillHost> makeHost() { return makeHost({server.displayName(), false}); }

    // Starts the program that is typed into and waits until it has the focus.
    void startTarget(AutoTypeTarget &target, int busyMs = 0, bool answersPing = true)
    {
        ASSERT_TRUE(target.start(server.displayName(), busyMs, answersPing));
        // Its own window has the focus, not merely some window: a target
        // started after another one takes the focus a moment later.
        ASSERT_NE(target.windowId, 0u);
        X11Desktop probe(server.displayName());
        const quint32 window = target.windowId;
        ASSERT_TRUE(target.waitFor([&probe, window] { return probe.focusedTopLevel() == window; }, 10000));
    }

    // The hotkey from the target's window, as the user presses it there.
    void hotkeyFromTarget(QuickFillHost &host)
    {
        const qsizetype before = appCalls.size();
        pressHotkey();
        ASSERT_EVENTUALLY_EQ_WITHIN(appCalls.size(), before + 1, 10000);
        ASSERT_NE(host.rememberedTarget(), 0u);
    }

    // Presses Ctrl+Shift+L from a client of its own, as a keyboard would.
    void pressHotkey()
    {
        X11Desktop keyboard(server.displayName());
        ASSERT_TRUE(keyboard.isConnected());
        ASSERT_TRUE(keyboard.sendChord({kHotkeyControlL, kHotkeyShiftL, kHotkeyLetterL}));
    }

    QTemporaryDir dir;
    x11test::XvfbDisplay server;
    std::unique_ptr<ChannelMessenger> messenger;
    QStringList appCalls;
    int raised = 0;
};

} // namespace

TEST_F(QuickFillHostTest, HotkeyFromAnotherClientRaisesTheWindowAndTellsTheApp)
{
    auto host = makeHost();
    EXPECT_TRUE(host->hotkeyRegistered());
    const QVariantMap caps = host->capabilities();
    EXPECT_EQ(caps.value(u"globalHotkeySupported"_s), QVariant(true));
    EXPECT_EQ(caps.value(u"globalHotkeyRegistered"_s), QVariant(true));
    EXPECT_EQ(caps.value(u"autoTypeSupported"_s), QVariant(true));
    EXPECT_EQ(caps.value(u"hotkeyLabel"_s), QVariant(u"Ctrl+Shift+L"_s));

    pressHotkey();
    ASSERT_EVENTUALLY_EQ_WITHIN(appCalls, QStringList{u"onGlobalQuickFillHotkey"_s}, 10000);
    EXPECT_EQ(raised, 1);
}

TEST_F(QuickFillHostTest, SwitchedOffReleasesTheGrabAndStaysOffAfterARestart)
{
    {
        auto host = makeHost();
        ASSERT_TRUE(host->hotkeyRegistered());
        X11Desktop other(server.displayName());
        EXPECT_FALSE(other.grabHotkey()) << "held by the host";
        EXPECT_TRUE(host->setHotkeyEnabled(false));
        EXPECT_FALSE(host->hotkeyRegistered());
        EXPECT_TRUE(other.grabHotkey()) << "released by the host";
        other.releaseHotkey();
    }
    auto restarted = makeHost();
    EXPECT_FALSE(restarted->hotkeyRegistered());
    EXPECT_EQ(restarted->capabilities().value(u"globalHotkeyRegistered"_s), QVariant(false));
    {
        X11Desktop other(server.displayName());
        EXPECT_TRUE(other.grabHotkey()) << "not grabbed again at the start";
    }
    EXPECT_TRUE(restarted->setHotkeyEnabled(true));
    EXPECT_TRUE(restarted->hotkeyRegistered());
}

TEST_F(QuickFillHostTest, SessionsWithoutX11OfferNeither)
{
    const QuickFillHost::Session sessions[] = {{QString(), false}, {server.displayName(), true}, {u":999"_s, false}};
    for (const auto &session : sessions) {
        auto host = makeHost(session);
        const QVariantMap caps = host->capabilities();
        EXPECT_EQ(caps.value(u"globalHotkeySupported"_s), QVariant(false)) << session.display.toStdString();
        EXPECT_EQ(caps.value(u"globalHotkeyRegistered"_s), QVariant(false));
        EXPECT_EQ(caps.value(u"autoTypeSupported"_s), QVariant(false));
        EXPECT_EQ(caps.value(u"sensitiveClipboardSupported"_s), QVariant(true));
        EXPECT_FALSE(host->setHotkeyEnabled(true));
        EXPECT_EQ(runSync(host->performAutoType(u"u"_s, u"p"_s)), QuickFillHost::AutoType::unavailable);
    }
}

TEST_F(QuickFillHostTest, AutoTypeWritesExactlyIntoTheWindowThatHadTheFocus)
{
    auto host = makeHost();
    AutoTypeTarget target;
    ASSERT_TRUE(target.start(server.displayName()));
    X11Desktop probe(server.displayName());
    ASSERT_TRUE(target.waitFor([&probe] { return probe.focusedTopLevel() != 0; }, 10000));

    // Without a hotkey there is no window to type into.
    EXPECT_EQ(runSync(host->performAutoType(u"u"_s, u"p"_s)), QuickFillHost::AutoType::noTarget);

    pressHotkey();
    ASSERT_EVENTUALLY_EQ_WITHIN(appCalls.size(), 1, 10000);
    EXPECT_NE(host->rememberedTarget(), 0u);
    host->onApplicationActivated(); // raised by the hotkey: the window is kept
    EXPECT_NE(host->rememberedTarget(), 0u);
    const QString user = u"Zoë_user@例子"_s;
    const QString password = u"p@ss 密码 Ä ~!{}"_s;
    EXPECT_EQ(runSync(host->performAutoType(user, password)), QuickFillHost::AutoType::typed);
    EXPECT_TRUE(target.waitFor([&] { return target.user == user && target.password == password; }, 15000))
        << target.user.toStdString() << " / " << target.password.toStdString();
}

TEST_F(QuickFillHostTest, AutoTypeRefusesWhenTheFocusMovedToAnotherWindow)
{
    auto host = makeHost();
    AutoTypeTarget first;
    ASSERT_TRUE(first.start(server.displayName()));
    X11Desktop probe(server.displayName());
    ASSERT_TRUE(first.waitFor([&probe] { return probe.focusedTopLevel() != 0; }, 10000));
    pressHotkey();
    ASSERT_EVENTUALLY_EQ_WITHIN(appCalls.size(), 1, 10000);
    const quint32 remembered = host->rememberedTarget();
    ASSERT_NE(remembered, 0u);

    AutoTypeTarget second; // takes the focus when it starts
    ASSERT_TRUE(second.start(server.displayName()));
    ASSERT_TRUE(
        second.waitFor([&] { return probe.focusedTopLevel() != remembered && probe.focusedTopLevel() != 0; }, 10000));
    // Refused before a single key was sent.
    EXPECT_EQ(runSync(host->performAutoType(u"user"_s, u"secret"_s)), QuickFillHost::AutoType::focusMoved);
    first.waitFor([] { return true; }, 0);
    second.waitFor([] { return true; }, 0);
    EXPECT_TRUE(first.user.isEmpty() && first.password.isEmpty());
    EXPECT_TRUE(second.user.isEmpty() && second.password.isEmpty());
}

namespace {

struct TypingLockCase
{
    const char *name;
    QString layout; // empty: the server's own
    unsigned lockedMods;
    int lockedGroup;
};

// Sets the server's keymap as a desktop's keyboard settings would
// (`setxkbmap` with `arguments`).
bool setServerKeymap(const QString &display, const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(u"setxkbmap"_s);
    if (program.isEmpty()) return false;
    QProcess setter;
    setter.start(program, QStringList{u"-display"_s, display} + arguments);
    return setter.waitForFinished(20000) && setter.exitStatus() == QProcess::NormalExit && setter.exitCode() == 0;
}

bool setServerLayout(const QString &display, const QString &layout)
{
    return setServerKeymap(display, {layout});
}

// Puts the keys of `keysym` on the modifier of row `row` alone, taking them
// off any other, as `xmodmap -e "add mod3 = Scroll_Lock"` does.
bool moveKeysymToModifier(const QString &display, uint32_t keysym, int row)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) xcb_disconnect(connection);
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr);
    xcb_get_modifier_mapping_reply_t *modifiers =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    bool done = false;
    if (mapping && modifiers) {
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping);
        const int perKeycode = mapping->keysyms_per_keycode;
        std::vector<xcb_keycode_t> moved;
        for (int index = 0; index < count; ++index) {
            for (int column = 0; column < perKeycode; ++column) {
                if (syms[index * perKeycode + column] == keysym) {
                    moved.push_back(static_cast<xcb_keycode_t>(setup->min_keycode + index));
                    break;
                }
            }
        }
        const int oldWidth = modifiers->keycodes_per_modifier;
        const xcb_keycode_t *old = xcb_get_modifier_mapping_keycodes(modifiers);
        std::vector<std::vector<xcb_keycode_t>> rows(8);
        for (int r = 0; r < 8; ++r) {
            for (int i = 0; i < oldWidth; ++i) {
                const xcb_keycode_t keycode = old[r * oldWidth + i];
                if (keycode && std::find(moved.begin(), moved.end(), keycode) == moved.end())
                    rows[r].push_back(keycode);
            }
        }
        rows[row].insert(rows[row].end(), moved.begin(), moved.end());
        size_t width = 0;
        for (const auto &r : rows)
            width = std::max(width, r.size());
        std::vector<xcb_keycode_t> table(width * 8, 0);
        for (int r = 0; r < 8; ++r)
            std::copy(rows[r].begin(), rows[r].end(), table.begin() + r * width);
        xcb_set_modifier_mapping_reply_t *set = xcb_set_modifier_mapping_reply(
            connection, xcb_set_modifier_mapping(connection, static_cast<uint8_t>(width), table.data()), nullptr);
        done = !moved.empty() && set && set->status == XCB_MAPPING_STATUS_SUCCESS;
        std::free(set);
    }
    std::free(mapping);
    std::free(modifiers);
    xcb_disconnect(connection);
    return done;
}

} // namespace

TEST_F(QuickFillHostTest, AutoTypeTypesTheExactTextWhateverIsLockedAndPutsTheLocksBack)
{
    const TypingLockCase cases[] = {
        {"Caps Lock", QString(), kTypingCapsLockMask, 0},
        {"Num Lock", QString(), kTypingNumLockMask, 0},
        {"Caps Lock and Num Lock", QString(), kTypingCapsLockMask | kTypingNumLockMask, 0},
        // German keys carry a third level (q gives @, e gives €) and dead keys.
        {"level-3 shift locked", u"de"_s, kTypingLevel3Mask, 0},
        {"Caps Lock, level 3, second group", u"us,de"_s, kTypingCapsLockMask | kTypingLevel3Mask, 1},
    };
    for (const TypingLockCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.layout.isEmpty()) {
            ASSERT_TRUE(setServerLayout(server.displayName(), c.layout));
        }
        auto host = makeHost();
        AutoTypeTarget target;
        startTarget(target);
        hotkeyFromTarget(*host);

        KeyboardLocks keyboard(server.displayName().toLocal8Bit());
        ASSERT_TRUE(keyboard.isAvailable());
        KeyboardLocks::State locks;
        locks.lockedMods = c.lockedMods;
        locks.lockedGroup = c.lockedGroup;
        keyboard.restore(locks);
        const std::optional<KeyboardLocks::State> before = keyboard.state();
        ASSERT_TRUE(before);
        ASSERT_EQ(before->lockedMods, c.lockedMods);
        ASSERT_EQ(before->lockedGroup, c.lockedGroup);

        const QString user = u"Zoë_user@例子"_s;
        const QString password = u"p@ss 密码 Ä ~!{}"_s;
        EXPECT_EQ(runSync(host->performAutoType(user, password)), QuickFillHost::AutoType::typed);
        EXPECT_TRUE(target.waitFor([&] { return target.user == user && target.password == password; }, 15000))
            << target.user.toStdString() << " / " << target.password.toStdString();
        // The user's locks come back once the text is through.
        EXPECT_TRUE(target.waitFor(
            [&] {
                const std::optional<KeyboardLocks::State> now = keyboard.state();
                return now && now->lockedMods == c.lockedMods && now->lockedGroup == c.lockedGroup;
            },
            10000));
        keyboard.restore({});
    }
}

TEST_F(QuickFillHostTest, AutoTypeTypesNothingWhileAModifierIsStillHeld)
{
    QuickFillHost::Hooks hooks;
    hooks.waitLimit = std::chrono::milliseconds(600);
    auto host = makeHost({server.displayName(), false}, hooks);
    AutoTypeTarget target;
    startTarget(target);
    X11Desktop keyboard(server.displayName());

    // Ctrl still down at the limit (the user kept holding it after Ctrl+T).
    hotkeyFromTarget(*host);
    ASSERT_TRUE(keyboard.sendKey(kHotkeyControlL, true));
    EXPECT_EQ(runSync(host->performAutoType(u"wrong"_s, u"secret"_s)), QuickFillHost::AutoType::modifiersHeld);
    ASSERT_TRUE(keyboard.sendKey(kHotkeyControlL, false));

    // Let go in time: the text goes in, and the fields hold it alone, so
    // nothing of the refused attempt arrived before.
    hotkeyFromTarget(*host);
    ASSERT_TRUE(keyboard.sendKey(kHotkeyShiftL, true));
    QTimer::singleShot(150, [&keyboard] { keyboard.sendKey(kHotkeyShiftL, false); });
    EXPECT_EQ(runSync(host->performAutoType(u"right"_s, u"pw"_s)), QuickFillHost::AutoType::typed);
    EXPECT_TRUE(target.waitFor([&] { return target.user == u"right"_s && target.password == u"pw"_s; }, 15000))
        << target.user.toStdString() << " / " << target.password.toStdString();
}

TEST_F(QuickFillHostTest, AutoTypeRefusesTheProgramsOwnWindow)
{
    AutoTypeTarget ours;
    startTarget(ours);
    ASSERT_NE(ours.windowId, 0u);
    // The target stands for our own window: the hotkey pressed inside the app.
    QuickFillHost::Hooks hooks;
    const quint32 own = ours.windowId;
    hooks.ownWindows = [own] { return QList<quint32>{own}; };
    auto host = makeHost({server.displayName(), false}, hooks);
    hotkeyFromTarget(*host);
    EXPECT_EQ(runSync(host->performAutoType(u"user"_s, u"secret"_s)), QuickFillHost::AutoType::ownWindow);

    // A second window of another program still takes the text afterwards,
    // and ours got nothing.
    AutoTypeTarget other;
    startTarget(other);
    hotkeyFromTarget(*host);
    EXPECT_EQ(runSync(host->performAutoType(u"user"_s, u"secret"_s)), QuickFillHost::AutoType::typed);
    EXPECT_TRUE(other.waitFor([&] { return other.user == u"user"_s && other.password == u"secret"_s; }, 15000));
    ours.waitFor([] { return true; }, 0);
    EXPECT_TRUE(ours.user.isEmpty());
    EXPECT_TRUE(ours.password.isEmpty());
}

namespace {

struct HotkeyLockCase
{
    const char *name;
    QStringList keymap;   // setxkbmap arguments; empty: the server's own keymap
    uint32_t movedKeysym; // put on Mod3 alone, as xmodmap would; 0: none
    unsigned lockedMods;
};

} // namespace

// Whatever the desktop keeps locked, and on whichever modifier its keymap
// puts a lock, Ctrl+Shift+L reaches the app.
TEST_F(QuickFillHostTest, HotkeyWorksWhateverIsLockedAndWhereverTheKeymapPutsTheLock)
{
    const HotkeyLockCase cases[] = {
        {"nothing locked", {}, 0, 0},
        {"Caps Lock", {}, 0, kTypingCapsLockMask},
        {"Num Lock", {}, 0, kTypingNumLockMask},
        {"level-3 shift locked", {}, 0, kTypingLevel3Mask},
        {"Caps Lock and level 3", {}, 0, kTypingCapsLockMask | kTypingLevel3Mask},
        {"Caps Lock, Num Lock and level 3", {}, 0, kTypingCapsLockMask | kTypingNumLockMask | kTypingLevel3Mask},
        // A level-5 shift sits on Mod3 in the layouts that have one.
        {"level-5 shift locked",
         {u"-layout"_s, u"de"_s, u"-option"_s, u"lv5:ralt_switch_lock"_s},
         0,
         kMod3Mask | kTypingNumLockMask},
        {"Scroll Lock on a modifier", {}, kKeysymScrollLock, kMod3Mask | kTypingCapsLockMask},
        {"Num Lock on Mod3", {}, kKeysymNumLock, kMod3Mask | kTypingLevel3Mask},
    };
    for (const HotkeyLockCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case from the server's own keymap.
        ASSERT_TRUE(setServerKeymap(server.displayName(), {u"-layout"_s, u"us"_s, u"-option"_s, u""_s}));
        if (!c.keymap.isEmpty()) {
            ASSERT_TRUE(setServerKeymap(server.displayName(), c.keymap));
        }
        if (c.movedKeysym) {
            ASSERT_TRUE(moveKeysymToModifier(server.displayName(), c.movedKeysym, kMod3Index));
        }
        auto host = makeHost();
        ASSERT_TRUE(host->hotkeyRegistered());
        KeyboardLocks keyboard(server.displayName().toLocal8Bit());
        ASSERT_TRUE(keyboard.isAvailable());
        KeyboardLocks::State locks;
        locks.lockedMods = c.lockedMods;
        keyboard.restore(locks);
        const std::optional<KeyboardLocks::State> now = keyboard.state();
        ASSERT_TRUE(now);
        ASSERT_EQ(now->lockedMods, c.lockedMods);

        const qsizetype before = appCalls.size();
        pressHotkey();
        EXPECT_EVENTUALLY(appCalls.size() == before + 1);
        keyboard.restore({});
        host.reset();
    }
}

// A keymap changed while the program runs (another layout, where L sits on
// another key) moves the grab with it.
// The host's reading of the keymap gives each key's letter or digit, else
// the ASCII sign of its first level, whatever symbol a lock gives the key: the
// answers the GUI tests assume for the German layout (support/desktop_keys.h),
// and the same keys on the US layout.
TEST_F(QuickFillHostTest, ShortcutKeysAreTheLettersDigitsAndSignsOfTheKeys)
{
    const quint32 keycodes[] = {10, 11, 12, 27, 28, 31, 38, 41, 46, 54, 55, 57, 59};
    for (const QString &layout : {u"de"_s, u"us"_s}) {
        SCOPED_TRACE(layout.toStdString());
        ASSERT_TRUE(setServerLayout(server.displayName(), layout));
        X11Desktop desktop(server.displayName());
        ASSERT_TRUE(desktop.isConnected());
        for (const quint32 keycode : keycodes)
            EXPECT_EQ(desktop.shortcutKeyOf(keycode), desktopkeys::germanBaseKey(keycode)) << keycode;
        EXPECT_EQ(desktop.shortcutKeyOf(9), 0); // Escape
    }
    // Ö carries no letter of the Latin alphabet, and no ASCII sign: nothing.
    ASSERT_TRUE(setServerLayout(server.displayName(), u"de"_s));
    X11Desktop desktop(server.displayName());
    EXPECT_EQ(desktop.shortcutKeyOf(47), 0);
}

TEST_F(QuickFillHostTest, HotkeyFollowsAKeymapChangedAfterTheStart)
{
    auto host = makeHost();
    ASSERT_TRUE(host->hotkeyRegistered());
    ASSERT_TRUE(setServerKeymap(server.displayName(), {u"-layout"_s, u"us"_s, u"-variant"_s, u"dvorak"_s}));

    // The host reads the change from its own event queue: press until it
    // has moved the grab.
    const QDeadlineTimer deadline(10000);
    while (appCalls.isEmpty() && !deadline.hasExpired()) {
        pressHotkey();
        testsupport::waitUntil([this] { return !appCalls.isEmpty(); }, std::chrono::milliseconds(200));
    }
    ASSERT_EQ(appCalls.size(), 1);

    // The key that was L before the change is N now: Ctrl+Shift+N belongs to
    // the focused program again. The presses reach the host in order, so the
    // L after it is the only one it reports.
    X11Desktop keyboard(server.displayName());
    ASSERT_TRUE(keyboard.sendChord({kHotkeyControlL, kHotkeyShiftL, 0x006e}));
    pressHotkey();
    ASSERT_EVENTUALLY_EQ_WITHIN(appCalls.size(), 2, 10000);
    EXPECT_EQ(host->capabilities().value(u"globalHotkeyRegistered"_s), QVariant(true));
}

namespace {

// 400 distinct Chinese characters, each followed by a Latin letter: far more
// signs outside the layout than the server has spare keycodes.
QString manySignsOutsideTheLayout()
{
    QString text;
    for (int i = 0; i < 400; ++i) {
        text += QChar(char16_t(0x4e00 + i * 7));
        text += QChar(char16_t(u'a' + i % 26));
    }
    return text;
}

} // namespace

// A busy target reads each key long after it was sent; every key must still
// read as the sign it was sent for, and the user's locks come back after.
TEST_F(QuickFillHostTest, AutoTypeIntoABusyTargetTypesExactly)
{
    auto host = makeHost();
    AutoTypeTarget target;
    startTarget(target, 3);
    hotkeyFromTarget(*host);
    KeyboardLocks keyboard(server.displayName().toLocal8Bit());
    ASSERT_TRUE(keyboard.isAvailable());
    KeyboardLocks::State locks;
    locks.lockedMods = kTypingCapsLockMask | kTypingNumLockMask;
    keyboard.restore(locks);

    const QString user = u"Zoë_user"_s;
    const QString password = manySignsOutsideTheLayout();
    EXPECT_EQ(runSync(host->performAutoType(user, password)), QuickFillHost::AutoType::typed);
    EXPECT_TRUE(target.waitFor([&] { return target.password.size() >= password.size(); }, 120000));
    EXPECT_EQ(target.user, user);
    EXPECT_EQ(target.password, password)
        << "first difference at "
        << std::distance(
               password.begin(),
               std::mismatch(password.begin(), password.end(), target.password.begin(), target.password.end()).first);
    EXPECT_TRUE(target.waitFor(
        [&] {
            const std::optional<KeyboardLocks::State> now = keyboard.state();
            return now && now->lockedMods == locks.lockedMods;
        },
        10000));
    keyboard.restore({});
}

// The focus moving to another window while a long text is typed stops the
// typing: the other window gets none of it, and the result says that the
// text was cut short.
TEST_F(QuickFillHostTest, AutoTypeStopsWhenTheFocusMovesAwayWhileTyping)
{
    auto host = makeHost();
    AutoTypeTarget target;
    startTarget(target, 3);
    hotkeyFromTarget(*host);
    // A password alone goes into the field that has the focus: the first.
    const QString password = manySignsOutsideTheLayout();

    X11Desktop mover(server.displayName());
    AutoTypeTarget other;
    QCoro::Task<QuickFillHost::AutoType> typing = host->performAutoType(QString(), password);
    // Part of it has arrived: another window takes the focus.
    ASSERT_TRUE(target.waitFor([&] { return target.user.size() >= 40; }, 60000));
    ASSERT_TRUE(other.start(server.displayName()));
    ASSERT_TRUE(other.waitFor([&] { return mover.focusedTopLevel() == other.windowId; }, 10000));
    EXPECT_EQ(runSync(std::move(typing)), QuickFillHost::AutoType::interrupted);

    // Whatever the target still had queued has arrived once the host is done.
    target.waitFor([] { return false; }, 0);
    other.waitFor([] { return false; }, 0);
    EXPECT_TRUE(other.user.isEmpty()) << other.user.toStdString();
    EXPECT_TRUE(other.password.isEmpty()) << other.password.toStdString();
    EXPECT_LT(target.user.size(), password.size());
    EXPECT_TRUE(password.startsWith(target.user)) << target.user.toStdString();
}

// A program that cannot say when it has read its keys: a text whose signs
// outside the layout fit on the spare keycodes at once is typed; one that
// would need them mapped again is not typed at all.
TEST_F(QuickFillHostTest, AutoTypeIntoAProgramThatDoesNotAnswerPingsTypesOneMappingOnly)
{
    auto host = makeHost();
    AutoTypeTarget target;
    startTarget(target, 0, false);
    KeyboardLocks keyboard(server.displayName().toLocal8Bit());
    ASSERT_TRUE(keyboard.isAvailable());
    KeyboardLocks::State locks;
    locks.lockedMods = kTypingCapsLockMask;
    keyboard.restore(locks);

    hotkeyFromTarget(*host);
    EXPECT_EQ(runSync(host->performAutoType(u"user"_s, manySignsOutsideTheLayout())),
              QuickFillHost::AutoType::unavailable);
    hotkeyFromTarget(*host);
    const QString password = u"p@ss 密码 Ä ~!{}"_s;
    EXPECT_EQ(runSync(host->performAutoType(u"Zoë"_s, password)), QuickFillHost::AutoType::typed);
    EXPECT_TRUE(target.waitFor([&] { return target.user == u"Zoë"_s && target.password == password; }, 15000))
        << target.user.toStdString() << " / " << target.password.toStdString();
    // The locks come back a while after the last key.
    EXPECT_TRUE(target.waitFor(
        [&] {
            const std::optional<KeyboardLocks::State> now = keyboard.state();
            return now && now->lockedMods == kTypingCapsLockMask;
        },
        15000));
    keyboard.restore({});
}

namespace {

// The app's client of the host's device channel, as the palette asks.
MethodResult autoTypeThroughTheChannel(ChannelMessenger &messenger)
{
    const QVariantMap arguments{{u"username"_s, u"user"_s}, {u"password"_s, u"secret"_s}, {u"pressEnter"_s, false}};
    return runSync(
        messenger.send(ChannelMessenger::Side::App, ChannelNames::device(), u"performAutoType"_s, QVariant(arguments)));
}

} // namespace

// When nothing is typed the reply says why, so the palette can tell the user.
TEST_F(QuickFillHostTest, AutoTypeThatTypesNothingSaysWhy)
{
    ChannelMessenger channel;
    DeviceChannelHandler handler(dir.path(),
                                 std::make_unique<QSettings>(dir.filePath(u"device.ini"_s), QSettings::IniFormat),
                                 std::make_shared<DeviceSealKeyStore>(dir.path(), nullptr), &channel);
    QuickFillHost::Hooks hooks;
    hooks.raiseWindow = [] {};
    auto host = std::make_unique<QuickFillHost>(
        QuickFillHost::Session{server.displayName(), false},
        std::make_unique<QSettings>(dir.filePath(u"host.ini"_s), QSettings::IniFormat), hooks, messenger.get());
    handler.setQuickFillHost(host.get());

    // The palette opened inside the app (its own Ctrl+Shift+L, or the
    // options' button): no window was remembered to type into.
    MethodResult reply = autoTypeThroughTheChannel(channel);
    EXPECT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), u"noTarget"_s);

    // The same through the app's own hotkey: the reply names the app's
    // window as the reason.
    AutoTypeTarget ours;
    startTarget(ours);
    const quint32 own = ours.windowId;
    hooks.ownWindows = [own] { return QList<quint32>{own}; };
    host.reset(); // lets go of the hotkey
    auto ownHost = std::make_unique<QuickFillHost>(
        QuickFillHost::Session{server.displayName(), false},
        std::make_unique<QSettings>(dir.filePath(u"own.ini"_s), QSettings::IniFormat), hooks, messenger.get());
    handler.setQuickFillHost(ownHost.get());
    hotkeyFromTarget(*ownHost);
    reply = autoTypeThroughTheChannel(channel);
    EXPECT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), u"ownWindow"_s);
    ours.waitFor([] { return false; }, 0);
    EXPECT_TRUE(ours.user.isEmpty() && ours.password.isEmpty());
}

namespace {

// The app's quick-fill palette in a program of its own (see the probe).
class PaletteProbe
{
public:
    bool start(const QString &display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"QT_LOGGING_RULES"_s, u"*.debug=false"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        m_process.setProcessEnvironment(env);
        m_process.setProgram(QStringLiteral(QZ_PALETTE_PROBE));
        m_process.start();
        return m_process.waitForStarted(10000) && next(u"READY"_s, 30000).has_value();
    }
    ~PaletteProbe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The first report not taken yet that starts with `word` (its texts
    // decoded). Reports of other words stay for later: the palette's reports
    // of one key do not come in a fixed order (the copy's report may follow
    // the next palette's READY).
    std::optional<QStringList> next(const QString &word, int milliseconds)
    {
        QDeadlineTimer deadline(milliseconds);
        while (true) {
            while (m_process.canReadLine())
                m_lines.append(m_process.readLine().trimmed().split(' '));
            for (qsizetype i = 0; i < m_lines.size(); ++i) {
                const QList<QByteArray> parts = m_lines.takeAt(i);
                if (QString::fromLatin1(parts.value(0)) != word) {
                    m_lines.insert(i, parts);
                    continue;
                }
                QStringList texts;
                for (qsizetype t = 1; t < parts.size(); ++t)
                    texts.append(parts[t] == "-" ? QString() : QString::fromUtf8(QByteArray::fromHex(parts[t])));
                return texts;
            }
            if (deadline.hasExpired()) return std::nullopt;
            m_process.waitForReadyRead(50);
            QCoreApplication::processEvents();
        }
    }

private:
    QProcess m_process;
    QList<QList<QByteArray>> m_lines;
};

constexpr uint32_t kKeysymEscape = 0xff1b;
constexpr uint32_t kKeysymReturnKey = 0xff0d;

} // namespace

// The palette's keys as the X server delivers them: with Caps Lock, Num
// Lock or a level-3 shift locked they act as with nothing locked, also on a
// layout whose keys carry other symbols at level 3 (T gives ŧ, 1 gives ¹).
TEST_F(QuickFillHostTest, PaletteKeysActWhateverIsLocked)
{
    const struct
    {
        const char *name;
        unsigned lockedMods;
    } locks[] = {
        {"nothing locked", 0},
        {"Caps Lock", kTypingCapsLockMask},
        {"Num Lock", kTypingNumLockMask},
        {"level-3 shift locked", kTypingLevel3Mask},
        {"Caps Lock, Num Lock and level 3", kTypingCapsLockMask | kTypingNumLockMask | kTypingLevel3Mask},
    };
    for (const QString &layout : {u"us"_s, u"de"_s}) {
        ASSERT_TRUE(setServerLayout(server.displayName(), layout));
        PaletteProbe probe;
        ASSERT_TRUE(probe.start(server.displayName()));
        KeyboardLocks keyboard(server.displayName().toLocal8Bit());
        ASSERT_TRUE(keyboard.isAvailable());
        X11Desktop keys(server.displayName());
        for (const auto &lock : locks) {
            SCOPED_TRACE(layout.toStdString() + ", " + lock.name);
            KeyboardLocks::State state;
            state.lockedMods = lock.lockedMods;
            keyboard.restore(state);

            ASSERT_TRUE(keys.sendChord({kHotkeyControlL, 0x0074})); // Ctrl+T
            EXPECT_EQ(probe.next(u"AUTOTYPE"_s, 10000), (QStringList{u"alice@example.com"_s, u"hunter2"_s}));
            ASSERT_TRUE(probe.next(u"READY"_s, 10000));
            ASSERT_TRUE(keys.sendChord({kHotkeyControlL, 0x0031})); // Ctrl+1
            EXPECT_EQ(probe.next(u"PLAIN"_s, 10000), QStringList{u"alice@example.com"_s});
            ASSERT_TRUE(probe.next(u"READY"_s, 10000));
            ASSERT_TRUE(keys.sendChord({kKeysymReturnKey}));
            EXPECT_EQ(probe.next(u"SENSITIVE"_s, 10000), QStringList{u"hunter2"_s});
            ASSERT_TRUE(probe.next(u"READY"_s, 10000));
            ASSERT_TRUE(keys.sendChord({kKeysymEscape}));
            EXPECT_TRUE(probe.next(u"CLOSED"_s, 10000));
            ASSERT_TRUE(probe.next(u"READY"_s, 10000));
        }
        keyboard.restore({});
    }
}
