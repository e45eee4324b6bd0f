/*
 * Draws the home page: a top bar with search, a stack of banners, a folder bar, and below them one
 * page out of records, locked vault, empty guide and no match. Records go from the controller into
 * m_active, are sorted into m_index, and reach the list model after the query and the folder
 * filter. Most changes end in refreshView, which updates the top bar, the rows and then the
 * layout, because the layout chooses its page by the number of rows. Large lists are indexed on a
 * worker, and m_indexGeneration drops results that come too late. User actions are coroutines that
 * hold a QPointer to the screen and test it before they use the screen again after a wait.
 */
#include "features/totp/home/home_screen.h"

#include "core/localization/app_localizations.h"
#include "core/platform/shortcut_keys.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/services/app/totp_clock_ticker.h"
#include "core/utils/detached_task.h"
#include "core/utils/folder_utils.h"
#include "core/utils/platform_utils.h"
#include "core/utils/responsive_layout.h"
#include "core/utils/totp_generator.h"
#include "core/utils/worker_call.h"
#include "features/ai_auth/ai_pending_banner.h"
#include "features/auth/account_dialogs.h"
#include "features/session/session_controller.h"
#include "features/totp/add/empty_vault_guide_view.h"
#include "features/totp/home/banners/home_banners.h"
#include "features/totp/home/card/code_strip.h"
#include "features/totp/home/card/record_fields_view.h"
#include "features/totp/home/detail/detail_panel.h"
#include "features/totp/home/folders/folder_dialogs.h"
#include "features/totp/home/folders/folder_filter_bar.h"
#include "features/totp/home/list/expanded_card.h"
#include "features/totp/home/list/grouped_record_list.h"
#include "features/totp/home/list/record_list_model.h"
#include "features/totp/home/logic/home_view_logic.h"
#include "features/totp/home/menu/action_menu_sheet.h"
#include "features/vault/previous_password_dialog.h"
#include "widgets/app_toast.h"
#include "widgets/icon_canvas.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

using namespace HomeViewLogic;

namespace {

// This QColor constructor ignores the alpha byte, so the colour is opaque whatever the first two
// digits are. It fills the add button and tints the magnifier while the search field has the
// focus.
const QColor kAccent(0xFFEE6C38);

// Runs in the constructor's initialiser list, so the ticker exists before buildUi hands it to the
// list. The clock, the lifecycle and the timers come from the options, which lets a caller put its
// own in their place.
TotpClockTicker *makeTicker(const HomeScreen::Options &options, QObject *parent)
{
    TotpClockTicker::Dependencies deps;
    deps.clock = options.clock;
    deps.lifecycle = options.lifecycle;
    deps.timers = options.timers;
    return new TotpClockTicker(std::move(deps), parent);
}

// Folds the fields of each record into one running hash, so a changed order changes the result as
// well. An absent text hashes like an empty one, and a missing update time counts as 0. Passkeys
// and custom fields enter by their number, so an edit inside one shows through updatedAt. A record
// field the index newly depends on belongs here too, or refreshIndexIfChanged would keep the old
// rows.
size_t fingerprint(const QList<TotpRecord> &records)
{
    size_t seed = qHash(records.size());
    for (const TotpRecord &r : records) {
        seed = qHashMulti(seed, r.id(), r.isFavorite(), r.name(), r.issuer().value_or(QString()),
                          r.folder().value_or(QString()), r.websiteUrl().value_or(QString()),
                          r.notes().value_or(QString()), r.secret().value_or(QString()), r.digits(), r.period(),
                          int(r.algorithm()), r.password().value_or(QString()), r.passkeys().size(),
                          r.customFields().size(), r.updatedAt() ? r.updatedAt()->toMSecsSinceEpoch() : qint64(0));
    }
    return seed;
}

// The search field's leading magnifier.
QIcon magnifierIcon(const QColor &colour)
{
    return IconCanvas::render(18, [&colour](QPainter &p, const QRectF &box) {
        const IconCanvas canvas(p, box, colour, 1.8);
        // The circle runs from 3 to 12 on both axes, so its centre is 7.5 and its radius 4.5. On
        // the diagonal the rim lies at about 7.5 + 3.2 = 10.7, which is where the handle, starting
        // at 11, meets it.
        p.drawEllipse(QRectF(3, 3, 9, 9));
        p.drawLine(QPointF(11, 11), QPointF(15, 15));
    });
}

// The round accent button at the bottom right.
class FabButton : public QPushButton
{
public:
    using QPushButton::QPushButton;
    // Set by refreshTopBar, which calls update() afterwards: changing this plain field repaints
    // nothing by itself.
    bool locked = false;

protected:
    // Replaces the style's painting completely, so the disabled look and the focus ring have to be
    // drawn here as well.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = kAccent;
        if (!isEnabled()) fill.setAlphaF(0.5f);
        p.setPen(hasFocus() ? QPen(AppTheme::colors(AppTheme::isDark()).text, 2) : Qt::NoPen);
        p.setBrush(fill);
        // The inset leaves room for the focus ring: a pen 2 wide is centred on the outline, so it
        // covers 1 to 3 pixels from the edge and is not cut off.
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        // A quarter of the width scales the sign with the button: at 56 pixels s is 14 and the
        // plus is 28 wide, at 44 it is 11 and 22.
        const double s = width() * 0.25;
        const QPointF c = QRectF(rect()).center();
        QPen pen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        if (locked) {
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(c.x() - s * 0.8, c.y() - s * 0.1, s * 1.6, s * 1.1), 3, 3);
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock:
            // this one starts at 30 degrees and sweeps 150, ending at 180 on the left side.
            p.drawArc(QRectF(c.x() - s * 0.5, c.y() - s * 0.9, s, s * 1.2), 30 * 16, 150 * 16);
        } else {
            p.drawLine(QPointF(c.x() - s, c.y()), QPointF(c.x() + s, c.y()));
            p.drawLine(QPointF(c.x(), c.y() - s), QPointF(c.x(), c.y() + s));
        }
    }
};

// The archive toast's Undo; its failure is not reported.
QCoro::Task<> unarchiveQuietly(QPointer<SessionController> controller, qint64 id)
{
    // The toast's Undo may be clicked after the home screen is gone, so the task holds the
    // controller and not the screen, and does nothing once the controller has gone too.
    if (!controller) co_return;
    try {
        co_await controller->unarchiveRecord(id);
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("撤销归档失败: ") + QString::fromUtf8(caught.what());
    }
}

// The rename callback given to the folder dialog. The names are taken by value, as the coroutine
// needs its own copies while it waits. If the screen has gone, the answer is false, the same as
// for a failed rename.
QCoro::Task<bool> renameThrough(QPointer<HomeScreen> self, QString oldName, QString newName)
{
    if (!self) co_return false;
    const bool ok = co_await self->renameFolder(oldName, newName);
    co_return ok;
}

// Takes the place of a hook that is not set. It is a task like the hook's own result, so both
// branches in guideHooks have one type and the guide can await either; 0 means no record came in.
QCoro::Task<int> nothingImported()
{
    co_return 0;
}

QCoro::Task<OfflineRestoreOutcome> nothingRestored()
{
    co_return OfflineRestoreOutcome::nothingRestored;
}

// The guide is built before the app hands over its hooks: it reads them
// when a card is tapped.
EmptyVaultGuideView::Hooks guideHooks(HomeScreen *home)
{
    EmptyVaultGuideView::Hooks hooks;
    // The hook is looked up at each call and not copied here, so one set later is still found. The
    // plain pointer holds because the guide lives in m_content, which belongs to the screen.
    hooks.importFromGoogleAuthenticatorQr = [home](QWidget *context) {
        const auto &hook = home->hooks().importFromGoogleAuthenticatorQr;
        return hook ? hook(context) : nothingImported();
    };
    hooks.showMigrationSheet = [home](QWidget *context) {
        const auto &hook = home->hooks().showMigrationSheet;
        return hook ? hook(context) : nothingImported();
    };
    hooks.restoreFromOfflineBackup = [home](QWidget *context) {
        const auto &hook = home->hooks().restoreFromOfflineBackup;
        return hook ? hook(context) : nothingRestored();
    };
    return hooks;
}

