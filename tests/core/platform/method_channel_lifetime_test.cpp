#include "core/platform/method_channel.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::Literals::StringLiterals;

// A handler may keep the call it was given; the arguments must stay alive
// after the messenger has finished with its own copy.
TEST(MethodChannelLifetime, HandlerKeepsItsArgumentsAfterTheCall)
{
    ChannelMessenger messenger;
    std::vector<MethodCall> kept;
    MethodChannel(u"lifetime"_s, ChannelMessenger::Side::Host, &messenger)
        .setMethodCallHandler([&kept](MethodCall call) -> QCoro::Task<MethodResult> {
            kept.push_back(call);
            co_return MethodResult::success(true);
        });
    const MethodChannel app(u"lifetime"_s, ChannelMessenger::Side::App, &messenger);
    for (int i = 0; i < 3; ++i)
        runSync(app.invokeMethod(u"keep"_s, QVariantMap{{u"n"_s, i}, {u"text"_s, u"value %1"_s.arg(i)}}));

    ASSERT_EQ(kept.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(kept[i].method, u"keep"_s);
        EXPECT_EQ(kept[i].argument(u"n"_s).toInt(), i);
        EXPECT_EQ(kept[i].argument(u"text"_s).toString(), u"value %1"_s.arg(i));
    }
}
