/*
 * Builds the scrolling guide for a vault without records and turns a click on one of its cards
 * into a detached coroutine. That coroutine awaits the matching hook, with this view as context,
 * and then checks that the view still exists before it touches a member. The two import paths
 * report a positive count through m_onImported, while the restore path answers with a toast. Texts
 * and theme-dependent colours are filled in by one LiveView callback, not while the widgets are
 * created.
 */
#include "features/totp/add/empty_vault_guide_view.h"

#include "core/localization/app_localizations.h"
#include "core/utils/detached_task.h"
#include "features/totp/add/action_card.h"
#include "features/totp/add/add_icons.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace {

// Fixed accents that stay the same in light and dark themes: orange ties the badge to the Google
// card, violet marks the third-party card.
const QColor kOrange(0xEE, 0x6C, 0x38);
const QColor kViolet(0x8B, 0x5C, 0xF6);

// The shield in an orange circle at the top of the guide.
class GuideBadge : public QWidget
{
public:
    explicit GuideBadge(QWidget *parent) : QWidget(parent) { setFixedSize(80, 80); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The circle is the accent at 14% opacity, so the theme's background shows through it. The
        // 40 px shield starts at 20 because (80 - 40) / 2 = 20 centres it in the fixed 80 px
        // square.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor circle = kOrange;
        circle.setAlphaF(0.14f);
        p.setPen(Qt::NoPen);
        p.setBrush(circle);
        p.drawEllipse(rect());
        AppIcons::paint(p, AppIcon::shield, QRectF(20, 20, 40, 40), kOrange);
    }
};

} // namespace

EmptyVaultGuideView::EmptyVaultGuideView(SessionController &controller, std::function<void()> onImported, Hooks hooks,
                                         QWidget *parent)
    : CenteredListView(700, QMargins(24, 14, 24, 14), parent), m_controller(controller),
      m_onImported(std::move(onImported)), m_hooks(std::move(hooks))
{
    setObjectName(u"empty_vault_guide"_s);
    // Always scrollable, also when everything fits.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Created without a parent: adding it to the row's layout makes badgeRow its parent, and the
    // stretches on both sides keep it centred at any width.
    auto *badge = new GuideBadge(nullptr);
    auto *badgeRow = new QWidget();
    auto *badgeLayout = new QHBoxLayout(badgeRow);
    badgeLayout->setContentsMargins(0, 16, 0, 8);
    badgeLayout->addStretch(1);
    badgeLayout->addWidget(badge);
    badgeLayout->addStretch(1);

    auto *title = new QLabel();
    title->setObjectName(u"empty_vault_title"_s);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(u"font-size: 18px; font-weight: 700;"_s);
    auto *subtitle = new QLabel();
    subtitle->setObjectName(u"empty_vault_subtitle"_s);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    subtitle->setProperty("role", u"muted"_s);
    subtitle->setContentsMargins(0, 4, 0, 12);

    // The returned painter captures the icon by value, since the card calls it long after this
    // constructor has returned.
    const auto addIcon = [](AddIcon icon) {
        return [icon](QPainter &p, const QRectF &box, const QColor &colour) { AddIcons::paint(p, icon, box, colour); };
    };
    m_googleCard = new ActionCard(u"guide_google_migration"_s, addIcon(AddIcon::qrCode), {kOrange, {}, true});
    m_thirdPartyCard = new ActionCard(u"guide_third_party_import"_s, addIcon(AddIcon::inbox), {kViolet, {}, false});
    // Starts with an empty style because its colours depend on the theme; the LiveView callback
    // below supplies them.
    m_backupCard = new ActionCard(u"guide_offline_backup"_s, addIcon(AddIcon::restore), {});
    // A clicked slot cannot await, so the coroutine is started detached; the text names the task.
    connect(m_googleCard, &ActionCard::clicked, this,
            [this] { startDetached(runGoogleImport(), "empty vault Google import"); });
    connect(m_thirdPartyCard, &ActionCard::clicked, this,
            [this] { startDetached(runThirdPartyImport(), "empty vault third-party import"); });
    connect(m_backupCard, &ActionCard::clicked, this,
            [this] { startDetached(runBackupRestore(), "empty vault backup restore"); });

    // setChildren takes widgets only, so the space between two cards is a widget of fixed height.
    auto *gap1 = new QWidget();
    gap1->setFixedHeight(9);
    auto *gap2 = new QWidget();
    gap2->setFixedHeight(9);
    setChildren({badgeRow, title, subtitle, m_googleCard, gap1, m_thirdPartyCard, gap2, m_backupCard});

    LiveView::follow(this, [this, title, subtitle, badge](const AppLocalizations &t, const AppColors &colours) {
        title->setText(t.noRecords());
        subtitle->setText(t.noRecordsSub());
        m_googleCard->setTexts(t.googleOneTapImportTitle(), t.googleOneTapImportDesc());
        m_thirdPartyCard->setTexts(t.importFromThirdParty(), t.importFromThirdPartySub());
        m_backupCard->setTexts(t.restoreFromOfflineBackup(), t.restoreFromOfflineBackupSub());
        // The theme's tertiary colour: a teal beside the orange accent.
        const QColor tertiary = colours.dark ? QColor(0x5E, 0xD4, 0xC4) : QColor(0x0F, 0x76, 0x6E);
        // The container colour is laid on at 60% opacity, in the dark theme as well as in the
        // light one.
        QColor tertiaryContainer = colours.dark ? QColor(0x13, 0x4E, 0x4A) : QColor(0xCC, 0xFB, 0xF1);
        tertiaryContainer.setAlphaF(0.6f);
        m_backupCard->setCardStyle({tertiary, tertiaryContainer, false});
        badge->update();
    });
}

