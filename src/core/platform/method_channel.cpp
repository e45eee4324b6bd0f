#include "core/platform/method_channel.h"

#include "core/utils/coro_waiters.h"
#include "core/utils/worker_call.h"

#include <QCoroTimer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <exception>
#include <limits>

MethodResult MethodResult::success(QVariant value)
{
    MethodResult r;
    r.m_kind = Kind::Success;
    r.m_value = std::move(value);
    return r;
}

MethodResult MethodResult::error(QString code, QString message, QVariant details)
{
    MethodResult r;
    r.m_kind = Kind::Error;
    r.m_errorCode = std::move(code);
    r.m_errorMessage = std::move(message);
    r.m_errorDetails = std::move(details);
    return r;
}

MethodResult MethodResult::notImplemented()
{
    return MethodResult();
}

ChannelMessenger &ChannelMessenger::instance()
{
    static ChannelMessenger *messenger = new ChannelMessenger();
    return *messenger;
}

ChannelMessenger::ChannelMessenger(QObject *parent) : QObject(parent), m_turns(std::make_unique<CoroWaiters>(this)) {}

ChannelMessenger::~ChannelMessenger() = default;

void ChannelMessenger::setHandler(Side side, const QString &channel, Handler handler)
{
    auto &handlers = m_handlers[side == Side::App ? 0 : 1];
    if (handler)
        handlers.insert(channel, std::move(handler));
    else
        handlers.remove(channel);
}

bool ChannelMessenger::hasHandler(Side side, const QString &channel) const
{
    return m_handlers[side == Side::App ? 0 : 1].contains(channel);
}

namespace {

// Elements counted before a value is called large.
constexpr int kLargeChannelValue = 256;

// Counts the elements of nested lists and maps, stopping at the bound.
int countChannelElements(const QVariant &value, int bound)
{
    int count = 0;
    const auto visit = [&count, bound](const QVariant &element) {
        if (count < bound) count += 1 + countChannelElements(element, bound - count);
    };
    switch (value.typeId()) {
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        for (const QVariant &element : list) {
            visit(element);
            if (count >= bound) break;
        }
        break;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend() && count < bound; ++it)
            visit(it.value());
        break;
    }
    default:
        break;
    }
    return count;
}

// A value whose copy through the codec would hold the event loop for more
// than a frame (the autofill snapshot of ten thousand records takes hundreds
// of milliseconds).
bool isLargeChannelValue(const QVariant &value)
{
    return countChannelElements(value, kLargeChannelValue) >= kLargeChannelValue;
}

// Nesting deeper than the codec takes.
constexpr int kMaxChannelDepth = 64;

// A value as it comes out of the codec, and whether that differs from what
// went in.
struct ChannelCopy
{
    QVariant value;
    bool changed = false;
};

// What StandardMethodCodec::copy gives for `value` at `depth`, or nothing
// where the codec refuses it, without writing and reading every text: texts,
// bytes and the lists and maps the codec leaves as they are are shared (copy
// on write keeps either side from changing what the other holds), and only
// what it changes is built anew: an int becomes a 64-bit integer, a null
// text or byte string an empty one, a text list a list of values. The codec's
// way took a worker half a second for the autofill snapshot of ten thousand
// records, beside the sync that needs the cores.
std::optional<ChannelCopy> channelCopyOf(const QVariant &value, int depth)
{
    if (depth > kMaxChannelDepth) return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return ChannelCopy{value, false};
    case QMetaType::Nullptr:
        return ChannelCopy{QVariant(), true};
    case QMetaType::Int:
    case QMetaType::UInt:
        return ChannelCopy{QVariant::fromValue(qint64(value.toLongLong())), true};
    case QMetaType::ULongLong:
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return ChannelCopy{QVariant::fromValue(qint64(value.toLongLong())), true};
    case QMetaType::QString:
        if (value.toString().isNull()) return ChannelCopy{QString(QLatin1String("")), true};
        return ChannelCopy{value, false};
    case QMetaType::QByteArray:
        if (value.toByteArray().isNull()) return ChannelCopy{QByteArray(""), true};
        return ChannelCopy{value, false};
    case QMetaType::QStringList: {
        const QStringList texts = value.toStringList();
        if (!texts.isEmpty() && depth + 1 > kMaxChannelDepth) return std::nullopt;
        QVariantList list;
        list.reserve(texts.size());
        for (const QString &text : texts)
            list.append(text.isNull() ? QString(QLatin1String("")) : text);
        return ChannelCopy{list, true};
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        std::optional<QVariantList> changed; // made at the first element that changes
        for (qsizetype i = 0; i < list.size(); ++i) {
            std::optional<ChannelCopy> element = channelCopyOf(list.at(i), depth + 1);
            if (!element) return std::nullopt;
            if (element->changed && !changed) changed = list;
            if (changed) (*changed)[i] = std::move(element->value);
        }
        if (!changed) return ChannelCopy{value, false};
        return ChannelCopy{*changed, true};
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        std::optional<QVariantMap> changed;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            std::optional<ChannelCopy> element = channelCopyOf(it.value(), depth + 1);
            if (!element) return std::nullopt;
            if (element->changed && !changed) changed = map;
            if (changed) changed->insert(it.key(), std::move(element->value));
        }
        if (!changed) return ChannelCopy{value, false};
        return ChannelCopy{*changed, true};
    }
    default:
        return std::nullopt;
    }
}

std::optional<QVariant> copyForChannel(const QVariant &value)
{
    std::optional<ChannelCopy> copy = channelCopyOf(value, 0);
    if (!copy) return std::nullopt;
    return std::move(copy->value);
}

