// Pictures of the home screen and its pieces: the list with a selected
// record, a search without a match, the empty and locked vaults, the
// archived records, the folder dialogs, the record menu, the banner of a
// damaged record, and the notice and prompt of changes that wait for the
// vault's previous master password.
#include "core/localization/app_localizations_delegate.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/detached_task.h"
#include "core/utils/responsive_layout.h"
#include "features/session/session_controller.h"
#include "features/totp/archived/archived_records_screen.h"
#include "features/totp/home/banners/home_banners.h"
#include "features/totp/home/folders/folder_dialogs.h"
#include "features/totp/home/home_screen.h"
#include "features/totp/home/logic/home_view_logic.h"
#include "features/vault/previous_password_dialog.h"
#include "screen_catalog.h"
#include "support/async.h"
#include "support/demo_session.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Keeps the demo session alive exactly as long as the picture's window.
class SessionHolder : public QObject
{
public:
    SessionHolder(std::unique_ptr<DemoSession> session, QObject *parent) : QObject(parent), session(std::move(session))
    {}
    std::unique_ptr<DemoSession> session;
};

// A fixed moment, so that codes and countdowns are the same in every run.
const QDateTime kShotTime = QDateTime::fromSecsSinceEpoch(1'777'777'777, Qt::UTC);

void prepare(ScreenContext &ctx)
{
    AppLocalizationsDelegate::install(ctx.window, ctx.zh ? QLocale(u"zh_CN"_s) : QLocale(u"en_US"_s));
    AppTheme::apply(qApp, ctx.dark ? AppThemeMode::dark : AppThemeMode::light);
}

DemoSession &sessionWith(ScreenContext &ctx, QList<TotpRecord> records)
{
    DemoSession::Options options;
    options.records = std::move(records);
    auto *holder = new SessionHolder(std::make_unique<DemoSession>(options), ctx.window);
    return *holder->session;
}

HomeScreen *homeWith(ScreenContext &ctx, QList<TotpRecord> records)
{
    prepare(ctx);
    DemoSession &session = sessionWith(ctx, std::move(records));
    HomeScreen::Options options;
    options.clock = [] { return kShotTime; };
    options.lifecycle = ctx.lifecycle;
    auto *home = new HomeScreen(session.controller(), ctx.window, options);
    ctx.layout->addWidget(home);
    return home;
}

HomeScreen *homeOf(ScreenContext &ctx)
{
    return ctx.window->findChild<HomeScreen *>();
}

qint64 idOf(HomeScreen *home, const QString &issuer)
{
    for (const TotpRecord &record : home->recordIndex().sorted()) {
        if (record.issuer() == issuer) return record.id();
    }
    return 0;
}

QList<TotpRecord> richSamples()
{
    QList<TotpRecord> records = DemoSession::sampleRecords();
    records[0] = records[0].copyWith({.password = u"hunter2-hunter2"_s,
                                      .websiteUrl = u"github.com"_s,
                                      .notes = u"Recovery codes are in the safe."_s});
    return records;
}

// Enough folders for the chips to pass the window's edge and enough records
// for the letter index.
QList<TotpRecord> manyFolders()
{
    QList<TotpRecord> records = richSamples();
    const QStringList folders = {u"Personal"_s, u"Shopping"_s, u"Social media"_s, u"Gaming"_s, u"家庭"_s};
    const QStringList issuers = {u"Amazon"_s, u"Reddit"_s, u"Steam"_s, u"Discord"_s, u"Twitter"_s, u"Netflix"_s};
    for (qsizetype i = 0; i < issuers.size(); ++i) {
        records << TotpRecord().copyWith({.name = u"alice"_s,
                                          .issuer = issuers.at(i),
                                          .secret = u"JBSWY3DPEHPK3PXP"_s,
                                          .folder = folders.at(i % folders.size())});
    }
    return records;
}

// The picture's own store folder, for the screens that start the store more
// than once; it goes with the window, after the store has closed.
class StoreFolder : public QObject
{
public:
    explicit StoreFolder(QObject *parent) : QObject(parent) {}
    QTemporaryDir dir;
};

void startStoreAt(const QString &path)
{
    AppStorage::resetForTesting();
    runSync(AppStorage::initialize(AppStorageEnvironment::at(path)));
    AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, u"2.0.0"_s);
}

