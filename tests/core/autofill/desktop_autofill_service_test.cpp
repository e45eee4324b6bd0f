/*
 * Exercises DesktopAutofillService between its two neighbours: the preferences kept in AppStorage
 * and a fake host reached over a messenger. Tests prepare the host's answers, call the service,
 * then look at the stored text and at the calls the host received. A host method without a
 * prepared answer counts as not implemented, which is how the fallbacks are reached. The last
 * parts go the other way, with the host calling a listener, and cover the push of the stored
 * preference.
 */
#include "core/services/autofill/desktop_autofill_service.h"

#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"
#include "support/fake_device_host.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class DesktopAutofillServiceTest : public ::testing::Test
{
protected:
    // AppStorage is a single shared instance, so it is emptied before and after each test; the
    // default values can be seen only while nothing is stored.
    void SetUp() override
    {
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
    }
    void TearDown() override
    {
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
    }

    void store(const QLatin1String &key, const QString &value)
    {
        AppStorage::instance().setStringSync(QString(key), value);
    }

    FakeDeviceHost m_host;
    // Must stay below m_host: members are built in declaration order, and the initializer uses the
    // host's messenger.
    DesktopAutofillService m_service{m_host.messenger()};
};

} // namespace

TEST_F(DesktopAutofillServiceTest, StoredPreferencesAndTheirDefaults)
{
    // With nothing stored, auto-type is off until the user opts in, while the hotkey is on.
    EXPECT_FALSE(runSync(m_service.isAutoTypeEnabled()));
    EXPECT_TRUE(runSync(m_service.isGlobalHotkeyEnabled()));

    // Only "1" and "true" in any case switch a preference on. A stored empty string counts as off,
    // so the hotkey's default of on applies to a missing value, not to an empty one.
    const struct
    {
        QString stored;
        bool on;
    } cases[] = {{u"1"_s, true},  {u"TRUE"_s, true}, {u"true"_s, true},
                 {u"0"_s, false}, {u"yes"_s, false}, {u""_s, false}};
    for (const auto &c : cases) {
        store(StorageKeys::desktopOptInAutoTypeEnabled, c.stored);
        store(StorageKeys::desktopGlobalQuickFillHotkeyEnabled, c.stored);
        EXPECT_EQ(runSync(m_service.isAutoTypeEnabled()), c.on) << c.stored.toStdString();
        EXPECT_EQ(runSync(m_service.isGlobalHotkeyEnabled()), c.on) << c.stored.toStdString();
    }

    runSync(m_service.setAutoTypeEnabled(true));
    EXPECT_EQ(AppStorage::instance().getStringSync(QString(StorageKeys::desktopOptInAutoTypeEnabled)), u"1"_s);
    runSync(m_service.setAutoTypeEnabled(false));
    EXPECT_EQ(AppStorage::instance().getStringSync(QString(StorageKeys::desktopOptInAutoTypeEnabled)), u"0"_s);
}

TEST_F(DesktopAutofillServiceTest, HotkeySwitchIsStoredBeforeTheHostIsAsked)
{
    // The result tells whether the host took the change. The choice is stored as "0" even though
    // the call returns false.
    EXPECT_FALSE(runSync(m_service.setGlobalHotkeyEnabled(false))); // host lacks the method
    EXPECT_EQ(AppStorage::instance().getStringSync(QString(StorageKeys::desktopGlobalQuickFillHotkeyEnabled)), u"0"_s);

    m_host.answer(u"setGlobalQuickFillHotkeyEnabled"_s, true);
    EXPECT_TRUE(runSync(m_service.setGlobalHotkeyEnabled(true)));
    const auto calls = m_host.callsOf(u"setGlobalQuickFillHotkeyEnabled"_s);
    // The earlier call that the host did not implement is recorded too, which makes two.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.last().argument(u"enabled"_s), QVariant(true));

    // An error from the host becomes false and must not escape as an exception.
    m_host.fail(u"setGlobalQuickFillHotkeyEnabled"_s, u"x"_s, u"broken"_s);
    EXPECT_FALSE(runSync(m_service.setGlobalHotkeyEnabled(true)));
}

TEST_F(DesktopAutofillServiceTest, CapabilitiesFromTheHostOrTheFallback)
{
    EXPECT_EQ(runSync(m_service.getCapabilities()), DesktopAutofillCapabilities::fallbackForPlatform(u"linux"_s));
    EXPECT_EQ(DesktopAutofillCapabilities::fallbackForPlatform(u"macos"_s).hotkeyLabel, u"Cmd+Shift+L"_s);
    EXPECT_TRUE(DesktopAutofillCapabilities::fallbackForPlatform(u"macos"_s).sensitiveClipboardSupported);

    // Only a real boolean true counts, so the number 1 and the string "true" both read as false.
    // The reply has no hotkeyLabel, and the label still comes out as Ctrl+Shift+L.
    m_host.answer(u"getDesktopAutofillCapabilities"_s, QVariantMap{{u"globalHotkeySupported"_s, true},
                                                                   {u"globalHotkeyRegistered"_s, 1}, // not exactly true
                                                                   {u"autoTypeSupported"_s, true},
                                                                   {u"sensitiveClipboardSupported"_s, u"true"_s}});
    const DesktopAutofillCapabilities caps = runSync(m_service.getCapabilities());
    EXPECT_TRUE(caps.globalHotkeySupported);
    EXPECT_FALSE(caps.globalHotkeyRegistered);
    EXPECT_TRUE(caps.autoTypeSupported);
    EXPECT_FALSE(caps.sensitiveClipboardSupported);
    EXPECT_EQ(caps.hotkeyLabel, u"Ctrl+Shift+L"_s);
}

