/*
 * Shows progress over a view by polling a shared counter instead of receiving signals. The
 * constructor starts a timer; each tick reads the fraction, opens the overlay once the delay has
 * passed and the view is visible, then updates the bar. close() ends both timer and overlay, and
 * is reached from the destructor or from a tick that sees the work complete. The QPointers turn
 * null when the view or overlay deletes its objects, so they are tested before use.
 */
#include "features/backup/backup_progress_panel.h"

#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kBackupProgressTickMs = 50;
constexpr int kBackupProgressSteps = 1000;

} // namespace

// Wraps the fixed text in a callable that ignores the language, so both constructors share one
// path.
BackupProgressPanel::BackupProgressPanel(QWidget *context, QString message, std::shared_ptr<WorkProgress> progress,
                                         bool closeWhenComplete)
    : BackupProgressPanel(
          context, [message = std::move(message)](const AppLocalizations &) { return message; }, std::move(progress),
          closeWhenComplete)
{}

BackupProgressPanel::BackupProgressPanel(QWidget *context, Text message, std::shared_ptr<WorkProgress> progress,
                                         bool closeWhenComplete)
    : m_context(context), m_message(std::move(message)), m_progress(std::move(progress)),
      m_closeWhenComplete(closeWhenComplete)
{
    // Without a timer tick() never runs, so a null m_progress is never dereferenced.
    if (!context || !m_progress) return;
    // Parented to the view: it goes with it if the view goes first.
    auto *timer = new QTimer(context);
    timer->setInterval(kBackupProgressTickMs);
    // The lambda holds a raw this, so the timer must be stopped before this object is gone;
    // close() in the destructor does that.
    QObject::connect(timer, &QTimer::timeout, timer, [this] { tick(); });
    timer->start();
    m_timer = timer;
}

BackupProgressPanel::~BackupProgressPanel()
{
    close();
}

void BackupProgressPanel::close()
{
    // deleteLater() frees the timer only on a later pass of the event loop, and this flag makes
    // tick() return until then.
    m_done = true;
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    // The destructor comes here again after a tick has closed the panel; the test skips an overlay
    // that is already closing.
    if (m_entry && !m_entry->isClosing()) m_entry->finish(std::nullopt);
}

void BackupProgressPanel::tick()
{
    if (m_done) return;
    const double fraction = m_progress->fraction();
    if (m_closeWhenComplete && fraction >= 1.0) {
        close();
        return;
    }
    ++m_ticks;
    // Time is counted in ticks, not measured: 8 * 50 ms reaches the 400 ms delay, so the eighth
    // tick is the earliest to open. If the view is hidden then, a later tick opens the panel once
    // it is visible.
    if (!m_entry && m_ticks * kBackupProgressTickMs >= kOpenDelayMs && m_context && m_context->isVisible()) {
        auto *box = new QWidget(OverlayLayer::hostFor(m_context));
        box->setObjectName(u"backup_progress"_s);
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(24, 22, 24, 22);
        layout->setSpacing(14);
        auto *label = new QLabel(box);
        label->setObjectName(u"backup_progress_text"_s);
        label->setWordWrap(true);
        LiveView::follow(label, [label, message = m_message](const AppLocalizations &texts, const AppColors &) {
            label->setText(message(texts));
        });
        layout->addWidget(label);
        auto *bar = new QProgressBar(box);
        bar->setObjectName(u"backup_progress_bar"_s);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        layout->addWidget(bar);
        OverlayOptions options;
        options.maxWidth = 360;
        options.barrierDismissible = false;
        options.escapeDismissible = false;
        options.objectName = u"backup_progress_overlay"_s;
        m_entry = Overlay::open(m_context, box, std::move(options));
        m_bar = bar;
    }
    if (!m_bar) return;
    if (m_progress->total.load(std::memory_order_relaxed) <= 0) {
        // A range of 0 to 0 switches QProgressBar to its busy animation.
        m_bar->setRange(0, 0);
    } else {
        m_bar->setRange(0, kBackupProgressSteps);
        // A fraction of 0.375 sets step 375 of 1000.
        m_bar->setValue(int(fraction * kBackupProgressSteps));
    }
}