// The view may be destroyed while the hook runs, so self is tested first and the short circuit
// keeps m_onImported from being read through a dead object. A count of 0, such as an import that
// added nothing, stays silent; a count of 3 calls m_onImported once, not three times.
QCoro::Task<> EmptyVaultGuideView::runGoogleImport()
{
    if (!m_hooks.importFromGoogleAuthenticatorQr) co_return;
    QPointer<EmptyVaultGuideView> self(this);
    const int imported = co_await m_hooks.importFromGoogleAuthenticatorQr(this);
    if (self && imported > 0 && m_onImported) m_onImported();
}

QCoro::Task<> EmptyVaultGuideView::runThirdPartyImport()
{
    if (!m_hooks.showMigrationSheet) co_return;
    QPointer<EmptyVaultGuideView> self(this);
    const int imported = co_await m_hooks.showMigrationSheet(this);
    if (self && imported > 0 && m_onImported) m_onImported();
}

// The hook is copied into a local, which lives in the coroutine's frame and so outlasts the view
// if that goes away during the wait. Both a missing hook and a cancelled restore arrive as
// nothingRestored and give the same warning.
QCoro::Task<> EmptyVaultGuideView::runBackupRestore()
{
    QPointer<EmptyVaultGuideView> self(this);
    // Without a picker for backup files the restore counts as cancelled.
    auto restore = m_hooks.restoreFromOfflineBackup ? m_hooks.restoreFromOfflineBackup
                                                    : std::function<QCoro::Task<OfflineRestoreOutcome>(QWidget *)>(
                                                          [](QWidget *) -> QCoro::Task<OfflineRestoreOutcome> {
                                                              co_return OfflineRestoreOutcome::nothingRestored;
                                                          });
    const OfflineRestoreOutcome outcome = co_await restore(this);
    if (!self) co_return;
    // The outcome reported matches neither branch on purpose: the restore has already told the
    // user, and a second toast would repeat it.
    if (outcome == OfflineRestoreOutcome::restored)
        AppToast::showSuccess(this, [](const AppLocalizations &t) { return t.selfHealSuccess(); });
    else if (outcome == OfflineRestoreOutcome::nothingRestored)
        AppToast::showWarning(this, [](const AppLocalizations &t) { return t.backupImportCancelledOrInvalid(); });
}
