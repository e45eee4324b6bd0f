/*
 * Shows the settings page and runs what its tiles start. build() creates the widgets once, and
 * refresh() then fills in texts, badges and visibility from the session and from a few fields with
 * the security settings, which loadSecuritySettings() reads in the background. A tap starts a
 * detached coroutine that opens a picker, dialog or pushed page, waits for it, stores the result
 * and refreshes. The page or the session can go away during such a wait, so handlers hold
 * QPointers and test them before they go on. Screens from elsewhere come in through
 * SettingsPageHooks, and replaceable services through SettingsScreenEnvironment.
 */
#include "features/settings/settings_screen.h"

#include "app/auth_guard.h"
#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_settings_page.h"
#include "core/localization/desktop_lock_texts.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/services/app/growth_nudge_service.h"
#include "core/services/app/macos_window_service.h"
#include "core/services/auto_update/update_service.h"
#include "core/services/security/security_service.h"
#include "core/utils/detached_task.h"
#include "core/utils/phone_utils.h"
#include "core/utils/platform_utils.h"
#include "features/account/session_bound.h"
#include "features/auth/account_dialogs.h"
#include "features/auth/login_screen.h"
#include "features/backup/backup_flows.h"
#include "features/import/import_flow_support.h"
#include "features/import/third_party_migration_sheet.h"
#include "features/session/auth_guard_state.h"
#include "features/session/session_controller.h"
#include "features/settings/background_on_close_tile.h"
#include "features/settings/settings_dialogs.h"
#include "features/settings/settings_tiles.h"
#include "features/settings/software_update_tile.h"
#include "features/totp/archived/archived_records_screen.h"
#include "features/totp/home/menu/action_menu_sheet.h"
#include "features/vault/vault_recovery_dialog.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/centered_scroll.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/privacy/legal_document_dialog.h"
#include "widgets/theme/app_theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// A failed owner check's toast, with why it failed on this desktop (an
// account without a login password, PAM failing, a wrong password).
QString authFailureText(const QString &text, const SecurityService &service, bool zh)
{
    // The reason is whatever the service recorded last, so this has to be asked right after the
    // failed check. With no recorded failure, or on a platform other than Linux, the text comes
    // back unchanged.
    const std::optional<OwnerCheckFailure> &why = service.lastFailure();
    if (!why || !PlatformUtils::isLinux()) return text;
    const DesktopLockTexts lockTexts(zh);
    return lockTexts.withReason(text, lockTexts.failureReason(why->code, why->detail));
}

} // namespace

namespace {

constexpr QRgb kPageOrange = 0xFFEE6C38;
const QColor kPageBlue(0x3B, 0x82, 0xF6);
const QColor kPageAmber(0xF5, 0x9E, 0x0B);
const QColor kPageGreen(0x16, 0xA3, 0x4A);
const QColor kPagePurple(0x8B, 0x5C, 0xF6);
const QColor kPageTeal(0x14, 0xB8, 0xA6);

// A page pushed over the settings page. A full-window page paints no surface
// of its own: without this background the settings page showed through the
// pushed page's list.
class SettingsPushedPage : public FullWindowPage
{
public:
    using FullWindowPage::FullWindowPage;

protected:
    // The colour is read at each paint, so a switch of the theme shows with the next repaint and
    // needs no stored colour.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::colors(AppTheme::isDark()).background);
    }
};

// The sign-in page pushed over the settings page.
class SettingsSignInPage : public SettingsPushedPage
{
public:
    SettingsSignInPage(SessionController &controller, QWidget *parent) : SettingsPushedPage(parent)
    {
        setObjectName(u"settings_sign_in_page"_s);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *login = new LoginScreen(controller, this, true);
        layout->addWidget(login);
        // The login screen only asks to be closed; this page knows that it sits in an overlay and
        // closes that.
        connect(login, &LoginScreen::closeRequested, this, [this] { Overlay::close(this); });
    }
};

// The archived records, pushed over the settings page.
class SettingsArchivedPage : public SettingsPushedPage
{
public:
    explicit SettingsArchivedPage(SessionController &controller, QWidget *parent) : SettingsPushedPage(parent)
    {
        setObjectName(u"settings_archived_page"_s);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *screen = new ArchivedRecordsScreen(controller, this);
        // The screen is a child of this page, so the raw `this` in its callback lives as long as
        // the screen does.
        screen->onBack = [this] { Overlay::close(this); };
        layout->addWidget(screen);
    }
};

// The test to make after a wait, before touching the page or opening something over it. It fails
// when the page was deleted, is hidden, or sits in an overlay that is already closing, even if it
// can still be seen. A page outside an overlay passes when it is visible.
bool settingsPageShown(const QPointer<SettingsScreen> &page)
{
    return page && page->isVisible() && !(OverlayEntry::of(page) && OverlayEntry::of(page)->isClosing());
}

// The pixel size is fixed per label, while the colour is set again from the theme on each switch.
// The caller sets the text.
QLabel *settingsMutedLabel(QWidget *parent, int px)
{
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    LiveView::follow(label, [label, px](const AppLocalizations &, const AppColors &colours) {
        label->setStyleSheet(u"font-size: %1px; color: %2;"_s.arg(px).arg(colours.textMuted.name()));
    });
    return label;
}

// Wraps a getter of AppLocalizations as a text that is looked up when needed. Pickers and toasts
// take this form, so their words follow the language in use at that moment.
SettingsText settingsScreenRow(QString (AppLocalizations::*getter)() const)
{
    return [getter](const AppLocalizations &t) { return (t.*getter)(); };
}

// The counterpart for SettingsPageTexts, which is built for the language of the AppLocalizations
// handed in.
SettingsText settingsScreenPageRow(QString (SettingsPageTexts::*getter)() const)
{
    return [getter](const AppLocalizations &t) { return (SettingsPageTexts(t.isZh()).*getter)(); };
}

// Both parameters are taken by value and so live in the coroutine's frame: the handler and what it
// captured stay alive until the task it started has ended. With the page already gone the handler
// is not called at all, which lets handlers use the page without a test at their start.
QCoro::Task<> runSettingsHandler(QPointer<SettingsScreen> page, std::function<QCoro::Task<>()> handler)
{
    if (!page) co_return;
    QCoro::Task<> running = handler();
    co_await running;
}

} // namespace

// The controller is kept by reference and must outlive the page. The order below matters: build()
// makes the widgets that refresh() writes to, so it comes before the signal connection, the load
// and the LiveView callback, which can all lead to a refresh.
SettingsScreen::SettingsScreen(SessionController &controller, SettingsPageHooks hooks, QWidget *parent,
                               SettingsScreenEnvironment environment)
    : FullWindowPage(parent), m_controller(controller), m_hooks(std::move(hooks)), m_env(std::move(environment))
{
    setObjectName(u"settings_screen"_s);
    setAttribute(Qt::WA_StyledBackground);
    // A general name to show until loadSecuritySettings() brings the name of this device's own
    // check.
    m_biometricLabel = SecurityService::genericOwnerCheckName(AppLocalizations::of(parent).isZh());
    build();
    // Whatever changes in the session, the whole page is filled again; there is no finer signal to
    // follow here.
    connect(&controller, &SessionController::changed, this, &SettingsScreen::refresh);
    // The settings are often read at once, and the load then fills the page
    // itself: filling it twice took a good part of opening it.
    startDetached(loadSecuritySettings(), "settings security load");
    if (m_isLoading) refresh();
    // A switch of the language or the theme while the page is open sets
    // every text, badge and colour again (the first run is the one above).
    LiveView::follow(this, [this, first = true](const AppLocalizations &, const AppColors &colours) mutable {
        // Set on the first run too, as build() gives the page no background; the early return
        // below skips only the refill.
        setStyleSheet(u"QWidget#settings_screen { background: %1; }"_s.arg(colours.background.name()));
        if (first) {
            first = false;
            return;
        }
        refresh();
        // refresh() has just used the old name of the owner check, which is in the former
        // language; this asks for the new one.
        refreshLabel();
    });
}

SettingsScreen::~SettingsScreen() = default;

// The service from the environment if one was handed in, else the shared instance. Code in this
// class goes through here so that one choice holds throughout.
SecurityService &SettingsScreen::security() const
{
    return m_env.security ? *m_env.security : SecurityService::instance();
}

QCoro::Task<> SettingsScreen::show(QWidget *context, SessionController &controller, SettingsPageHooks hooks,
                                   SettingsScreenEnvironment environment)
{
    // Built inside the window's tree so that it reads the installed language.
    auto *page =
        new SettingsScreen(controller, std::move(hooks), OverlayLayer::hostFor(context), std::move(environment));
    // Kept hidden until it is handed over, so that the page does not appear in the host on its own
    // before its overlay shows it.
    page->hide();
    co_await FullWindowPage::show(context, page);
}