QString pendingSyncText(const SessionController &controller, const QWidget *view)
{
    // Like every text on screen, in the language of the view around it.
    const AppLocalizations texts = AppLocalizations::of(view);
    // refreshTopBar asks for this text when changes are waiting or the controller is offline, so a
    // count of 0 here means offline. With 3 changes waiting while offline, the text with the count
    // wins.
    const int pending = controller.pendingSyncCount();
    return pending > 0 ? texts.pendingSyncBanner(pending) : texts.offlineSyncBanner();
}

} // namespace

HomeScreen::HomeScreen(SessionController &controller, QWidget *parent) : HomeScreen(controller, parent, Options{}) {}

// The order matters: buildUi needs the ticker and the model, the signal is connected before the
// first rebuild, and that rebuild makes the first index. Until then m_indexed keeps the language
// callback of buildUi from rebuilding.
HomeScreen::HomeScreen(SessionController &controller, QWidget *parent, Options options)
    : QWidget(parent), m_controller(controller), m_ticker(makeTicker(options, this)), m_model(new RecordListModel(this))
{
    setObjectName(QStringLiteral("totp_home_screen"));
    setFocusPolicy(Qt::StrongFocus);
    buildUi();
    connect(&m_controller, &SessionController::changed, this, &HomeScreen::onControllerChanged);
    m_ticker->start();
    rebuild();
    // checkSyncMessage leaves a message where it is while the screen is hidden, as it still is
    // during construction. The zero timer asks again from the event loop, when the caller may have
    // shown the screen.
    QTimer::singleShot(0, this, [this] { checkSyncMessage(); });
}

// The ticker is disposed of while the child widgets that were given it still exist; QObject
// deletes the children later, in the base class's destructor.
HomeScreen::~HomeScreen()
{
    m_ticker->dispose();
}

// Creates the widgets once, in the order they stand on the page. What is visible, most margins and
// the texts that depend on state are set later by refreshTopBar and refreshLayout. The hooks are
// not yet set at this point, so each handler tests its hook when it is used.
void HomeScreen::buildUi()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // App bar.
    m_topBar = new QHBoxLayout;
    m_topBar->setContentsMargins(32, 10, 24, 6);
    m_topBar->setSpacing(8);
    m_lockedBadge = new IconPill(
        IconPill::Glyph::lock, [](const AppLocalizations &t) { return t.lockedBadge(); }, this);
    m_lockedBadge->label()->setObjectName(QStringLiteral("home_locked_badge"));
    m_topBar->addWidget(m_lockedBadge);
    m_searchBox = new QWidget(this);
    auto *searchRow = new QHBoxLayout(m_searchBox);
    searchRow->setContentsMargins(0, 0, 0, 0);
    m_search = new QLineEdit(m_searchBox);
    m_search->setObjectName(QStringLiteral("home_search_field"));
    m_search->setFixedHeight(40);
    m_search->setClearButtonEnabled(false);
    m_search->installEventFilter(this);
    searchRow->addWidget(m_search);
    m_clearSearch = new QPushButton(QStringLiteral("✕"), m_search);
    m_clearSearch->setObjectName(QStringLiteral("btn_close_search"));
    m_clearSearch->setProperty("variant", QStringLiteral("icon"));
    m_clearSearch->setCursor(Qt::PointingHandCursor);
    m_clearSearch->setFixedSize(28, 28);
    // Without this a click on the button would take the focus out of the field, and the badge and
    // the magnifier would flicker through their unfocused look.
    m_clearSearch->setFocusPolicy(Qt::NoFocus);
    connect(m_clearSearch, &QPushButton::clicked, this, [this] {
        m_search->clear();
        m_search->setFocus();
    });
    m_keyBadge = new QLabel(PlatformUtils::operatingSystem() == QStringLiteral("macos") ? QStringLiteral("⌘F")
                                                                                        : QStringLiteral("Ctrl+F"),
                            m_search);
    m_keyBadge->setObjectName(QStringLiteral("home_search_key_badge"));
    // The badge lies on top of the field; letting the mouse through means a click on it still puts
    // the cursor in the field.
    m_keyBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Created with an empty icon because the picture depends on theme and focus: the LiveView
    // callback below and eventFilter draw it.
    m_searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_searchIcon->setObjectName(QStringLiteral("home_search_icon"));
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_searchQuery = text;
        refreshView();
    });
    m_topBar->addWidget(m_searchBox, 1);
    // The search box is item 1 of the bar and this stretch is item 2. refreshTopBar sets their
    // stretch factors by these numbers, so anything inserted before them has to change the numbers
    // there.
    m_topBar->addStretch(0);
    m_settings = new QPushButton(QStringLiteral("⚙"), this);
    m_settings->setObjectName(QStringLiteral("btn_home_settings"));
    m_settings->setProperty("variant", QStringLiteral("icon"));
    m_settings->setFixedSize(40, 40);
    m_settings->setStyleSheet(QStringLiteral("font-size:20px;"));
    connect(m_settings, &QPushButton::clicked, this, [this] {
        if (m_hooks.openSettings) m_hooks.openSettings(this);
    });
    m_topBar->addWidget(m_settings);
    column->addLayout(m_topBar);

    // Banners and the folder bar.
    m_offlineBanner = new OfflineBanner(this);
    connect(m_offlineBanner, &OfflineBanner::signInRequested, this, [this] {
        if (m_hooks.openSignIn) m_hooks.openSignIn(this);
    });
    // This row and the similar ones below are kept as members because refreshTopBar sets their
    // side margins anew from the window's size.
    m_offlineRow = new QHBoxLayout;
    m_offlineRow->setContentsMargins(32, 8, 32, 6);
    m_offlineRow->addWidget(m_offlineBanner);
    column->addLayout(m_offlineRow);
    m_pendingBanner = new PendingSyncBanner(this);
    connect(m_pendingBanner, &PendingSyncBanner::retryRequested, this, [this] {
        if (!m_controller.isSyncing()) refreshRecords();
    });
    m_pendingRow = new QHBoxLayout;
    m_pendingRow->setContentsMargins(32, 6, 32, 2);
    m_pendingRow->addWidget(m_pendingBanner);
    column->addLayout(m_pendingRow);
    m_previousPasswordBanner = new PreviousPasswordBanner(this);
    m_previousPasswordBanner->setVisible(false);
    connect(m_previousPasswordBanner, &PreviousPasswordBanner::passwordRequested, this,
            [this] { startOwned(this, enterPreviousPassword(), "previous password"); });
    m_previousPasswordRow = new QHBoxLayout;
    m_previousPasswordRow->setContentsMargins(32, 6, 32, 2);
    m_previousPasswordRow->addWidget(m_previousPasswordBanner);
    column->addLayout(m_previousPasswordRow);
    // Signed out of an encrypted vault, its records stay on the device,
    // sealed: the page says so, and how they come back, rather than look
    // like an empty vault.
    m_sealedNotice = new QLabel(this);
    m_sealedNotice->setObjectName(QStringLiteral("home_sealed_records_notice"));
    m_sealedNotice->setWordWrap(true);
    m_sealedNotice->setTextFormat(Qt::PlainText);
    m_sealedNotice->setVisible(false);
    m_sealedRow = new QHBoxLayout;
    m_sealedRow->setContentsMargins(32, 6, 32, 2);
    m_sealedRow->addWidget(m_sealedNotice);
    column->addLayout(m_sealedRow);
    m_damagedBanner = new QLabel(this);
    m_damagedBanner->setObjectName(QStringLiteral("damagedRecordsBanner"));
    m_damagedBanner->setWordWrap(true);
    m_damagedBanner->setContentsMargins(32, 4, 32, 2);
    m_damagedBanner->setVisible(false);
    column->addWidget(m_damagedBanner);
    // The way back, offered only when a kept copy holds those records readable.
    m_restoreDamaged = new QPushButton(this);
    m_restoreDamaged->setObjectName(QStringLiteral("btn_restore_damaged_records"));
    m_restoreDamaged->setVisible(false);
    connect(m_restoreDamaged, &QPushButton::clicked, this, [this] {
        // A restore that could not be done says why (a full disk is the
        // user's to mend); one that worked starts the program over.
        if (m_controller.restoreDamagedRecords()) return;
        if (const std::optional<QString> error = m_controller.lastError()) AppToast::showError(this, *error);
    });
    m_restoreRow = new QHBoxLayout;
    m_restoreRow->setContentsMargins(32, 0, 32, 2);
    m_restoreRow->addWidget(m_restoreDamaged, 0, Qt::AlignLeft);
    column->addLayout(m_restoreRow);
    m_aiBanner = new AiPendingBanner(m_controller, this);
    m_aiRow = new QHBoxLayout;
    m_aiRow->setContentsMargins(32, 6, 32, 2);
    m_aiRow->addWidget(m_aiBanner);
    column->addLayout(m_aiRow);
    m_folderBar = new FolderFilterBar(this);
    // tapChip works out the new filter from the chip and the current one. Setting it can rebuild
    // the chips while the tapped button is still handling its click, which is why FolderFilterBar
    // deletes old chips later and not at once.
    connect(m_folderBar, &FolderFilterBar::chipTapped, this,
            [this](const FolderChip &chip) { setFolderFilter(tapChip(chip, m_folderFilter)); });
    connect(m_folderBar, &FolderFilterBar::manageRequested, this,
            [this] { startDetached(showAllFoldersManageDialog(), "folder management"); });
    column->addWidget(m_folderBar);

    // Content.
    m_content = new QStackedWidget(this);
    m_recordsPage = new QWidget(this);
    m_recordsRow = new QHBoxLayout(m_recordsPage);
    m_recordsRow->setSpacing(16);
    m_list = new GroupedRecordList(*m_model, *m_ticker, m_recordsPage);
    connect(m_list, &GroupedRecordList::recordTapped, this, [this](qint64 id) {
        // A click on a card takes the keyboard from the search field, so that
        // Ctrl+C copies the chosen code; text selected there keeps it.
        if (m_search->hasFocus() && !m_search->hasSelectedText()) setFocus(Qt::MouseFocusReason);
        toggleSelection(id);
    });
    connect(m_list, &GroupedRecordList::moreRequested, this,
            [this](qint64 id) { startDetached(showActionMenu(id), "action menu"); });
    m_recordsRow->addWidget(m_list);
    m_detailHost = new QWidget(m_recordsPage);
    auto *detailLayout = new QVBoxLayout(m_detailHost);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    m_placeholder = new DetailPlaceholder(m_detailHost);
    detailLayout->addWidget(m_placeholder);
    m_recordsRow->addWidget(m_detailHost, 1);
    // The locked and empty pages are built the first time they show: most
    // starts show the records and never need them.
    m_content->addWidget(m_recordsPage);
    m_content->addWidget(noMatchView());
    column->addWidget(m_content, 1);

    // The button is in no layout, so it can float over the pages; placeFab gives it its size and
    // its place.
    m_fab = new FabButton(this);
    m_fab->setObjectName(QStringLiteral("fab_quick_actions"));
    m_fab->setCursor(Qt::PointingHandCursor);
    connect(m_fab, &QPushButton::clicked, this, [this] {
        if (isLocked())
            startDetached(unlockVault(false), "unlock vault");
        else
            showQuickActions();
    });

    LiveView::follow(this, [this](const AppLocalizations &t, const AppColors &colours) {
        m_clearSearch->setToolTip(t.closeSearch());
        m_clearSearch->setAccessibleName(t.closeSearch());
        m_settings->setToolTip(t.settings());
        m_settings->setAccessibleName(t.settings());
        m_keyBadge->setStyleSheet(QStringLiteral("color:%1; border:1px solid %2; border-radius:5px; padding:1px 5px;"
                                                 " font-size:11px; background:transparent;")
                                      .arg(colours.textMuted.name(), colours.outline.name()));
        // The icon is a picture already drawn in one colour, so a change of theme needs a new one.
        m_searchIcon->setIcon(magnifierIcon(m_search->hasFocus() ? kAccent : colours.textMuted));
        // The fingerprint covers the records' fields and not the language. Without the forced
        // refresh a switch of language would look like no change, and the old order and letter
        // groups would stay.
        if (m_indexed && t.isZh() != m_indexedInChinese) {
            // Pinyin and letter groups follow the language: sort again.
            refreshIndexIfChanged(m_controller.activeRecords(), true);
        }
        // Stored before the first index exists as well, so that the next switch is compared with
        // the language that index was built in.
        m_indexedInChinese = t.isZh();
        // The top bar, the banners and the pages read their texts again.
        if (m_indexed) rebuild();
    });
}

