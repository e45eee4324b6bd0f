// A paste of 20 MB of otpauth links (300,000 of them) recognised as the
// clipboard import does it: on a worker, its progress reported to the UI
// thread, the text held once as the UTF-8 bytes the clipboard hands over. It
// reports the time to the candidates, the peak memory of the process and the
// longest the UI thread's event loop went without a turn (maxStallMs).
// Run each size alone for a clean peak:
//     build/bench/clipboard_bench --benchmark_filter='BM_LargeLinksPaste/300000$'

#include "features/totp/add/clipboard_import_recognizer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThreadPool>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QCoreApplication *clipboardBenchApp()
{
    static int argc = 1;
    static char name[] = "clipboard_bench";
    static char *argv[] = {name, nullptr};
    static auto *instance = new QCoreApplication(argc, argv);
    return instance;
}

const AppLocalizations &clipboardBenchTexts()
{
    static const AppLocalizations english{QLocale(QLocale::English)};
    return english;
}

// Distinct 16-character secrets.
QByteArray pasteSecret(int i)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QByteArray secret(16, 'A');
    quint64 v = quint64(i) * 2654435761u + 12345;
    for (int k = 0; k < 16; ++k) {
        secret[k] = kAlphabet[v % 32];
        v = v / 32 + quint64(k) * 7919;
    }
    return secret;
}

// `links` links, one a line, as the clipboard hands a paste over (UTF-8).
QByteArray pastedLinks(int links)
{
    QByteArray out;
    out.reserve(qsizetype(links) * 64);
    for (int i = 0; i < links; ++i)
        out += "otpauth://totp/Svc:u" + QByteArray::number(i) + "?secret=" + pasteSecret(i) + "&issuer=Svc\n";
    return out;
}

double pastePeakBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024.0;
}

double pasteResidentBytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

struct PasteOutcome
{
    ClipboardImportMatch match;
    int progressReports = 0;
    bool done = false;
};

QCoro::Task<> recognizePaste(QByteArray utf8, PasteOutcome *outcome, QEventLoop *loop)
{
    int *reports = &outcome->progressReports;
    QCoro::Task<ClipboardImportMatch> recognizing = ClipboardImportRecognizer::recognizeOnWorker(
        std::move(utf8), clipboardBenchTexts(), [reports](int) { ++*reports; });
    ClipboardImportMatch match = co_await recognizing;
    outcome->match = std::move(match);
    outcome->done = true;
    loop->quit();
}

void BM_LargeLinksPaste(benchmark::State &state)
{
    clipboardBenchApp();
    const int links = int(state.range(0));
    const double before = pasteResidentBytes();
    double pasteBytes = 0;
    qint64 maxStallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray utf8 = pastedLinks(links);
        pasteBytes = double(utf8.size());
        state.ResumeTiming();

        // The UI thread's turns: a 1 ms timer, and the longest gap between two.
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
            const qint64 now = clock.elapsed();
            maxStallMs = std::max(maxStallMs, now - last);
            last = now;
        });
        tick.start();
        QEventLoop loop;
        PasteOutcome outcome;
        QCoro::Task<> task = recognizePaste(std::move(utf8), &outcome, &loop);
        if (!outcome.done) loop.exec();
        tick.stop();
        if (outcome.match.kind != ClipboardImportMatch::Kind::detectedImport || outcome.match.records.size() != links)
            state.SkipWithError("wrong outcome");
        state.counters["progress_reports"] = outcome.progressReports;
        state.counters["candidates_MB"] = double(outcome.match.records.heldBytes()) / 1e6;
        benchmark::DoNotOptimize(outcome);
    }
    QThreadPool::globalInstance()->waitForDone();
    state.counters["paste_MB"] = pasteBytes / 1e6;
    state.counters["start_MB"] = before / 1e6;
    state.counters["peak_MB"] = pastePeakBytes() / 1e6;
    state.counters["added_per_paste_byte"] = (pastePeakBytes() - before) / pasteBytes;
    state.counters["maxStallMs"] = double(maxStallMs);
}

} // namespace

BENCHMARK(BM_LargeLinksPaste)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(16000)->Arg(300000);

BENCHMARK_MAIN();