// Adds a tile to the card in the order of the calls and wires its click. The glyph comes as an int
// and is turned back into a SettingsGlyph here. With an empty `onTap` the tile is left
// unconnected, for callers that wire the click themselves, as the switch tiles do.
SettingsTile *SettingsScreen::addTile(SettingsCard *card, const QString &name, int glyph, const QColor &tint,
                                      std::function<QCoro::Task<>()> onTap)
{
    auto *tile = new SettingsTile(name, SettingsGlyph(glyph), tint, card);
    card->addTile(tile);
    if (onTap) {
        // The click copies the handler into runSettingsHandler(), so one tap's task does not
        // depend on the connection's closure. Two quick taps start two tasks; a handler that must
        // not run twice has to test for that itself.
        QPointer<SettingsScreen> page(this);
        connect(tile, &QPushButton::clicked, this,
                [page, onTap, name] { startDetached(runSettingsHandler(page, onTap), "settings tile"); });
    }
    return tile;
}

// Runs once, from the constructor. It creates the widgets and their connections and leaves the
// translated texts and the visibility to refresh(), so a new tile needs an entry in both.
// `children` collects the cards and titles in the order in which the page shows them. The colours
// in `colors` are those of the theme at opening.
void SettingsScreen::build()
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // App bar.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 10, 16, 10);
    m_back = new QPushButton(u"←"_s, this);
    m_back->setObjectName(u"btn_appbar_back"_s);
    m_back->setProperty("variant", u"icon"_s);
    m_back->setFixedSize(40, 40);
    m_back->setStyleSheet(u"font-size:20px;"_s);
    connect(m_back, &QPushButton::clicked, this, &SettingsScreen::closePage);
    bar->addWidget(m_back);
    // Room between the back button's focus ring and the title.
    bar->addSpacing(10);
    m_title = new QLabel(this);
    m_title->setObjectName(u"settings_title"_s);
    m_title->setProperty("role", u"title"_s);
    m_title->setStyleSheet(u"font-size: 18px; font-weight: 700;"_s);
    bar->addWidget(m_title, 1);
    column->addLayout(bar);

    auto *list = new CenteredListView(720, QMargins(16, 4, 16, 28), this);
    list->setObjectName(u"settings_list"_s);
    column->addWidget(list, 1);
    QList<QWidget *> children;
    QWidget *content = list->content();

    // User card.
    auto *userCard = new SettingsCard(content);
    userCard->setObjectName(u"settings_user_card"_s);
    {
        // One holder carries the account row, the divider and the metrics, so the card sees them
        // as a single tile.
        auto *holder = new QWidget(userCard);
        auto *v = new QVBoxLayout(holder);
        v->setContentsMargins(16, 16, 16, 14);
        v->setSpacing(12);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        m_avatar = new QLabel(holder);
        m_avatar->setFixedSize(48, 48);
        m_avatar->setAlignment(Qt::AlignCenter);
        m_avatar->setStyleSheet(
            u"border-radius: 14px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #F59E0B, stop:1 #EE6C38);"_s);
        m_avatar->setPixmap(SettingsGlyphs::pixmap(SettingsGlyph::person, Qt::white, 26));
        row->addWidget(m_avatar);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(6);
        m_account = new QLabel(holder);
        m_account->setObjectName(u"settings_account_line"_s);
        m_account->setStyleSheet(u"font-size: 16px; font-weight: 700;"_s);
        // With an ignored width a long name cannot stretch the card. refresh() puts the full text
        // in the tooltip.
        m_account->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(m_account);
        auto *badgeRow = new QHBoxLayout;
        badgeRow->setSpacing(6);
        m_badge = new QLabel(holder);
        m_badge->setObjectName(u"settings_sync_badge"_s);
        badgeRow->addWidget(m_badge);
        m_syncSpinnerHolder = new SettingsSpinner(kPageBlue, 14, holder);
        badgeRow->addWidget(m_syncSpinnerHolder);
        badgeRow->addStretch(1);
        texts->addLayout(badgeRow);
        row->addLayout(texts, 1);
        m_signIn = new QPushButton(holder);
        m_signIn->setObjectName(u"btn_settings_go_login"_s);
        m_signIn->setProperty("variant", u"primary"_s);
        m_signIn->setCursor(Qt::PointingHandCursor);
        QPointer<SettingsScreen> page(this);
        // The inner lambda uses `page` without a test because runSettingsHandler() calls it only
        // while the page exists.
        connect(m_signIn, &QPushButton::clicked, this,
                [page] { startDetached(runSettingsHandler(page, [page] { return page->openSignIn(); }), "sign in"); });
        row->addWidget(m_signIn, 0, Qt::AlignVCenter);
        v->addLayout(row);
        auto *hair = new QFrame(holder);
        hair->setObjectName(u"settings_card_divider"_s);
        hair->setProperty("role", u"divider"_s);
        v->addWidget(hair);
        auto *metrics = new QHBoxLayout;
        metrics->setSpacing(0);
        // In the order of the metrics that refresh() fills: active records, archived records,
        // encryption.
        const SettingsGlyph glyphs[3] = {SettingsGlyph::clock, SettingsGlyph::archive, SettingsGlyph::shield};
        for (int i = 0; i < 3; ++i) {
            // A rule goes before the second and third cell, so three cells get two rules and none
            // at the edges.
            if (i > 0) {
                auto *rule = new QFrame(holder);
                rule->setObjectName(u"settings_card_divider"_s);
                rule->setProperty("role", u"rule"_s);
                metrics->addWidget(rule);
            }
            auto *cell = new QVBoxLayout;
            cell->setSpacing(2);
            auto *icon = new QLabel(holder);
            icon->setAlignment(Qt::AlignCenter);
            icon->setPixmap(SettingsGlyphs::pixmap(glyphs[i], QColor(kPageOrange), 16));
            cell->addWidget(icon);
            // Created without text; refresh() writes by the same index. The object names count
            // from 1, so index 0 is settings_metric_value_1.
            m_metricValues[i] = new QLabel(holder);
            m_metricValues[i]->setObjectName(u"settings_metric_value_%1"_s.arg(i + 1));
            m_metricValues[i]->setAlignment(Qt::AlignCenter);
            m_metricValues[i]->setStyleSheet(u"font-size: 15px; font-weight: 700;"_s);
            cell->addWidget(m_metricValues[i]);
            m_metricLabels[i] = settingsMutedLabel(holder, 11);
            cell->addWidget(m_metricLabels[i]);
            metrics->addLayout(cell, 1);
        }
        v->addLayout(metrics);
        userCard->addTile(holder);
    }
    children << userCard;

    // Makes the title and the card of one section under the same index and adds them in that
    // order. The index has to match the one refresh() uses for the title and the one the gap code
    // below compares.
    auto section = [&](int index) {
        QWidget *title = createSettingsSectionTitle(&m_sectionTitles[index], content);
        m_cards[index] = new SettingsCard(content);
        children << title << m_cards[index];
        return m_cards[index];
    };
    QPointer<SettingsScreen> page(this);
    // Turns a member coroutine into the handler that addTile() expects. The returned lambda is a
    // plain function that passes on the member's task; as a coroutine it would read `page` and
    // `method` through a closure that may be gone when it resumes. If the page has gone, it
    // returns a task that does nothing, so the caller can still await the result.
    auto handler = [page](QCoro::Task<> (SettingsScreen::*method)()) -> std::function<QCoro::Task<>()> {
        return [page, method]() -> QCoro::Task<> {
            if (page) return (page.data()->*method)();
            return []() -> QCoro::Task<> { co_return; }();
        };
    };

    // Security.
    SettingsCard *securityCard = section(0);
    securityCard->setObjectName(u"settings_security_card"_s);
    m_vaultTile = addTile(securityCard, u"settings_vault_e2ee_tile"_s, int(SettingsGlyph::lock), kPageBlue,
                          handler(&SettingsScreen::handleVaultEncryptionTap));
    m_vaultBadge = createSettingsBadge(u"settings_vault_e2ee_badge"_s, m_vaultTile);
    m_vaultTile->trailing()->addWidget(m_vaultBadge);
    m_healthTile = addTile(securityCard, u"settings_vault_health_tile"_s, int(SettingsGlyph::health), kPageGreen,
                           handler(&SettingsScreen::openVaultHealth));
    m_aiTile = addTile(securityCard, u"settings_ai_agents_tile"_s, int(SettingsGlyph::robot), kPagePurple,
                       handler(&SettingsScreen::openAiAgents));
    // No handler here: the quick-fill hook is a plain function and not a task, so the click calls
    // it directly below. The title label gets an object name of its own as well.
    m_providerTile =
        addTile(securityCard, u"settings_passkey_provider_tile"_s, int(SettingsGlyph::key), QColor(kPageOrange), {});
    m_providerTile->titleLabel()->setObjectName(u"passkey_provider_title"_s);
    m_providerPill = createSettingsBadge(u"passkey_provider_status_pill"_s, m_providerTile);
    m_providerTile->below()->addWidget(m_providerPill, 0, Qt::AlignLeft);
    connect(m_providerTile, &QPushButton::clicked, this, [this] {
        if (m_hooks.quickFillOptions) m_hooks.quickFillOptions(this, m_controller);
    });
    m_bioTile = addTile(securityCard, u"settings_biometric_tile"_s, int(SettingsGlyph::fingerprint), kPageOrange, {});
    m_bioSwitch = new SettingsSwitch(u"settings_biometric_switch"_s, m_bioTile);
    m_bioTile->trailing()->addWidget(m_bioSwitch);
    m_bioTile->setChevronVisible(false);
    // By the time clicked arrives the switch has already flipped. It is put back to the value in
    // force, and toggleBiometric() moves it through refresh() after the check and the store have
    // succeeded. A refused or cancelled change therefore needs no undoing. setChecked() emits no
    // clicked, so this does not start a second round.
    connect(m_bioSwitch, &QPushButton::clicked, this, [page](bool on) {
        if (!page) return;
        page->m_bioSwitch->setChecked(page->m_biometricEnabled); // moves only once the change is made
        startDetached(page->toggleBiometric(on), "biometric toggle");
    });
    // A click on the row is passed on as a click on the switch, so both take the same path. While
    // the settings load the switch is disabled and the row does nothing.
    connect(m_bioTile, &QPushButton::clicked, this, [this] {
        if (m_bioSwitch->isEnabled()) m_bioSwitch->click();
    });
    m_autoLockTile = addTile(securityCard, u"settings_auto_lock_tile"_s, int(SettingsGlyph::clock), kPageAmber,
                             handler(&SettingsScreen::chooseAutoLock));
    m_lockNowTile = addTile(securityCard, u"settings_lock_now_tile"_s, int(SettingsGlyph::lockNow),
                            QColor(0xEF, 0x44, 0x44), handler(&SettingsScreen::lockNow));
    m_clipboardTile = addTile(securityCard, u"settings_clipboard_tile"_s, int(SettingsGlyph::clipboard), kPageTeal, {});
    m_clipboardSwitch = new SettingsSwitch(u"clipboard_auto_clear_switch"_s, m_clipboardTile);
    m_clipboardTile->trailing()->addWidget(m_clipboardSwitch);
    m_clipboardTile->setChevronVisible(false);
    // Unlike the owner check, this switch keeps its new position at once: no confirmation stands
    // between the click and the change.
    connect(m_clipboardSwitch, &QPushButton::clicked, this, [page](bool on) {
        if (page) startDetached(page->setClipboardAutoClear(on), "clipboard switch");
    });
    connect(m_clipboardTile, &QPushButton::clicked, this, [this] { m_clipboardSwitch->click(); });

    // Appearance.
    SettingsCard *appearanceCard = section(1);
    appearanceCard->setObjectName(u"settings_appearance_card"_s);
    m_themeTile = addTile(appearanceCard, u"settings_theme_tile"_s, int(SettingsGlyph::palette), kPagePurple,
                          handler(&SettingsScreen::chooseTheme));
    m_languageTile = addTile(appearanceCard, u"settings_language_tile"_s, int(SettingsGlyph::globe), kPageBlue,
                             handler(&SettingsScreen::chooseLanguage));
    m_orientationTile = addTile(appearanceCard, u"settings_orientation_tile"_s, int(SettingsGlyph::rotate), kPageTeal,
                                handler(&SettingsScreen::chooseOrientation));
    // This tile handles its own clicks and texts, so it is added to the card directly and not
    // through addTile(). The environment can replace both the window service and the answer about
    // the tray.
    m_backgroundTile = new BackgroundOnCloseTile(m_env.window ? *m_env.window : MacosWindowService::instance(),
                                                 appearanceCard, m_env.trayAvailable);
    appearanceCard->addTile(m_backgroundTile);

    // Data.
    SettingsCard *dataCard = section(2);
    dataCard->setObjectName(u"settings_data_card"_s);
    m_archivedTile = addTile(dataCard, u"btn_settings_archived_vault"_s, int(SettingsGlyph::archive), kPageAmber,
                             handler(&SettingsScreen::openArchived));
    // Shows the number of archived records; refresh() hides it when there are none.
    m_archivedPill = createSettingsBadge(u"settings_archived_pill"_s, m_archivedTile);
    m_archivedTile->trailing()->addWidget(m_archivedPill);
    m_exportTile = addTile(dataCard, u"settings_export_tile"_s, int(SettingsGlyph::upload), kPageGreen,
                           handler(&SettingsScreen::exportBackup));
    m_importTile = addTile(dataCard, u"settings_import_tile"_s, int(SettingsGlyph::download), kPageBlue,
                           handler(&SettingsScreen::importBackup));
    m_migrationTile = addTile(dataCard, u"settings_migration_tile"_s, int(SettingsGlyph::migrate), kPagePurple,
                              handler(&SettingsScreen::importFromThirdParty));
    m_syncTile = addTile(dataCard, u"settings_sync_tile"_s, int(SettingsGlyph::sync), kPageTeal,
                         handler(&SettingsScreen::refreshRecords));
    // Takes the chevron's place during a sync: refresh() shows one and hides the other.
    m_syncSpinner = new SettingsSpinner(QColor(kPageOrange), 18, m_syncTile);
    m_syncTile->trailing()->addWidget(m_syncSpinner);
    m_clearTile = addTile(dataCard, u"settings_clear_data_tile"_s, int(SettingsGlyph::trash), colors.danger,
                          handler(&SettingsScreen::clearLocalData));
    m_clearTile->setTitleColour(colors.danger);
    m_clearTile->setChevronColour(colors.danger);

    // Services and about.
    SettingsCard *serviceCard = section(3);
    serviceCard->setObjectName(u"settings_service_card"_s);
    // The dialogs need no session, so the handler just returns the task of show(). `page` is still
    // set at this point, because runSettingsHandler() tested it first.
    m_agreementTile = addTile(serviceCard, u"settings_user_agreement_tile"_s, int(SettingsGlyph::document), kPageBlue,
                              [page]() -> QCoro::Task<> { return UserAgreementDialog::show(page); });
    m_privacyTile = addTile(serviceCard, u"settings_privacy_policy_tile"_s, int(SettingsGlyph::privacy), kPageGreen,
                            [page]() -> QCoro::Task<> { return PrivacyContentDialog::show(page); });
    // Two lambdas: the outer one only returns a task, the inner one is the coroutine and gets the
    // page as an argument, which is copied into its frame. Nothing is then read from a closure
    // after the wait. An empty hook ends the task at once, and the bool that the dialog returns is
    // not used.
    m_feedbackTile = addTile(serviceCard, u"settings_feedback_tile"_s, int(SettingsGlyph::feedback), kPageAmber,
                             [page]() -> QCoro::Task<> {
                                 return [](QPointer<SettingsScreen> p) -> QCoro::Task<> {
                                     if (!p || !p->m_hooks.feedback) co_return;
                                     QCoro::Task<bool> opening = p->m_hooks.feedback(p, p->m_controller);
                                     co_await opening;
                                 }(page);
                             });
    // Brings its own update logic and takes the session's API client; the page decides only
    // whether it is visible.
    m_updateTile = new SoftwareUpdateTile(m_env.updates ? *m_env.updates : UpdateService::instance(),
                                          m_controller.apiClient(), serviceCard);
    serviceCard->addTile(m_updateTile);
    m_shareTile = addTile(serviceCard, u"settings_share_tile"_s, int(SettingsGlyph::share), kPagePurple,
                          handler(&SettingsScreen::shareApp));
    // Built like the feedback handler above, with the page handed to the inner coroutine by value.
    m_aboutTile =
        addTile(serviceCard, u"settings_about_tile"_s, int(SettingsGlyph::info), kPageTeal, [page]() -> QCoro::Task<> {
            return [](QPointer<SettingsScreen> p) -> QCoro::Task<> {
                if (!p || !p->m_hooks.about) co_return;
                QCoro::Task<bool> opening = p->m_hooks.about(p, p->m_controller);
                co_await opening;
            }(page);
        });

    // Account card.
    m_cards[4] = new SettingsCard(content);
    // This last card has no section title, so it is made by hand and not through section().
    m_cards[4]->setObjectName(u"settings_account_card"_s);
    children << m_cards[4];
    // The login tile and the other three of this card take turns: refresh() shows the first when
    // nobody is signed in, and the rest, where their hooks are set, when somebody is.
    m_loginTile = addTile(m_cards[4], u"settings_login_tile"_s, int(SettingsGlyph::person), QColor(kPageOrange),
                          handler(&SettingsScreen::openSignIn));
    m_loginTile->setTitleColour(QColor(kPageOrange));
    m_loginTile->setChevronColour(QColor(kPageOrange));
    m_changePasswordTile = addTile(m_cards[4], u"settings_change_password_tile"_s, int(SettingsGlyph::key), kPageBlue,
                                   handler(&SettingsScreen::changePassword));
    m_logoutTile = addTile(m_cards[4], u"settings_logout_tile"_s, int(SettingsGlyph::logout), colors.danger,
                           handler(&SettingsScreen::confirmLogout));
    m_logoutTile->setTitleColour(colors.danger);
    m_logoutTile->setChevronColour(colors.danger);
    m_deleteTile = addTile(m_cards[4], u"settings_delete_account_tile"_s, int(SettingsGlyph::deleteAccount),
                           colors.textMuted, handler(&SettingsScreen::deleteAccount));
    // Drawn muted, and its tint above is the muted text colour, so that it stands back from the
    // red logout tile.
    m_deleteTile->setMuted(true);

    // Footer.
    auto *footer = new QWidget(content);
    footer->setObjectName(u"settings_footer"_s);
    auto *fv = new QVBoxLayout(footer);
    fv->setContentsMargins(0, 18, 0, 0);
    fv->setSpacing(4);
    auto *logo = new QLabel(footer);
    logo->setFixedSize(42, 42);
    logo->setAlignment(Qt::AlignCenter);
    QColor logoBack(kPageOrange);
    // The same tinted square as behind the glyph of a dialog title, here with a fixed orange that
    // does not depend on the theme.
    logoBack.setAlphaF(0.14);
    logo->setStyleSheet(u"background: %1; border-radius: 12px;"_s.arg(logoBack.name(QColor::HexArgb)));
    logo->setPixmap(SettingsGlyphs::pixmap(SettingsGlyph::lock, QColor(kPageOrange), 24));
    fv->addWidget(logo, 0, Qt::AlignHCenter);
    m_footerProduct = new QLabel(footer);
    m_footerProduct->setAlignment(Qt::AlignCenter);
    m_footerProduct->setStyleSheet(u"font-weight: 700;"_s);
    fv->addWidget(m_footerProduct);
    m_footerLegal = settingsMutedLabel(footer, 11);
    fv->addWidget(m_footerLegal);
    m_footerTag = settingsMutedLabel(footer, 10);
    fv->addWidget(m_footerTag);
    children << footer;

    // The children must be in the list's layout before the gaps are put between them below.
    list->setChildren(children);
    // The even spacing is switched off and replaced by single gaps. If the content had another
    // kind of layout, the cast would give null and the list would keep its own spacing.
    if (auto *layout = qobject_cast<QVBoxLayout *>(content->layout())) {
        layout->setSpacing(0);
        // Gaps: after the user card and between sections, a small one between
        // a title and its card.
        int index = 0;
        // The position is looked up again for each child, because every inserted gap moves the
        // ones after it. Traced from the top: the user card gets nothing, the first title 18, its
        // card 8, the next title 18, and so on; the account card has no title and gets 18, the
        // footer 24.
        for (QWidget *child : children) {
            const int at = layout->indexOf(child);
            if (at > 0 && index > 0) {
                const bool titleFollows =
                    child == m_cards[0] || child == m_cards[1] || child == m_cards[2] || child == m_cards[3];
                layout->insertSpacing(at, child == footer ? 24 : titleFollows ? 8 : 18);
            }
            ++index;
        }
    }
}

