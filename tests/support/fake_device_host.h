/*
 * Stands in for the host end of the device channel by installing one handler on its own messenger.
 * The handler records each incoming call, then looks up a reply by method name. Replies and
 * recorded calls sit in shared containers, so what a test sets or clears later is seen by the
 * handler already installed.
 */
#pragma once

#include "core/platform/method_channel.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>

// A host side of the device channel on a messenger of its own. Methods answer
// what answer() set; every other method is not implemented. Calls are recorded.
class FakeDeviceHost
{
public:
    using Reply = std::function<MethodResult(const MethodCall &)>;

    FakeDeviceHost()
        : m_messenger(std::make_unique<ChannelMessenger>()), m_replies(std::make_shared<QMap<QString, Reply>>()),
          m_calls(std::make_shared<QList<MethodCall>>())
    {
        // The handler captures the shared pointers rather than this, so it does not depend on the
        // host object's address or lifetime.
        auto replies = m_replies;
        auto calls = m_calls;
        m_messenger->setHandler(ChannelMessenger::Side::Host, ChannelNames::device(),
                                [replies, calls](MethodCall call) -> QCoro::Task<MethodResult> {
                                    // Recorded before the lookup, so unanswered methods also show
                                    // up in calls().
                                    calls->append(call);
                                    // An unknown method yields an empty function, which tests
                                    // false below.
                                    const auto reply = replies->value(call.method);
                                    co_return reply ? reply(call) : MethodResult::notImplemented();
                                });
    }

    // The messenger to hand to the code under test.
    ChannelMessenger *messenger() const { return m_messenger.get(); }

    // Setting a method again replaces its earlier reply, including one set by fail().
    void answer(const QString &method, Reply reply) { m_replies->insert(method, std::move(reply)); }
    void answer(const QString &method, const QVariant &value)
    {
        answer(method, [value](const MethodCall &) { return MethodResult::success(value); });
    }
    void fail(const QString &method, const QString &code, const QString &message)
    {
        answer(method, [code, message](const MethodCall &) { return MethodResult::error(code, message); });
    }

    // Refers to the live list, which later calls extend; callsOf() returns a separate list in
    // arrival order.
    const QList<MethodCall> &calls() const { return *m_calls; }
    QList<MethodCall> callsOf(const QString &method) const
    {
        QList<MethodCall> result;
        for (const MethodCall &call : *m_calls) {
            if (call.method == method) result.append(call);
        }
        return result;
    }
    void clearCalls() { m_calls->clear(); }

private:
    std::unique_ptr<ChannelMessenger> m_messenger;
    std::shared_ptr<QMap<QString, Reply>> m_replies;
    std::shared_ptr<QList<MethodCall>> m_calls;
};
