#include "core/platform/method_channel.h"

#include "core/platform/standard_method_codec.h"

#include <QCoroTimer>
#include <QTimer>

#include <exception>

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
    auto copiedArgs = StandardMethodCodec::copy(arguments);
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
