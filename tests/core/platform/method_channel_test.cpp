/*
 * Checks the codec alone first, then the channel that carries its values. The codec tests look for
 * equal values after a round trip and for an empty optional where input must be refused. The
 * channel tests join a Host and an App channel of one name through a shared messenger:
 * invokeMethod() on one side runs the handler set on the other, and runSync() waits for the reply.
 * The last channel test measures what arrives against what the codec's copy() returns.
 */
#include "core/platform/method_channel.h"
#include "core/platform/standard_method_codec.h"
#include "core/utils/format_exception.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QDate>
#include <QTimer>

#include <iterator>
#include <limits>
#include <stdexcept>

namespace {

// Wraps a map of plain values, nulls and containers in a second map, so a round trip has to
// descend to reach them.
QVariant everyKind()
{
    QVariantMap nested;
    nested.insert(QStringLiteral("null"), QVariant());
    nested.insert(QStringLiteral("flag"), true);
    nested.insert(QStringLiteral("off"), false);
    // This is -(2^53 + 1), which a double cannot hold: a detour through double would give
    // -9007199254740992.
    nested.insert(QStringLiteral("int"), QVariant::fromValue<qint64>(-9007199254740993LL));
    nested.insert(QStringLiteral("double"), 3.25);
    nested.insert(QStringLiteral("text"), QStringLiteral("中文 ✓"));
    // A UTF-8 decoder may drop a leading U+FEFF as a byte-order mark; here it is part of the text
    // and must come back at both ends.
    nested.insert(QStringLiteral("bom"), QString(QString(QChar(0xFEFF)) + QStringLiteral("id") + QChar(0xFEFF)));
    nested.insert(QStringLiteral("bytes"), QByteArray("\x00\x01\xff", 3));
    nested.insert(QStringLiteral("empty"), QString(QLatin1String("")));
    nested.insert(QStringLiteral("list"), QVariantList{1, QStringLiteral("a"), QVariantList{}, QVariantMap{}});
    return QVariantMap{{QStringLiteral("outer"), nested}};
}

} // namespace

TEST(StandardMethodCodec, PlainValuesSurviveTheRoundTrip)
{
    const QVariant value = everyKind();
    const auto copy = StandardMethodCodec::copy(value);
    ASSERT_TRUE(copy.has_value());
    const QVariantMap inner = copy->toMap().value(QStringLiteral("outer")).toMap();
    EXPECT_FALSE(inner.value(QStringLiteral("null")).isValid());
    EXPECT_EQ(inner.value(QStringLiteral("flag")).typeId(), QMetaType::Bool);
    EXPECT_TRUE(inner.value(QStringLiteral("flag")).toBool());
    EXPECT_FALSE(inner.value(QStringLiteral("off")).toBool());
    EXPECT_EQ(inner.value(QStringLiteral("int")).toLongLong(), -9007199254740993LL);
    EXPECT_EQ(inner.value(QStringLiteral("double")).typeId(), QMetaType::Double);
    EXPECT_EQ(inner.value(QStringLiteral("double")).toDouble(), 3.25);
    EXPECT_EQ(inner.value(QStringLiteral("text")).toString(), QStringLiteral("中文 ✓"));
    EXPECT_EQ(inner.value(QStringLiteral("bom")).toString(),
              QString(QString(QChar(0xFEFF)) + QStringLiteral("id") + QChar(0xFEFF)));
    EXPECT_EQ(inner.value(QStringLiteral("bytes")).typeId(), QMetaType::QByteArray);
    EXPECT_EQ(inner.value(QStringLiteral("bytes")).toByteArray(), QByteArray("\x00\x01\xff", 3));
    // An invalid QVariant would also read as an empty text, so only the kind shows that a string
    // came back.
    EXPECT_EQ(inner.value(QStringLiteral("empty")).typeId(), QMetaType::QString);
    EXPECT_EQ(inner.value(QStringLiteral("list")).toList().size(), 4);
}

