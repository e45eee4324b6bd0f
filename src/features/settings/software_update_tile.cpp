/*
 * Drives the settings row that shows the state of the in-app updater. The constructor builds a
 * widget for every state at once, and refresh() then shows, hides and colours them from what the
 * UpdateService reports. The service's signals and a switch of language or theme lead to
 * refresh(), which reads the state afresh, so the order in which signals arrive does not matter. A
 * tap on the row or on its restart button goes through runUpdateTap() to activate(), which calls
 * the service; the outcome comes back through the signals, apart from a toast shown when a check
 * finds nothing new.
 */
#include "features/settings/software_update_tile.h"

#include "core/api/api_client.h"
#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_settings_page.h"
#include "core/services/auto_update/update_service.h"
#include "core/utils/detached_task.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Orange marks the download and the ready state, as well as the spinner; green is the glyph's tint
// in the remaining states.
constexpr QRgb kUpdateOrange = 0xFFEE6C38;
constexpr QRgb kUpdateGreen = 0xFF16A34A;

// Shared by activate(), which drops taps in these states, and refresh(), which picks the cursor
// from it, so the pointer and the real behaviour agree. A failed or ready state is not busy and
// can be tapped.
bool updateTileBusy(UpdateStatus status)
{
    return status == UpdateStatus::checking || status == UpdateStatus::downloading ||
           status == UpdateStatus::installing;
}

double updateTileClampedProgress(double progress)
{
    // std::clamp hands NaN back unchanged, and turning NaN into an int for the bar or the
    // percentage is undefined, so it becomes 0 first.
    if (std::isnan(progress)) return 0;
    return std::clamp(progress, 0.0, 1.0);
}

// A free coroutine taking the QPointer by value: the copy lives in the coroutine's frame, whereas
// the captures of a coroutine lambda would die with the lambda. A tile already destroyed makes
// this a no-op.
QCoro::Task<> runUpdateTap(QPointer<SoftwareUpdateTile> tile)
{
    if (tile) co_await tile->activate();
}

} // namespace

