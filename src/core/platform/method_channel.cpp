#include "core/platform/method_channel.h"

#include "core/platform/standard_method_codec.h"
#include "core/utils/worker_call.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QTimer>

#include <exception>

namespace {

// The entries of a list or map, and of those it holds down to `depth` more
// levels.
qsizetype channelEntryCount(const QVariant &value, int depth)
{
    qsizetype count = 0;
    const auto countIn = [&count, depth](const auto &container) {
        count += container.size();
        if (depth > 0)
            for (const QVariant &item : container)
                count += channelEntryCount(item, depth - 1);
    };
    if (value.typeId() == QMetaType::QVariantList) countIn(*static_cast<const QVariantList *>(value.constData()));
    if (value.typeId() == QMetaType::QVariantMap) countIn(*static_cast<const QVariantMap *>(value.constData()));
    return count;
}

// Arguments of thousands of entries (the autofill snapshot of a large vault)
// took the UI thread tens of milliseconds to copy, and as long to free.
bool isLargeChannelValue(const QVariant &value)
{
    return channelEntryCount(value, 1) >= 256;
}

// The copy of large arguments, let go on a worker once the call is done.
struct ChannelArgumentCopy
{
    std::optional<QVariant> value;
    bool large = false;

    ~ChannelArgumentCopy()
    {
        if (large && value) releaseOnWorker(std::move(*value));
    }
};

} // namespace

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

ChannelMessenger::ChannelMessenger(QObject *parent) : QObject(parent) {}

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

QCoro::Task<MethodResult> ChannelMessenger::send(Side from, QString channel, QString method, QVariant arguments)
{
    ChannelArgumentCopy copied;
    copied.large = isLargeChannelValue(arguments);
    if (copied.large) {
        // Copied on a worker, and the caller's value is let go there too.
        QFuture<std::optional<QVariant>> copying =
            QtConcurrent::run([arguments = std::move(arguments)]() { return StandardMethodCodec::copy(arguments); });
        std::optional<QVariant> done = co_await copying;
        copied.value = std::move(done);
    } else {
        copied.value = StandardMethodCodec::copy(arguments);
    }
    const std::optional<QVariant> &copiedArgs = copied.value;
    if (!copiedArgs)
        co_return MethodResult::error(QStringLiteral("codec"), QStringLiteral("argument is not a plain value"));

    // Deliver on a later turn of the event loop, as a real platform channel would,
    // so that no caller depends on a synchronous answer.
    QPointer<ChannelMessenger> self(this);
    QTimer hop;
    hop.setSingleShot(true);
    hop.start(0);
    co_await hop;
    if (!self) co_return MethodResult::notImplemented();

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
        auto copiedReply = StandardMethodCodec::copy(reply.value());
        if (!copiedReply)
            co_return MethodResult::error(QStringLiteral("codec"), QStringLiteral("reply is not a plain value"));
        co_return MethodResult::success(*copiedReply);
    }
    if (reply.isError()) {
        auto details = StandardMethodCodec::copy(reply.errorDetails());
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
