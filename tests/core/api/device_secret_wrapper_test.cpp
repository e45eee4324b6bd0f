// The app's side of the host's secret wrapping, against scripted host replies
// on a private messenger.

#include "core/platform/method_channel.h"
#include "core/services/crypto/device_secret_wrapper.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Host and wrapper share one messenger inside the process, so a call made by the wrapper ends in
// whatever handler the test put on the host channel. Tests script that handler, run the wrapper's
// coroutine to its end with runSync, then compare the result with the calls recorded on the way. A
// refused, missing or unreadable answer has to come back as nullopt and not as an exception. Two
// plain tests cover the static prefix check and the process-wide instance, which need no host.
class DeviceSecretWrapperTest : public ::testing::Test
{
protected:
    // Answers every call with `reply` and records what it was asked.
    void hostAnswers(std::function<MethodResult(const MethodCall &)> reply)
    {
        // `reply` is copied into the handler, but what it captured by reference is not, so the
        // case loops run the call before their `c` goes out of scope.
        host.setMethodCallHandler([this, reply](MethodCall call) -> QCoro::Task<MethodResult> {
            calls.append(call);
            co_return reply(call);
        });
    }
    void hostThrows()
    {
        host.setMethodCallHandler([](MethodCall) -> QCoro::Task<MethodResult> {
            // The co_return below is never reached, yet it makes the lambda a coroutine: the
            // exception travels in the task to whoever awaits it, where a plain function would
            // throw straight out of the call.
            throw std::runtime_error("host broke");
            co_return MethodResult::notImplemented();
        });
    }

    // Declared before host and wrapper, which hold its address; members are destroyed in reverse
    // order, so it also outlives both.
    ChannelMessenger messenger;
    MethodChannel host{ChannelNames::device(), ChannelMessenger::Side::Host, &messenger};
    DeviceSecretWrapper wrapper{&messenger};
    QList<MethodCall> calls;
};

TEST(DeviceSecretWrapperPrefix, KnowsTheSixWrapPrefixesOnly)
{
    for (const QString &text : {u"ak1:x"_s, u"ik1:x"_s, u"dp1:x"_s, u"ls1:x"_s, u"hk1:x"_s, u"mc1:"_s})
        EXPECT_TRUE(DeviceSecretWrapper::isNativeWrapped(text)) << text.toStdString();
    // The match is case-sensitive, needs the colon and starts at the first character. A leading
    // space fails here because this check does not trim, while unwrapSecret does so before it
    // looks.
    for (const QString &text : {QString(), u"mc1"_s, u"MC1:x"_s, u" mc1:x"_s, u"mc2:x"_s, u"v1:x"_s, u"plain-token"_s})
        EXPECT_FALSE(DeviceSecretWrapper::isNativeWrapped(text)) << text.toStdString();
}

TEST_F(DeviceSecretWrapperTest, WrapSendsBase64AndKeepsOnlyPrefixedReplies)
{
    struct Case
    {
        MethodResult reply;
        std::optional<QString> expected;
    };
    // A reply counts once trimmed and if it has a known prefix: "  ls1:AAAA \n" becomes
    // "ls1:AAAA", while "xx1:CCCC" is dropped although the host called it a success.
    const Case cases[] = {
        {MethodResult::success(u"  ls1:AAAA \n"_s), u"ls1:AAAA"_s},
        {MethodResult::success(u"mc1:BBBB"_s), u"mc1:BBBB"_s},
        {MethodResult::success(u"xx1:CCCC"_s), std::nullopt},
        {MethodResult::success(u"   "_s), std::nullopt},
        {MethodResult::success(), std::nullopt},
        {MethodResult::success(42), std::nullopt},
        {MethodResult::error(u"no_key"_s, u"the key is locked"_s), std::nullopt},
        {MethodResult::notImplemented(), std::nullopt},
    };
    for (const Case &c : cases) {
        calls.clear();
        hostAnswers([&](const MethodCall &) { return c.reply; });
        EXPECT_EQ(runSync(wrapper.wrapSecret("secret bytes")), c.expected);
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].method, u"wrapDeviceSecret"_s);
        EXPECT_EQ(calls[0].arguments.toMap(), (QVariantMap{{u"plaintext"_s, u"c2VjcmV0IGJ5dGVz"_s}}));
    }
}

TEST_F(DeviceSecretWrapperTest, WrapOfNothingNeverAsksTheHost)
{
    // The scripted reply would be accepted, so a nullopt can come only from the wrapper's own
    // check for empty input.
    hostAnswers([](const MethodCall &) { return MethodResult::success(u"ls1:AAAA"_s); });
    EXPECT_EQ(runSync(wrapper.wrapSecret(QByteArray())), std::nullopt);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(DeviceSecretWrapperTest, UnwrapDecodesTheHostsBase64)
{
    struct Case
    {
        MethodResult reply;
        std::optional<QByteArray> expected;
    };
    // "c2VjcmV0" decodes to the six bytes of "secret". Text that decodes to nothing, such as
    // "====", gives nullopt and not an empty secret.
    const Case cases[] = {
        {MethodResult::success(u" c2VjcmV0 "_s), QByteArray("secret")},
        {MethodResult::success(u"not base64!"_s), std::nullopt},
        {MethodResult::success(QString()), std::nullopt},
        {MethodResult::success(u"===="_s), std::nullopt},
        {MethodResult::success(), std::nullopt},
        {MethodResult::error(u"open_failed"_s), std::nullopt},
        {MethodResult::notImplemented(), std::nullopt},
    };
    for (const Case &c : cases) {
        calls.clear();
        hostAnswers([&](const MethodCall &) { return c.reply; });
        // The padding spaces are gone from the ciphertext the host is asked about below.
        EXPECT_EQ(runSync(wrapper.unwrapSecret(u"  ls1:AAAA  "_s)), c.expected);
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].method, u"unwrapDeviceSecret"_s);
        EXPECT_EQ(calls[0].arguments.toMap(), (QVariantMap{{u"ciphertext"_s, u"ls1:AAAA"_s}}));
    }
}

TEST_F(DeviceSecretWrapperTest, UnwrapOfAnUnwrappedTextNeverAsksTheHost)
{
    hostAnswers([](const MethodCall &) { return MethodResult::success(u"c2VjcmV0"_s); });
    for (const QString &text : {QString(), u"   "_s, u"plain-token"_s, u"v1:sealed"_s})
        EXPECT_EQ(runSync(wrapper.unwrapSecret(text)), std::nullopt);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(DeviceSecretWrapperTest, AMissingOrThrowingHostGivesNothing)
{
    // No handler is set yet, so these two calls find no host at all; the same two are repeated
    // once the host throws.
    EXPECT_EQ(runSync(wrapper.wrapSecret("k")), std::nullopt);
    EXPECT_EQ(runSync(wrapper.unwrapSecret(u"mc1:AAAA"_s)), std::nullopt);
    hostThrows();
    EXPECT_EQ(runSync(wrapper.wrapSecret("k")), std::nullopt);
    EXPECT_EQ(runSync(wrapper.unwrapSecret(u"mc1:AAAA"_s)), std::nullopt);
}

TEST(DeviceSecretWrapperInstance, IsOneWrapperForTheProcess)
{
    EXPECT_EQ(&DeviceSecretWrapper::instance(), &DeviceSecretWrapper::instance());
}

} // namespace