// --- State ------------------------------------------------------------------

bool HomeScreen::isLocked() const
{
    // All three must hold, so a signed-out screen does not count as locked: it shows the offline
    // banner and, where there are any, the notice about sealed records.
    return m_controller.user().has_value() && m_controller.vaultEncrypted() && m_controller.isVaultLocked();
}

// Goes by the window's size and not the widget's own, as do the side margins and the add button,
// so that they all switch at the same moment.
bool HomeScreen::isTwoPane() const
{
    return ResponsiveLayout::isTwoPane(QSizeF(window()->size()));
}

// The width of the list beside the detail panel, rounded down. In a window 1000 wide and 800 high
// it is 350; at 900 the 315 is raised to 340, at 1400 the 490 is cut to 420. Below 500 in height
// the share is larger but the limits are lower: 900 gives 342, and 1000 gives 380, cut to 360.
int HomeScreen::masterWidth() const
{
    const double w = window()->width();
    if (window()->height() < 500) return int(std::clamp(0.38 * w, 280.0, 360.0));
    return int(std::clamp(0.35 * w, 340.0, 420.0));
}

QList<qint64> HomeScreen::shownIds() const
{
    return m_model->shownIds();
}

// The rows do not depend on the selection, so refreshing the layout is enough: it marks the card
// and fills or empties the detail panel.
void HomeScreen::setSelectedId(std::optional<qint64> id)
{
    if (id == m_selectedId) return;
    m_selectedId = id;
    refreshLayout();
}

// No value means no folder filter. The cached rows need no reset here, because refreshRows
// compares the filter they were made with.
void HomeScreen::setFolderFilter(std::optional<QString> filter)
{
    if (filter == m_folderFilter) return;
    m_folderFilter = std::move(filter);
    refreshView();
}

// Searches the index from the front and returns a copy, so a coroutine can keep the record while
// the index is replaced. While a worker is still indexing, the answer comes from the previous
// index. An id that is not there gives no value.
std::optional<TotpRecord> HomeScreen::activeRecord(qint64 id) const
{
    for (const TotpRecord &record : m_index.sorted()) {
        if (record.id() == id) return record;
    }
    return std::nullopt;
}

QStringList HomeScreen::existingFolders() const
{
    return HomeViewLogic::existingFolders(m_controller.records());
}

// --- Rebuilding ---------------------------------------------------------------

void HomeScreen::onControllerChanged()
{
    checkSyncMessage();
    checkSessionEnded();
    checkVaultLockPrompt();
    rebuild();
}

