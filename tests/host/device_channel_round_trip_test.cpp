/*
 * Runs the device channel client against the real host handler inside one process. Both ends share
 * one messenger, so each call is encoded, answered and decoded before runSync returns its result.
 * Settings and seal key live in a temporary folder, which keeps runs apart.
 */
#include "device_channel_handler.h"
#include "device_seal_key_store.h"

#include "core/platform/device_channel.h"
#include "features/import/file_dialogs.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

// The app's client against the real host handler: what one side sends, the
// other reads.
TEST(DeviceChannelRoundTrip, ClientAndHostAgree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ChannelMessenger messenger;
    DeviceChannelHandler handler(dir.path(),
                                 std::make_unique<QSettings>(dir.filePath(u"settings.ini"_s), QSettings::IniFormat),
                                 std::make_shared<DeviceSealKeyStore>(dir.path(), nullptr), &messenger);
    const DeviceChannel device(&messenger);

    const auto id = runSync(device.getDeviceUniqueId());
    ASSERT_TRUE(id.value.has_value());
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(*id.value).hasMatch());
    // A second request must give the same id, so the host may not make a new one per call.
    EXPECT_EQ(runSync(device.getDeviceUniqueId()).value, id.value);

    // The length is explicit because the leading zero byte would end a C string at once: 15
    // written bytes plus the literal's terminator make 16.
    const QByteArray secret("\x00\x01 master key \xff", 16);
    const auto wrapped = runSync(device.wrapDeviceSecret(secret));
    ASSERT_TRUE(wrapped.value.has_value());
    EXPECT_TRUE(wrapped.value->startsWith(DeviceChannelHandler::wrapPrefix()));
    EXPECT_EQ(runSync(device.unwrapDeviceSecret(*wrapped.value)).value, secret);
    EXPECT_FALSE(runSync(device.unwrapDeviceSecret(u"ls1:AAAA"_s)).value.has_value());

    EXPECT_TRUE(runSync(device.setHideToBackgroundOnClose(false)).value);
    EXPECT_FALSE(handler.hideToBackgroundOnClose());

    // Methods this host leaves out fall back without an error.
    const auto settings = runSync(device.openAppSettings());
    EXPECT_TRUE(settings.unavailable());
    EXPECT_FALSE(settings.value);
    // The rescue file comes from the open-file dialog; cancelled, nothing.
    FileDialogs::setOpenPicker(
        [](QWidget *, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    const auto picked = runSync(device.pickRescueFile());
    // The picker is set through a static call and would outlast this test, so an empty one is put
    // back.
    FileDialogs::setOpenPicker({});
    EXPECT_FALSE(picked.unavailable());
    EXPECT_FALSE(picked.value.has_value());
}
