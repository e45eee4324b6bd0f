/*
 * Runs the clipboard guard against the real system clipboard, with faked time and a faked device
 * host. Each test copies a sensitive text, moves the fake clock and reads the clipboard back.
 * Whether a host handler is registered decides who writes: the host if there is one, otherwise the
 * guard itself. The clipboard and the storage outlive a single test, so the fixture resets both
 * before and after.
 */
#include "core/services/app/clipboard_guard_service.h"

#include "core/services/storage/app_storage.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"
#include "support/fake_device_host.h"
#include "support/fake_timers.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kCopyMethod = u"copySensitiveClipboard"_s;

QClipboard *clipboard()
{
    return QGuiApplication::clipboard();
}

QByteArray hintOnClipboard()
{
    // mimeData() may return null; that reads as an empty hint, the same as content without the
    // type.
    const QMimeData *mime = clipboard()->mimeData(QClipboard::Clipboard);
    return mime ? mime->data(ClipboardGuardService::kPasswordManagerHintType) : QByteArray();
}

// The real system clipboard, the guard's own clipboard access and a host that
// writes to the same clipboard as the Linux host does.
class ClipboardGuardGuiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        clipboard()->clear(QClipboard::Clipboard);
    }
    void TearDown() override
    {
        clipboard()->clear(QClipboard::Clipboard);
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
    }

    void hostWritesTheClipboard()
    {
        m_host.answer(kCopyMethod, [](const MethodCall &call) {
            auto *mime = new QMimeData();
            mime->setText(call.argument(u"text"_s).toString());
            mime->setData(u"x-kde-passwordManagerHint"_s, "secret");
            // The clipboard takes ownership of the mime object, so it must not be deleted here.
            clipboard()->setMimeData(mime, QClipboard::Clipboard);
            return MethodResult::success(true);
        });
    }

    FakeTimers m_timers;
    FakeDeviceHost m_host;
};

TEST_F(ClipboardGuardGuiTest, ClearsItsOwnCopyAfterThirtySeconds)
{
    hostWritesTheClipboard();
    ClipboardGuardService guard({m_timers.factory(), {}, m_host.messenger()});
    runSync(guard.copySensitive(u"482913"_s));
    EXPECT_EQ(clipboard()->text(), u"482913"_s);
    EXPECT_EQ(m_host.callsOf(kCopyMethod).size(), 1);

    // One second short of the limit the copy must still be there; the next step reaches exactly 30
    // seconds.
    m_timers.advance(29s);
    EXPECT_EQ(clipboard()->text(), u"482913"_s);
    m_timers.advance(1s);
    EXPECT_EQ(clipboard()->text(), QString());
}

TEST_F(ClipboardGuardGuiTest, LeavesAForeignCopyAlone)
{
    hostWritesTheClipboard();
    ClipboardGuardService guard({m_timers.factory(), {}, m_host.messenger()});
    runSync(guard.copySensitive(u"hunter2-password"_s));
    m_timers.advance(20s);
    // At 20 seconds another text replaces the copy. The remaining 10 reach the clearing time, when
    // the clipboard no longer holds what the guard put there.
    clipboard()->setText(u"meeting notes"_s, QClipboard::Clipboard);
    m_timers.advance(10s);
    EXPECT_EQ(clipboard()->text(), u"meeting notes"_s);
}

TEST_F(ClipboardGuardGuiTest, ALocalCopyIsMarkedForClipboardManagers)
{
    // No host handler: the copy falls back to the clipboard itself.
    ClipboardGuardService guard({m_timers.factory(), {}, m_host.messenger()});
    runSync(guard.copySensitive(u"482913"_s));
    EXPECT_EQ(clipboard()->text(), u"482913"_s);
    EXPECT_EQ(hintOnClipboard(), QByteArray("secret"));

    m_timers.advance(30s);
    EXPECT_EQ(clipboard()->text(), QString());
    EXPECT_TRUE(hintOnClipboard().isEmpty());
}

} // namespace
