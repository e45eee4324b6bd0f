#include "core/services/app/service_timer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {

class QtServiceTimer final : public ServiceTimer
{
public:
    QtServiceTimer(std::chrono::milliseconds interval, bool periodic, std::function<void()> callback)
        : m_timer(new QTimer)
    {
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!periodic);
        m_timer->setInterval(interval);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(callback));
        m_timer->start();
    }

    ~QtServiceTimer() override
    {
        if (!m_timer) return;
        QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
        // A process-wide owner may go after the application object; its
        // event loop, and with it every timer, is already gone then.
        if (QCoreApplication::instance() == nullptr) return;
        m_timer->stop();
        // The owner may drop us from inside the timeout signal; deleting the
        // QTimer there would pull it out from under its own emission.
        m_timer->deleteLater();
    }

private:
    QPointer<QTimer> m_timer;
};

} // namespace

TimerFactory qtTimerFactory()
{
    return [](std::chrono::milliseconds interval, bool periodic, std::function<void()> callback) {
        return std::unique_ptr<ServiceTimer>(new QtServiceTimer(interval, periodic, std::move(callback)));
    };
}
