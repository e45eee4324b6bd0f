/*
 * Checks that a sensitive text reaches the clipboard and is wiped again 30 seconds later unless
 * something else has replaced it. Copies go to the fake device host first and fall back to a local
 * write; both routes end in one shared ClipboardState, so a test reads the outcome there and tells
 * the routes apart by the local write counter and the host's call list. Time moves only through
 * the fake timers, so a clear falls due when a test advances them. Storage holds the auto-clear
 * setting and is reset around each test.
 */
#include "core/services/app/clipboard_guard_service.h"

#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"
#include "support/fake_device_host.h"
#include "support/fake_timers.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kCopyMethod = u"copySensitiveClipboard"_s;

// The system clipboard as a value: what the guard wrote locally and what the
// host wrote land in the same place, as they do in the real process.
struct ClipboardState
{
    QString text;
    // True after a copy made by the guard or the host, false after an ordinary user copy or once
    // the text is empty.
    bool markedSecret = false;
    // Counts writes through the guard's own writeText; writes by the host handler and by
    // userCopies leave it alone.
    int localWrites = 0;
};

class ClipboardGuardServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        // Plays the host's side of a copy: it changes the shared state without touching
        // localWrites, and its boolean true tells the guard that no local copy is needed.
        m_host.answer(kCopyMethod, [this](const MethodCall &call) {
            m_clipboard->text = call.argument(u"text"_s).toString();
            m_clipboard->markedSecret = !m_clipboard->text.isEmpty();
            return MethodResult::success(true);
        });
        m_guard = makeGuard(m_host);
    }
    void TearDown() override
    {
        m_guard.reset();
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
    }

    // Builds a guard around the given host but on the fixture's timers and clipboard, so
    // m_timers.advance also drives guards that a test creates for itself.
    std::unique_ptr<ClipboardGuardService> makeGuard(const FakeDeviceHost &host)
    {
        ClipboardGuardService::Dependencies dependencies;
        dependencies.timers = m_timers.factory();
        // The callbacks hold their own shared pointer instead of the fixture, so the state lives
        // as long as any guard that can still call them.
        auto clipboard = m_clipboard;
        dependencies.clipboard.readText = [clipboard] { return clipboard->text; };
        dependencies.clipboard.writeText = [clipboard](const QString &text) {
            clipboard->text = text;
            clipboard->markedSecret = !text.isEmpty();
            ++clipboard->localWrites;
        };
        dependencies.messenger = host.messenger();
        return std::make_unique<ClipboardGuardService>(dependencies);
    }

    // The user copies something in another program.
    void userCopies(const QString &text)
    {
        m_clipboard->text = text;
        m_clipboard->markedSecret = false;
    }

    FakeTimers m_timers;
    FakeDeviceHost m_host;
    std::shared_ptr<ClipboardState> m_clipboard = std::make_shared<ClipboardState>();
    std::unique_ptr<ClipboardGuardService> m_guard;
};

TEST_F(ClipboardGuardServiceTest, CopiesThroughTheHostAndClearsAfterThirtySeconds)
{
    runSync(m_guard->copySensitive(u"123456"_s));
    EXPECT_EQ(m_clipboard->text, u"123456"_s);
    // Zero local writes shows that the text came from the host handler alone.
    EXPECT_EQ(m_clipboard->localWrites, 0);
    ASSERT_EQ(m_host.callsOf(kCopyMethod).size(), 1);
    EXPECT_EQ(m_host.callsOf(kCopyMethod)[0].argument(u"text"_s), QVariant(u"123456"_s));
    EXPECT_TRUE(m_guard->hasPendingClear());

    // One millisecond short of the delay nothing may change; the next step makes 30000 ms and the
    // clear runs within that advance.
    m_timers.advance(29999ms);
    EXPECT_EQ(m_clipboard->text, u"123456"_s);
    m_timers.advance(1ms);
    EXPECT_EQ(m_clipboard->text, QString());
    EXPECT_FALSE(m_guard->hasPendingClear());
    EXPECT_EQ(m_timers.activeCount(), 0);
}

TEST_F(ClipboardGuardServiceTest, LeavesWhatTheUserCopiedSince)
{
    runSync(m_guard->copySensitive(u"s3cret-password"_s));
    m_timers.advance(12s);
    userCopies(u"a shopping list"_s);
    // Now 42 s after the copy, well past the 30 s mark. The clear has run out, found a text other
    // than the one it was set for and left it.
    m_timers.advance(30s);
    EXPECT_EQ(m_clipboard->text, u"a shopping list"_s);
    EXPECT_EQ(m_clipboard->localWrites, 0);
    EXPECT_FALSE(m_guard->hasPendingClear());

    // Something that is no text at all (an image, say) is left alone too.
    runSync(m_guard->copySensitive(u"654321"_s));
    // Empty text stands for content that cannot be read as text. The clipboard would look the same
    // after a wrong clear, so the write counter is checked instead of the text.
    userCopies(QString());
    m_timers.advance(30s);
    EXPECT_EQ(m_clipboard->localWrites, 0);
}