SoftwareUpdateTile::SoftwareUpdateTile(UpdateService &service, ApiClient *client, QWidget *parent)
    : SettingsTile(u"settings_software_update_tile"_s, SettingsGlyph::update, QColor(kUpdateGreen), parent),
      m_service(service), m_client(client)
{
    m_badge = createSettingsBadge(u"software_update_badge"_s, this);
    trailing()->addWidget(m_badge);
    m_percent = new QLabel(this);
    m_percent->setObjectName(u"software_update_percent"_s);
    m_percent->setStyleSheet(u"font-weight: 700; color: %1;"_s.arg(QColor(kUpdateOrange).name()));
    trailing()->addWidget(m_percent);
    m_spinner = new SettingsSpinner(QColor(kUpdateOrange), 18, this);
    trailing()->addWidget(m_spinner);
    m_restart = new QPushButton(this);
    m_restart->setObjectName(u"btn_update_restart_now"_s);
    m_restart->setProperty("variant", u"primary"_s);
    m_restart->setCursor(Qt::PointingHandCursor);
    // The button takes its own clicks, so they do not reach the row's clicked signal; it needs
    // this second connection to the same action.
    connect(m_restart, &QPushButton::clicked, this,
            [this] { startDetached(runUpdateTap(QPointer<SoftwareUpdateTile>(this)), "update restart"); });
    trailing()->addWidget(m_restart);
    m_retry = new QLabel(this);
    m_retry->setObjectName(u"software_update_retry"_s);
    m_retry->setAttribute(Qt::WA_TransparentForMouseEvents);
    trailing()->addWidget(m_retry);

    // Mouse events pass through the block and its children to the row, so a click on the bar or
    // its labels counts as a click on the tile.
    m_progressBlock = new QWidget(this);
    m_progressBlock->setObjectName(u"software_update_progress"_s);
    m_progressBlock->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *block = new QVBoxLayout(m_progressBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(4);
    m_bar = new QProgressBar(m_progressBlock);
    m_bar->setObjectName(u"software_update_bar"_s);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    // The track is the same orange at 18 per cent opacity. It has to be written as HexArgb below,
    // since the plain name() drops the alpha and would give a track as solid as the chunk.
    QColor track(kUpdateOrange);
    track.setAlphaF(0.18);
    m_bar->setStyleSheet(u"QProgressBar { border: none; border-radius: 3px; background: %1; }"
                         "QProgressBar::chunk { border-radius: 3px; background: %2; }"_s.arg(
                             track.name(QColor::HexArgb), QColor(kUpdateOrange).name()));
    block->addWidget(m_bar);
    m_size = new QLabel(m_progressBlock);
    m_size->setObjectName(u"software_update_size"_s);
    m_size->setStyleSheet(u"font-size: 11px;"_s);
    block->addWidget(m_size);
    m_hint = new QLabel(m_progressBlock);
    m_hint->setWordWrap(true);
    m_hint->setStyleSheet(u"font-size: 11px;"_s);
    block->addWidget(m_hint);
    below()->addWidget(m_progressBlock);

    // The three signals share one slot that takes no values from them; with the tile as receiver,
    // Qt drops the connections when it is destroyed.
    connect(&service, &UpdateService::statusChanged, this, &SoftwareUpdateTile::refresh);
    connect(&service, &UpdateService::downloadProgressChanged, this, &SoftwareUpdateTile::refresh);
    connect(&service, &UpdateService::updateInfoChanged, this, &SoftwareUpdateTile::refresh);
    connect(this, &QPushButton::clicked, this,
            [this] { startDetached(runUpdateTap(QPointer<SoftwareUpdateTile>(this)), "update tap"); });
    // The state's words and colours follow a switch of the language or theme.
    LiveView::follow(this, [this](const AppLocalizations &, const AppColors &) { refresh(); });
}

QString SoftwareUpdateTile::formatMb(double bytes)
{
    // 15728640 bytes / 1048576 gives "15.0 MB". The decimal separator is a point in any language,
    // as QString::number ignores the locale.
    return QString::number(bytes / 1048576.0, 'f', 1) + u" MB"_s;
}

int SoftwareUpdateTile::percent(double progress)
{
    // The small addend makes up for binary rounding: 0.29 * 100 is 28.999999999999996 and would
    // floor to 28 instead of 29. Rounding down keeps 0.999 at 99, so 100 does not appear before
    // the end.
    return int(std::floor(updateTileClampedProgress(progress) * 100.0 + 1e-9));
}

void SoftwareUpdateTile::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    const UpdateStatus status = m_service.status();
    const std::optional<UpdateInfo> &info = m_service.updateInfo();
    // Empty while no update is known or its name is empty; otherwise "2.1" becomes "v2.1".
    const QString version = info && !info->latestVersionName.isEmpty() ? u"v"_s + info->latestVersionName : QString();
    const bool highlighted = status == UpdateStatus::downloading || status == UpdateStatus::readyToRestart;
    const double progress = updateTileClampedProgress(m_service.downloadProgress());

    QString subtitle;
    switch (status) {
    case UpdateStatus::idle:
        subtitle = texts.currentVersionTapToCheck();
        break;
    case UpdateStatus::checking:
        subtitle = texts.checkingForUpdates();
        break;
    case UpdateStatus::noUpdate:
        subtitle = texts.latestVersionLabel();
        break;
    case UpdateStatus::downloading:
        subtitle = texts.updateDownloadingTitle(version);
        break;
    case UpdateStatus::readyToRestart:
        subtitle = texts.updateReadyTitle(version);
        break;
    case UpdateStatus::installing:
        subtitle = texts.updateInstalling();
        break;
    case UpdateStatus::failed:
        // The failed status covers two cases: the service could not be reached, or the update
        // itself went wrong. failedUpdate below separates them again for the colours.
        subtitle = m_service.couldNotCheck() ? SettingsPageTexts::of(this).updateCheckUnreachable()
                                             : texts.updateFailedRetry();
        break;
    }
    // Not reaching the service (offline) is no failure of the update: said
    // in the muted colour, not in red.
    const bool failedUpdate = status == UpdateStatus::failed && !m_service.couldNotCheck();
    setTexts(texts.softwareUpdate(), subtitle);
    const QColor orange(kUpdateOrange);
    // Kept by the tile itself: its own restyle after a switch of the
    // language or the theme leaves the state's colour as it is.
    setSubtitleColour(failedUpdate ? colors.danger : highlighted ? orange : QColor(), highlighted);
    setGlyph(status == UpdateStatus::readyToRestart ? SettingsGlyph::share
             : status == UpdateStatus::downloading  ? SettingsGlyph::download
                                                    : SettingsGlyph::update,
             highlighted ? orange : QColor(kUpdateGreen));

    // The trailing area depends on the status: badge and percentage while downloading, badge and
    // restart button when ready, spinner while checking or installing, retry glyph after a
    // failure, chevron when idle or up to date. A new status needs a place in each of these
    // conditions.
    m_badge->setVisible(highlighted);
    if (highlighted)
        setSettingsBadge(
            m_badge, status == UpdateStatus::readyToRestart ? texts.updateReadyBadge() : texts.updateDownloadingBadge(),
            orange, true);
    m_percent->setVisible(status == UpdateStatus::downloading);
    m_percent->setText(QString::number(percent(progress)) + u"%"_s);
    m_spinner->setVisible(status == UpdateStatus::checking || status == UpdateStatus::installing);
    m_restart->setVisible(status == UpdateStatus::readyToRestart);
    m_restart->setText(buttonLabel(texts.restartNow()));
    // Shown for both kinds of failure, as a tap starts a new check in either case; only the colour
    // tells them apart.
    m_retry->setVisible(status == UpdateStatus::failed);
    m_retry->setPixmap(
        SettingsGlyphs::pixmap(SettingsGlyph::sync, failedUpdate ? colors.danger : colors.textMuted, 18));
    m_retry->setProperty("failure", failedUpdate);
    setChevronVisible(status == UpdateStatus::idle || status == UpdateStatus::noUpdate);

    m_progressBlock->setVisible(status == UpdateStatus::downloading);
    // The bar counts in thousandths, so 0.456 becomes 456 and moves more smoothly than whole per
    // cents. With no progress yet, the range 0 to 0 makes QProgressBar show its moving busy
    // indicator instead of an empty bar.
    if (progress > 0) {
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(progress * 1000));
    } else {
        m_bar->setRange(0, 0);
    }
    // The downloaded amount is worked out from the progress, not counted: a total of 15728640
    // bytes at 0.5 reads 7.5 MB of 15.0 MB. Without a known size the line is hidden.
    const qint64 total = info ? info->sizeBytes : 0;
    m_size->setVisible(total > 0);
    if (total > 0)
        m_size->setText(texts.updateDownloadedSize(formatMb(double(total) * progress), formatMb(double(total))));
    m_size->setStyleSheet(u"font-size: 11px; color: %1;"_s.arg(colors.textMuted.name()));
    m_hint->setText(texts.updateDownloadingHint());
    m_hint->setStyleSheet(u"font-size: 11px; color: %1;"_s.arg(colors.textMuted.name()));
    // Busy, a tap does nothing (activate ignores it), but the tile stays
    // enabled: disabling the focused tile threw the focus, and the page's
    // scroll position with it, to another control.
    setCursor(updateTileBusy(status) ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setProperty("busy", updateTileBusy(status));
}

QCoro::Task<> SoftwareUpdateTile::activate()
{
    // The tile can be destroyed while the check is awaited, so this guard is taken before the
    // first suspension.
    QPointer<SoftwareUpdateTile> self(this);
    const UpdateStatus status = m_service.status();
    if (updateTileBusy(status)) co_return;
    // An installer that is ready takes precedence over a new check. Nothing of the tile is touched
    // after this await, so it needs no guard.
    if (status == UpdateStatus::readyToRestart) {
        co_await m_service.restartAndInstall();
        co_return;
    }
    // Reading m_service goes through the tile, which may be gone after the await; the pointer in
    // the coroutine's frame stays usable because the service outlives the tile.
    UpdateService *service = &m_service;
    co_await service->checkForUpdates(m_client);
    // self is tested first, as the rest of the condition relies on a living tile. Other outcomes
    // get no toast: the row shows them itself through refresh().
    if (self && self->isVisible() && service->status() == UpdateStatus::noUpdate)
        AppToast::show(self, [](const AppLocalizations &texts) { return texts.alreadyLatestVersion(); },
                       {.durationMs = 2000});
}