// Brings m_index in line with the given records, here or on a worker. With force the comparison is
// skipped, for changes the fingerprint cannot see. On the worker path the old rows stay valid and
// on screen until indexOnWorker swaps them; on the direct path the caches are cleared and the
// caller's refreshView does the rest. Each call raises the generation, so a direct build also
// outdates a worker still running.
void HomeScreen::refreshIndexIfChanged(const QList<TotpRecord> &active, bool force)
{
    // An index still being built for older records is dropped when it comes.
    const quint64 generation = ++m_indexGeneration;
    // The first index is built here: the empty guide must never show for a
    // moment over a vault that has records. A large list that replaces one
    // shown is compared and indexed on a worker: hashing ten thousand records
    // alone held the UI thread for milliseconds.
    if (active.size() >= kIndexOnWorkerFrom && m_index.size() > 0) {
        m_indexed = true;
        startOwned(this, indexOnWorker(QPointer<HomeScreen>(this), active, generation, force), "home list index");
        return;
    }
    const size_t print = fingerprint(active);
    if (!force && m_indexed && print == m_recordsFingerprint) return;
    m_recordsFingerprint = print;
    m_indexed = true;
    m_index.setRecords(active);
    // Query and filter may be the same as before, and refreshRows would then return early and keep
    // rows that belong to the old records.
    m_rowsValid = false;
    m_chipsValid = false;
}

// Up to the first co_await this runs inside the caller, so self can be read without a test. The
// worker owns its copy of the list and gets the old fingerprint as a value, so it touches no
// member of the screen.
QCoro::Task<> HomeScreen::indexOnWorker(QPointer<HomeScreen> self, QList<TotpRecord> active, quint64 generation,
                                        bool force)
{
    // The rows shown meanwhile are those of the previous index.
    const size_t shown = self->m_recordsFingerprint;
    struct Built
    {
        size_t print = 0;
        std::shared_ptr<HomeRecordIndex> index; // none: the records shown already
    };
    // Handed back through WorkerResult: a copy of the result left in the
    // future would free the index replaced on the UI thread.
    QFuture<WorkerResult<Built>> building = startOnWorker([active = std::move(active), shown, force]() {
        Built built;
        built.print = fingerprint(active);
        if (!force && built.print == shown) return built;
        built.index = std::make_shared<HomeRecordIndex>();
        built.index->setRecords(active);
        return built;
    });
    WorkerResult<Built> result = co_await building;
    Built built = std::move(result).take();
    // Example: call 4 is still indexing when the records change and call 5 starts. When 4 comes
    // back, 4 differs from the current 5 and its result is let go unused, so older records cannot
    // replace newer ones.
    if (!self || generation != self->m_indexGeneration) {
        releaseOnWorker(std::move(built), std::move(building));
        co_return;
    }
    if (!built.index) co_return;
    // Set together with the swap and not when the work starts: the fingerprint has to describe the
    // index that m_index really holds, as the next comparison relies on it.
    self->m_recordsFingerprint = built.print;
    // Swapping the contents keeps the address of m_index, which the model was given in setRows.
    // The model's rows still belong to the old contents, though, so the caches are cleared and
    // refreshView runs before control returns to the event loop.
    std::swap(self->m_index, *built.index);
    // The previous index (thousands of records) is let go there too.
    releaseOnWorker(std::move(built), std::move(building));
    self->m_rowsValid = false;
    self->m_chipsValid = false;
    self->refreshView();
}

// Takes the controller's current records and refreshes the page. QList shares its data, so the
// same data pointer and size mean the same list. The share kept in m_active makes this reliable:
// the old block cannot be freed and reused while it is held, and a change made by the controller
// goes into a new copy.
void HomeScreen::rebuild()
{
    QList<TotpRecord> active = m_controller.activeRecords();
    // The very list already indexed (the controller keeps it between
    // changes): nothing to compare record by record.
    const bool same = m_indexed && active.constData() == m_active.constData() && active.size() == m_active.size();
    // The list replaced may be the last share of thousands of records.
    if (m_active.size() >= kIndexOnWorkerFrom)
        releaseOnWorker(std::exchange(m_active, std::move(active)));
    else
        m_active = std::move(active);
    if (!same) refreshIndexIfChanged(m_active, false);
    refreshView();
}

// Cheap enough for every resize and keystroke: rows and chips are made again only when what they
// depend on has changed. The filter is reconciled first, because the chips and the rows both use
// it.
void HomeScreen::refreshView()
{
    // A folder that vanished from the active records takes its filter with
    // it; a rename in flight is left alone, its folder arrives with it.
    if (m_pendingRenames == 0) m_folderFilter = reconcileFolderFilter(m_folderFilter, m_active);
    refreshTopBar(m_active);
    refreshRows();
    refreshLayout();
}

void HomeScreen::refreshRows()
{
    // The rows depend on the records, the query and the filter. The last two are compared here;
    // m_rowsValid stands for the records and is cleared whenever the index is replaced.
    if (m_rowsValid && m_rowsQuery == m_searchQuery && m_rowsFilter == m_folderFilter) return;
    m_model->setRows(&m_index, m_index.filter(m_searchQuery, m_folderFilter));
    m_rowsQuery = m_searchQuery;
    m_rowsFilter = m_folderFilter;
    m_rowsValid = true;
}

