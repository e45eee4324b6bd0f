#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>

class CoroWaiters;

// What a method call answered. A caller can always tell apart a value (which may
// be null), an error and "not implemented"; the last means the other side does
// not offer the method, and callers treat it as unavailable, never as an error.
class MethodResult
{
public:
    enum class Kind { Success, Error, NotImplemented };

    static MethodResult success(QVariant value = {});
    static MethodResult error(QString code, QString message = {}, QVariant details = {});
    static MethodResult notImplemented();

    Kind kind() const { return m_kind; }
    bool isSuccess() const { return m_kind == Kind::Success; }
    bool isError() const { return m_kind == Kind::Error; }
    bool isNotImplemented() const { return m_kind == Kind::NotImplemented; }

    // The reply value; null for errors and not-implemented.
    const QVariant &value() const { return m_value; }
    const QString &errorCode() const { return m_errorCode; }
    const QString &errorMessage() const { return m_errorMessage; }
    const QVariant &errorDetails() const { return m_errorDetails; }

private:
    Kind m_kind = Kind::NotImplemented;
    QVariant m_value;
    QString m_errorCode;
    QString m_errorMessage;
    QVariant m_errorDetails;
};

struct MethodCall
{
    QString method;
    QVariant arguments;

    // Convenience for map arguments: the named entry or null.
    QVariant argument(const QString &key) const { return arguments.toMap().value(key); }
};

// Carries calls between the two sides of the process: the app library and the
// host program. Each side registers handlers by channel name; a call from one
// side reaches the other side's handler on a later turn of the event loop, with
// arguments and reply copied as StandardMethodCodec copies them (what it
// leaves as it is shared, copy on write).
class ChannelMessenger : public QObject
{
    Q_OBJECT
public:
    enum class Side { App, Host };
    using Handler = std::function<QCoro::Task<MethodResult>(MethodCall)>;

    // The messenger of this process (created on first use, lives until exit).
    static ChannelMessenger &instance();

    explicit ChannelMessenger(QObject *parent = nullptr);
    ~ChannelMessenger() override;

    // Installs (or, with an empty handler, removes) the handler that `side`
    // offers under `channel`.
    void setHandler(Side side, const QString &channel, Handler handler);
    bool hasHandler(Side side, const QString &channel) const;

    // Sends a call from `from` to the other side. Never throws: a missing
    // handler or method gives not-implemented, a non-plain argument or reply
    // gives an error with code "codec", a handler that throws gives an error
    // with code "exception".
    QCoro::Task<MethodResult> send(Side from, QString channel, QString method, QVariant arguments);

private:
    class Turn;

    QHash<QString, Handler> m_handlers[2];
    // Calls sent and not yet delivered (nor dropped), oldest first.
    QList<quint64> m_inFlight;
    quint64 m_lastTicket = 0;
    std::unique_ptr<CoroWaiters> m_turns;
};

// One named channel as seen from one side.
class MethodChannel
{
public:
    using Handler = ChannelMessenger::Handler;

    MethodChannel(QString name, ChannelMessenger::Side side,
                  ChannelMessenger *messenger = &ChannelMessenger::instance());

    const QString &name() const { return m_name; }

    // Calls `method` on the other side. See ChannelMessenger::send.
    QCoro::Task<MethodResult> invokeMethod(QString method, QVariant arguments = {}) const;

    // Handles calls that the other side makes on this channel; an empty handler removes it.
    void setMethodCallHandler(Handler handler) const;

private:
    QString m_name;
    ChannelMessenger::Side m_side;
    QPointer<ChannelMessenger> m_messenger;
};

// The names of the three channels between app and host.
namespace ChannelNames {
inline const QString device()
{
    return QStringLiteral("com.orvane.totp/device");
}
inline const QString passkeyProvider()
{
    return QStringLiteral("com.orvane.totp/passkey_provider");
}
inline const QString aiNotifications()
{
    return QStringLiteral("com.orvane.totp/ai_notifications");
}
} // namespace ChannelNames
