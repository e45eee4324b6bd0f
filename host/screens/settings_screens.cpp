// Pictures of the settings page and its pickers and sheets.
#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/localization/app_localizations_settings_page.h"
#include "core/utils/detached_task.h"
#include "core/utils/work_progress.h"
#include "features/backup/backup_progress_panel.h"
#include "features/session/session_controller.h"
#include "features/settings/settings_dialogs.h"
#include "features/settings/settings_screen.h"
#include "screen_catalog.h"
#include "support/demo_session.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Registers the settings pictures, all built on the same page over a demo session with sample
// records. Setup creates the session's owner and the page under the window; the act step then
// scrolls the page, opens a picker or sheet over it, or shows a running restore. Because setup
// hands nothing on, act steps look the page up again among the window's children. Dialogs run as
// detached coroutines, since a picture needs them open rather than answered.
class SettingsDemoOwner : public QObject
{
public:
    explicit SettingsDemoOwner(QObject *parent) : QObject(parent)
    {
        DemoSession::Options options;
        options.records = DemoSession::sampleRecords();
        session = std::make_unique<DemoSession>(options);
    }
    // The page works on this session's controller without owning it, so the session is tied to the
    // window and not to the function that builds the page.
    std::unique_ptr<DemoSession> session;
};

// Every road filled, so that every tile shows.
SettingsPageHooks settingsPictureHooks()
{
    SettingsPageHooks hooks;
    // One coroutine serves every hook of this signature: it finishes at once with false. It
    // captures nothing, so copies of it can be stored and run at any later time.
    auto nothing = [](QWidget *, SessionController &) -> QCoro::Task<bool> { co_return false; };
    hooks.changePassword = nothing;
    hooks.deleteAccount = nothing;
    // This hook also receives a callback, so it cannot share the lambda above; the callback is
    // never called.
    hooks.clearLocalData = [](QWidget *, SessionController &, std::function<void()>) -> QCoro::Task<bool> {
        co_return false;
    };
    hooks.feedback = nothing;
    hooks.about = nothing;
    hooks.vaultSetup = nothing;
    hooks.vaultDisable = nothing;
    hooks.vaultHealth = nothing;
    hooks.quickFillOptions = [](QWidget *, SessionController &) {};
    hooks.aiAgents = [](QWidget *, SessionController &) {};
    return hooks;
}

SettingsScreen *settingsPage(ScreenContext &ctx)
{
    // No locale is passed and ctx.zh is not read here: the catalog has already set the system
    // language to match it.
    AppLocalizationsDelegate::install(ctx.window, std::nullopt);
    AppTheme::apply(qApp, ctx.dark ? AppThemeMode::dark : AppThemeMode::light);
    auto *owner = new SettingsDemoOwner(ctx.window);
    SettingsScreenEnvironment env;
    // Fixed answers keep the picture from depending on the machine that takes it.
    env.trayAvailable = [] { return true; };
    env.updatePolicy = [] { return true; };
    auto *page = new SettingsScreen(owner->session->controller(), settingsPictureHooks(), ctx.window, env);
    ctx.layout->addWidget(page);
    return page;
}

void scrollSettingsTo(ScreenContext &ctx, double fraction)
{
    // The scroll range is known only after the page has been laid out; read earlier, maximum()
    // could still be 0 and every fraction would land at the top.
    ScreenCatalog::settle(300);
    if (auto *list = ctx.window->findChild<QScrollArea *>(u"settings_list"_s)) {
        QScrollBar *bar = list->verticalScrollBar();
        // The fraction is of the scrollable range, not of the content's height: with a maximum of
        // 1000, 0.55 gives 550 and 1.0 gives the very end.
        bar->setValue(int(bar->maximum() * fraction));
    }
    ScreenCatalog::settle(100);
}

// The numbers follow the order of the picker names in the registration below. The page may be null
// when the lookup found none, and it is not touched again after the picker closes.
QCoro::Task<> settingsPicker(QPointer<SettingsScreen> page, int which)
{
    if (!page) co_return;
    switch (which) {
    case 0:
        co_await page->chooseTheme();
        break;
    case 1:
        co_await page->chooseLanguage();
        break;
    case 2:
        co_await page->chooseOrientation();
        break;
    case 3:
        co_await page->chooseAutoLock();
        break;
    default:
        break;
    }
}