// Writes the whole state of the page from the session and the m_ fields. It may run at any time
// after build() and as often as needed: it sets values and starts no task. It also decides which
// tiles are visible, so a change of a field shows only after a call to this.
void SettingsScreen::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const SettingsPageTexts more = SettingsPageTexts::of(this);
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    const SessionController &c = m_controller;
    const std::optional<AuthUser> &user = c.user();
    const bool signedIn = user.has_value();

    m_title->setText(texts.settings());
    m_back->setAccessibleName(texts.goBack());

    // User card.
    QString account = texts.offlineVault();
    // A phone number comes first and is shown masked, then the user name; with neither, or signed
    // out, the line names the offline vault. An empty phone number counts as none.
    if (user && user->phone() && !user->phone()->isEmpty())
        account = PhoneUtils::mask(*user->phone());
    else if (user && !user->username().isEmpty())
        account = user->username();
    m_account->setText(account);
    m_account->setToolTip(account);
    const QColor offline = kPageAmber;
    // Offline is tested before syncing, so a session that reports both shows as offline. The
    // "state" property below follows the same order.
    if (c.isOffline()) {
        setSettingsBadge(m_badge, u"● "_s + texts.offlineBadge(), offline);
        m_syncSpinnerHolder->hide();
    } else if (c.isSyncing()) {
        setSettingsBadge(m_badge, texts.syncing(), kPageBlue);
        m_syncSpinnerHolder->show();
    } else {
        setSettingsBadge(m_badge, u"● "_s + texts.syncNormal(), kPageGreen);
        m_syncSpinnerHolder->hide();
    }
    m_badge->setProperty("state", c.isOffline() ? u"offline"_s : c.isSyncing() ? u"syncing"_s : u"normal"_s);
    m_signIn->setText(buttonLabel(texts.goLogin()));
    m_signIn->setAccessibleName(texts.goLogin());
    // Offered only to a session that is offline and has no user. Somebody signed in but offline
    // has no use for it.
    m_signIn->setVisible(c.isOffline() && !signedIn);
    // One pass over the shared list: the active and archived lists each
    // copied every record of a large vault on every refresh.
    int active = 0;
    // The conditional in the loop picks which counter to raise: of 5 records with 2 archived,
    // `active` ends at 3 and `archived` at 2.
    int archived = 0;
    const QList<TotpRecord> all = c.records();
    for (const TotpRecord &record : all)
        ++(record.isArchived() ? archived : active);
    m_metricValues[0]->setText(texts.itemCount(active));
    m_metricValues[1]->setText(texts.itemCount(archived));
    m_metricValues[2]->setText(more.encryptionAlgorithm());
    m_metricLabels[0]->setText(texts.activeTotp());
    m_metricLabels[1]->setText(texts.archived());
    m_metricLabels[2]->setText(texts.encryption());

    m_sectionTitles[0]->setText(texts.securityAndProtection());
    m_sectionTitles[1]->setText(texts.appearanceAndPreferences());
    m_sectionTitles[2]->setText(texts.dataAndBackup());
    m_sectionTitles[3]->setText(texts.serviceAndAbout());

    // Security.
    const bool encrypted = signedIn && user->isVaultEncrypted();
    const bool locked = c.isVaultLocked();
    // Four cases, tested from the outside in: signed out, not encrypted, locked, open. The first
    // two share glyph and badge and differ in the subtitle, so the "state" property below knows
    // three values, with both of them as "disabled".
    if (!signedIn) {
        m_vaultTile->setGlyph(SettingsGlyph::lock, kPageBlue);
        m_vaultTile->setTexts(texts.vaultE2eeTitle(), texts.vaultE2eeLoginPrompt());
        setSettingsBadge(m_vaultBadge, texts.vaultE2eeDisabledBadge(), colors.textMuted);
    } else if (!encrypted) {
        m_vaultTile->setGlyph(SettingsGlyph::lock, kPageBlue);
        m_vaultTile->setTexts(texts.vaultE2eeTitle(), texts.vaultE2eeSubtitleDisabled());
        setSettingsBadge(m_vaultBadge, texts.vaultE2eeDisabledBadge(), colors.textMuted);
    } else if (locked) {
        m_vaultTile->setGlyph(SettingsGlyph::lockNow, kPageAmber);
        m_vaultTile->setTexts(texts.vaultE2eeTitle(), texts.vaultE2eeSubtitleLocked());
        setSettingsBadge(m_vaultBadge, texts.lockedBadge(), kPageAmber);
    } else {
        m_vaultTile->setGlyph(SettingsGlyph::shield, kPageGreen);
        m_vaultTile->setTexts(texts.vaultE2eeTitle(), texts.vaultE2eeSubtitleEnabled());
        setSettingsBadge(m_vaultBadge, texts.vaultE2eeEnabledBadge(), kPageGreen);
    }
    m_vaultBadge->setProperty("state", !encrypted ? u"disabled"_s : locked ? u"locked"_s : u"enabled"_s);
    m_healthTile->setTexts(more.vaultHealthTitle(), more.vaultHealthSub());
    // An empty hook hides the tile, so there is no tap that would lead nowhere. The other tiles
    // with hooks below follow the same pattern.
    m_healthTile->setVisible(bool(m_hooks.vaultHealth));
    m_aiTile->setTexts(more.aiAgentsTitle(), more.aiAgentsSub());
    m_aiTile->setVisible(bool(m_hooks.aiAgents));
    // This desktop has no system autofill provider: the entry is the
    // quick-fill row.
    m_providerTile->setTexts(texts.passkeyProviderSectionTitle(), texts.passkeyProviderDesktopGuide());
    setSettingsBadge(m_providerPill, u"● "_s + texts.desktopQuickFillBadge(), QColor(kPageOrange));
    m_providerTile->setVisible(bool(m_hooks.quickFillOptions));

    // The glyph is chosen from the words of the label, in Chinese or English, since the label is
    // what the page holds about the kind of check.
    const bool face = m_biometricLabel.contains(u"面容"_s) || m_biometricLabel.contains(u"Face"_s);
    // This desktop's lock is the login password: a key, not a finger.
    const bool loginPassword =
        PlatformUtils::isLinux() && (m_biometricLabel == SecurityService::genericOwnerCheckName(true) ||
                                     m_biometricLabel == SecurityService::genericOwnerCheckName(false));
    // Face comes first, then the login password, and the fingerprint covers the rest. The password
    // test above accepts the general name in both languages because, right after a switch of
    // language, the label is still the old one until refreshLabel() has its answer.
    m_bioTile->setGlyph(face            ? SettingsGlyph::person
                        : loginPassword ? SettingsGlyph::key
                                        : SettingsGlyph::fingerprint,
                        QColor(kPageOrange));
    // While the settings load, the subtitle says so instead of claiming on or off from a value not
    // read yet.
    m_bioTile->setTexts(texts.bioLockTitleWithLabel(m_biometricLabel), m_isLoading ? texts.detectingHardware()
                                                                       : m_biometricEnabled
                                                                           ? texts.bioLockSubtitleEnabled()
                                                                           : texts.bioLockSubtitleDisabled());
    // Setting the switch from code emits no clicked, so a refresh cannot start toggleBiometric().
    m_bioSwitch->setChecked(m_biometricEnabled);
    m_bioSwitch->setEnabled(!m_isLoading);
    m_bioSwitch->setAccessibleName(texts.bioLockTitleWithLabel(m_biometricLabel));
    m_autoLockTile->setTexts(texts.autoLockTimeoutTitle(), texts.autoLockTimeoutStatus(m_autoLockSeconds));
    // The timeout belongs to the owner check, so it is shown only while that is on.
    m_autoLockTile->setVisible(m_biometricEnabled);
    m_lockNowTile->setTexts(texts.lockVaultNow(), texts.lockVaultNowSub());
    // Visible when there is something to lock: the guarded app, or an encrypted vault that is
    // open. lockNow() tests the same two things.
    m_lockNowTile->setVisible(m_biometricEnabled || (encrypted && !locked));
    m_clipboardTile->setTexts(texts.clipboardAutoClearTitle(), texts.clipboardAutoClearSub());
    m_clipboardSwitch->setChecked(m_clipboardAutoClear);
    m_clipboardSwitch->setAccessibleName(texts.clipboardAutoClearTitle());

    // Appearance.
    const SessionThemeMode theme = c.themeMode();
    m_themeTile->setTexts(texts.themeMode(), theme == SessionThemeMode::light  ? texts.themeLight()
                                             : theme == SessionThemeMode::dark ? texts.themeDark()
                                                                               : texts.themeSystem());
    // No stored locale means the system's language. A locale that is neither Chinese nor English
    // is shown as the system's too.
    const std::optional<QLocale> &locale = c.locale();
    const QString language = !locale                                  ? texts.languageSystem()
                             : locale->language() == QLocale::Chinese ? more.languageChineseName()
                             : locale->language() == QLocale::English ? more.languageEnglishName()
                                                                      : texts.languageSystem();
    m_languageTile->setTexts(texts.displayLanguage(), language);
    m_orientationTile->setTexts(texts.screenOrientation(), orientationLabel(int(c.orientationMode()), texts.isZh()));
    m_backgroundTile->refresh();

    // Data.
    m_archivedTile->setTexts(texts.archivedRecords(),
                             archived > 0 ? texts.archivedCount(archived) : texts.noArchivedRecords());
    m_archivedPill->setVisible(archived > 0);
    setSettingsBadge(m_archivedPill, QString::number(archived), QColor(kPageOrange), true);
    m_exportTile->setTexts(texts.exportBackup(), texts.exportBackupSub());
    m_importTile->setTexts(texts.importBackup(), texts.importBackupSub());
    m_migrationTile->setTexts(texts.thirdPartyMigration(), texts.thirdPartyMigrationSub());
    m_syncTile->setTexts(texts.syncCloudData(), c.isSyncing() ? texts.syncingSub() : texts.syncCloudDataSub());
    m_syncSpinner->setVisible(c.isSyncing());
    // The chevron gives way to the spinner, so the tile's trailing side holds one of them at a
    // time.
    m_syncTile->setChevronVisible(!c.isSyncing());
    // Busy, a click does nothing (refreshRecords ignores it), but the tile
    // stays enabled: disabling the focused tile threw the focus, and the
    // page's scroll position with it, to another control.
    m_syncTile->setCursor(c.isSyncing() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    m_syncTile->setProperty("busy", c.isSyncing());
    m_clearTile->setTexts(texts.clearLocalDataTitle(), texts.clearLocalDataSub());
    m_clearTile->setVisible(bool(m_hooks.clearLocalData));

    // Services.
    m_agreementTile->setTexts(texts.userAgreement(), texts.userAgreementSub());
    m_privacyTile->setTexts(texts.privacyPolicy(), texts.privacyPolicySub());
    m_feedbackTile->setTexts(texts.feedbackAndSuggestions(), texts.feedbackAndSuggestionsSub());
    m_feedbackTile->setVisible(bool(m_hooks.feedback));
    // The environment's answer replaces the platform's policy when it is given.
    const bool updates = m_env.updatePolicy ? m_env.updatePolicy() : UpdatePolicy::isInAppUpdateEnabled();
    m_updateTile->setVisible(updates);
    m_updateTile->refresh();
    m_shareTile->setTexts(more.shareAppTitle(), more.shareAppSub());
    m_aboutTile->setTexts(texts.aboutApp(), texts.aboutAppSub());
    m_aboutTile->setVisible(bool(m_hooks.about));

    // Account.
    m_loginTile->setTexts(texts.loginOrRegister(), texts.loginOrRegisterSub());
    m_loginTile->setVisible(!signedIn);
    m_changePasswordTile->setTexts(texts.changePasswordTitle(), texts.changePasswordSubtitle());
    // Needs both a user and a hook: signed out there is no password to change, and without the
    // hook no dialog to open. The delete tile below follows the same rule.
    m_changePasswordTile->setVisible(signedIn && m_hooks.changePassword);
    m_logoutTile->setTexts(texts.logout(), texts.logoutSub());
    m_logoutTile->setVisible(signedIn);
    m_deleteTile->setTexts(texts.deleteAccount(), texts.deleteAccountSubtitle());
    m_deleteTile->setVisible(signedIn && m_hooks.deleteAccount);

    m_footerProduct->setText(more.productLine());
    // The filing number gets a second line of its own; when it is empty, the line break is left
    // out as well.
    const QString filing = texts.icpFilingNumber();
    m_footerLegal->setText(filing.isEmpty() ? texts.aboutDeveloper() : texts.aboutDeveloper() + u'\n' + filing);
    m_footerTag->setText(texts.footerBrandTag());

    // Comes last, because the dividers depend on which tiles are visible and that was settled
    // above. The user card is not in m_cards and needs no new layout.
    for (SettingsCard *card : m_cards)
        card->relayoutDividers();
}