// Refusal shows as an empty optional, not as an exception. The object pointer is refused for its
// kind, even though it is null.
TEST(StandardMethodCodec, RefusesObjectsAndGarbage)
{
    EXPECT_FALSE(StandardMethodCodec::encode(QVariant::fromValue(static_cast<QObject *>(nullptr))).has_value());
    EXPECT_FALSE(StandardMethodCodec::decode(QByteArray("\x09", 1)).has_value());
    EXPECT_FALSE(StandardMethodCodec::decode(QByteArray("\x05\x00\x00\x10", 4)).has_value());
    const auto encoded = StandardMethodCodec::encode(QStringLiteral("abc"));
    ASSERT_TRUE(encoded.has_value());
    // Neither a byte missing nor a byte left over is accepted: decode() must use up its input
    // exactly.
    EXPECT_FALSE(StandardMethodCodec::decode(encoded->left(encoded->size() - 1)).has_value());
    EXPECT_FALSE(StandardMethodCodec::decode(*encoded + QByteArray("x")).has_value());
}

TEST(MethodChannel, CallerTellsValueNullErrorAndNotImplementedApart)
{
    ChannelMessenger messenger;
    MethodChannel host(QStringLiteral("test/channel"), ChannelMessenger::Side::Host, &messenger);
    MethodChannel app(QStringLiteral("test/channel"), ChannelMessenger::Side::App, &messenger);

    // With no handler on the other side the call still completes, and says so instead of waiting.
    EXPECT_TRUE(runSync(app.invokeMethod(QStringLiteral("echo"))).isNotImplemented());

    host.setMethodCallHandler([](MethodCall call) -> QCoro::Task<MethodResult> {
        if (call.method == QLatin1String("echo")) co_return MethodResult::success(call.arguments);
        // Success without a value reaches the caller as a success holding an invalid QVariant,
        // which keeps it apart from notImplemented().
        if (call.method == QLatin1String("nothing")) co_return MethodResult::success();
        if (call.method == QLatin1String("fail"))
            co_return MethodResult::error(QStringLiteral("E1"), QStringLiteral("broken"));
        // The handler suspends here, so its reply comes only after the event loop has run the
        // timer. The timer lives in the coroutine's frame and outlasts the wait.
        if (call.method == QLatin1String("later")) {
            QTimer t;
            t.start(5);
            co_await t;
            co_return MethodResult::success(42);
        }
        // The body is a coroutine, so the exception is kept in its task; the caller of "throw"
        // gets an error result and no exception.
        if (call.method == QLatin1String("throw")) throw std::runtime_error("boom");
        co_return MethodResult::notImplemented();
    });

    const MethodResult echoed = runSync(app.invokeMethod(QStringLiteral("echo"), everyKind()));
    ASSERT_TRUE(echoed.isSuccess());
    EXPECT_EQ(echoed.value().toMap().value(QStringLiteral("outer")).toMap().value(QStringLiteral("text")).toString(),
              QStringLiteral("中文 ✓"));

    const MethodResult nothing = runSync(app.invokeMethod(QStringLiteral("nothing")));
    EXPECT_TRUE(nothing.isSuccess());
    EXPECT_FALSE(nothing.value().isValid());

    const MethodResult failed = runSync(app.invokeMethod(QStringLiteral("fail")));
    ASSERT_TRUE(failed.isError());
    EXPECT_EQ(failed.errorCode(), QStringLiteral("E1"));
    EXPECT_EQ(failed.errorMessage(), QStringLiteral("broken"));

    EXPECT_EQ(runSync(app.invokeMethod(QStringLiteral("later"))).value().toInt(), 42);
    EXPECT_TRUE(runSync(app.invokeMethod(QStringLiteral("missing"))).isNotImplemented());
    EXPECT_TRUE(runSync(app.invokeMethod(QStringLiteral("throw"))).isError());

    // The host calls back into the app on the same channel name.
    EXPECT_TRUE(runSync(host.invokeMethod(QStringLiteral("echo"))).isNotImplemented());
    // Until now the app had no handler, and the host's, which knows "echo", did not answer the
    // host's own call: a handler serves only calls from the opposite side.
    app.setMethodCallHandler([](MethodCall) -> QCoro::Task<MethodResult> { co_return MethodResult::success(true); });
    EXPECT_TRUE(runSync(host.invokeMethod(QStringLiteral("onPendingEventsChanged"))).value().toBool());
}