// The home screen after a start that found one record's row damaged, while a
// copy of the store kept by an earlier start still holds it whole: the
// banner and its restore button.
HomeScreen *homeWithDamagedRecord(ScreenContext &ctx)
{
    prepare(ctx);
    auto *folder = new StoreFolder(ctx.window);
    const QString path = folder->dir.path();
    startStoreAt(path);
    qint64 damagedId = 0;
    {
        DemoSession::Options options;
        options.records = richSamples();
        DemoSession first(options);
        for (const TotpRecord &record : first.controller().records()) {
            if (record.issuer() == u"Google"_s) damagedId = record.id();
        }
    }
    // This start keeps a copy of the store with every row whole.
    startStoreAt(path);
    {
        MmkvVaultRowStore rows;
        if (const auto row = runSync(rows.getRow(damagedId)))
            runSync(rows.putRow(row->copyWith({.encryptedPayload = u"AAAA:BBBB:CCCC"_s})));
    }
    startStoreAt(path);
    return homeWith(ctx, {});
}

// The home screen of a device signed out of an encrypted vault: its records
// stay sealed on the device, and the page says so.
HomeScreen *homeWithSealedRecords(ScreenContext &ctx)
{
    {
        DemoSession::Options options;
        options.records = richSamples();
        DemoSession first(options);
    }
    {
        MmkvVaultRowStore rows;
        for (const EncryptedVaultRow &row : runSync(rows.getAllRows()))
            runSync(rows.putRow(row.copyWith({.encryptionMode = VaultRowEncryptionMode::master})));
    }
    return homeWith(ctx, {});
}

// The same device after the account of those records was deleted: the page
// says they can no longer be opened, and how to remove them.
HomeScreen *homeWithSealedRecordsOfDeletedAccount(ScreenContext &ctx)
{
    AppStorage::instance().setBoolSync(QString(StorageKeys::sealedRowsOfDeletedAccount), true);
    return homeWithSealedRecords(ctx);
}

// The session behind the home screen of the previous-password prompt's
// pictures, for the prompt opened over it.
SessionController *g_previousPasswordShotSession = nullptr;

void homeForPreviousPasswordPrompt(ScreenContext &ctx)
{
    prepare(ctx);
    DemoSession &session = sessionWith(ctx, richSamples());
    g_previousPasswordShotSession = &session.controller();
    HomeScreen::Options options;
    options.clock = [] { return kShotTime; };
    options.lifecycle = ctx.lifecycle;
    ctx.layout->addWidget(new HomeScreen(session.controller(), ctx.window, options));
}

PreviousPasswordDialog *openPreviousPasswordPrompt(ScreenContext &ctx)
{
    startDetached(PreviousPasswordDialog::show(homeOf(ctx), *g_previousPasswordShotSession, 2), "picture prompt");
    ScreenCatalog::settle(300);
    return ctx.window->findChild<PreviousPasswordDialog *>(u"previous_password_dialog"_s);
}