// Takes the orientation mode as a number: 0 or less is the system's, 1 is portrait, 2 or more is
// landscape. refresh() hands in the enum's value, so the order of AppOrientationMode has to agree
// with this.
QString SettingsScreen::orientationLabel(int index, bool zh)
{
    const AppLocalizations texts = AppLocalizations::forLanguage(zh);
    if (index > 1) return texts.orientationLandscape();
    if (index > 0) return texts.orientationPortrait();
    return texts.orientationSystem();
}

// Escape is used up here and closes the page; other keys go on to the base class.
void SettingsScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        closePage();
        return;
    }
    FullWindowPage::keyPressEvent(event);
}

void SettingsScreen::closePage()
{
    Overlay::close(this);
}

// --- Security ----------------------------------------------------------------

QCoro::Task<> SettingsScreen::loadSecuritySettings()
{
    // This task runs detached and can resume after the page was deleted, so `self` is tested
    // before members are touched. Both services are looked up before the first wait for the same
    // reason: looking them up reads m_env.
    QPointer<SettingsScreen> self(this);
    SecurityService &service = security();
    ClipboardGuardService &clipboard = m_env.clipboard ? *m_env.clipboard : ClipboardGuardService::instance();
    try {
        // The four answers go into locals first and reach the fields together after the last wait.
        // If one read throws, the fields keep their former values and do not end up half old and
        // half new.
        const bool enabled = co_await service.isBiometricEnabled();
        const int seconds = co_await service.getAutoLockTimeoutSeconds();
        const QString label = co_await service.getBiometricDisplayName();
        const bool autoClear = co_await clipboard.isAutoClearEnabled();
        if (!self) co_return;
        m_biometricEnabled = enabled;
        m_autoLockSeconds = seconds;
        m_biometricLabel = label;
        m_clipboardAutoClear = autoClear;
    } catch (const std::exception &) {
        // The page keeps its first values; nothing is shown.
    }
    // Tested again because an exception skips the test inside the try block.
    if (!self) co_return;
    // Cleared after a failure too; otherwise the switch would stay disabled and the subtitle would
    // go on saying that the hardware is being detected.
    m_isLoading = false;
    refresh();
    // The name read above was asked for without a language; this asks for it in the page's
    // language and refreshes again if it differs.
    refreshLabel();
}

