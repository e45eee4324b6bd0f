#include "app/startup_trace.h"

#include "core/services/launch/process_start_clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

const char *traceMode()
{
    static const QByteArray mode = qgetenv("QZ_STARTUP_TRACE");
    return mode.constData();
}

// Marks once on the first paint of its widget, then removes itself.
class FirstPaintWatcher : public QObject
{
public:
    FirstPaintWatcher(QWidget *widget, const char *what) : QObject(widget), m_what(what)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            const char *what = m_what;
            // After the paint has reached the screen.
            QTimer::singleShot(0, QCoreApplication::instance(), [what] { StartupTrace::mark(what); });
            deleteLater();
        }
        return false;
    }

private:
    const char *m_what;
};

// Processor time of the whole process, every thread; a busy machine stretches
// the wall-clock figure, this one much less.
double cpuMilliseconds()
{
    timespec used{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return -1;
    return static_cast<double>(used.tv_sec) * 1000.0 + static_cast<double>(used.tv_nsec) / 1e6;
}

// The marks after which a measured run has what it came for.
bool endsTheRun(const char *what)
{
    return std::strcmp(what, "home-frame") == 0 || std::strcmp(what, "gate-frame") == 0;
}

} // namespace

bool StartupTrace::enabled()
{
    return traceMode()[0] != '\0';
}

void StartupTrace::mark(const char *what)
{
    if (!enabled()) return;
    static QSet<QByteArray> marked;
    if (marked.contains(what)) return;
    marked.insert(what);
    const double ms = ProcessStartClock::millisecondsSinceStart().value_or(-1);
    const long kib = ProcessStartClock::residentKiB().value_or(-1);
    std::fprintf(stderr, "qz-startup %s %.0f ms %ld KiB %.0f cpu-ms\n", what, ms, kib, cpuMilliseconds());
    std::fflush(stderr);
    if (endsTheRun(what) && std::strcmp(traceMode(), "quit") == 0) {
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    }
}

void StartupTrace::markFirstPaint(QWidget *widget, const char *what)
{
    if (!enabled() || !widget) return;
    new FirstPaintWatcher(widget, what);
}