QCoro::Task<std::optional<QVariant>> copyChannelValue(QVariant value)
{
    if (!isLargeChannelValue(value)) co_return copyForChannel(value);
    // Handed back through WorkerResult: a future that held the copy itself
    // would free it with the future's watcher, on the UI thread.
    QFuture<WorkerResult<std::optional<QVariant>>> copying =
        startOnWorker([value = std::move(value)]() { return copyForChannel(value); });
    WorkerResult<std::optional<QVariant>> copied = co_await copying;
    co_return std::move(copied).take();
}

// Lets the last reference to a large value go on a worker when `held` goes:
// freeing the autofill snapshot of ten thousand records held the UI thread
// for 50 ms.
class ReleaseLargeOnWorker
{
public:
    ReleaseLargeOnWorker() = default;
    ReleaseLargeOnWorker(const ReleaseLargeOnWorker &) = delete;
    ReleaseLargeOnWorker &operator=(const ReleaseLargeOnWorker &) = delete;
    ~ReleaseLargeOnWorker()
    {
        for (QVariant &value : m_values)
            releaseOnWorker(std::move(value));
    }
    // Keeps a reference to `value` when it is large.
    void hold(const QVariant &value)
    {
        if (isLargeChannelValue(value)) m_values.append(value);
    }

private:
    QList<QVariant> m_values;
};

} // namespace

// Leaves the queue of calls in flight when the call is delivered or its frame
// goes, so that a call that never reaches the other side holds up no other.
class ChannelMessenger::Turn
{
public:
    Turn(ChannelMessenger *messenger, quint64 ticket) : m_messenger(messenger), m_ticket(ticket) {}
    ~Turn() { leave(); }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;

    bool isNext() const { return m_messenger && m_messenger->m_inFlight.first() == m_ticket; }
    void leave()
    {
        if (!m_messenger || m_ticket == 0) return;
        m_messenger->m_inFlight.removeOne(m_ticket);
        m_ticket = 0;
        m_messenger->m_turns->wakeAll();
    }

private:
    QPointer<ChannelMessenger> m_messenger;
    quint64 m_ticket;
};

QCoro::Task<MethodResult> ChannelMessenger::send(Side from, QString channel, QString method, QVariant arguments)
{
    QPointer<ChannelMessenger> self(this);
    // Calls reach the other side in the order they were sent, also while a
    // large argument is still being copied on a worker.
    const quint64 ticket = ++m_lastTicket;
    m_inFlight.append(ticket);
    Turn turn(this, ticket);

    // Declared first, so that it goes last: the copies of large values the
    // frame and the handler held are freed on a worker.
    ReleaseLargeOnWorker largeValues;
    QCoro::Task<std::optional<QVariant>> copying = copyChannelValue(std::move(arguments));
    const std::optional<QVariant> copiedArgs = co_await copying;
    if (copiedArgs) largeValues.hold(*copiedArgs);
    if (!self) co_return MethodResult::notImplemented();
    if (!copiedArgs) {
        turn.leave();
        co_return MethodResult::error(QStringLiteral("codec"), QStringLiteral("argument is not a plain value"));
    }

    // Deliver on a later turn of the event loop, as a real platform channel would,
    // so that no caller depends on a synchronous answer.
    QTimer hop;
    hop.setSingleShot(true);
    hop.start(0);
    co_await hop;
    if (!self) co_return MethodResult::notImplemented();
    while (!turn.isNext()) {
        co_await m_turns->wait();
        if (!self) co_return MethodResult::notImplemented();
    }
    turn.leave();

    const Side to = from == Side::App ? Side::Host : Side::App;
    const auto &handlers = m_handlers[to == Side::App ? 0 : 1];
    const auto it = handlers.constFind(channel);
    if (it == handlers.cend()) co_return MethodResult::notImplemented();
    Handler handler = it.value(); // a copy: the handler may replace itself

    // Built as a named value: g++ 12 destroys a braced temporary inside a
    // co_await expression twice, which freed the caller's strings.
    MethodCall call{method, *copiedArgs};
    MethodResult reply;
    try {
        reply = co_await handler(std::move(call));
    } catch (const std::exception &e) {
        co_return MethodResult::error(QStringLiteral("exception"), QString::fromUtf8(e.what()));
    } catch (...) {
        co_return MethodResult::error(QStringLiteral("exception"), QStringLiteral("handler failed"));
    }

    if (reply.isSuccess()) {
        largeValues.hold(reply.value());
        QCoro::Task<std::optional<QVariant>> copyingReply = copyChannelValue(reply.value());
        const std::optional<QVariant> copiedReply = co_await copyingReply;
        if (!copiedReply)
            co_return MethodResult::error(QStringLiteral("codec"), QStringLiteral("reply is not a plain value"));
        co_return MethodResult::success(*copiedReply);
    }
    if (reply.isError()) {
        auto details = copyForChannel(reply.errorDetails());
        co_return MethodResult::error(reply.errorCode(), reply.errorMessage(), details.value_or(QVariant()));
    }
    co_return reply;
}

MethodChannel::MethodChannel(QString name, ChannelMessenger::Side side, ChannelMessenger *messenger)
    : m_name(std::move(name)), m_side(side), m_messenger(messenger)
{}

QCoro::Task<MethodResult> MethodChannel::invokeMethod(QString method, QVariant arguments) const
{
    if (!m_messenger) co_return MethodResult::notImplemented();
    co_return co_await m_messenger->send(m_side, m_name, std::move(method), std::move(arguments));
}

void MethodChannel::setMethodCallHandler(Handler handler) const
{
    if (m_messenger) m_messenger->setHandler(m_side, m_name, std::move(handler));
}
