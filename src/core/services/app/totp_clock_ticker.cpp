/*
 * Publishes the clock's time through valueChanged on a periodic timer that is dropped while the
 * app is off screen. After start(), m_running says ticks are wanted, m_pausedByLifecycle that they
 * are held back, and m_timer that they are happening. stop() clears all three, and dispose() also
 * bars any later start.
 */
#include "core/services/app/totp_clock_ticker.h"

TotpClockTicker::TotpClockTicker(QObject *parent) : TotpClockTicker(Dependencies{}, parent) {}

TotpClockTicker::TotpClockTicker(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.clock) m_dependencies.clock = [] { return QDateTime::currentDateTime(); };
    if (!m_dependencies.timers) m_dependencies.timers = qtTimerFactory();
    if (!m_dependencies.lifecycle) m_dependencies.lifecycle = &AppLifecycle::instance();
    m_value = m_dependencies.clock();
}

TotpClockTicker::~TotpClockTicker()
{
    stopTicking();
    disconnect(m_lifecycleConnection);
}

void TotpClockTicker::start()
{
    if (m_disposed || m_running) return;
    m_running = true;
    // Comes before the off-screen check, so listeners get a fresh time even when no ticks follow
    // yet.
    publish();
    if (!m_lifecycleConnection) {
        m_lifecycleConnection = connect(m_dependencies.lifecycle, &AppLifecycle::stateChanged, this,
                                        &TotpClockTicker::didChangeAppLifecycleState);
    }
    // stateChanged reports later changes only, so the present state is read here.
    if (isOffScreen(m_dependencies.lifecycle->state())) {
        m_pausedByLifecycle = true;
        return;
    }
    startTicking();
}

void TotpClockTicker::stop()
{
    m_running = false;
    m_pausedByLifecycle = false;
    stopTicking();
    disconnect(m_lifecycleConnection);
    m_lifecycleConnection = {};
}

void TotpClockTicker::dispose()
{
    m_disposed = true;
    stop();
    disconnect(this, &TotpClockTicker::valueChanged, nullptr, nullptr);
}

void TotpClockTicker::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (m_disposed || !m_running) return;
    if (isOffScreen(state)) {
        m_pausedByLifecycle = true;
        stopTicking();
        return;
    }
    // A move between two on-screen states ends no pause; the timer is already running.
    if (!m_pausedByLifecycle) return;
    m_pausedByLifecycle = false;
    publish();
    startTicking();
}

bool TotpClockTicker::isOffScreen(AppLifecycleState state)
{
    return state == AppLifecycleState::hidden || state == AppLifecycleState::paused;
}

void TotpClockTicker::publish()
{
    const QDateTime now = m_dependencies.clock();
    // An unchanged clock, such as a virtual one standing still, emits nothing.
    if (now == m_value) return;
    m_value = now;
    emit valueChanged(m_value);
}

void TotpClockTicker::startTicking()
{
    if (m_disposed || m_timer) return;
    m_timer = m_dependencies.timers(kTickInterval, true, [this] { publish(); });
}

void TotpClockTicker::stopTicking()
{
    // Destroying the timer cancels it, and ServiceTimer allows that from inside its own callback.
    m_timer.reset();
}
