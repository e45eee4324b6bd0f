/*
 * Sends fifty calls from an App channel to a Host channel of the same name over one messenger.
 * After each call it checks the reply, which joins the method name and the argument, and then the
 * caller's own name and map.
 */
#include "core/platform/method_channel.h"
#include "support/async.h"

#include <gtest/gtest.h>

// Method names and arguments built on the heap must reach the handler intact
// and stay intact for the caller, call after call.
TEST(MethodChannelArguments, HeapBuiltNamesAndMapsSurviveRepeatedCalls)
{
    ChannelMessenger messenger;
    MethodChannel host(QStringLiteral("test/heap"), ChannelMessenger::Side::Host, &messenger);
    MethodChannel app(QStringLiteral("test/heap"), ChannelMessenger::Side::App, &messenger);
    host.setMethodCallHandler([](MethodCall call) -> QCoro::Task<MethodResult> {
        co_return MethodResult::success(QString(call.method + call.argument(QStringLiteral("key")).toString()));
    });

    for (int i = 0; i < 50; ++i) {
        // arg() builds new text in each round, so a string released too early or written over can
        // show up as a mismatch below.
        const QString method = QStringLiteral("method-%1").arg(i);
        const QVariantMap arguments{{QStringLiteral("key"), QStringLiteral("value-%1").arg(i)}};
        const MethodResult result = runSync(app.invokeMethod(method, arguments));
        ASSERT_TRUE(result.isSuccess());
        EXPECT_EQ(result.value().toString(), method + QStringLiteral("value-%1").arg(i));
        EXPECT_EQ(method, QStringLiteral("method-%1").arg(i));
        EXPECT_EQ(arguments.value(QStringLiteral("key")).toString(), QStringLiteral("value-%1").arg(i));
    }
}