TEST_F(ClipboardGuardServiceTest, ASecondCopyRestartsTheDelay)
{
    runSync(m_guard->copySensitive(u"111111"_s));
    m_timers.advance(10s);
    runSync(m_guard->copySensitive(u"222222"_s));
    m_timers.advance(25s); // 35 s after the first copy
    EXPECT_EQ(m_clipboard->text, u"222222"_s);
    // One active timer means the second copy replaced the first one's timer; otherwise the first
    // would have fired at 30 s, five seconds ago.
    EXPECT_EQ(m_timers.activeCount(), 1);
    m_timers.advance(5s); // 30 s after the second
    EXPECT_EQ(m_clipboard->text, QString());
}

TEST_F(ClipboardGuardServiceTest, AutoClearOffNeverClears)
{
    runSync(m_guard->setAutoClearEnabled(false));
    // The key is spelled out rather than taken from StorageKeys, so renaming the constant's value,
    // which would lose users' saved choice, fails here.
    EXPECT_EQ(AppStorage::instance().getStringSync(u"qz_totp_clipboard_auto_clear_enabled"_s), u"0"_s);
    runSync(m_guard->copySensitive(u"123456"_s));
    EXPECT_FALSE(m_guard->hasPendingClear());
    m_timers.advance(5min);
    EXPECT_EQ(m_clipboard->text, u"123456"_s);
}

TEST_F(ClipboardGuardServiceTest, SwitchingOffCancelsThePendingClear)
{
    runSync(m_guard->copySensitive(u"123456"_s));
    m_timers.advance(5s);
    runSync(m_guard->setAutoClearEnabled(false));
    EXPECT_FALSE(m_guard->hasPendingClear());
    m_timers.advance(1min);
    EXPECT_EQ(m_clipboard->text, u"123456"_s);

    // Switching on again does not bring the old clear back; the next copy gets one.
    runSync(m_guard->setAutoClearEnabled(true));
    EXPECT_EQ(AppStorage::instance().getStringSync(StorageKeys::clipboardAutoClearEnabled), u"1"_s);
    EXPECT_FALSE(m_guard->hasPendingClear());
    runSync(m_guard->copySensitive(u"777777"_s));
    m_timers.advance(30s);
    EXPECT_EQ(m_clipboard->text, QString());
}

TEST_F(ClipboardGuardServiceTest, CancelDropsTheClear)
{
    runSync(m_guard->copySensitive(u"123456"_s));
    m_guard->cancelPendingClear();
    m_timers.advance(1min);
    EXPECT_EQ(m_clipboard->text, u"123456"_s);
}

TEST_F(ClipboardGuardServiceTest, AnEmptyCopyEmptiesTheClipboardWithoutATimer)
{
    runSync(m_guard->copySensitive(u"123456"_s));
    // The second call has two effects to check: it writes the empty text locally, and it drops the
    // timer left by the first copy, since nothing remains to be cleared.
    runSync(m_guard->copySensitive(QString()));
    EXPECT_EQ(m_clipboard->text, QString());
    EXPECT_EQ(m_clipboard->localWrites, 1); // an empty text never goes to the host
    EXPECT_EQ(m_host.callsOf(kCopyMethod).size(), 1);
    EXPECT_FALSE(m_guard->hasPendingClear());
    EXPECT_EQ(m_timers.activeCount(), 0);
}

TEST_F(ClipboardGuardServiceTest, FallsBackToAMarkedLocalCopy)
{
    // Four ways for the host not to confirm a copy. The integer 1 would convert to true, yet it
    // must not pass for a boolean true. In all four the guard has to write the text itself, once,
    // with the secret mark.
    const struct
    {
        const char *name;
        std::function<void(FakeDeviceHost &)> setUp;
    } cases[] = {
        {"host answers false", [](FakeDeviceHost &host) { host.answer(kCopyMethod, false); }},
        {"host answers a non-boolean", [](FakeDeviceHost &host) { host.answer(kCopyMethod, 1); }},
        {"host fails", [](FakeDeviceHost &host) { host.fail(kCopyMethod, u"E"_s, u"no pasteboard"_s); }},
        {"host lacks the method", [](FakeDeviceHost &) {}},
    };
    for (const auto &c : cases) {
        FakeDeviceHost host;
        c.setUp(host);
        *m_clipboard = {};
        auto guard = makeGuard(host);
        runSync(guard->copySensitive(u"123456"_s));
        EXPECT_EQ(m_clipboard->text, u"123456"_s) << c.name;
        EXPECT_TRUE(m_clipboard->markedSecret) << c.name;
        EXPECT_EQ(m_clipboard->localWrites, 1) << c.name;
        // The delay applies to the local route as well, so falling back does not leave the secret
        // behind.
        m_timers.advance(30s);
        EXPECT_EQ(m_clipboard->text, QString()) << c.name;
    }
}

