/*
 * Runs DeviceChannel against a scripted host on a private messenger, so no real platform code is
 * needed. A call travels through the messenger to the FakeHost, which records it and answers from
 * its table, and the tests then look at the recorded arguments or at the reply. A reply tells
 * apart a method the host lacks, an error and an answer, and its value falls back to empty or
 * false when nothing usable came. The messenger has to exist before the host and the channel that
 * use it.
 */
#include "core/platform/device_channel.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QHash>

#include <functional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// A host on a private messenger that answers from a table and records calls.
class FakeHost
{
public:
    // Registers on the host side of the device channel. The handler outlives the temporary
    // MethodChannel and keeps a pointer to this object, so a FakeHost must not be copied or moved
    // while calls can still arrive.
    explicit FakeHost(ChannelMessenger *messenger)
    {
        MethodChannel(ChannelNames::device(), ChannelMessenger::Side::Host, messenger)
            .setMethodCallHandler([this](MethodCall call) -> QCoro::Task<MethodResult> {
                // Recorded before the answer is looked up, so a call without an entry in the table
                // is seen too.
                calls.push_back(call);
                co_return answers.value(call.method, MethodResult::notImplemented());
            });
    }

    // Keyed by method name. A method without an entry is answered with notImplemented, and a test
    // may change an entry between two calls.
    QHash<QString, MethodResult> answers;
    std::vector<MethodCall> calls;
};

} // namespace

// Until the host offers a method, every call gives its fallback and the app goes on.
TEST(DeviceChannel, EveryMethodFallsBackWhenTheHostHasNoHandler)
{
    // Nothing is registered on the host side of this messenger yet, so the calls in the list find
    // no handler.
    ChannelMessenger messenger;
    const DeviceChannel device(&messenger);
    // Each check is a function returning bool, since the reply types differ. The test !r.value
    // fits both kinds: it holds for a false bool and for an empty optional. A new method of the
    // channel belongs in this list.
    const std::vector<std::function<bool()>> unavailable = {
        [&] {
            auto r = runSync(device.openAppSettings());
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.getDeviceUniqueId());
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.wrapDeviceSecret("key"));
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.unwrapDeviceSecret(u"mc1:AA=="_s));
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.writeRescueToMediaStore(u"x"_s));
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.readRescueFromMediaStore());
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.deleteRescueFromMediaStore());
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.checkRescueBackupExists());
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.pickRescueFile());
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.getAppInstallInfo());
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.openCaptchaDialog(u"https://x.invalid"_s));
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.copySensitiveClipboard(u"123456"_s));
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.clearSensitiveClipboard());
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.setHideToBackgroundOnClose(true));
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.authenticateBiometric(u"why"_s));
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.checkBiometricSupport());
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.checkCameraPermission());
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.requestCameraPermission());
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.scanBarcode());
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.installApk(u"/a.apk"_s));
            return r.unavailable() && !r.value;
        },
        [&] {
            auto r = runSync(device.getApkArchiveInfo(u"/a.apk"_s));
            return r.unavailable() && !r.value;
        },
    };
    // The index printed on failure counts from 0 in the order of the list.
    for (size_t i = 0; i < unavailable.size(); ++i)
        EXPECT_TRUE(unavailable[i]()) << "call " << i;

    // A host that is there but lacks the method answers the same way.
    FakeHost host(&messenger);
    EXPECT_TRUE(runSync(device.getDeviceUniqueId()).unavailable());
    // Exactly one call shows that the request did reach the host this time, so unavailable came
    // from its notImplemented answer and not from a missing handler.
    EXPECT_EQ(host.calls.size(), 1u);
}

