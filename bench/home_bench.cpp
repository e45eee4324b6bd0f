// The home list at scale: a search keystroke over 10,000 records (filter the
// sorted index, reset the rows, lay out and paint the view), scrolling the
// whole list frame by frame, the memory it takes, and the clock tick that
// updates the live codes with 1,000 records shown.

#include "bench_records.h"
#include "core/services/app/totp_clock_ticker.h"
#include "core/services/security/app_lifecycle.h"
#include "features/totp/home/detail/detail_panel.h"
#include "features/totp/home/list/expanded_card.h"
#include "features/totp/home/list/grouped_record_list.h"
#include "features/totp/home/list/record_list_model.h"
#include "features/totp/home/logic/home_record_index.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Qt allows one application object per process, so every fixture shares this one. QApplication
// keeps references to argc and argv, which is why they are static, and it is never deleted, so it
// outlives all widgets.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "home_bench";
    static char *argv[] = {name, nullptr};
    static auto *instance = new QApplication(argc, argv);
    return instance;
}

double rssMegabytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The kernel gives the value in kB: a line with 204800 kB yields 200. The function returns
        // 0 if the file can't be opened or has no such line.
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

QList<TotpRecord> benchRecords(int count)
{
    QList<TotpRecord> records;
    records.reserve(count);
    for (int i = 1; i <= count; ++i)
        records.append(makeBenchRecord(i));
    return records;
}

// The UI thread's own CPU time: on a busy machine the wall clock of one
// frame also counts the time other processes held the core.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A ticker whose 100 ms timer the benchmark fires by hand.
struct ManualTimer : ServiceTimer
{
};

// A shown window with the list over `count` records, its events already processed, so a
// benchmark's loop starts from a settled view. The timer factory captures `this`, so a fixture
// must stay where it was built.
struct ListFixture
{
    explicit ListFixture(int count)
    {
        // Reported before the ticker is given this lifecycle, so the ticker is built with the
        // application already active.
        lifecycle.reportApplicationState(Qt::ApplicationActive);
        TotpClockTicker::Dependencies deps;
        deps.lifecycle = &lifecycle;
        // Starts no real timer: it ignores the interval and keeps the callback in `tick` for the
        // benchmark to call. A second request would replace the first callback.
        deps.timers = [this](std::chrono::milliseconds, bool, std::function<void()> callback) {
            tick = std::move(callback);
            return std::unique_ptr<ServiceTimer>(new ManualTimer);
        };
        ticker = std::make_unique<TotpClockTicker>(deps);
        index.setRecords(benchRecords(count));
        // The model is given a pointer to the index, so the index is filled first and must outlive
        // the model. The empty query and nullopt ask for the unfiltered list.
        model.setRows(&index, index.filter({}, std::nullopt));
        window.resize(960, 680);
        list = new GroupedRecordList(model, *ticker, &window);
        list->setGeometry(32, 60, 340, 600);
        window.show();
        list->refresh(true, std::nullopt);
        QApplication::processEvents();
    }

    // First: every widget below needs the application.
    QApplication *application = app();
    // Members are destroyed in reverse order. The window goes first and deletes its child widgets,
    // the list among them, while the model, index, ticker and lifecycle they were built on still
    // exist.
    AppLifecycle lifecycle;
    std::function<void()> tick;
    std::unique_ptr<TotpClockTicker> ticker;
    HomeRecordIndex index;
    RecordListModel model;
    QWidget window;
    GroupedRecordList *list = nullptr;
};

void BM_SearchKeystroke(benchmark::State &state)
{
    ListFixture fixture(int(state.range(0)));
    // Typing that narrows step by step, then other words, Chinese text and a cleared field. After
    // the tenth query the index wraps round to "s".
    const QStringList queries{u"s"_s,          u"se"_s,      u"ser"_s,  u"serv"_s, u"service 1"_s,
                              u"service 12"_s, u"example"_s, u"备注"_s, u"work"_s, u""_s};
    qsizetype i = 0;
    double worstMs = 0;
    double worstCpuMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        const QString &query = queries[i++ % queries.size()];
        fixture.model.setRows(&fixture.index, fixture.index.filter(query, std::nullopt));
        fixture.list->refresh(true, std::nullopt);
        // repaint() paints before it returns, while update() would only queue the work and leave
        // it outside the measured time.
        fixture.list->view()->viewport()->repaint();
        // The library reports an average, which hides a single slow keystroke, so the longest one
        // is kept separately.
        worstMs = std::max(worstMs, timer.nsecsElapsed() / 1e6);
        worstCpuMs = std::max(worstCpuMs, threadCpuMs() - cpuStart);
    }
    state.counters["worst_ms"] = worstMs;
    state.counters["worst_cpu_ms"] = worstCpuMs;
    state.counters["rss_mb"] = rssMegabytes();
}
BENCHMARK(BM_SearchKeystroke)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_ScrollWholeList(benchmark::State &state)
{
    ListFixture fixture(int(state.range(0)));
    QScrollBar *bar = fixture.list->view()->verticalScrollBar();
    double worstMs = 0;
    double worstCpuMs = 0;
    int frames = 0;
    for (auto _ : state) {
        // One frame: move by a wheel notch and paint.
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        int next = bar->value() + 120;
        // Jumps to the top once the next step would pass the end. With a maximum of 1000 the
        // positions run 0, 120 and so on to 960, then 0 again.
        if (next > bar->maximum()) next = 0;
        bar->setValue(next);
        fixture.list->view()->viewport()->repaint();
        worstMs = std::max(worstMs, timer.nsecsElapsed() / 1e6);
        worstCpuMs = std::max(worstCpuMs, threadCpuMs() - cpuStart);
        ++frames;
    }
    state.counters["worst_frame_ms"] = worstMs;
    state.counters["worst_frame_cpu_ms"] = worstCpuMs;
    state.counters["rss_mb"] = rssMegabytes();
}
BENCHMARK(BM_ScrollWholeList)->Arg(10'000)->Unit(benchmark::kMicrosecond);

void BM_ClockTick(benchmark::State &state)
{
    ListFixture fixture(int(state.range(0)));
    // The live codes on screen: the selected record's detail panel.
    fixture.list->refresh(true, fixture.index.sorted().first().id());
    // Shares the fixture's ticker with the list and belongs to the window, so it is deleted before
    // the ticker. sorted().first() needs at least one record.
    auto *panel = new DetailPanel(fixture.index.sorted().first(), *fixture.ticker, &fixture.window);
    // Sits beside the list, which ends at x = 372, and reaches 928 in the 960-wide window, so
    // neither covers the other.
    panel->setGeometry(388, 60, 540, 600);
    panel->show();
    fixture.ticker->start();
    QApplication::processEvents();
    double worstMs = 0;
    double worstCpuMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        // Runs the tick at once instead of waiting for a timer. The check covers a ticker that has
        // not asked the factory for one, since calling an empty std::function throws.
        if (fixture.tick) fixture.tick();
        // Repaints requested during the tick are queued, so the events are processed here to count
        // the painting too.
        QApplication::processEvents();
        worstMs = std::max(worstMs, timer.nsecsElapsed() / 1e6);
        worstCpuMs = std::max(worstCpuMs, threadCpuMs() - cpuStart);
    }
    state.counters["worst_ms"] = worstMs;
    state.counters["worst_cpu_ms"] = worstCpuMs;
}
BENCHMARK(BM_ClockTick)->Arg(1'000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
