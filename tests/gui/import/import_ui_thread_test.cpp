// A large import keeps the window responsive: from the moment 20,000
// candidates are handed to the preview until they are stored, no single turn
// of the event loop costs the UI thread more than a frame of its own
// processor time (a loaded machine stretches the wall-clock gaps, not this).
#include "gui/add/add_account_test_support.h"

#include "features/import/batch_import_preview_sheet.h"
#include "features/import/third_party_migration_sheet.h"
#include "widgets/overlay/overlay_layer.h"

#include "support/wait_until.h"

#include <QPushButton>
#include <QTimer>

#include <ctime>

using namespace Qt::Literals::StringLiterals;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr double kFrameMs = 4 * 16; // the sanitizers run several times slower
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kFrameMs = 4 * 16;
#else
constexpr double kFrameMs = 16;
#endif
#else
constexpr double kFrameMs = 16;
#endif

double uiThreadCpuMs()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return double(used.tv_sec) * 1000.0 + double(used.tv_nsec) / 1e6;
}

// The most processor time the UI thread spent between two turns of its event
// loop (a 1 ms timer), since the last take().
class UiStretchMeter
{
public:
    UiStretchMeter()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [this] { turn(); });
        m_last = uiThreadCpuMs();
        m_tick.start();
    }
    double take()
    {
        turn();
        const double longest = m_longest;
        m_longest = 0;
        return longest;
    }

private:
    void turn()
    {
        const double now = uiThreadCpuMs();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_tick;
    double m_last = 0;
    double m_longest = 0;
};

QString uiSecret(int i)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString secret;
    quint64 v = quint64(i) * 2654435761u + 97;
    for (int k = 0; k < 16; ++k) {
        secret += QLatin1Char(alphabet[v % 32]);
        v = v / 32 + quint64(k) * 131 + quint64(i);
    }
    return secret;
}

class ImportUiThreadTest : public AddAccountWindowTest
{
protected:
    QPushButton *confirmShown() const
    {
        for (auto *button : window->findChildren<QPushButton *>(u"btn_import_confirm"_s)) {
            if (!button->isVisible() || !button->isEnabled()) continue;
            OverlayEntry *entry = OverlayEntry::of(button);
            if (entry && entry->progress() >= 1.0) return button;
        }
        return nullptr;
    }

    // Opens the preview of `candidates` and confirms it; the number imported.
    int importThroughThePreview(const ImportCandidates &candidates, UiStretchMeter *meter, double *opening,
                                double *storing)
    {
        QCoro::Task<int> importing = ThirdPartyMigrationSheet::processDetectedImport(
            window.get(), controller(), candidates, u"2FA Text (Text)"_s, {});
        EXPECT_EVENTUALLY(confirmShown() != nullptr);
        if (!confirmShown()) return -1;
        if (meter) *opening = meter->take();
        QTest::mouseClick(confirmShown(), Qt::LeftButton);
        const int imported = runSync(std::move(importing));
        if (meter) *storing = meter->take();
        return imported;
    }
};

TEST_F(ImportUiThreadTest, EveryTurnOfALargeImportStaysWithinAFrame)
{
    // The first preview of a process pays for fonts, styles and the overlay
    // layer once; that is no cost of the import's size.
    ImportCandidates one;
    one.appendTotp(u"first"_s, u"Warm"_s, uiSecret(-1), 6, 30, TotpAlgorithm::sha1, u"n"_s);
    ASSERT_EQ(importThroughThePreview(one, nullptr, nullptr, nullptr), 1);

    constexpr int kCandidates = 20'000;
    ImportCandidates candidates;
    candidates.reserve(kCandidates, qsizetype(kCandidates) * 40);
    for (int i = 0; i < kCandidates; ++i) {
        const QString name = u"u"_s + QString::number(i);
        const QString issuer = u"Svc"_s + QString::number(i);
        candidates.appendTotp(name, issuer, uiSecret(i), 6, 30, TotpAlgorithm::sha1, u"Imported from text"_s);
    }
    UiStretchMeter meter;
    double opening = -1;
    double storing = -1;
    EXPECT_EQ(importThroughThePreview(candidates, &meter, &opening, &storing), kCandidates);
    EXPECT_EQ(controller().records().size(), kCandidates + 1);
    std::printf("longest turn of the UI thread: %.1f ms opening the preview, %.1f ms from confirming to stored\n",
                opening, storing);
    EXPECT_LE(opening, kFrameMs);
    EXPECT_LE(storing, kFrameMs);
}

} // namespace
