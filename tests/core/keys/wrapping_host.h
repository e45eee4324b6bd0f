#pragma once

#include "support/fake_device_host.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <memory>

// A host that wraps secrets as the real one promises: a prefixed text that
// tells nothing of the secret and that only this host opens again. Each way
// can be switched off to play a host whose key store is unavailable.
class WrappingHost
{
public:
    enum class Mode {
        works,         // answers as a working host does
        answersNull,   // the host's key cannot be used right now
        notOffered,    // the method is not implemented
        foreignPrefix, // wrap answers a text without a known prefix
    };

    struct State
    {
        Mode wrap = Mode::works;
        Mode unwrap = Mode::works;
        // Bytes cut from the end of every unwrapped secret.
        int truncateBy = 0;
        QMap<QString, QByteArray> sealed;
        int wrapCalls = 0;
        int unwrapCalls = 0;
    };

    explicit WrappingHost(const QString &deviceId)
    {
        auto state = m_state;
        m_host.answer(QStringLiteral("getDeviceUniqueId"), QVariant(deviceId));
        m_host.answer(QStringLiteral("wrapDeviceSecret"), [state](const MethodCall &call) {
            ++state->wrapCalls;
            if (state->wrap == Mode::notOffered) return MethodResult::notImplemented();
            if (state->wrap == Mode::answersNull) return MethodResult::success();
            const QByteArray secret =
                QByteArray::fromBase64(call.argument(QStringLiteral("plaintext")).toString().toLatin1());
            const QString prefix = state->wrap == Mode::foreignPrefix ? QStringLiteral("zz9:") : QStringLiteral("ls1:");
            const QString text = prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
            state->sealed.insert(text, secret);
            return MethodResult::success(text);
        });
        m_host.answer(QStringLiteral("unwrapDeviceSecret"), [state](const MethodCall &call) {
            ++state->unwrapCalls;
            if (state->unwrap == Mode::notOffered) return MethodResult::notImplemented();
            const QString text = call.argument(QStringLiteral("ciphertext")).toString().trimmed();
            // Its own kind of text whose body is not one of its boxes: the
            // host can prove the damage, whatever its key store's state.
            if (text.startsWith(QStringLiteral("ls1:")) && QUuid::fromString(text.mid(4)).isNull())
                return MethodResult::error(QStringLiteral("malformed"), QStringLiteral("the wrapped text is damaged"));
            if (state->unwrap == Mode::answersNull || !state->sealed.contains(text)) return MethodResult::success();
            QByteArray secret = state->sealed.value(text);
            secret.chop(state->truncateBy);
            return MethodResult::success(QString::fromLatin1(secret.toBase64()));
        });
    }

    ChannelMessenger *messenger() const { return m_host.messenger(); }
    State &state() { return *m_state; }
    FakeDeviceHost &host() { return m_host; }

private:
    FakeDeviceHost m_host;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
