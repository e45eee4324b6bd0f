/*
 * Shows a dialog that grades the vault and can start a self-heal. It switches between three views:
 * a busy ring, an offer to unlock, and the report. The constructor picks the unlock offer for a
 * locked encrypted vault and otherwise starts runCheck, which waits for the service and leaves its
 * report to showReport. A successful unlock or self-heal leads back into runCheck, so the view is
 * built from a new examination. The coroutines share m_loading, m_healing and m_report, and those
 * that use members after waiting first test a QPointer, because the dialog may be gone by then.
 */
#include "features/settings/vault/vault_health_dialog.h"
#include "features/settings/vault/show_vault_health_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_account_dialogs.h"
#include "core/utils/detached_task.h"
#include "features/session/session_controller.h"
#include "features/vault/vault_recovery_dialog.h"
#include "widgets/app_toast.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
namespace Kit = AccountDialogKit;

namespace {

// The static lives inside the function, so it is built on first use and does not depend on the
// start-up order of other files. setServiceForTesting writes it and healthService reads it.
std::optional<VaultHealthService> &healthServiceOverride()
{
    static std::optional<VaultHealthService> service;
    return service;
}

// Returns a copy. A coroutine that keeps it in a local goes on with the same service after a wait,
// even if the override is replaced in the meantime.
VaultHealthService healthService()
{
    return healthServiceOverride().value_or(VaultHealthService());
}

// One amber for both the light and the dark theme, unlike the success and danger colours, which
// are asked from AppTheme for each drawing.
const QColor kHealthAmber(0xF5, 0x9E, 0x0B);

// Empties the column before a report is built again. Only widgets placed directly in the layout
// are removed: the widgets of a nested layout would stay behind on the parent, so showReport must
// add whole row widgets here.
void clearHealthLayout(QVBoxLayout *layout)
{
    // takeAt hands over the item and moves the rest up, so index 0 is right on each round and the
    // loop ends at null.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // deleteLater leaves the widget alive until the event loop runs. Hiding it keeps it
            // from being painted next to the new rows, and dropping its name keeps a lookup such
            // as vault_health_item_0 from finding the old row.
            w->hide();
            w->setObjectName(QString());
            w->deleteLater();
        }
        // After takeAt the layout no longer owns the item. Deleting it does not delete the widget,
        // which is handled above.
        delete item;
    }
}

// Builds one row of the report: an icon for passed or not, then the title over its detail. The
// index only serves the object name, so the first row is vault_health_item_0.
QWidget *healthCheckLine(const VaultHealthItem &item, int index, QWidget *parent)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    // Worded by the examination in the report's language; a switch of the
    // language examines again.
    auto *row = new QWidget(parent);
    row->setObjectName(u"vault_health_item_%1"_s.arg(index));
    row->setProperty("ok", item.ok);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);
    auto *icon = new QLabel(row);
    icon->setPixmap(
        AuthIcons::icon(item.ok ? AuthIcon::check : AuthIcon::warning, item.ok ? colors.success : kHealthAmber, 20)
            .pixmap(20, 20));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *words = new QVBoxLayout();
    words->setSpacing(2);
    auto *title = new QLabel(item.title, row);
    title->setWordWrap(true);
    title->setStyleSheet(u"font-weight: 600;"_s);
    words->addWidget(title);
    QLabel *detail = Kit::muted(Kit::same(item.detail), row);
    detail->setProperty("role", u"caption"_s);
    words->addWidget(detail);
    layout->addLayout(words, 1);
    return row;
}

// Takes the parent as a QPointer so that a null or destroyed one ends quietly here. The controller
// is a plain pointer and has to outlive the dialog, which keeps a reference to it.
QCoro::Task<> runVaultHealthDialog(QPointer<QWidget> parent, SessionController *controller)
{
    if (!parent) co_return;
    co_await VaultHealthDialog::show(parent, *controller);
}

} // namespace

