#include "quick_fill_host.h"
#include "x11_desktop.h"
#include "xkb_keyboard.h"

#include "support/async.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr uint32_t kHotkeyControlL = 0xffe3;
constexpr uint32_t kHotkeyShiftL = 0xffe1;
constexpr uint32_t kHotkeyLetterL = 0x006c;
constexpr unsigned kTypingCapsLockMask = 0x02;
constexpr unsigned kTypingNumLockMask = 0x10; // Mod2, where Num Lock sits on the server's keymaps
constexpr unsigned kTypingLevel3Mask = 0x80;  // Mod5, where the level-3 shift sits

// A private X server for one test; skipped where Xvfb is not installed.
class XvfbServer
{
public:
    bool start()
    {
        const QString program = QStandardPaths::findExecutable(u"Xvfb"_s);
        if (program.isEmpty()) return false;
        m_process.setProgram(program);
        // The server picks a free display and writes its number to standard output.
        m_process.setArguments(
            {u"-displayfd"_s, u"1"_s, u"-noreset"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s, u"-nolisten"_s, u"tcp"_s});
        m_process.start();
        if (!m_process.waitForStarted(10000)) return false;
        QDeadlineTimer deadline(20000);
        QByteArray out;
        while (!out.contains('\n') && !deadline.hasExpired()) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
        }
        const QByteArray number = out.trimmed();
        if (number.isEmpty()) return false;
        m_display = u":"_s + QString::fromLatin1(number);
        return true;
    }
    ~XvfbServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    const QString &display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

// The separate program the text is typed into.
class AutoTypeTarget
{
public:
    bool start(const QString &display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        m_process.setProcessEnvironment(env);
        m_process.setProgram(QStringLiteral(QZ_AUTO_TYPE_TARGET));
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
        if (!server.start()) GTEST_SKIP() << "Xvfb is not available";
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
    std::unique_ptr<QuickFillHost> makeHost() { return makeHost({server.display(), false}); }

    // Starts the program that is typed into and waits until it has the focus.
    void startTarget(AutoTypeTarget &target)
    {
        ASSERT_TRUE(target.start(server.display()));
        // Its own window has the focus, not merely some window: a target
        // started after another one takes the focus a moment later.
        ASSERT_NE(target.windowId, 0u);
        X11Desktop probe(server.display());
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
        X11Desktop keyboard(server.display());
        ASSERT_TRUE(keyboard.isConnected());
        ASSERT_TRUE(keyboard.sendChord({kHotkeyControlL, kHotkeyShiftL, kHotkeyLetterL}));
    }

    QTemporaryDir dir;
    XvfbServer server;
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
        X11Desktop other(server.display());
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
        X11Desktop other(server.display());
        EXPECT_TRUE(other.grabHotkey()) << "not grabbed again at the start";
    }
    EXPECT_TRUE(restarted->setHotkeyEnabled(true));
    EXPECT_TRUE(restarted->hotkeyRegistered());
}

TEST_F(QuickFillHostTest, SessionsWithoutX11OfferNeither)
{
    const QuickFillHost::Session sessions[] = {{QString(), false}, {server.display(), true}, {u":999"_s, false}};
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
    ASSERT_TRUE(target.start(server.display()));
    X11Desktop probe(server.display());
    ASSERT_TRUE(target.waitFor([&probe] { return probe.focusedTopLevel() != 0; }, 10000));

    // Without a hotkey there is no window to type into.
    EXPECT_EQ(runSync(host->performAutoType(u"u"_s, u"p"_s)), QuickFillHost::AutoType::unavailable);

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
    ASSERT_TRUE(first.start(server.display()));
    X11Desktop probe(server.display());
    ASSERT_TRUE(first.waitFor([&probe] { return probe.focusedTopLevel() != 0; }, 10000));
    pressHotkey();
    ASSERT_EVENTUALLY_EQ_WITHIN(appCalls.size(), 1, 10000);
    const quint32 remembered = host->rememberedTarget();
    ASSERT_NE(remembered, 0u);

    AutoTypeTarget second; // takes the focus when it starts
    ASSERT_TRUE(second.start(server.display()));
    ASSERT_TRUE(
        second.waitFor([&] { return probe.focusedTopLevel() != remembered && probe.focusedTopLevel() != 0; }, 10000));
    // Refused before a single key was sent.
    EXPECT_EQ(runSync(host->performAutoType(u"user"_s, u"secret"_s)), QuickFillHost::AutoType::unavailable);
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

// Sets the server's layout as a desktop's keyboard settings would.
bool setServerLayout(const QString &display, const QString &layout)
{
    const QString program = QStandardPaths::findExecutable(u"setxkbmap"_s);
    if (program.isEmpty()) return false;
    QProcess setter;
    setter.start(program, {u"-display"_s, display, layout});
    return setter.waitForFinished(20000) && setter.exitStatus() == QProcess::NormalExit && setter.exitCode() == 0;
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
            ASSERT_TRUE(setServerLayout(server.display(), c.layout));
        }
        auto host = makeHost();
        AutoTypeTarget target;
        startTarget(target);
        hotkeyFromTarget(*host);

        KeyboardLocks keyboard(server.display().toLocal8Bit());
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
    auto host = makeHost({server.display(), false}, hooks);
    AutoTypeTarget target;
    startTarget(target);
    X11Desktop keyboard(server.display());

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
    auto host = makeHost({server.display(), false}, hooks);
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