TEST(MethodChannel, ArgumentsAreCopiesNotShared)
{
    ChannelMessenger messenger;
    MethodChannel host(QStringLiteral("c"), ChannelMessenger::Side::Host, &messenger);
    MethodChannel app(QStringLiteral("c"), ChannelMessenger::Side::App, &messenger);
    host.setMethodCallHandler([](MethodCall call) -> QCoro::Task<MethodResult> {
        QVariantMap m = call.arguments.toMap();
        m.insert(QStringLiteral("touched"), true);
        co_return MethodResult::success(m);
    });
    const QVariantMap args{{QStringLiteral("a"), 1}};
    const MethodResult r = runSync(app.invokeMethod(QStringLiteral("x"), args));
    EXPECT_FALSE(args.contains(QStringLiteral("touched")));
    EXPECT_TRUE(r.value().toMap().value(QStringLiteral("touched")).toBool());
    EXPECT_TRUE(
        runSync(app.invokeMethod(QStringLiteral("x"), QVariant::fromValue(static_cast<QObject *>(nullptr)))).isError());
}

// A large argument is copied on a worker; calls sent after it still reach
// the other side after it, and a large value that is not plain is refused.
TEST(MethodChannel, LargeArgumentsKeepTheOrderOfCalls)
{
    ChannelMessenger messenger;
    MethodChannel host(QStringLiteral("c"), ChannelMessenger::Side::Host, &messenger);
    MethodChannel app(QStringLiteral("c"), ChannelMessenger::Side::App, &messenger);
    QStringList received;
    host.setMethodCallHandler([&received](MethodCall call) -> QCoro::Task<MethodResult> {
        received.append(call.method);
        co_return MethodResult::success(call.arguments);
    });
    QVariantList entries;
    for (int i = 0; i < 20000; ++i)
        entries.append(QVariantMap{{QStringLiteral("name"), QStringLiteral("entry %1").arg(i)}});
    // A QCoro task starts running when it is created, so both calls are under way, large first,
    // before either is waited for.
    QCoro::Task<MethodResult> large =
        app.invokeMethod(QStringLiteral("large"), QVariantMap{{QStringLiteral("entries"), entries}});
    QCoro::Task<MethodResult> small = app.invokeMethod(QStringLiteral("small"), 1);
    // Waiting for the small reply first gives that call every chance to overtake; received must
    // still begin with "large".
    const MethodResult smallReply = runSync(std::move(small));
    const MethodResult largeReply = runSync(std::move(large));
    EXPECT_EQ(received, (QStringList{QStringLiteral("large"), QStringLiteral("small")}));
    EXPECT_EQ(smallReply.value().toInt(), 1);
    ASSERT_TRUE(largeReply.isSuccess());
    EXPECT_EQ(largeReply.value().toMap().value(QStringLiteral("entries")).toList(), entries);

    QVariantList notPlain = entries;
    notPlain.append(QVariant::fromValue(static_cast<QObject *>(nullptr)));
    EXPECT_TRUE(runSync(app.invokeMethod(QStringLiteral("x"), notPlain)).isError());
    // A refused call must not hold up the queue: the next one still gets through.
    EXPECT_TRUE(runSync(app.invokeMethod(QStringLiteral("after"), 2)).isSuccess());
    EXPECT_EQ(received.last(), QStringLiteral("after"));
}

namespace {
// Suspends before throwing, so the exception arises when the event loop resumes the task, after
// the call itself has returned.
QCoro::Task<int> throwsLater()
{
    QTimer t;
    t.start(1);
    co_await t;
    throw FormatException(QStringLiteral("bad"));
}
} // namespace

TEST(RunSync, RethrowsWhatTheTaskThrew)
{
    EXPECT_THROW(runSync(throwsLater()), FormatException);
}

namespace {

// Same kinds and values all the way down, null texts told from empty ones.
bool sameChannelValue(const QVariant &a, const QVariant &b)
{
    // QVariant's own == compares numbers of different types by value, so int 7 equals qint64 7.
    // Comparing the kinds first makes that pair differ here.
    if (a.typeId() != b.typeId()) return false;
    switch (a.typeId()) {
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameChannelValue(x.at(i), y.at(i))) return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        // Keys come out of a QMap sorted, so insertion order plays no part. Once they match,
        // value() below finds each key and never falls back to a default.
        if (x.keys() != y.keys()) return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it) {
            if (!sameChannelValue(it.value(), y.value(it.key()))) return false;
        }
        return true;
    }
    case QMetaType::QString:
        // Qt calls a null and an empty string equal, so isNull() has to be compared as well; the
        // next case does the same for bytes.
        return a.toString() == b.toString() && a.toString().isNull() == b.toString().isNull();
    case QMetaType::QByteArray:
        return a.toByteArray() == b.toByteArray() && a.toByteArray().isNull() == b.toByteArray().isNull();
    default:
        return a == b;
    }
}