// Builds all three views at once and then shows the one that fits. The encryption flag and the
// records are copied at this moment; later changes in the controller are not seen, except that
// unlockAndCheck fetches the records again.
VaultHealthDialog::VaultHealthDialog(SessionController &controller, QWidget *parent)
    : AccountDialogFrame(u"vault_health_dialog"_s, kMaxWidth, parent), m_controller(controller),
      m_vaultEncrypted(controller.vaultEncrypted()), m_records(controller.records())
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());

    auto *head = new QHBoxLayout();
    head->setSpacing(12);
    head->addWidget(Kit::iconDisc(AuthIcon::shield, colors.accent, 44, body()), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(Kit::title(Kit::row(&AccountDialogTexts::vaultHealthTitle), u"vault_health_title"_s, body()));
    titles->addWidget(Kit::muted(Kit::row(&AccountDialogTexts::vaultHealthSub), body()));
    head->addLayout(titles, 1);
    column()->addLayout(head);

    m_loadingView = new QWidget(body());
    m_loadingView->setObjectName(u"vault_health_loading"_s);
    m_loadingView->setFixedHeight(180);
    auto *loading = new QVBoxLayout(m_loadingView);
    auto *ring = new QProgressBar(m_loadingView);
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage, as the service
    // reports no progress to this dialog.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedSize(40, 40);
    loading->addWidget(ring, 0, Qt::AlignCenter);
    column()->addWidget(m_loadingView);

    m_lockedPanel = new QWidget(body());
    auto *locked = new QVBoxLayout(m_lockedPanel);
    locked->setContentsMargins(0, 0, 0, 0);
    locked->setSpacing(10);
    locked->addWidget(Kit::noticeBox(u"vault_health_locked"_s, kHealthAmber,
                                     Kit::row(&AccountDialogTexts::vaultHealthLocked), m_lockedPanel, AuthIcon::lock));
    auto *unlock = Kit::button(u"btn_vault_health_unlock"_s, u"filled"_s,
                               Kit::row(&AppLocalizations::vaultUnlockButton), m_lockedPanel);
    locked->addWidget(unlock);
    m_lockedPanel->hide();
    column()->addWidget(m_lockedPanel);

    m_reportView = new QWidget(body());
    m_reportColumn = new QVBoxLayout(m_reportView);
    m_reportColumn->setContentsMargins(0, 0, 0, 0);
    m_reportColumn->setSpacing(8);
    m_reportView->hide();
    column()->addWidget(m_reportView);

    m_buttons = new QWidget(body());
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto *close = Kit::button(u"btn_vault_health_close"_s, u"text"_s, Kit::row(&AppLocalizations::close), m_buttons);
    m_selfHeal = Kit::button(u"btn_vault_self_heal"_s, u"filled"_s, Kit::row(&AccountDialogTexts::vaultHealthSelfHeal),
                             m_buttons);
    // The spinner is a child of the button and is placed by hand, outside any layout. setHealing
    // starts the busy label with spaces to leave room for it, so position, size and spaces belong
    // together.
    m_healSpinner = new QProgressBar(m_selfHeal);
    m_healSpinner->setRange(0, 0);
    m_healSpinner->setTextVisible(false);
    m_healSpinner->setFixedSize(16, 16);
    m_healSpinner->move(10, 12);
    m_healSpinner->hide();
    buttons->addWidget(close);
    buttons->addWidget(m_selfHeal);
    m_buttons->hide();
    column()->addWidget(m_buttons);

    connect(close, &QPushButton::clicked, this, [this] { closeWith(std::nullopt); });
    connect(m_selfHeal, &QPushButton::clicked, this, [this] { startDetached(selfHeal(), "vault self-heal"); });
    connect(unlock, &QPushButton::clicked, this, [this] { startDetached(unlockAndCheck(), "vault health unlock"); });

    // The locked state only counts for an encrypted vault; an unencrypted one is examined straight
    // away.
    if (m_vaultEncrypted && controller.isVaultLocked()) {
        showLocked();
    } else {
        startDetached(runCheck(), "vault health check");
    }
    // The report's own colours and words follow the theme and the language.
    LiveView::follow(this, [this](const AppLocalizations &shared, const AppColors &) {
        // Without a report there is nothing to redraw, which also covers the locked view before
        // the first check. During a check runCheck draws the result itself when it is done.
        if (!m_report || m_loading) return;
        // The titles and details are finished strings inside the report, so a new language needs a
        // new examination. A theme change only needs the stored report drawn again.
        if (shared.isZh() != m_reportZh)
            startOwned(this, rewordReport(), "vault health report in another language");
        else
            showReport();
    });
}

VaultHealthDialog::~VaultHealthDialog() = default;

void VaultHealthDialog::setServiceForTesting(std::optional<VaultHealthService> service)
{
    healthServiceOverride() = std::move(service);
}

// The limits are tested from the top down, so the second needs no upper bound: 84 fails the first
// test and passes the second, while 59 fails both and gets the danger colour.
QColor VaultHealthDialog::scoreColour(int score, bool dark)
{
    const AppColors colors = AppTheme::colors(dark);
    if (score >= 85) return colors.success;
    if (score >= 60) return kHealthAmber;
    return colors.danger;
}

// One finding is enough, and the score plays no part. A report with score 90 and one weak password
// therefore gets an amber summary around a badge in the success colour.
bool VaultHealthDialog::needsAttention(const VaultHealthReport &report)
{
    return report.duplicateGroups > 0 || report.weakKeyCount > 0 || report.weakPasswordCount > 0 ||
           report.reusedPasswordGroups > 0 || report.passwordOnlyCount > 0 || !report.rescueSynced;
}