TEST_F(DesktopAutofillServiceTest, AutoTypeOnlyWhenEnabledAndSomethingToType)
{
    // The host would accept, so each false below comes from the service's own checks, and the
    // empty call list proves the password never left it.
    m_host.answer(u"performAutoType"_s, true);
    EXPECT_FALSE(runSync(m_service.performAutoType(u"pw"_s, u"user"_s)));
    EXPECT_TRUE(m_host.callsOf(u"performAutoType"_s).isEmpty());

    runSync(m_service.setAutoTypeEnabled(true));
    EXPECT_FALSE(runSync(m_service.performAutoType(u""_s, u""_s)));
    EXPECT_TRUE(m_host.callsOf(u"performAutoType"_s).isEmpty());

    // A password alone is enough to type. It must arrive unchanged, with its outer blanks and
    // non-ASCII letters, and pressEnter stays false.
    EXPECT_TRUE(runSync(m_service.performAutoType(u" p@ss 密码 Ä "_s, u""_s)));
    const auto calls = m_host.callsOf(u"performAutoType"_s);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].argument(u"password"_s).toString(), u" p@ss 密码 Ä "_s);
    EXPECT_EQ(calls[0].argument(u"username"_s).toString(), u""_s);
    EXPECT_EQ(calls[0].argument(u"pressEnter"_s), QVariant(false));

    // A null answer is not a success, even though the host did reply.
    m_host.answer(u"performAutoType"_s, QVariant());
    EXPECT_FALSE(runSync(m_service.performAutoType(u"pw"_s, u"u"_s)));
}

TEST_F(DesktopAutofillServiceTest, HotkeyListenerRunsTheCallbackAndDetaches)
{
    int opened = 0;
    const quint64 token = m_service.attachHotkeyListener([&opened]() -> QCoro::Task<> {
        ++opened;
        co_return;
    });
    // Sent from the host's side, the message reaches the handler that attachHotkeyListener
    // registered.
    MethodResult reply = runSync(m_host.messenger()->send(ChannelMessenger::Side::Host, ChannelNames::device(),
                                                          u"onGlobalQuickFillHotkey"_s, {}));
    EXPECT_TRUE(reply.isSuccess());
    EXPECT_EQ(opened, 1);
    // While a listener is attached, another method name is answered with success but does not run
    // the callback.
    reply = runSync(m_host.messenger()->send(ChannelMessenger::Side::Host, ChannelNames::device(), u"other"_s, {}));
    EXPECT_TRUE(reply.isSuccess());
    EXPECT_EQ(opened, 1);

    // The token guards a newer listener against a late detach by an older owner; a token that does
    // not match changes nothing.
    m_service.detachHotkeyListener(token + 1); // not ours: stays
    EXPECT_TRUE(m_service.hasHotkeyListener());
    m_service.detachHotkeyListener(token);
    EXPECT_FALSE(m_service.hasHotkeyListener());
    reply = runSync(m_host.messenger()->send(ChannelMessenger::Side::Host, ChannelNames::device(),
                                             u"onGlobalQuickFillHotkey"_s, {}));
    // With the listener gone the host gets "not implemented", so it can tell that nobody handled
    // the hotkey.
    EXPECT_TRUE(reply.isNotImplemented());
    EXPECT_EQ(opened, 1);
}

TEST_F(DesktopAutofillServiceTest, StoredHotkeyPreferenceIsPushedAtStartExceptOnMacos)
{
    m_host.answer(u"setGlobalQuickFillHotkeyEnabled"_s, true);
    store(StorageKeys::desktopGlobalQuickFillHotkeyEnabled, u"0"_s);
    runSync(m_service.syncNativeHotkeyPreference());
    auto calls = m_host.callsOf(u"setGlobalQuickFillHotkeyEnabled"_s);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].argument(u"enabled"_s), QVariant(false));

    PlatformUtils::setOperatingSystemOverride(u"macos"_s);
    runSync(m_service.syncNativeHotkeyPreference());
    // The count is still 1 from the Linux call, so on macOS nothing was sent.
    EXPECT_EQ(m_host.callsOf(u"setGlobalQuickFillHotkeyEnabled"_s).size(), 1);
}