// Asks for the name of the owner check in the page's language and updates the page when the answer
// comes. refresh() does not call this in turn, so the two cannot chase each other.
void SettingsScreen::refreshLabel()
{
    QPointer<SettingsScreen> self(this);
    const bool zh = AppLocalizations::of(this).isZh();
    // The coroutine lambda captures nothing and gets what it needs as arguments. `ask` is gone as
    // soon as this function returns, while arguments stay in the coroutine's frame.
    auto ask = [](QPointer<SettingsScreen> page, SecurityService *service, bool isZh) -> QCoro::Task<> {
        const QString label = co_await service->getBiometricDisplayName(isZh);
        // An unchanged name ends the task here and saves a refill of the whole page.
        if (!page || label == page->m_biometricLabel) co_return;
        page->m_biometricLabel = label;
        page->refresh();
    };
    startDetached(ask(self, &security(), zh), "biometric label");
}

QCoro::Task<> SettingsScreen::toggleBiometric(bool on)
{
    QPointer<SettingsScreen> self(this);
    SecurityService &service = security();
    const AppLocalizations texts = AppLocalizations::of(this);
    // Until the stored settings are read, m_biometricEnabled is only a first value and no base for
    // a change.
    if (m_isLoading) co_return;
    if (on) {
        // Asked before the prompt, so that missing hardware and a missing enrolment each get their
        // own explanation and not a failed check.
        const BiometricCapability capability = co_await service.checkCapability();
        if (!settingsPageShown(self)) co_return;
        if (capability == BiometricCapability::notAvailable) {
            // The notice is started on its own and not awaited: the toggle has nothing left to do
            // after it.
            startDetached(SettingsDialogs::inform(self, settingsScreenRow(&AppLocalizations::deviceNotSupported),
                                                  settingsScreenRow(&AppLocalizations::biometricHardwareMissing)),
                          "not supported");
            co_return;
        }
        if (capability == BiometricCapability::notEnrolled) {
            startDetached(SettingsDialogs::inform(self, settingsScreenRow(&AppLocalizations::biometricNotEnrolled),
                                                  settingsScreenRow(&AppLocalizations::biometricNotEnrolledMsg)),
                          "not enrolled");
            co_return;
        }
        // On this desktop the prompt says what it wants and what for; the
        // Parts' own prompt elsewhere.
        std::optional<QString> reason;
        if (PlatformUtils::isLinux()) reason = DesktopLockTexts(texts.isZh()).enableLockReason();
        const bool passed = co_await service.authenticate(reason);
        // A refused check changes nothing: the switch was already put back when it was clicked.
        // The message is left out if the page is no longer shown.
        if (!passed) {
            if (settingsPageShown(self))
                AppToast::showError(self, authFailureText(texts.bioAuthFailed(), service, texts.isZh()));
            co_return;
        }
        // Stored first, then shown. If the page closes during the store, the setting stays on and
        // only the update of this page and of the guard from here is skipped.
        co_await service.setBiometricEnabled(true);
        if (!settingsPageShown(self)) co_return;
        m_biometricEnabled = true;
        refresh();
        // The guard has to read the settings again to act on the change. There may be no guard
        // around the page, hence the test for null.
        if (AuthGuardState *guard = AuthGuard::of(self))
            startDetached(guard->refreshBiometricSettings(), "guard refresh");
        // The label is copied into the callback, so the toast can build its words without the
        // page.
        AppToast::showSuccess(
            self, [label = m_biometricLabel](const AppLocalizations &t) { return t.enabledBioLockSuccess(label); });
        co_return;
    }
    // Turning it off asks for a confirmation instead of the owner check.
    QCoro::Task<bool> asking =
        ConfirmDialog::ask(self, &AppLocalizations::disableBioLockTitle, &AppLocalizations::disableBioLockMsg,
                           TableText(), &AppLocalizations::confirmDisable, u"btn_confirm_disable_bio_lock"_s);
    const bool confirmed = co_await asking;
    // It is enough here that the page still exists. Storing needs no visible page, while the field
    // and the guard below are updated only if it is shown.
    if (!confirmed || !self) co_return;
    co_await service.setBiometricEnabled(false);
    if (!settingsPageShown(self)) co_return;
    m_biometricEnabled = false;
    refresh();
    if (AuthGuardState *guard = AuthGuard::of(self)) startDetached(guard->refreshBiometricSettings(), "guard refresh");
}