TEST(DeviceChannel, ArgumentsHaveTheNamesTheHostReads)
{
    ChannelMessenger messenger;
    FakeHost host(&messenger);
    const DeviceChannel device(&messenger);
    // The length of 9 is given because the first byte is zero, and without it the array would end
    // there. With 0x00 and 0xff in it, the secret cannot pass as plain text.
    runSync(device.wrapDeviceSecret(QByteArray("\x00\xff secret", 9)));
    runSync(device.unwrapDeviceSecret(u"mc1:abc"_s));
    runSync(device.copySensitiveClipboard(u"654321"_s));
    runSync(device.setHideToBackgroundOnClose(false));
    runSync(device.authenticateBiometric(u"unlock"_s));
    runSync(device.writeRescueToMediaStore(u"sealed"_s));
    runSync(device.openCaptchaDialog(u"https://c.invalid/page"_s));
    runSync(device.installApk(u"/u/app.apk"_s));

    // The answer table is empty, so these calls all fall back, but they are recorded in order. The
    // indexes below follow the order of the calls above.
    ASSERT_EQ(host.calls.size(), 8u);
    EXPECT_EQ(host.calls[0].method, u"wrapDeviceSecret"_s);
    // Raw bytes travel as base64 text, so the zero byte and 0xff arrive unchanged.
    EXPECT_EQ(host.calls[0].argument(u"plaintext"_s).toString(),
              QString::fromLatin1(QByteArray("\x00\xff secret", 9).toBase64()));
    EXPECT_EQ(host.calls[1].argument(u"ciphertext"_s).toString(), u"mc1:abc"_s);
    EXPECT_EQ(host.calls[2].argument(u"text"_s).toString(), u"654321"_s);
    // The type is checked first because a missing argument would also read as false through
    // toBool.
    EXPECT_EQ(host.calls[3].argument(u"enabled"_s).typeId(), QMetaType::Bool);
    EXPECT_FALSE(host.calls[3].argument(u"enabled"_s).toBool());
    EXPECT_EQ(host.calls[4].argument(u"reason"_s).toString(), u"unlock"_s);
    EXPECT_FALSE(host.calls[4].argument(u"biometricOnly"_s).toBool());
    // Needed beside the line above for the same reason: it proves that biometricOnly is really
    // sent as false and not just left out.
    EXPECT_TRUE(host.calls[4].arguments.toMap().contains(u"biometricOnly"_s));
    EXPECT_EQ(host.calls[5].argument(u"content"_s).toString(), u"sealed"_s);
    EXPECT_EQ(host.calls[6].argument(u"url"_s).toString(), u"https://c.invalid/page"_s);
    EXPECT_EQ(host.calls[7].argument(u"filePath"_s).toString(), u"/u/app.apk"_s);
}

TEST(DeviceChannel, TextAnswersAreTrimmedAndBlankMeansNone)
{
    ChannelMessenger messenger;
    FakeHost host(&messenger);
    const DeviceChannel device(&messenger);

    host.answers[u"getDeviceUniqueId"_s] = MethodResult::success(u"  0123abcd \n"_s);
    EXPECT_EQ(runSync(device.getDeviceUniqueId()).value, u"0123abcd"_s);
    // A byte-order mark is white space to every trim of the app.
    host.answers[u"getDeviceUniqueId"_s] = MethodResult::success(u"0123abcd\uFEFF\u3000"_s);
    EXPECT_EQ(runSync(device.getDeviceUniqueId()).value, u"0123abcd"_s);
    // Blank text, no value and the number 42 all give an empty value. The reply still counts as
    // answered, so callers can tell this from a method the host lacks.
    for (const QVariant &blank : {QVariant(u"   "_s), QVariant(u"\n\uFEFF"_s), QVariant(), QVariant(42)}) {
        host.answers[u"getDeviceUniqueId"_s] = MethodResult::success(blank);
        const auto reply = runSync(device.getDeviceUniqueId());
        EXPECT_TRUE(reply.answered());
        EXPECT_FALSE(reply.value.has_value());
    }

    host.answers[u"wrapDeviceSecret"_s] = MethodResult::success(u" mc1:AAAA\n"_s);
    EXPECT_EQ(runSync(device.wrapDeviceSecret("k")).value, u"mc1:AAAA"_s);
    // Success without a value must not turn into an empty ciphertext, which a caller could store
    // as if it were real.
    host.answers[u"wrapDeviceSecret"_s] = MethodResult::success();
    EXPECT_FALSE(runSync(device.wrapDeviceSecret("k")).value.has_value());

    host.answers[u"openCaptchaDialog"_s] = MethodResult::success(u" token "_s);
    EXPECT_EQ(runSync(device.openCaptchaDialog(u"u"_s)).value, u"token"_s);
}

TEST(DeviceChannel, UnwrapGivesBytesOnlyForValidBase64)
{
    ChannelMessenger messenger;
    FakeHost host(&messenger);
    const DeviceChannel device(&messenger);
    const QByteArray secret("\x01\x02\x03 key", 7);

    // The host's text may end in a line break, so it has to be trimmed before the strict decoding.
    host.answers[u"unwrapDeviceSecret"_s] =
        MethodResult::success(QString(QString::fromLatin1(secret.toBase64()) + u"\n"_s));
    EXPECT_EQ(runSync(device.unwrapDeviceSecret(u"mc1:x"_s)).value, secret);

    // Bad input must give no value rather than partly decoded or empty bytes, which would look
    // like a secret. "not base64!" has characters outside the alphabet and "====" is padding with
    // no data.
    for (const QVariant &bad : {QVariant(), QVariant(u""_s), QVariant(u"not base64!"_s), QVariant(u"===="_s)}) {
        host.answers[u"unwrapDeviceSecret"_s] = MethodResult::success(bad);
        EXPECT_FALSE(runSync(device.unwrapDeviceSecret(u"mc1:x"_s)).value.has_value()) << bad.toString().toStdString();
    }
}