[[maybe_unused]] const bool registered = [] {
    ScreenCatalog::add({"home_list", [](ScreenContext &ctx) { homeWith(ctx, richSamples()); }, {}});
    ScreenCatalog::add({"home_selected", [](ScreenContext &ctx) { homeWith(ctx, richSamples()); },
                        [](ScreenContext &ctx) {
                            HomeScreen *home = homeOf(ctx);
                            home->setSelectedId(idOf(home, u"GitHub"_s));
                        }});
    ScreenCatalog::add(
        {"home_no_match", [](ScreenContext &ctx) { homeWith(ctx, richSamples()); },
         [](ScreenContext &ctx) { ctx.window->findChild<QLineEdit *>(u"home_search_field"_s)->setText(u"zzz"_s); }});
    ScreenCatalog::add({"home_empty", [](ScreenContext &ctx) { homeWith(ctx, {}); }, {}});
    // A record another client made with 7 digits: its code box says why no
    // code is shown.
    ScreenCatalog::add({"home_code_not_shown",
                        [](ScreenContext &ctx) {
                            QList<TotpRecord> records = richSamples();
                            records << TotpRecord().copyWith({.name = u"ops@example.com"_s,
                                                              .issuer = u"Legacy VPN"_s,
                                                              .secret = u"JBSWY3DPEHPK3PXP"_s,
                                                              .digits = 7});
                            homeWith(ctx, records);
                        },
                        [](ScreenContext &ctx) {
                            HomeScreen *home = homeOf(ctx);
                            home->setSelectedId(idOf(home, u"Legacy VPN"_s));
                        }});
    // The folder chips scrolled to their end: the last one stands whole
    // before the Manage button.
    ScreenCatalog::add({"home_folders_scrolled", [](ScreenContext &ctx) { homeWith(ctx, manyFolders()); },
                        [](ScreenContext &ctx) {
                            auto *bar = ctx.window->findChild<QWidget *>(u"folder_filter_bar"_s);
                            if (auto *strip = bar ? bar->findChild<QScrollArea *>() : nullptr)
                                strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->maximum());
                        }});
    ScreenCatalog::add({"home_damaged_record", [](ScreenContext &ctx) { homeWithDamagedRecord(ctx); },
                        [](ScreenContext &ctx) {
                            // The kept copy is looked for after the start.
                            const QDeadlineTimer deadline(20000);
                            while (!deadline.hasExpired()) {
                                auto *restore = ctx.window->findChild<QPushButton *>(u"btn_restore_damaged_records"_s);
                                if (restore && restore->isVisible()) break;
                                ScreenCatalog::settle(50);
                            }
                        }});
    ScreenCatalog::add({"home_sealed_records", [](ScreenContext &ctx) { homeWithSealedRecords(ctx); }, {}});
    ScreenCatalog::add({"home_sealed_records_deleted_account",
                        [](ScreenContext &ctx) { homeWithSealedRecordsOfDeletedAccount(ctx); },
                        {}});
    ScreenCatalog::add({"home_locked_view",
                        [](ScreenContext &ctx) {
                            prepare(ctx);
                            ctx.layout->addWidget(new LockedVaultView(ctx.window));
                        },
                        {}});
    // The notice as it stands under the app bar, at the page's side space.
    ScreenCatalog::add({"home_previous_password_banner",
                        [](ScreenContext &ctx) {
                            prepare(ctx);
                            auto *page = new QWidget(ctx.window);
                            auto *column = new QVBoxLayout(page);
                            const int side = int(ResponsiveLayout::getHorizontalPadding(QSizeF(ctx.size)));
                            column->setContentsMargins(side, 16, side, 16);
                            auto *banner = new PreviousPasswordBanner(page);
                            banner->setCount(2);
                            column->addWidget(banner);
                            column->addStretch();
                            ctx.layout->addWidget(page);
                        },
                        {}});
    ScreenCatalog::add({"home_previous_password_prompt", homeForPreviousPasswordPrompt,
                        [](ScreenContext &ctx) { openPreviousPasswordPrompt(ctx); }});
    // Confirmed with nothing typed: the prompt stays and says what it needs
    // (a wrong password shows its message in the same place; the tests drive
    // that one over the service, which the pictures do not run).
    ScreenCatalog::add({"home_previous_password_empty", homeForPreviousPasswordPrompt, [](ScreenContext &ctx) {
                            QPointer<PreviousPasswordDialog> dialog = openPreviousPasswordPrompt(ctx);
                            if (dialog) startDetached(dialog->submit(), "picture prompt submit");
                            ScreenCatalog::settle(100);
                        }});
    ScreenCatalog::add({"home_action_menu", [](ScreenContext &ctx) { homeWith(ctx, richSamples()); },
                        [](ScreenContext &ctx) {
                            HomeScreen *home = homeOf(ctx);
                            startDetached(home->showActionMenu(idOf(home, u"Google"_s)), "picture menu");
                        }});
    ScreenCatalog::add(
        {"home_folder_manage", [](ScreenContext &ctx) { homeWith(ctx, richSamples()); },
         [](ScreenContext &ctx) { startDetached(homeOf(ctx)->showAllFoldersManageDialog(), "picture folders"); }});
    ScreenCatalog::add({"home_folder_rename", [](ScreenContext &ctx) { homeWith(ctx, richSamples()); },
                        [](ScreenContext &ctx) {
                            startDetached(homeOf(ctx)->showAllFoldersManageDialog(), "picture folders");
                            ScreenCatalog::settle(300);
                            ScreenCatalog::click(ctx.window, "btn_rename_folder_Work");
                        }});
    ScreenCatalog::add({"archived_records",
                        [](ScreenContext &ctx) {
                            prepare(ctx);
                            DemoSession &session = sessionWith(ctx, richSamples());
                            ctx.layout->addWidget(new ArchivedRecordsScreen(session.controller(), ctx.window));
                        },
                        {}});
    ScreenCatalog::add({"archived_records_empty",
                        [](ScreenContext &ctx) {
                            prepare(ctx);
                            DemoSession &session = sessionWith(ctx, {});
                            ctx.layout->addWidget(new ArchivedRecordsScreen(session.controller(), ctx.window));
                        },
                        {}});
    return true;
}();

} // namespace
