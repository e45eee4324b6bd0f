/*
 * Checks the setting that hides the window to the background on close: it is kept in storage and
 * passed on to the device host. Changing it stores the value and then pushes it, while
 * syncToNative pushes what is stored, as at start-up. The fake host records the pushes, and
 * pushedValues lists them in order for comparison. Storage and the platform override are reset
 * around each test.
 */
#include "core/services/app/macos_window_service.h"

#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"
#include "support/fake_device_host.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kSetMethod = u"setHideToBackgroundOnClose"_s;

class MacosWindowServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        m_host.answer(kSetMethod, true);
    }
    void TearDown() override
    {
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
    }

    // Takes the enabled argument from each recorded call, oldest first, so a test can compare
    // values, order and count at once.
    QList<QVariant> pushedValues() const
    {
        QList<QVariant> values;
        for (const MethodCall &call : m_host.callsOf(kSetMethod))
            values.append(call.argument(u"enabled"_s));
        return values;
    }

    FakeDeviceHost m_host;
    // Must stay below m_host: members are initialized in declaration order, and the messenger
    // comes from the host.
    MacosWindowService m_service{m_host.messenger()};
};

TEST_F(MacosWindowServiceTest, AbsentSettingCountsAsOn)
{
    EXPECT_TRUE(m_service.isHideToBackgroundOnCloseEnabledSync());
    runSync(m_service.syncToNative());
    // With nothing stored the default is pushed as an explicit true; the host is not left to
    // assume it.
    EXPECT_EQ(pushedValues(), QList<QVariant>{true});
}

TEST_F(MacosWindowServiceTest, ChangingStoresThenPushes)
{
    runSync(m_service.setHideToBackgroundOnCloseEnabled(false));
    // The literal key pins the storage name, so a rename that would drop the saved choice fails
    // here.
    EXPECT_EQ(AppStorage::instance().getBoolSync(u"qz_macos_hide_to_background_on_close"_s), false);
    EXPECT_FALSE(m_service.isHideToBackgroundOnCloseEnabledSync());

    runSync(m_service.setHideToBackgroundOnCloseEnabled(true));
    runSync(m_service.syncToNative());
    // False and the first true come from the two changes, the last true from syncToNative, which
    // pushes even when the value has not changed.
    EXPECT_EQ(pushedValues(), (QList<QVariant>{false, true, true}));
    EXPECT_TRUE(m_service.isHideToBackgroundOnCloseEnabledSync());
}

TEST_F(MacosWindowServiceTest, StartUpPushesTheStoredValue)
{
    // Written straight to storage, which pushes nothing, so the single false below comes from
    // syncToNative.
    AppStorage::instance().setBoolSync(StorageKeys::macosHideToBackgroundOnClose, false);
    runSync(m_service.syncToNative());
    EXPECT_EQ(pushedValues(), QList<QVariant>{false});
}

TEST_F(MacosWindowServiceTest, OnlyPlatformsWithThisHostArePushedTo)
{
    const struct
    {
        QString os;
        bool pushed;
    } cases[] = {{u"linux"_s, true}, {u"macos"_s, true}, {u"windows"_s, false}, {u"android"_s, false}};
    for (const auto &c : cases) {
        // Calls pile up in the host, so without clearing them the macos row would count two pushes
        // instead of one.
        m_host.clearCalls();
        PlatformUtils::setOperatingSystemOverride(c.os);
        runSync(m_service.setHideToBackgroundOnCloseEnabled(false));
        EXPECT_EQ(m_host.callsOf(kSetMethod).size(), c.pushed ? 1 : 0) << c.os.toStdString();
        // The setting is stored everywhere.
        EXPECT_FALSE(m_service.isHideToBackgroundOnCloseEnabledSync());
    }
}

TEST_F(MacosWindowServiceTest, HostFailuresAreSwallowed)
{
    // With no handler at all the push fails, yet the call returns normally and the value is
    // stored.
    FakeDeviceHost silentHost; // offers no method at all
    MacosWindowService withoutHandler(silentHost.messenger());
    runSync(withoutHandler.setHideToBackgroundOnCloseEnabled(false));
    EXPECT_FALSE(withoutHandler.isHideToBackgroundOnCloseEnabledSync());

    m_host.fail(kSetMethod, u"boom"_s, u"host broke"_s);
    runSync(m_service.setHideToBackgroundOnCloseEnabled(true));
    runSync(m_service.syncToNative());
    // The previous service stored false in the same storage, so true here shows that the new value
    // was saved despite the failing host.
    EXPECT_TRUE(m_service.isHideToBackgroundOnCloseEnabledSync());
}

} // namespace