TEST(DeviceChannel, BooleansCountOnlyAnExactTrue)
{
    ChannelMessenger messenger;
    FakeHost host(&messenger);
    const DeviceChannel device(&messenger);
    // The text "true" and the number 1 would both turn true through QVariant's own conversion, so
    // the channel has to look at the type as well. The three methods called in the loop share this
    // rule.
    for (const auto &[answer, expected] : std::vector<std::pair<QVariant, bool>>{
             {true, true}, {false, false}, {QVariant(), false}, {u"true"_s, false}, {1, false}}) {
        host.answers[u"copySensitiveClipboard"_s] = MethodResult::success(answer);
        host.answers[u"checkCameraPermission"_s] = MethodResult::success(answer);
        host.answers[u"installApk"_s] = MethodResult::success(answer);
        EXPECT_EQ(runSync(device.copySensitiveClipboard(u"1"_s)).value, expected);
        EXPECT_EQ(runSync(device.checkCameraPermission()).value, expected);
        EXPECT_EQ(runSync(device.installApk(u"/a"_s)).value, expected);
    }
    // Writing the rescue mirror has no answer value: any answer is success.
    host.answers[u"writeRescueToMediaStore"_s] = MethodResult::success();
    EXPECT_TRUE(runSync(device.writeRescueToMediaStore(u"x"_s)).value);
}

TEST(DeviceChannel, HostErrorsCarryTheirCodeAndKeepTheFallback)
{
    ChannelMessenger messenger;
    FakeHost host(&messenger);
    const DeviceChannel device(&messenger);
    host.answers[u"scanBarcode"_s] = MethodResult::error(u"SCAN_FAILED"_s, u"camera busy"_s);
    const auto reply = runSync(device.scanBarcode());
    // An error counts as failed and not as unavailable: the host has the method, but running it
    // went wrong. Code and message are passed on unchanged.
    EXPECT_TRUE(reply.failed());
    EXPECT_EQ(reply.errorCode, u"SCAN_FAILED"_s);
    EXPECT_EQ(reply.errorMessage, u"camera busy"_s);
    EXPECT_FALSE(reply.value.has_value());

    // An error may come without a message. For a call that gives a bool the fallback is false,
    // even though the request was to switch the setting on.
    host.answers[u"setHideToBackgroundOnClose"_s] = MethodResult::error(u"E"_s);
    EXPECT_FALSE(runSync(device.setHideToBackgroundOnClose(true)).value);
}

TEST(DeviceChannel, MapAnswersAreRead)
{
    ChannelMessenger messenger;
    FakeHost host(&messenger);
    const DeviceChannel device(&messenger);

    // The list of enrolled types holds a number besides the text. Entries that are not text are
    // dropped, so only "face" is left and the rest of the answer stays usable.
    host.answers[u"checkBiometricSupport"_s] = MethodResult::success(QVariantMap{
        {u"isSupported"_s, true}, {u"hasEnrolled"_s, false}, {u"enrolledTypes"_s, QVariantList{u"face"_s, 3}}});
    const auto support = runSync(device.checkBiometricSupport()).value;
    ASSERT_TRUE(support.has_value());
    EXPECT_TRUE(support->isSupported);
    EXPECT_FALSE(support->hasEnrolled);
    EXPECT_EQ(support->enrolledTypes, QStringList{u"face"_s});

    // Numbers may arrive as integer or floating point, so sdkInt 34.0 is read as 34. The brand is
    // not in the map and stays empty instead of making the whole answer invalid.
    host.answers[u"getAppInstallInfo"_s] = MethodResult::success(
        QVariantMap{{u"versionName"_s, u"3.3.0"_s}, {u"versionCode"_s, 330}, {u"sdkInt"_s, 34.0}});
    const auto info = runSync(device.getAppInstallInfo()).value;
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->versionName, u"3.3.0"_s);
    EXPECT_EQ(info->versionCode, 330);
    EXPECT_EQ(info->sdkInt, 34);
    EXPECT_FALSE(info->brand.has_value());

    host.answers[u"getApkArchiveInfo"_s] = MethodResult::success(
        QVariantMap{{u"isSamePackage"_s, true}, {u"packageName"_s, u"com.orvane.totp"_s}, {u"versionCode"_s, 331}});
    const auto apk = runSync(device.getApkArchiveInfo(u"/a.apk"_s)).value;
    ASSERT_TRUE(apk.has_value());
    EXPECT_TRUE(apk->isSamePackage);
    EXPECT_EQ(apk->packageName, u"com.orvane.totp"_s);
    EXPECT_EQ(apk->versionCode, 331);

    host.answers[u"getApkArchiveInfo"_s] = MethodResult::success(); // package could not be read
    EXPECT_FALSE(runSync(device.getApkArchiveInfo(u"/a.apk"_s)).value.has_value());
}