QCoro::Task<> SettingsScreen::chooseAutoLock()
{
    QPointer<SettingsScreen> self(this);
    const auto row = settingsScreenRow;
    // The values are seconds and are stored as they stand: 1800 is 30 minutes, 604800 is 7 × 86400
    // and 2592000 is 30 × 86400. 0 locks at once. A value also names its row, such as
    // auto_lock_option_1800.
    QList<SettingsChoice> choices{
        {0, row(&AppLocalizations::lockImmediatelyRec), row(&AppLocalizations::lockImmediatelySub), {}, {}},
        {1800, row(&AppLocalizations::lock30MinTitle), row(&AppLocalizations::lock30MinSub), {}, {}},
        {3600, row(&AppLocalizations::lock1HourTitle), row(&AppLocalizations::lock1HourSub), {}, {}},
        {10800, row(&AppLocalizations::lock3HoursTitle), row(&AppLocalizations::lock3HoursSub), {}, {}},
        {86400, row(&AppLocalizations::lock1DayTitle), row(&AppLocalizations::lock1DaySub), {}, {}},
        {604800, row(&AppLocalizations::lock1WeekTitle), row(&AppLocalizations::lock1WeekSub), {}, {}},
        {2592000, row(&AppLocalizations::lock1MonthTitle), row(&AppLocalizations::lock1MonthSub), {}, {}},
    };
    // A stored timeout that is not in the list leaves the picker without a mark.
    const std::optional<int> current = m_autoLockSeconds;
    QCoro::Task<std::optional<int>> choosing =
        SettingsDialogs::choose(self, row(&AppLocalizations::selectAutoLockTime), SettingsGlyph::clock,
                                std::move(choices), current, u"auto_lock_option"_s);
    const std::optional<int> chosen = co_await choosing;
    // Closing the picker without a choice comes back empty and changes nothing. Choosing 0 is a
    // value and goes through.
    if (!chosen || !self) co_return;
    co_await security().setAutoLockTimeoutSeconds(*chosen);
    if (!settingsPageShown(self)) co_return;
    m_autoLockSeconds = *chosen;
    refresh();
}

QCoro::Task<> SettingsScreen::lockNow()
{
    // What there is to lock is worked out before the page closes. After closePage() the page may
    // be on its way out, so the lines after it use locals and no members.
    const std::optional<AuthUser> &user = m_controller.user();
    const bool lockVault = user && user->isVaultEncrypted() && !m_controller.isVaultLocked();
    // Both targets are held by QPointers, because closing the page comes in between and either
    // could go with it.
    QPointer<SessionController> session(&m_controller);
    // Without the owner check there would be nothing to open the guard's lock with, so the guard
    // is left out then.
    AuthGuardState *guard = m_biometricEnabled ? AuthGuard::of(this) : nullptr;
    QPointer<AuthGuardState> guarded(guard);
    // The page closes first, then the vault is locked, then the guard.
    closePage();
    if (lockVault && session) session->lockVault();
    if (guarded) guarded->lock();
    co_return;
}