QCoro::Task<> VaultHealthDialog::show(QWidget *context, SessionController &controller)
{
    auto *dialog = new VaultHealthDialog(controller, OverlayLayer::hostFor(context));
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.objectName = u"vault_health_overlay"_s;
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(context, dialog, options);
    // The result is dropped, since the dialog has nothing to tell its caller beyond being closed.
    co_await showing;
}

// Runs a full examination behind the busy ring and replaces the stored report. It serves the first
// check as well as the ones after an unlock or a self-heal.
QCoro::Task<> VaultHealthDialog::runCheck()
{
    // Set before the wait, so that theme and language changes leave the drawing to this check and
    // a rewordReport still under way throws its result away.
    m_loading = true;
    m_lockedView = false;
    m_lockedPanel->hide();
    m_reportView->hide();
    m_buttons->hide();
    m_loadingView->show();
    // Read once before the wait and stored with the report, so m_reportZh tells the language the
    // report was asked for and not the one set when it arrived.
    const bool zh = AppLocalizations::of(this).isZh();
    QPointer<VaultHealthDialog> self(this);
    const VaultHealthService service = healthService();
    QCoro::Task<VaultHealthReport> examining = service.examine(m_vaultEncrypted, zh, m_records);
    const VaultHealthReport report = co_await examining;
    if (!self) co_return;
    m_report = report;
    m_reportZh = zh;
    m_loading = false;
    showReport();
}

// Unlike runCheck this leaves the old report on screen while it waits, so a language switch does
// not flash the busy ring. It replaces the report only if the language and the view are still the
// ones it started with.
QCoro::Task<> VaultHealthDialog::rewordReport()
{
    const bool zh = AppLocalizations::of(this).isZh();
    QPointer<VaultHealthDialog> self(this);
    const VaultHealthService service = healthService();
    QCoro::Task<VaultHealthReport> examining = service.examine(m_vaultEncrypted, zh, m_records);
    const VaultHealthReport report = co_await examining;
    if (!self) co_return;
    // Switched again meanwhile, or a new check began: that one shows.
    if (m_loading || !m_report || AppLocalizations::of(this).isZh() != zh) co_return;
    m_report = report;
    m_reportZh = zh;
    showReport();
}

void VaultHealthDialog::showLocked()
{
    m_loading = false;
    m_lockedView = true;
    m_loadingView->hide();
    m_reportView->hide();
    m_buttons->hide();
    m_lockedPanel->show();
}

// Opens the unlock dialog over this one and examines the vault once it is open. Until then the
// locked view stays, so the user can try again.
QCoro::Task<> VaultHealthDialog::unlockAndCheck()
{
    QPointer<VaultHealthDialog> self(this);
    QCoro::Task<std::optional<bool>> unlocking = VaultRecoveryDialog::show(this, m_controller, false);
    const std::optional<bool> unlocked = co_await unlocking;
    // An empty answer counts as a refusal. The controller is asked as well, because examining a
    // vault that is still locked would grade an empty list.
    if (!self || !unlocked.value_or(false) || m_controller.isVaultLocked()) co_return;
    // The copy made by the constructor dates from when the vault was locked, so it must be
    // replaced before the check.
    m_records = m_controller.records();
    co_await runCheck();
}