// Views show "copied" only on a true answer: the host took the copy, or the
// local clipboard reads back what was written.
TEST_F(ClipboardGuardServiceTest, ReportsWhetherTheCopyReachedTheClipboard)
{
    EXPECT_TRUE(runSync(m_guard->copySensitive(u"123456"_s)));

    const struct
    {
        const char *name;
        bool localWriteTakes;
        bool expected;
    } cases[] = {
        {"host refuses, local copy works", true, true},
        {"host refuses, no clipboard to write", false, false},
    };
    // Each row wires its guard by hand because makeGuard's writeText always succeeds, while the
    // second row needs a write that has no effect.
    for (const auto &c : cases) {
        FakeDeviceHost refusing;
        refusing.answer(kCopyMethod, false);
        ClipboardGuardService::Dependencies dependencies;
        dependencies.timers = m_timers.factory();
        auto clipboard = m_clipboard;
        *clipboard = {};
        dependencies.clipboard.readText = [clipboard] { return clipboard->text; };
        // Copied to a local so that the callback holds the flag by value instead of referring to
        // the table row.
        const bool takes = c.localWriteTakes;
        dependencies.clipboard.writeText = [clipboard, takes](const QString &text) {
            if (takes) clipboard->text = text;
        };
        dependencies.messenger = refusing.messenger();
        ClipboardGuardService guard(dependencies);
        // With takes false the clipboard still reads back as empty, which differs from hunter2, so
        // the answer is false although writeText returned normally.
        EXPECT_EQ(runSync(guard.copySensitive(u"hunter2"_s)), c.expected) << c.name;
    }
}

TEST_F(ClipboardGuardServiceTest, PlatformsWithoutTheHostCopyCopyLocally)
{
    // The guard was built in SetUp under the Linux override, so this also shows that the platform
    // is looked up at copy time, not in the constructor.
    PlatformUtils::setOperatingSystemOverride(u"ios"_s);
    runSync(m_guard->copySensitive(u"123456"_s));
    EXPECT_TRUE(m_host.calls().isEmpty());
    EXPECT_EQ(m_clipboard->localWrites, 1);
}

TEST_F(ClipboardGuardServiceTest, AndroidClearsThroughTheHost)
{
    PlatformUtils::setOperatingSystemOverride(u"android"_s);
    // Android clears by a host method of its own. The handler empties the shared text directly, so
    // localWrites stays at 0 unless the guard wrote something itself.
    m_host.answer(u"clearSensitiveClipboard"_s, [this](const MethodCall &) {
        m_clipboard->text.clear();
        return MethodResult::success(true);
    });
    runSync(m_guard->copySensitive(u"123456"_s));
    m_timers.advance(30s);
    // The clear waits for the host's answer on a later turn of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_clipboard->text.isEmpty(); }, 5000));
    EXPECT_EQ(m_host.callsOf(u"clearSensitiveClipboard"_s).size(), 1);
    EXPECT_EQ(m_clipboard->text, QString());
    EXPECT_EQ(m_clipboard->localWrites, 0);
}

TEST_F(ClipboardGuardServiceTest, AutoClearSettingReading)
{
    // Absent and empty differ: with nothing stored the setting is on, while a stored empty string
    // is off. Otherwise 1 and true in either case mean on, and other words such as yes mean off.
    const struct
    {
        std::optional<QString> stored;
        bool enabled;
    } cases[] = {
        {std::nullopt, true}, {u"1"_s, true}, {u"true"_s, true}, {u"TRUE"_s, true},
        {u"0"_s, false},      {u""_s, false}, {u"yes"_s, false}, {u"false"_s, false},
    };
    for (const auto &c : cases) {
        // Without this the previous row's value would still be stored when a row with no value of
        // its own runs.
        AppStorage::resetForTesting();
        if (c.stored) AppStorage::instance().setStringSync(StorageKeys::clipboardAutoClearEnabled, *c.stored);
        EXPECT_EQ(runSync(m_guard->isAutoClearEnabled()), c.enabled) << c.stored.value_or(u"<absent>"_s).toStdString();
    }
}

} // namespace