// Wraps leaf in depth one-element lists: depth 2 around 1 gives [[1]], and depth 0 gives the leaf
// itself.
QVariant nestedLists(int depth, const QVariant &leaf)
{
    QVariant value = leaf;
    for (int i = 0; i < depth; ++i)
        value = QVariantList{value};
    return value;
}

} // namespace

// What reaches the other side is what the codec's own round trip gives, kind
// for kind (ints as 64-bit integers, null texts as empty ones, text lists as
// lists), small or large, down to the deepest nesting it takes; what the
// codec refuses is refused.
TEST(MethodChannel, ValuesArriveAsTheCodecRoundTripGivesThem)
{
    ChannelMessenger messenger;
    MethodChannel host(QStringLiteral("c"), ChannelMessenger::Side::Host, &messenger);
    MethodChannel app(QStringLiteral("c"), ChannelMessenger::Side::App, &messenger);
    QVariant received;
    host.setMethodCallHandler([&received](MethodCall call) -> QCoro::Task<MethodResult> {
        received = call.arguments;
        co_return MethodResult::success(call.arguments);
    });
    QVariantMap mixed = everyKind().toMap();
    mixed.insert(QStringLiteral("int32"), 7);
    mixed.insert(QStringLiteral("uint"), 8u);
    mixed.insert(QStringLiteral("ulong"), QVariant::fromValue<quint64>(9));
    mixed.insert(QStringLiteral("nullptr"), QVariant::fromValue(nullptr));
    mixed.insert(QStringLiteral("nullText"), QString());
    mixed.insert(QStringLiteral("nullBytes"), QByteArray());
    mixed.insert(QStringLiteral("texts"), QStringList{QStringLiteral("a"), QString(), QString(QLatin1String(""))});
    mixed.insert(QStringLiteral("untouched"), QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}});
    QVariantList many;
    for (int i = 0; i < 600; ++i)
        many.append(
            QVariantMap{{QStringLiteral("n"), i}, {QStringLiteral("t"), i % 2 ? QString() : QStringLiteral("x")}});

    // The nesting limit counts lists, and a list as leaf counts too: 64 lists around 1 pass, and
    // so do 63 around a string list, which makes 64.
    const QVariant cases[] = {
        QVariant(),
        QVariant::fromValue(nullptr),
        5,
        QString(),
        QStringLiteral("text"),
        QStringList{},
        mixed,
        QVariantList{mixed, QStringList{QString()}},
        many,
        nestedLists(64, 1),
        nestedLists(63, QStringList{QString()}),
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // Expected is the codec's copy and not the input, because kinds may change: the int 5
        // comes out as a 64-bit integer.
        const auto expected = StandardMethodCodec::copy(cases[i]);
        ASSERT_TRUE(expected.has_value());
        // A marker set anew in each round, so a call that misses the handler cannot pass on the
        // value left by the previous case.
        received = QVariant(QStringLiteral("not reached"));
        const MethodResult reply = runSync(app.invokeMethod(QStringLiteral("echo"), cases[i]));
        ASSERT_TRUE(reply.isSuccess());
        EXPECT_TRUE(sameChannelValue(received, *expected));
        // The reply has crossed the channel a second time, and that trip must change nothing more.
        EXPECT_TRUE(sameChannelValue(reply.value(), *expected));
    }

    // Both nested cases reach 65 lists, one over the limit. The largest quint64,
    // 18446744073709551615, exceeds the signed 64-bit maximum of 9223372036854775807, while the 9
    // above fits.
    const QVariant refused[] = {
        nestedLists(65, 1),
        nestedLists(64, QStringList{QStringLiteral("one too deep")}),
        QVariant::fromValue(std::numeric_limits<quint64>::max()),
        QVariantMap{{QStringLiteral("date"), QDate(2024, 1, 2)}},
        QVariantList{many, QVariant::fromValue(static_cast<QObject *>(nullptr))},
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(StandardMethodCodec::copy(refused[i]).has_value());
        EXPECT_TRUE(runSync(app.invokeMethod(QStringLiteral("echo"), refused[i])).isError());
    }
}