QCoro::Task<> SettingsScreen::setClipboardAutoClear(bool on)
{
    QPointer<SettingsScreen> self(this);
    // The field and the switch change before the store is awaited. After the wait no member is
    // touched, so the page may close meanwhile.
    m_clipboardAutoClear = on;
    refresh();
    ClipboardGuardService &clipboard = m_env.clipboard ? *m_env.clipboard : ClipboardGuardService::instance();
    co_await clipboard.setAutoClearEnabled(on);
}

QCoro::Task<> SettingsScreen::handleVaultEncryptionTap()
{
    QPointer<SettingsScreen> self(this);
    const std::optional<AuthUser> &user = m_controller.user();
    // Three ways lead on from here: signed out, a toast that offers the sign-in; with an encrypted
    // vault, the management sheet; otherwise the setup dialog, if its hook is set.
    if (!user) {
        AppToast::Action action;
        action.labelOf = settingsScreenPageRow(&SettingsPageTexts::settingsLoginAction);
        // The toast can outlive the page, so its action tests `self` before opening the sign-in.
        action.onAction = [self] {
            if (self) startDetached(self->openSignIn(), "sign in");
        };
        AppToast::showInfo(this, settingsScreenRow(&AppLocalizations::vaultE2eeLoginPrompt), 2000, action);
        co_return;
    }
    if (user->isVaultEncrypted()) {
        // `user` refers into the controller and may change during this wait; it is not read
        // afterwards.
        co_await showVaultManagementSheet();
        co_return;
    }
    if (!m_hooks.vaultSetup) co_return;
    QCoro::Task<bool> opening = m_hooks.vaultSetup(this, m_controller);
    co_await opening;
}

QCoro::Task<> SettingsScreen::showVaultManagementSheet()
{
    QPointer<SettingsScreen> self(this);
    QPointer<SessionController> session(&m_controller);
    // The account's vault: the sheet closes with the account's session.
    QCoro::Task<std::optional<SettingsDialogs::VaultAction>> asking =
        SettingsDialogs::vaultManagement(self, m_controller.isVaultLocked());
    // Has to follow the call above: a QCoro task starts running when it is called, so the sheet is
    // already the top overlay here. Called earlier, this would tie some other overlay to the
    // session.
    SessionBound::closeTopOverlayWhenSessionEnds(self, m_controller);
    const std::optional<SettingsDialogs::VaultAction> action = co_await asking;
    // Stops on a dismissal, and also when the page or the session went away while the sheet was
    // open, as happens when the session ends.
    if (!action || !settingsPageShown(self) || !session) co_return;
    // The sheet is closed by now, so a dialog opened from here stands over the settings page and
    // not over the sheet.
    switch (*action) {
    case SettingsDialogs::VaultAction::lock:
        session->lockVault();
        break;
    case SettingsDialogs::VaultAction::resetPassword: {
        QCoro::Task<std::optional<bool>> opening = VaultRecoveryDialog::show(self, *session, false);
        co_await opening;
        break;
    }
    case SettingsDialogs::VaultAction::disable:
        // The sheet lists this action without looking at the hook, so an empty hook is caught here
        // and the tap does nothing.
        if (m_hooks.vaultDisable) {
            QCoro::Task<bool> opening = m_hooks.vaultDisable(self, *session);
            co_await opening;
        }
        break;
    case SettingsDialogs::VaultAction::explain:
        co_await SettingsDialogs::securityExplanation(self);
        break;
    }
}

QCoro::Task<> SettingsScreen::openVaultHealth()
{
    // Both are needed after the waits: the page as the context to open over, the session for the
    // hook.
    QPointer<SettingsScreen> self(this);
    QPointer<SessionController> session(&m_controller);
    if (!m_hooks.vaultHealth) co_return;
    // A locked vault holds no records in memory: the check would report an
    // empty vault. Offer the unlock first.
    const SettingsText lockedText = settingsScreenPageRow(&SettingsPageTexts::healthNeedsUnlockedVault);
    QCoro::Task<bool> unlocking = ImportFlowSupport::ensureVaultUnlocked(self, m_controller);
    const bool unlocked = co_await unlocking;
    // The unlock may have been a long wait, so page and session are tested again before either is
    // used.
    if (!settingsPageShown(self) || !session) co_return;
    // Without the unlock the check does not open, and the toast says that it needs an unlocked
    // vault.
    if (!unlocked) {
        AppToast::showWarning(self, lockedText);
        co_return;
    }
    QCoro::Task<bool> opening = m_hooks.vaultHealth(self, *session);
    co_await opening;
}

QCoro::Task<> SettingsScreen::openAiAgents()
{
    // The tile is visible signed out too, so the tap has to explain that an account is needed. The
    // hook is a plain function; there is nothing to wait for.
    if (!m_controller.user()) {
        AppToast::show(this, settingsScreenPageRow(&SettingsPageTexts::aiAgentsSignInFirst), {});
        co_return;
    }
    if (m_hooks.aiAgents) m_hooks.aiAgents(this, m_controller);
}

// --- Appearance --------------------------------------------------------------

QCoro::Task<> SettingsScreen::chooseTheme()
{
    QPointer<SettingsScreen> self(this);
    QPointer<SessionController> session(&m_controller);
    const auto row = settingsScreenRow;
    // The enum's values serve as the choices' values, and the cast at the end turns the chosen one
    // back.
    QList<SettingsChoice> choices{
        {int(SessionThemeMode::system), row(&AppLocalizations::themeSystem), {}, {}, SettingsGlyph::autoBrightness},
        {int(SessionThemeMode::light), row(&AppLocalizations::themeLight), {}, {}, SettingsGlyph::sun},
        {int(SessionThemeMode::dark), row(&AppLocalizations::themeDark), {}, {}, SettingsGlyph::moon},
    };
    const std::optional<int> current = int(m_controller.themeMode());
    QCoro::Task<std::optional<int>> choosing =
        SettingsDialogs::choose(self, row(&AppLocalizations::selectTheme), SettingsGlyph::palette, std::move(choices),
                                current, u"theme_option"_s);
    const std::optional<int> chosen = co_await choosing;
    // Tests the session and not the page: the theme belongs to the session, so the choice counts
    // even if the page has gone. No field has to be updated either, since refresh() reads the mode
    // from the controller.
    if (!chosen || !session) co_return;
    co_await session->setThemeMode(SessionThemeMode(*chosen));
}

QCoro::Task<> SettingsScreen::chooseLanguage()
{
    QPointer<SettingsScreen> self(this);
    QPointer<SessionController> session(&m_controller);
    const auto row = settingsScreenRow;
    const auto pageRow = settingsScreenPageRow;
    // 0, 1 and 2 are codes of this picker alone: the system's language, Chinese and English. They
    // are turned into a locale after the choice.
    QList<SettingsChoice> choices{
        {0, row(&AppLocalizations::languageSystem), {}, pageRow(&SettingsPageTexts::languageBadgeAuto), {}},
        {1,
         pageRow(&SettingsPageTexts::languageChineseName),
         {},
         pageRow(&SettingsPageTexts::languageBadgeChinese),
         {}},
        {2,
         pageRow(&SettingsPageTexts::languageEnglishName),
         {},
         pageRow(&SettingsPageTexts::languageBadgeEnglish),
         {}},
    };
    const std::optional<QLocale> &locale = m_controller.locale();
    // Stays empty for a stored locale of another language, so that no row is marked then.
    std::optional<int> current;
    if (!locale)
        current = 0;
    else if (locale->language() == QLocale::Chinese)
        current = 1;
    else if (locale->language() == QLocale::English)
        current = 2;
    QCoro::Task<std::optional<int>> choosing =
        SettingsDialogs::choose(self, row(&AppLocalizations::chooseLanguage), SettingsGlyph::globe, std::move(choices),
                                current, u"language_option"_s);
    const std::optional<int> chosen = co_await choosing;
    if (!chosen || !session) co_return;
    // Left empty for the choice 0, which stores no locale and so follows the system. refresh()
    // reads an empty locale the same way.
    std::optional<QLocale> next;
    if (*chosen == 1) next = QLocale(QLocale::Chinese);
    if (*chosen == 2) next = QLocale(QLocale::English);
    co_await session->setLocale(next);
}