void HomeScreen::refreshTopBar(const QList<TotpRecord> &active)
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool locked = isLocked();
    const QSizeF windowSize(window()->size());
    const int side = int(ResponsiveLayout::getHorizontalPadding(windowSize));
    // The right margin is 8 smaller than the left: a side of 32 gives 32 and 24. The limit at 0
    // keeps a side below 8 from giving a negative margin.
    m_topBar->setContentsMargins(side, 10, std::max(side - 8, 0), 6);
    m_lockedBadge->setVisible(locked);
    m_searchBox->setVisible(!locked);
    const bool anyFolder = std::any_of(active.begin(), active.end(), [](const TotpRecord &r) { return r.hasFolder(); });
    m_search->setPlaceholderText(anyFolder || active.isEmpty() ? texts.searchCredentialsHint()
                                                               : texts.searchCountHint(int(active.size())));
    const bool twoPane = ResponsiveLayout::isTwoPane(windowSize);
    m_searchBox->setMaximumWidth(twoPane ? masterWidth() : QWIDGETSIZE_MAX);
    // In two panes the search box is held to the list's width, with equal minimum and maximum, and
    // the empty stretch takes the rest, so the box lines up with the list below. In one pane the
    // box takes all the free width.
    m_topBar->setStretch(1, twoPane ? 0 : 1);
    m_topBar->setStretch(2, twoPane ? 1 : 0);
    m_searchBox->setMinimumWidth(twoPane ? masterWidth() : 0);
    m_clearSearch->setVisible(!m_searchQuery.isEmpty());
    // eventFilter applies the same rule when the focus changes; the two have to stay in step.
    m_keyBadge->setVisible(m_searchQuery.isEmpty() && PlatformUtils::isDesktop() && !m_search->hasFocus());

    const bool signedIn = m_controller.user().has_value();
    const bool compact = ResponsiveLayout::isCompactHeight(windowSize);
    m_offlineRow->setContentsMargins(side, compact ? 4 : 8, side, compact ? 4 : 6);
    m_pendingRow->setContentsMargins(side, 6, side, 2);
    m_previousPasswordRow->setContentsMargins(side, 6, side, 2);
    m_aiRow->setContentsMargins(side, 6, side, 2);
    m_damagedBanner->setContentsMargins(side, 4, side, 2);
    m_restoreRow->setContentsMargins(side, 0, side, 2);
    m_offlineBanner->setVisible(!signedIn);
    m_sealedRow->setContentsMargins(side, 6, side, 2);
    // Sealed records matter only to a signed-out user; with a user signed in the count is 0 and
    // the notice stays hidden.
    const int sealed = signedIn ? 0 : m_controller.sealedRecordCount();
    m_sealedNotice->setVisible(sealed > 0);
    if (sealed > 0) {
        const AppColors colours = AppTheme::colors(AppTheme::isDark());
        m_sealedNotice->setText(m_controller.sealedRecordsOfDeletedAccount()
                                    ? texts.sealedRecordsOfDeletedAccountNotice(sealed)
                                    : texts.sealedRecordsNotice(sealed));
        m_sealedNotice->setStyleSheet(
            QStringLiteral("QLabel#home_sealed_records_notice { color: %1; background: %2; border: 1px solid %3;"
                           " border-radius: 12px; padding: 10px 14px; }")
                .arg(colours.text.name(), colours.surfaceVariant.name(), colours.outline.name()));
    }
    // Being offline is enough to show the banner, even with no change waiting; signed out, the
    // offline banner above takes its place.
    const bool pending = signedIn && (m_controller.pendingSyncCount() > 0 || m_controller.isOffline());
    m_pendingBanner->setVisible(pending);
    if (pending) m_pendingBanner->setText(pendingSyncText(m_controller, this));
    // Only an unlocked vault can take the previous password: while locked the
    // rows are not even opened, and the locked view asks for the current one.
    // A vault whose encryption was turned off elsewhere asks too.
    const int previousPasswordWaiting = signedIn && !locked ? m_controller.previousPasswordRecordCount() : 0;
    m_previousPasswordBanner->setVisible(previousPasswordWaiting > 0);
    if (previousPasswordWaiting > 0) m_previousPasswordBanner->setCount(previousPasswordWaiting);
    const int damaged = m_controller.damagedRecordCount();
    m_damagedBanner->setVisible(damaged > 0);
    if (damaged > 0) {
        m_damagedBanner->setText(AppLocalizations::of(this).damagedRecordsBanner(damaged));
        m_damagedBanner->setStyleSheet(
            QStringLiteral("color:%1;").arg(AppTheme::colors(AppTheme::isDark()).danger.name()));
    }
    // The controller is asked about a kept copy only when there are damaged records, since &&
    // stops at the first false.
    const bool restorable = damaged > 0 && m_controller.canRestoreDamagedRecords();
    m_restoreDamaged->setVisible(restorable);
    if (restorable) {
        const QString label = texts.restoreLastGoodCopy();
        m_restoreDamaged->setText(label);
        m_restoreDamaged->setAccessibleName(label);
    }

    // The chips change only with the records, the filter or the lock.
    if (!m_chipsValid || m_chipsFilter != m_folderFilter || m_chipsLocked != locked || m_chipsSide != side) {
        // A locked vault gets no chips, so the names of its folders do not show. Language and
        // theme are missing from the condition because FolderFilterBar follows them itself, with
        // the chips it was last given.
        const QList<FolderChip> chips = locked ? QList<FolderChip>() : folderChips(active, m_folderFilter);
        // With no chips the bar is just hidden and keeps its old buttons; the next list that is
        // not empty replaces them.
        m_folderBar->setVisible(!chips.isEmpty());
        if (!chips.isEmpty()) m_folderBar->setChips(chips, side);
        m_chipsValid = true;
        m_chipsFilter = m_folderFilter;
        m_chipsLocked = locked;
        m_chipsSide = side;
    }

    // buildUi always puts a FabButton into m_fab, which is what this cast relies on.
    auto *fab = static_cast<FabButton *>(m_fab);
    fab->locked = locked;
    fab->setToolTip(locked ? texts.unlockVault() : texts.quickActions());
    fab->setAccessibleName(fab->toolTip());
    fab->setEnabled(!m_controller.isBusy());
    fab->update();
    placeFab();
}

// Adds the page to m_content in the same step that creates it: refreshLayout passes the result
// straight to setCurrentWidget, which accepts only a widget already in the stack.
LockedVaultView *HomeScreen::lockedView()
{
    if (!m_lockedView) {
        m_lockedView = new LockedVaultView(this);
        connect(m_lockedView, &LockedVaultView::unlockRequested, this,
                [this](bool recovery) { startDetached(unlockVault(recovery), "unlock vault"); });
        connect(m_lockedView, &LockedVaultView::logoutRequested, this,
                [this] { startDetached(confirmLogoutFromLockedView(), "log out"); });
        m_content->addWidget(m_lockedView);
    }
    return m_lockedView;
}

EmptyVaultGuideView *HomeScreen::emptyView()
{
    if (!m_emptyView) {
        m_emptyView = new EmptyVaultGuideView(
            m_controller,
            [this] {
                if (m_hooks.onImported) m_hooks.onImported(this);
            },
            guideHooks(this), this);
        m_content->addWidget(m_emptyView);
    }
    return m_emptyView;
}

NoMatchView *HomeScreen::noMatchView()
{
    if (!m_noMatchView) {
        m_noMatchView = new NoMatchView(this);
        connect(m_noMatchView, &NoMatchView::clearSearchRequested, this, [this] {
            // Clearing the field sends textChanged, which empties the query and refreshes the
            // page. The folder filter stays as it is.
            m_search->clear();
            m_search->setFocus();
        });
        m_content->addWidget(m_noMatchView);
    }
    return m_noMatchView;
}

// Picks the page, and the order of the tests decides. Locked comes first, whatever the index
// holds. An index without records shows the guide even if a search text is left over. No match
// appears only when records exist and a query or a folder filter lets none through.
void HomeScreen::refreshLayout()
{
    const QList<TotpRecord> &all = m_index.sorted();
    QWidget *page = nullptr;
    if (isLocked())
        page = lockedView();
    else if (all.isEmpty())
        page = emptyView();
    else if (m_model->recordCount() > 0 || (m_searchQuery.isEmpty() && !m_folderFilter))
        page = m_recordsPage;
    else
        page = noMatchView();
    if (page == m_noMatchView) m_noMatchView->setQuery(m_searchQuery);
    m_content->setCurrentWidget(page);
    // The round add button floats over the bottom right corner: every page
    // ends above it (the records page through its own rows, below), so that
    // it never covers a card or the Copy button of the last row.
    const int fabRoom = m_fab->height() + 24 + 8;
    // With the 56 pixel button the room is 56 + 24 + 8 = 88: the button, its distance from the
    // edge and a gap. The records page gets 0 here because its own margins below already leave
    // that room, and it would count twice.
    m_content->setContentsMargins(0, 0, 0, page == m_recordsPage ? 0 : fabRoom);
    if (page != m_recordsPage) {
        if (m_detail) m_detail->deleteLater();
        return;
    }
    const bool twoPane = isTwoPane();
    const int side = int(ResponsiveLayout::getHorizontalPadding(QSizeF(window()->size())));
    // The detail panel (two panes) or the list (one pane) ends above the add button.
    if (twoPane) {
        m_recordsRow->setContentsMargins(side, 8, side, 8);
        // The row around the panel already has a bottom margin of 8, so the panel adds the other
        // 80 of the 88.
        m_detailHost->layout()->setContentsMargins(0, 0, 0, fabRoom - 8);
        m_list->setFixedWidth(masterWidth());
    } else {
        m_recordsRow->setContentsMargins(0, 2, 0, fabRoom);
        // setFixedWidth in the other branch set both limits. Both are undone here, or the list
        // would keep its two-pane width when the window gets narrow.
        m_list->setMinimumWidth(0);
        m_list->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    m_detailHost->setVisible(twoPane);
    m_list->refresh(twoPane, m_selectedId);
    refreshDetail();
}

// Keeps the panel in step with the selection. A selected record that the search or the filter
// hides has row -1: the panel goes and the placeholder shows, but the selection stays, so the
// panel returns with the record. For the same id the panel is updated in place; for another id a
// new one is made.
void HomeScreen::refreshDetail()
{
    const bool twoPane = isTwoPane();
    const int row = m_selectedId ? m_model->rowOf(*m_selectedId) : -1;
    if (!twoPane || row < 0) {
        if (m_detail) m_detail->deleteLater();
        m_detail = nullptr;
        m_placeholder->setVisible(twoPane);
        return;
    }
    const TotpRecord &record = m_model->recordAt(row);
    if (m_detail && m_detail->record().id() == record.id()) {
        m_detail->setRecord(record);
    } else {
        if (m_detail) m_detail->deleteLater();
        m_detail = new DetailPanel(record, *m_ticker, m_detailHost);
        // The handlers keep the id and not the record, which may change while the panel stays
        // open. The id fits the panel for its whole life, since another id gets a panel of its
        // own.
        const qint64 id = record.id();
        connect(m_detail, &DetailPanel::toggleFavoriteRequested, this, [this, id] {
            if (const auto r = activeRecord(id)) startDetached(toggleFavoriteRecord(*r), "pin record");
        });
        connect(m_detail, &DetailPanel::moreRequested, this,
                [this, id] { startDetached(showActionMenu(id), "action menu"); });
        m_detailHost->layout()->addWidget(m_detail);
        // A child created under a parent that is already visible starts hidden, so it is shown
        // here at once.
        m_detail->show();
    }
    m_placeholder->setVisible(false);
}

// The key badge and the close button sit inside the field's right end,
// centred on its height; the text stops before them.
void HomeScreen::placeSearchAdornments()
{
    const int right = 8;
    // The badge is in no layout, so nobody else fits its size to its text.
    m_keyBadge->adjustSize();
    m_keyBadge->move(m_search->width() - m_keyBadge->width() - right, (m_search->height() - m_keyBadge->height()) / 2);
    // In a field 300 wide the 28 pixel button starts at 300 - 28 - 8 + 2 = 266 and ends 6 pixels
    // before the edge.
    m_clearSearch->move(m_search->width() - m_clearSearch->width() - right + 2,
                        (m_search->height() - m_clearSearch->height()) / 2);
    // The wider of the two counts, because they take turns in the same place: the text keeps its
    // margin when one gives way to the other. A badge 40 wide reserves 40 + 8 + 4 = 52.
    const int reserve = std::max(m_keyBadge->width(), m_clearSearch->width()) + right + 4;
    m_search->setTextMargins(0, 0, reserve, 0);
}

// In a low landscape window the button shrinks from 56 to 44. On a screen 400 by 800 the larger
// one stands at x 320 and y 720, which leaves 24 pixels to both edges. It is raised each time so
// that it stays above the pages it floats over.
void HomeScreen::placeFab()
{
    const QSizeF windowSize(window()->size());
    const bool small = ResponsiveLayout::isCompactHeight(windowSize) && ResponsiveLayout::isLandscape(windowSize);
    const int size = small ? 44 : 56;
    m_fab->setFixedSize(size, size);
    m_fab->move(width() - size - 24, height() - size - 24);
    m_fab->raise();
}

// Moving the button would not be enough: margins, the number of panes and the search box's width
// all follow the window's size.
void HomeScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refreshView();
}

void HomeScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The screen takes the keyboard when shown so the shortcuts work at once.
    if (!QApplication::focusWidget() || !isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
    // The window's size may have been different while the screen was built, so the layout is
    // worked out again now that it is shown.
    rebuild();
    // A vault that was already locked when the screen appeared asks at once,
    // not only when the session next changes; so does a session that ended.
    checkVaultLockPrompt();
    checkSessionEnded();
}

void HomeScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
}

// --- Search and keyboard ----------------------------------------------------------

void HomeScreen::openSearch()
{
    // In a locked vault refreshTopBar hides the search box, and the shortcut then does nothing.
    if (!m_search->isVisible()) return;
    m_search->setFocus(Qt::ShortcutFocusReason);
    if (!m_search->text().isEmpty()) m_search->selectAll();
}

void HomeScreen::closeSearch()
{
    m_search->clear();
    m_search->clearFocus();
    setFocus(Qt::OtherFocusReason);
    m_searchQuery.clear();
    // Comes after the focus has moved, because the key badge is shown only while the field is
    // without it.
    refreshView();
}

// Moves within the rows now shown, so records hidden by the search or the folder are passed over.
// When there is nothing to move to, the selection stays.
void HomeScreen::selectNextRecord()
{
    if (const auto id = nextId(shownIds(), m_selectedId)) setSelectedId(id);
}

void HomeScreen::selectPreviousRecord()
{
    if (const auto id = previousId(shownIds(), m_selectedId)) setSelectedId(id);
}

void HomeScreen::toggleSelection(qint64 id)
{
    setSelectedId(m_selectedId == id ? std::nullopt : std::optional<qint64>(id));
}

bool HomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The new state is read from the event itself, and the badge and the magnifier change with
        // it without a full refresh of the page.
        const bool focused = event->type() == QEvent::FocusIn;
        m_keyBadge->setVisible(m_searchQuery.isEmpty() && PlatformUtils::isDesktop() && !focused);
        const AppColors colours = AppTheme::colors(AppTheme::isDark());
        if (m_searchIcon) m_searchIcon->setIcon(magnifierIcon(focused ? kAccent : colours.textMuted));
    }
    // The filter is installed before the badge is created, so an early resize can arrive without
    // one. The adornments are in no layout and have to be placed again whenever the field changes
    // its size.
    if (watched == m_search && m_keyBadge && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeSearchAdornments();
    // The field's events are watched and not swallowed: the base class lets them go on to the
    // field.
    return QWidget::eventFilter(watched, event);
}