// Draws the stored report from scratch. Colours and words are fixed at the moment of drawing,
// which is why the theme and language follower calls it again instead of updating single labels.
void VaultHealthDialog::showReport()
{
    if (!m_report) return;
    const AppLocalizations shared = texts();
    const AccountDialogTexts t(shared);
    const bool dark = AppTheme::isDark();
    const AppColors colors = AppTheme::colors(dark);
    clearHealthLayout(m_reportColumn);

    const bool attention = needsAttention(*m_report);
    const QColor summaryColour = attention ? kHealthAmber : colors.success;
    auto *summary = new QFrame(m_reportView);
    summary->setObjectName(u"vault_health_summary"_s);
    summary->setProperty("attention", attention);
    // The style names the object because labels are frames too: a plain QFrame rule would draw the
    // border around each label inside.
    summary->setStyleSheet(
        u"QFrame#vault_health_summary { background: %1; border: 1px solid %2; border-radius: 14px; }"_s.arg(
            Kit::tint(summaryColour, 0.08), Kit::tint(summaryColour, 0.35)));
    auto *summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(14, 12, 14, 12);
    summaryRow->setSpacing(12);
    auto *icon = new QLabel(summary);
    icon->setStyleSheet(u"border: none; background: transparent;"_s);
    icon->setPixmap(AuthIcons::icon(attention ? AuthIcon::error : AuthIcon::shield, summaryColour, 28).pixmap(28, 28));
    summaryRow->addWidget(icon, 0, Qt::AlignVCenter);
    auto *summaryText = new QVBoxLayout();
    summaryText->setSpacing(2);
    auto *heading = new QLabel(attention ? t.vaultHealthAttention() : t.vaultHealthOptimal(), summary);
    heading->setObjectName(u"vault_health_summary_title"_s);
    heading->setWordWrap(true);
    heading->setStyleSheet(
        u"border: none; background: transparent; font-weight: 700; color: %1;"_s.arg(summaryColour.name()));
    summaryText->addWidget(heading);
    auto *count = new QLabel(t.vaultHealthProtected(m_report->totalCount), summary);
    count->setObjectName(u"vault_health_total"_s);
    count->setWordWrap(true);
    count->setStyleSheet(u"border: none; background: transparent;"_s);
    summaryText->addWidget(count);
    summaryRow->addLayout(summaryText, 1);

    // The badge takes its colour from the score alone, while the summary around it follows
    // needsAttention, so the two can differ.
    const QColor scoreTint = scoreColour(m_report->score, dark);
    auto *badge = new QFrame(summary);
    badge->setObjectName(u"vault_health_score_badge"_s);
    badge->setProperty("score", m_report->score);
    badge->setProperty("scoreColour", scoreTint.name());
    badge->setStyleSheet(
        u"QFrame#vault_health_score_badge { background: %1; border: 1px solid %2; border-radius: 12px; }"_s.arg(
            Kit::tint(scoreTint, 0.12), Kit::tint(scoreTint, 0.5)));
    auto *badgeColumn = new QVBoxLayout(badge);
    badgeColumn->setContentsMargins(12, 6, 12, 6);
    badgeColumn->setSpacing(0);
    auto *score = new QLabel(QString::number(m_report->score), badge);
    score->setObjectName(u"vault_health_score"_s);
    score->setAlignment(Qt::AlignCenter);
    score->setStyleSheet(u"border: none; background: transparent; font-size: 24px; font-weight: 800; color: %1;"_s.arg(
        scoreTint.name()));
    badgeColumn->addWidget(score);
    auto *scoreLabel = new QLabel(shared.healthScoreLabel(), badge);
    scoreLabel->setAlignment(Qt::AlignCenter);
    scoreLabel->setStyleSheet(
        u"border: none; background: transparent; font-size: 11px; color: %1;"_s.arg(scoreTint.name()));
    badgeColumn->addWidget(scoreLabel);
    summaryRow->addWidget(badge, 0, Qt::AlignVCenter);
    m_reportColumn->addWidget(summary);

    for (int i = 0; i < m_report->items.size(); ++i)
        m_reportColumn->addWidget(healthCheckLine(m_report->items.at(i), i, m_reportView));

    m_loadingView->hide();
    m_reportView->show();
    m_buttons->show();
    // Offered only where it can act: a kept mirror that is behind. Desktop
    // systems keep none, so there the button would do nothing.
    m_selfHeal->setVisible(m_report->canSelfHeal || m_healing);
    // Applies the current state again, so that a redraw in the middle of a self-heal keeps the
    // button visible, disabled and spinning.
    setHealing(m_healing);
}

// Lets the service repair using the records held here, then examines again. If it returns false,
// the report stays as it is and the button can be pressed again.
QCoro::Task<> VaultHealthDialog::selfHeal()
{
    if (m_healing) co_return;
    setHealing(true);
    QPointer<VaultHealthDialog> self(this);
    const VaultHealthService service = healthService();
    QCoro::Task<bool> healing = service.selfHeal(m_records);
    const bool healed = co_await healing;
    if (!self) co_return;
    // Cleared before the new check, because showReport keeps the button visible while m_healing is
    // set. Afterwards only canSelfHeal of the new report decides.
    setHealing(false);
    if (!healed) co_return;
    AppToast::showSuccess(this, Kit::row(&AccountDialogTexts::vaultHealthSelfHealDone));
    co_await runCheck();
}

// The one place that changes m_healing, so the flag, the button, its label and the spinner stay in
// step.
void VaultHealthDialog::setHealing(bool healing)
{
    m_healing = healing;
    m_selfHeal->setEnabled(!healing);
    Kit::followText(m_selfHeal, healing ? Kit::Text([](const AppLocalizations &shared) -> QString {
                        return u"     "_s + AccountDialogTexts(shared).vaultHealthHealing();
                    })
                                        : Kit::row(&AccountDialogTexts::vaultHealthSelfHeal));
    m_healSpinner->setVisible(healing);
}

// Returns at once; the dialog lives on in the detached task.
void showVaultHealthDialog(QWidget *parent, SessionController &controller)
{
    startDetached(runVaultHealthDialog(QPointer<QWidget>(parent), &controller), "vault health dialog");
}
