#pragma once

#include "core/services/app/service_timer.h"
#include "core/services/security/app_lifecycle.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

// The time source of live codes and countdowns: holds the current local time
// and publishes it every 100 ms while running and the app is on screen. Each
// screen that shows live codes owns one and disposes it with itself. Use from
// the UI thread only.
class TotpClockTicker : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTickInterval{100};

    struct Dependencies
    {
        std::function<QDateTime()> clock; // default: the current local time
        TimerFactory timers;              // default: QTimer
        AppLifecycle *lifecycle{};        // default: the process's adapter; must outlive the ticker
    };

    explicit TotpClockTicker(QObject *parent = nullptr);
    explicit TotpClockTicker(Dependencies dependencies, QObject *parent = nullptr);
    ~TotpClockTicker() override;

    // The time last published; the creation time before the first tick.
    QDateTime value() const { return m_value; }

    // Publishes the time and starts ticking, unless the app is off screen (it
    // then waits for the app to return). Ignored when disposed or running.
    void start();
    // Stops ticking and stops following the app's lifecycle.
    void stop();
    // Stops for good and disconnects every listener of valueChanged.
    void dispose();

    // Off screen (hidden, paused) stops the ticks; back on screen after such a
    // pause publishes at once and ticks again. Ignored unless running.
    void didChangeAppLifecycleState(AppLifecycleState state);

    bool isRunning() const { return m_running; }
    bool isPausedByLifecycle() const { return m_pausedByLifecycle; }
    bool isDisposed() const { return m_disposed; }
    bool isTicking() const { return m_timer != nullptr; }

signals:
    // The published time changed.
    void valueChanged(const QDateTime &now);

private:
    static bool isOffScreen(AppLifecycleState state);
    void publish();
    void startTicking();
    void stopTicking();

    Dependencies m_dependencies;
    QDateTime m_value;
    bool m_disposed = false;
    bool m_running = false;
    bool m_pausedByLifecycle = false;
    QMetaObject::Connection m_lifecycleConnection;
    std::unique_ptr<ServiceTimer> m_timer;
};