QCoro::Task<> settingsVaultSheet(QPointer<QWidget> over)
{
    const std::optional<SettingsDialogs::VaultAction> action = co_await SettingsDialogs::vaultManagement(over, false);
    Q_UNUSED(action);
}

QCoro::Task<> settingsExplanation(QPointer<QWidget> over)
{
    co_await SettingsDialogs::securityExplanation(over);
}

// A restore under way, two fifths done: the panel that follows it, kept
// open for as long as the window lives.
class SettingsProgressHolder : public QObject
{
public:
    explicit SettingsProgressHolder(QWidget *over)
        : QObject(over), progress(std::make_shared<WorkProgress>()),
          panel(
              over,
              [](const AppLocalizations &texts) { return SettingsPageTexts(texts.isZh()).backupRestoreInProgress(); },
              progress)
    {
        // 4000 of 10000 is two fifths. The work is never finished, so the panel has no end to
        // react to.
        progress->start(10000);
        progress->advance(4000);
    }
    // Must stay declared before the panel: members are built in declaration order, and the panel's
    // constructor is given this pointer.
    std::shared_ptr<WorkProgress> progress;
    BackupProgressPanel panel;
};

[[maybe_unused]] const bool registered = [] {
    ScreenCatalog::add({"settings_page", [](ScreenContext &ctx) { settingsPage(ctx); },
                        [](ScreenContext &) { ScreenCatalog::settle(300); }});
    ScreenCatalog::add({"settings_page_data", [](ScreenContext &ctx) { settingsPage(ctx); },
                        [](ScreenContext &ctx) { scrollSettingsTo(ctx, 0.55); }});
    ScreenCatalog::add({"settings_page_account", [](ScreenContext &ctx) { settingsPage(ctx); },
                        [](ScreenContext &ctx) { scrollSettingsTo(ctx, 1.0); }});
    // Position matters: entry 2, the orientation picker, is opened by case 2 of settingsPicker. A
    // new name needs a case there and a higher loop limit.
    const char *pickers[] = {"settings_theme_picker", "settings_language_picker", "settings_orientation_picker",
                             "settings_auto_lock_picker"};
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value because the act step runs long after the loop has ended.
        // The name may be kept as a bare pointer, since it points to a string literal and not into
        // the local array.
        ScreenCatalog::add({pickers[i], [](ScreenContext &ctx) { settingsPage(ctx); },
                            [i](ScreenContext &ctx) {
                                auto *page = ctx.window->findChild<SettingsScreen *>();
                                startDetached(settingsPicker(page, i), "settings picker picture");
                            }});
    }
    ScreenCatalog::add(
        {"settings_vault_sheet", [](ScreenContext &ctx) { settingsPage(ctx); },
         [](ScreenContext &ctx) { startDetached(settingsVaultSheet(ctx.window), "vault sheet picture"); }});
    ScreenCatalog::add(
        {"settings_security_explanation", [](ScreenContext &ctx) { settingsPage(ctx); },
         [](ScreenContext &ctx) { startDetached(settingsExplanation(ctx.window), "explanation picture"); }});
    ScreenCatalog::add({"settings_backup_progress", [](ScreenContext &ctx) { settingsPage(ctx); },
                        [](ScreenContext &ctx) {
                            auto *page = ctx.window->findChild<SettingsScreen *>();
                            // Without a page the holder would have no parent, and nothing would
                            // ever delete it.
                            if (!page) return;
                            new SettingsProgressHolder(page);
                            // The panel opens once the work has taken a moment.
                            ScreenCatalog::settle(BackupProgressPanel::kOpenDelayMs + 300);
                        }});
    ScreenCatalog::add({"settings_archived", [](ScreenContext &ctx) { settingsPage(ctx); },
                        [](ScreenContext &ctx) {
                            auto *page = ctx.window->findChild<SettingsScreen *>();
                            if (page) startDetached(page->openArchived(), "archived picture");
                        }});
    return true;
}();

} // namespace
