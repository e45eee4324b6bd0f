#pragma once

#include "core/platform/method_channel.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <QCoroTask>

#include <memory>

// A host side of the passkey-provider channel on a messenger of its own, with
// the pending-event queue of the autofill extension: "drainPendingEvents"
// answers the queued events (they stay until acknowledged),
// "ackPendingEvents" removes the named ones, snapshots are kept. With
// `implemented` false every method answers not-implemented, as the Linux host.
class FakePasskeyHost
{
public:
    struct State
    {
        bool implemented = true;
        bool failAck = false;
        QVariantList queue;
        QList<QVariantMap> snapshots;
        QList<QStringList> acks;
        int drains = 0;
        QVariant status;
        QStringList methods;
    };

    FakePasskeyHost() : m_messenger(std::make_unique<ChannelMessenger>()), m_state(std::make_shared<State>())
    {
        auto state = m_state;
        m_messenger->setHandler(
            ChannelMessenger::Side::Host, ChannelNames::passkeyProvider(),
            [state](MethodCall call) -> QCoro::Task<MethodResult> {
                state->methods.append(call.method);
                if (!state->implemented) co_return MethodResult::notImplemented();
                if (call.method == QLatin1String("drainPendingEvents")) {
                    ++state->drains;
                    co_return MethodResult::success(state->queue);
                }
                if (call.method == QLatin1String("ackPendingEvents")) {
                    if (state->failAck) co_return MethodResult::error(QStringLiteral("io"));
                    const QStringList ids = call.argument(QStringLiteral("eventIds")).toStringList();
                    state->acks.append(ids);
                    state->queue.removeIf([&](const QVariant &event) {
                        return ids.contains(event.toMap().value(QStringLiteral("eventId")).toString().trimmed());
                    });
                    co_return MethodResult::success();
                }
                if (call.method == QLatin1String("syncSnapshot")) {
                    state->snapshots.append(call.arguments.toMap());
                    co_return MethodResult::success();
                }
                if (call.method == QLatin1String("clearSnapshot")) co_return MethodResult::success();
                if (call.method == QLatin1String("getStatus") && state->status.isValid())
                    co_return MethodResult::success(state->status);
                co_return MethodResult::notImplemented();
            });
    }

    ChannelMessenger *messenger() const { return m_messenger.get(); }
    State &state() { return *m_state; }
    const State &state() const { return *m_state; }

    void enqueue(const QVariantMap &event) { m_state->queue.append(event); }

    // Calls the app's handler as the host would announce new events.
    QCoro::Task<MethodResult> announce()
    {
        return m_messenger->send(ChannelMessenger::Side::Host, ChannelNames::passkeyProvider(),
                                 QStringLiteral("onPendingEventsChanged"), {});
    }

private:
    std::unique_ptr<ChannelMessenger> m_messenger;
    std::shared_ptr<State> m_state;
};