void HomeScreen::keyPressEvent(QKeyEvent *event)
{
    // Num Lock and a level-3 shift, held or locked, are no part of a
    // shortcut; a Ctrl shortcut goes by the key's letter, whatever symbol a
    // locked level-3 shift gives the key.
    const Qt::KeyboardModifiers mods = ShortcutKeys::shortcutModifiers(*event);
    const bool ctrl = mods == Qt::ControlModifier;
    const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
    const int key = ctrl || ctrlShift ? ShortcutKeys::shortcutKey(*event) : event->key();
    // Keys arrive here when the focused child has left them unhandled. A handled key returns and
    // counts as accepted; the rest goes to QWidget at the end, which passes it on to the parent.
    if (mods == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_Down:
            selectNextRecord();
            return;
        case Qt::Key_Up:
            selectPreviousRecord();
            return;
        case Qt::Key_PageDown:
        case Qt::Key_PageUp: {
            // A page is as many cards as fit the list: with 5 per page the step is +5 or -5 among
            // the shown rows.
            const qsizetype page = m_list->cardsPerPage();
            if (const auto id = steppedId(shownIds(), m_selectedId, key == Qt::Key_PageDown ? page : -page))
                setSelectedId(id);
            return;
        }
        case Qt::Key_Home:
        case Qt::Key_End: {
            const QList<qint64> shown = shownIds();
            if (!shown.isEmpty()) setSelectedId(key == Qt::Key_Home ? shown.first() : shown.last());
            return;
        }
        case Qt::Key_Escape:
            // Works in stages: the first press ends the search, and only a later one, with no
            // search left, clears the selection.
            if (m_search->hasFocus() || !m_searchQuery.isEmpty())
                closeSearch();
            else if (m_selectedId)
                setSelectedId(std::nullopt);
            return;
        default:
            break;
        }
    }
    if (ctrl) {
        switch (key) {
        case Qt::Key_F:
            openSearch();
            return;
        case Qt::Key_N:
            // The same rule as for the add button, which refreshTopBar disables while the
            // controller is busy.
            if (!m_controller.isBusy()) {
                if (isLocked())
                    startDetached(unlockVault(false), "unlock vault");
                else
                    showQuickActions();
            }
            return;
        case Qt::Key_Comma:
            if (m_hooks.openSettings) m_hooks.openSettings(this);
            return;
        case Qt::Key_R:
            if (!m_controller.isBusy()) refreshRecords();
            return;
        case Qt::Key_C:
            copyFocusedTotpCode();
            return;
        case Qt::Key_I:
            if (m_hooks.openImport) m_hooks.openImport(this);
            return;
        default:
            break;
        }
    }
    if (ctrlShift) {
        if (key == Qt::Key_C) {
            copyFocusedPassword();
            return;
        }
        if (key == Qt::Key_L) {
            if (m_hooks.openQuickFill) m_hooks.openQuickFill(this);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// Tests the lock itself, so a caller that has not done so gets the unlock prompt and not the
// actions.
void HomeScreen::showQuickActions()
{
    if (isLocked()) {
        startDetached(unlockVault(false), "unlock vault");
        return;
    }
    if (m_hooks.openQuickActions) m_hooks.openQuickActions(this);
}

// Does not wait for the refresh. The check here catches a message set right at the start;
// runRefresh checks again when the refresh is over.
void HomeScreen::refreshRecords()
{
    startDetached(runRefresh(QPointer<HomeScreen>(this)), "refresh records");
    checkSyncMessage();
}

QCoro::Task<> HomeScreen::runRefresh(QPointer<HomeScreen> self)
{
    if (!self) co_return;
    // Its outcome comes back through the controller's flags and sync message.
    co_await self->m_controller.refreshRecords();
    if (self) self->checkSyncMessage();
}

// Shows a message once: it is cleared in the controller before the toast appears, so the next
// change signal does not repeat it. While the screen is hidden it is left there for a later check.
void HomeScreen::checkSyncMessage()
{
    const std::optional<QString> message = m_controller.syncMessage();
    if (!message || !isVisible()) return;
    m_controller.clearSyncMessage();
    QPointer<HomeScreen> self(this);
    const QString text = *message;
    // Waits until the current event is done, then tests again, as the screen may have been closed
    // or hidden by then. The text was copied beforehand, because the controller's own has been
    // cleared.
    QTimer::singleShot(0, this, [self, text] {
        if (self && self->isVisible()) AppToast::showInfo(self, text);
    });
}

// Called on every change and again when the screen appears, so a notice that came while it was
// hidden is still shown. It is cleared before the dialog opens, or each change during the dialog
// would open another.
void HomeScreen::checkSessionEnded()
{
    const std::optional<SessionEndedNotice> notice = m_controller.sessionEndedNotice();
    if (!notice || !isVisible()) return;
    m_controller.clearSessionEndedNotice();
    startOwned(this, showSessionEnded(QPointer<HomeScreen>(this), *notice), "session ended notice");
}

QCoro::Task<> HomeScreen::showSessionEnded(QPointer<HomeScreen> self, SessionEndedNotice notice)
{
    if (!self) co_return;
    QCoro::Task<std::optional<bool>> asking = SessionEndedDialog::show(self, notice);
    const std::optional<bool> signIn = co_await asking;
    // Closing the dialog without an answer counts as no. A user may also have signed in while it
    // was open, and then the sign-in page is not needed.
    if (!self || !signIn.value_or(false) || self->m_controller.user()) co_return;
    if (self->m_hooks.openSignIn) self->m_hooks.openSignIn(self);
}

// Asks once for each time the vault locks. A cancelled prompt does not come back with the next
// change signal; the flag is reset only when the vault is found unlocked, so the next lock asks
// again.
void HomeScreen::checkVaultLockPrompt()
{
    if (!isLocked()) {
        m_vaultLockPromptShown = false;
        return;
    }
    if (m_vaultLockPromptShown || !isVisible()) return;
    // Set before the timer runs and not inside it, so that several change signals in a row cannot
    // queue several prompts.
    m_vaultLockPromptShown = true;
    QPointer<HomeScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible() && self->isLocked()) startDetached(self->unlockVault(false), "unlock vault");
    });
}

// --- Record actions ---------------------------------------------------------------

void HomeScreen::copyFocusedTotpCode()
{
    if (!m_selectedId) return;
    const std::optional<TotpRecord> record = activeRecord(*m_selectedId);
    if (!record || !record->hasTotp()) return;
    const AppLocalizations texts = AppLocalizations::of(this);
    // Uses the time of the same ticker the list and the detail panel were given, so the copied
    // code goes by the same clock as the one on screen.
    const QString code = generateTotpCode(*record, m_ticker->value());
    // Dashes mean no code can be computed: say so instead of "copied".
    if (isPlaceholderCode(code)) {
        AppToast::showError(this, [](const AppLocalizations &t) { return t.codeUnavailable(); });
        return;
    }
    const QString title = record->displayTitle();
    startDetached(copyAndTell(
                      this, code, [title](const AppLocalizations &t) { return t.codeCopied(title); }, true),
                  "copy code");
}

void HomeScreen::copyFocusedPassword()
{
    if (!m_selectedId) return;
    const std::optional<TotpRecord> record = activeRecord(*m_selectedId);
    // A missing password and an empty one are treated alike: nothing is copied and no notice
    // appears.
    if (!record || record->password().value_or(QString()).isEmpty()) return;
    const QString title = record->displayTitle();
    startDetached(copyAndTell(
                      this, *record->password(),
                      [title](const AppLocalizations &t) { return t.passwordCopiedShortcut(title); }, false),
                  "copy password");
}

// The notice appears only when the clipboard took the copy.
QCoro::Task<> HomeScreen::copyAndTell(QPointer<HomeScreen> self, QString value, AppToast::Text notice, bool asSuccess)
{
    const bool copied = co_await ClipboardGuardService::instance().copySensitive(std::move(value));
    if (!self) co_return;
    if (!copied) {
        AppToast::showError(self, [](const AppLocalizations &t) { return t.failure(); });
        co_return;
    }
    AppToast::Options options;
    // asSuccess chooses only the look of the notice. Whether the copy worked was settled above,
    // and both looks mean that it did.
    options.icon = asSuccess ? AppToast::Icon::Success : AppToast::Icon::Info;
    if (asSuccess) options.iconColor = QColor(0xFF10B981);
    AppToast::show(self, std::move(notice), options);
}

void HomeScreen::showSaved(const QString &title)
{
    AppToast::Options options;
    options.icon = AppToast::Icon::Success;
    options.iconColor = QColor(0xFF10B981);
    AppToast::show(
        this, [title](const AppLocalizations &t) { return t.savedNotice(title); }, options);
}

// Opens the editor on a record, after an unlock if the vault is locked; a cancelled unlock ends
// it. Nothing is stored here: a record returned by the editor leads to the notice and the
// onRecordSaved hook, and no record means that the edit was given up.
QCoro::Task<> HomeScreen::editRecord(TotpRecord record)
{
    QPointer<HomeScreen> self(this);
    if (isLocked()) {
        if (!m_hooks.unlockVault) co_return;
        const bool unlocked = co_await m_hooks.unlockVault(this, false);
        if (!unlocked || !self) co_return;
    }
    if (!m_hooks.openEditor) co_return;
    // Both values are named locals, so they live in the coroutine's frame and are still there for
    // the hook during the whole wait.
    const QStringList folders = existingFolders();
    const std::optional<TotpRecord> initial = record;
    const std::optional<TotpRecord> edited = co_await m_hooks.openEditor(this, folders, initial);
    if (!self || !edited) co_return;
    showSaved(edited->displayTitle());
    if (m_hooks.onRecordSaved) m_hooks.onRecordSaved(this);
}

QCoro::Task<> HomeScreen::addRecord()
{
    QPointer<HomeScreen> self(this);
    if (!m_hooks.openEditor) co_return;
    const QStringList folders = existingFolders();
    // No starting record: this is what tells a new entry from an edit in the call to the editor.
    const std::optional<TotpRecord> none;
    const std::optional<TotpRecord> created = co_await m_hooks.openEditor(this, folders, none);
    if (!self || !created) co_return;
    // The account just added is the one shown.
    setSelectedId(created->id());
    showSaved(created->displayTitle());
    if (m_hooks.onRecordSaved) m_hooks.onRecordSaved(this);
}

