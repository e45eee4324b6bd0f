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
    std::fprintf(stderr, "qz-startup %s %.0f ms %ld KiB\n", what, ms, kib);
    std::fflush(stderr);
    if (std::strcmp(what, "home-frame") == 0 && std::strcmp(traceMode(), "quit") == 0) {
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    }
}

void StartupTrace::markFirstPaint(QWidget *widget, const char *what)
{
    if (!enabled() || !widget) return;
    new FirstPaintWatcher(widget, what);
}