QCoro::Task<> SettingsScreen::chooseOrientation()
{
    QPointer<SettingsScreen> self(this);
    QPointer<SessionController> session(&m_controller);
    const auto row = settingsScreenRow;
    // Built like the theme picker, from the enum's values, with a line of description under each
    // title.
    QList<SettingsChoice> choices{
        {int(AppOrientationMode::system),
         row(&AppLocalizations::orientationSystem),
         row(&AppLocalizations::orientationSystemDesc),
         {},
         SettingsGlyph::rotate},
        {int(AppOrientationMode::portrait),
         row(&AppLocalizations::orientationPortrait),
         row(&AppLocalizations::orientationPortraitDesc),
         {},
         SettingsGlyph::document},
        {int(AppOrientationMode::landscape),
         row(&AppLocalizations::orientationLandscape),
         row(&AppLocalizations::orientationLandscapeDesc),
         {},
         SettingsGlyph::layers},
    };
    const std::optional<int> current = int(m_controller.orientationMode());
    QCoro::Task<std::optional<int>> choosing =
        SettingsDialogs::choose(self, row(&AppLocalizations::chooseScreenOrientation), SettingsGlyph::rotate,
                                std::move(choices), current, u"orientation_option"_s);
    const std::optional<int> chosen = co_await choosing;
    // As with the theme, only the session has to be there still; the mode is kept by it and not by
    // the page.
    if (!chosen || !session) co_return;
    co_await session->setOrientationMode(AppOrientationMode(*chosen));
}

// --- Data ----------------------------------------------------------------------

QCoro::Task<> SettingsScreen::openArchived()
{
    // The new page is a child of the overlay host and not of this page, so it is not laid out or
    // clipped inside the settings.
    auto *page = new SettingsArchivedPage(m_controller, OverlayLayer::hostFor(this));
    page->hide();
    co_await FullWindowPage::show(this, page);
}

QCoro::Task<> SettingsScreen::exportBackup()
{
    // Also started from clearLocalData() when the user asks to export first.
    QCoro::Task<> exporting = BackupFlows::exportBackup(this, m_controller);
    co_await exporting;
}

QCoro::Task<> SettingsScreen::importBackup()
{
    // The number that the import returns is not used here.
    QCoro::Task<int> importing = BackupFlows::importBackup(this, m_controller);
    co_await importing;
}

QCoro::Task<> SettingsScreen::importFromThirdParty()
{
    // As above, the flow's result is dropped; this handler only waits for its end.
    QCoro::Task<int> importing = ThirdPartyMigrationSheet::show(this, m_controller);
    co_await importing;
}

QCoro::Task<> SettingsScreen::refreshRecords()
{
    QPointer<SettingsScreen> self(this);
    QPointer<SessionController> session(&m_controller);
    // The tile stays enabled during a sync, so this is what keeps a second click from starting
    // another one.
    if (m_controller.isSyncing()) co_return;
    // Texts and sign-in state are taken before the wait: the page may be gone after it, and the
    // session may have changed.
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool signedIn = m_controller.user().has_value();
    bool failed = false;
    try {
        co_await m_controller.refreshRecords();
    } catch (const std::exception &) {
        // Only noted here, so that one test of page and session below serves both outcomes.
        failed = true;
    }
    if (!settingsPageShown(self) || !session) co_return;
    if (failed) {
        // The session's own error message goes first; the general text fills in when it has none.
        AppToast::showError(self, session->lastError().value_or(texts.refreshFailed()));
        co_return;
    }
    // Signed out, nothing was synced: "already up to date" would claim a
    // sync that never ran.
    const std::optional<QString> message = session->syncMessage();
    // The message was copied above before being cleared here, so it is shown once and does not
    // come up again after the next sync.
    session->clearSyncMessage();
    if (message)
        AppToast::showInfo(self, *message);
    else
        AppToast::showInfo(self, signedIn ? settingsScreenRow(&AppLocalizations::syncAlreadyLatest)
                                          : settingsScreenPageRow(&SettingsPageTexts::syncSignedOutNothing));
}

QCoro::Task<> SettingsScreen::clearLocalData()
{
    QPointer<SettingsScreen> self(this);
    QPointer<SessionController> session(&m_controller);
    const AppLocalizations texts = AppLocalizations::of(this);
    if (!m_hooks.clearLocalData) co_return;
    // The owner is checked only if the owner check is turned on; otherwise the dialog behind the
    // hook opens straight away.
    if (m_biometricEnabled) {
        const std::optional<QString> reason = texts.clearDataBioVerifyReason();
        SecurityService &service = security();
        QCoro::Task<bool> checking = service.authenticate(reason);
        const bool passed = co_await checking;
        // A refused check ends here, before the dialog opens, so nothing has been cleared.
        if (!passed) {
            if (settingsPageShown(self))
                AppToast::showError(self, authFailureText(texts.bioAuthFailed(), service, texts.isZh()));
            co_return;
        }
    }
    if (!settingsPageShown(self) || !session) co_return;
    // The dialog may call this after it has closed, when the page could be gone too, so `self` is
    // tested at the time of the call.
    std::function<void()> exportFirst = [self] {
        if (self) startDetached(self->exportBackup(), "export before clearing");
    };
    QCoro::Task<bool> clearing = m_hooks.clearLocalData(self, *session, std::move(exportFirst));
    const bool cleared = co_await clearing;
    // False covers both a cancelled dialog and the way through the export; in both cases the page
    // stays open as it was.
    if (!cleared || !settingsPageShown(self)) co_return;
    // The stored security settings may have been cleared with the rest, so they are read again
    // before the guard is told to do the same.
    co_await loadSecuritySettings();
    if (!settingsPageShown(self)) co_return;
    if (AuthGuardState *guard = AuthGuard::of(self)) startDetached(guard->refreshBiometricSettings(), "guard refresh");
    closePage();
}

// --- Account -------------------------------------------------------------------

QCoro::Task<> SettingsScreen::openSignIn()
{
    // Reached from the user card's button, the login tile and the toast of the vault tile. The
    // page goes into the overlay host and so covers the settings.
    auto *page = new SettingsSignInPage(m_controller, OverlayLayer::hostFor(this));
    page->hide();
    co_await FullWindowPage::show(this, page);
}

QCoro::Task<> SettingsScreen::changePassword()
{
    QPointer<SettingsScreen> self(this);
    if (!m_hooks.changePassword) co_return;
    // Made before the wait and independent of the page; the toast looks up the words when it shows
    // them.
    const SettingsText done = settingsScreenRow(&AppLocalizations::passwordChangeSuccess);
    QCoro::Task<bool> opening = m_hooks.changePassword(self, m_controller);
    const bool changed = co_await opening;
    // A cancelled dialog returns false and leaves without a message.
    if (changed && settingsPageShown(self)) AppToast::showSuccess(self, done);
}

QCoro::Task<> SettingsScreen::confirmLogout()
{
    QPointer<SettingsScreen> self(this);
    QPointer<SessionController> session(&m_controller);
    const std::optional<AuthUser> &user = m_controller.user();
    // Names the account in the question. Without a user the label is empty.
    const QString label = user ? LogoutConfirmDialog::accountLabel(user->phone(), user->username()) : QString();
    QCoro::Task<std::optional<bool>> asking = LogoutConfirmDialog::show(self, label);
    // As with the vault sheet, this must come after the dialog has opened, so that the dialog is
    // the overlay it finds on top.
    SessionBound::closeTopOverlayWhenSessionEnds(self, m_controller);
    const std::optional<bool> confirmed = co_await asking;
    // An empty result, from a dismissal, counts as a no. If the session ended while the dialog was
    // open, there is nothing left to sign out.
    if (!confirmed.value_or(false) || !settingsPageShown(self) || !session) co_return;
    // The page goes first, so it is never seen half signed out.
    closePage();
    // Goes through `session` and not m_controller, since the page was closed just above and its
    // members may no longer be there.
    co_await session->logout();
}

QCoro::Task<> SettingsScreen::deleteAccount()
{
    QPointer<SettingsScreen> self(this);
    if (!m_hooks.deleteAccount) co_return;
    QCoro::Task<bool> opening = m_hooks.deleteAccount(self, m_controller);
    const bool deleted = co_await opening;
    if (!self) co_return;
    // Closes only after a completed deletion; a cancelled one leaves the page open.
    if (deleted && settingsPageShown(self)) closePage();
}

QCoro::Task<> SettingsScreen::shareApp()
{
    QPointer<SettingsScreen> self(this);
    ShareContext context;
    context.isZh = AppLocalizations::of(this).isZh();
    // The whole page in screen coordinates: a page of 800 × 600 at (100, 50) gives a rectangle
    // from there with that size.
    context.anchor = QRectF(mapToGlobal(QPoint(0, 0)), QSizeF(size()));
    // The share can outlast the page, so both callbacks hold a QPointer. This one lets the share
    // ask whether the page is still in view; the next drops its toast once the page is gone.
    context.isShown = [self] { return settingsPageShown(self); };
    context.showSuccessToast = [self](const QString &text) {
        if (self) AppToast::showSuccess(self, text);
    };
    co_await GrowthNudgeService::instance().shareAppWithFriends(std::move(context));
}