QCoro::Task<> HomeScreen::deleteRecord(TotpRecord record)
{
    QPointer<HomeScreen> self(this);
    QCoro::Task<bool> asking = ConfirmDialog::confirmDeleteRecord(this, record, &AppLocalizations::deleteTotpTitle);
    const bool confirmed = co_await asking;
    if (!confirmed || !self) co_return;
    // The selection goes before the record does, so the detail panel does not stay open on a
    // record being deleted. It is not set again if the deletion fails.
    if (m_selectedId == record.id()) setSelectedId(std::nullopt);
    const QString title = record.displayTitle();
    try {
        co_await m_controller.deleteRecord(record.id());
    } catch (const std::exception &) {
        if (!self) co_return;
        // The controller's own error text comes first; the general one is used when there is none.
        // The screen was tested again just above because it may have closed during the wait.
        if (const std::optional<QString> error = self->m_controller.lastError())
            AppToast::showError(self, *error);
        else
            AppToast::showError(self, [](const AppLocalizations &t) { return t.deleteFailed(); });
        co_return;
    }
    if (self) AppToast::show(self, [title](const AppLocalizations &t) { return t.deletedNotice(title); }, {});
}

// Asks for no confirmation, since the toast offers Undo. The toast is shown before the controller
// has finished; if archiving then fails, an error toast follows.
QCoro::Task<> HomeScreen::archiveRecord(TotpRecord record)
{
    QPointer<HomeScreen> self(this);
    const AppLocalizations texts = AppLocalizations::of(this);
    if (m_selectedId == record.id()) setSelectedId(std::nullopt);
    const qint64 id = record.id();
    // Undo keeps the controller and the id, not the screen, so it still works from a toast that
    // outlives this page.
    QPointer<SessionController> controller(&m_controller);
    AppToast::Action undo{texts.undo(),
                          [controller, id] { startDetached(unarchiveQuietly(controller, id), "undo archive"); },
                          [](const AppLocalizations &t) { return t.undo(); }};
    const QString title = record.displayTitle();
    AppToast::showSuccess(
        this, [title](const AppLocalizations &t) { return t.archivedNotice(title); }, undo);
    try {
        co_await m_controller.archiveRecord(id);
    } catch (const std::exception &) {
        if (self) AppToast::showError(self, self->m_controller.lastError().value_or(texts.failure()));
    }
}

QCoro::Task<> HomeScreen::toggleFavoriteRecord(TotpRecord record)
{
    QPointer<HomeScreen> self(this);
    const AppLocalizations texts = AppLocalizations::of(this);
    // Read before the change, because the notice has to name the new state: a record that was
    // pinned is reported as unpinned.
    const bool wasPinned = record.isFavorite();
    AppToast::showSuccess(
        this, [wasPinned](const AppLocalizations &t) { return wasPinned ? t.unpinnedSuccess() : t.pinnedSuccess(); });
    try {
        co_await m_controller.toggleFavoriteRecord(record.id());
    } catch (const std::exception &) {
        if (self) AppToast::showError(self, self->m_controller.lastError().value_or(texts.failure()));
    }
}

// Works on a copy of the record taken before the menu opens, so the chosen action is for the
// record the menu was opened on, even if the list has changed meanwhile. A menu closed without a
// choice does nothing.
QCoro::Task<> HomeScreen::showActionMenu(qint64 id)
{
    QPointer<HomeScreen> self(this);
    const std::optional<TotpRecord> record = activeRecord(id);
    if (!record) co_return;
    const std::optional<ActionMenuSheet::Action> action = co_await ActionMenuSheet::show(this, *record);
    if (!self || !action) co_return;
    switch (*action) {
    case ActionMenuSheet::Action::edit:
        co_await editRecord(*record);
        break;
    case ActionMenuSheet::Action::fullscreen:
        if (m_hooks.openFullscreen) m_hooks.openFullscreen(this, *record);
        break;
    case ActionMenuSheet::Action::qrCode:
        if (m_hooks.openQrCode) m_hooks.openQrCode(this, *record);
        break;
    case ActionMenuSheet::Action::toggleFavorite:
        co_await toggleFavoriteRecord(*record);
        break;
    case ActionMenuSheet::Action::archive:
        co_await archiveRecord(*record);
        break;
    case ActionMenuSheet::Action::remove:
        co_await deleteRecord(*record);
        break;
    }
}

// --- Folders, unlock, log out ---------------------------------------------------------

QCoro::Task<> HomeScreen::showAllFoldersManageDialog()
{
    QPointer<HomeScreen> self(this);
    FolderManagementDialog::Source source;
    QPointer<SessionController> controller(&m_controller);
    // A function and not a finished map, so the dialog can ask for the counts again after a
    // rename. Without a controller it gives an empty map.
    source.counts = [controller] { return controller ? folderCounts(controller->records()) : QMap<QString, int>(); };
    source.rename = [self](QString oldName, QString newName) { return renameThrough(self, oldName, newName); };
    const std::optional<QString> chosen = co_await FolderManagementDialog::show(this, source, m_folderFilter);
    if (!self) co_return;
    // A chosen folder becomes the filter. Without a choice the page is rebuilt all the same, since
    // folders may have been renamed in the dialog.
    if (chosen)
        setFolderFilter(*chosen);
    else
        rebuild();
}

// Renames a folder and lets an active filter follow. With the filter on Work and a rename to Jobs,
// the filter becomes Jobs before any record carries that name; m_pendingRenames keeps refreshView
// from dropping it as a vanished folder meanwhile. It is a counter and not a flag, so that
// overlapping renames each hold it.
QCoro::Task<bool> HomeScreen::renameFolder(QString oldName, QString newName)
{
    QPointer<HomeScreen> self(this);
    const std::optional<QString> previous = m_folderFilter;
    if (previous == oldName) m_folderFilter = newName;
    ++m_pendingRenames;
    std::optional<QString> failure;
    try {
        co_await m_controller.renameFolder(oldName, newName);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
        // The exception's text is the fallback; the controller's message is preferred while the
        // screen is still there to ask it.
        if (self) failure = m_controller.lastError().value_or(*failure);
    }
    if (!self) co_return !failure;
    // Lowered before the rebuilds below, so that they check the filter against the real folders
    // again.
    --m_pendingRenames;
    if (failure) {
        // The old filter comes back only if the new name is still set: the user may have tapped
        // another chip during the wait, and that choice stands.
        if (m_folderFilter == newName) m_folderFilter = previous;
        AppToast::showError(this, *failure);
        rebuild();
        co_return false;
    }
    AppToast::showSuccess(this, [](const AppLocalizations &t) { return t.folderRenamedSuccess(); });
    rebuild();
    co_return true;
}

// The one way to the unlock hook for the prompt, the button, the shortcut and the locked page. The
// hook's answer decides: the page is rebuilt after a success, and stays as it was after a refusal.
QCoro::Task<> HomeScreen::unlockVault(bool recoveryMode)
{
    QPointer<HomeScreen> self(this);
    if (!m_hooks.unlockVault) co_return;
    const bool unlocked = co_await m_hooks.unlockVault(this, recoveryMode);
    if (unlocked && self) self->rebuild();
}

QCoro::Task<> HomeScreen::enterPreviousPassword()
{
    // One prompt at a time: a second click while it opens does nothing.
    const int count = m_controller.previousPasswordRecordCount();
    if (m_previousPasswordPromptOpen || count == 0) co_return;
    m_previousPasswordPromptOpen = true;
    QPointer<HomeScreen> self(this);
    QCoro::Task<std::optional<bool>> asking = PreviousPasswordDialog::show(this, m_controller, count);
    const std::optional<bool> opened = co_await asking;
    if (!self) co_return;
    // Reset for every outcome, also when the dialog was just closed; otherwise the banner's button
    // would do nothing from then on.
    m_previousPasswordPromptOpen = false;
    if (opened.value_or(false)) rebuild();
}

QCoro::Task<> HomeScreen::confirmLogoutFromLockedView()
{
    QPointer<HomeScreen> self(this);
    QCoro::Task<bool> asking =
        ConfirmDialog::ask(this, &AppLocalizations::logout, &AppLocalizations::logoutConfirmContent, TableText(),
                           &AppLocalizations::logoutAccount, QStringLiteral("btn_confirm_logout"));
    const bool confirmed = co_await asking;
    if (!confirmed || !self) co_return;
    // The screen may be gone when this returns, so nothing after it uses a member.
    co_await m_controller.logout();
}
