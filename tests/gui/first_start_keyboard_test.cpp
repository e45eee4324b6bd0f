// The keyboard in the real root view from a new profile's first start: the
// agreement, "Continue without login", records restored from the empty
// vault's card, then nothing but keys, sent to the window as the desktop
// sends them.

#include "gui/auth_test_fixture.h"

#include "app/app_screens.h"
#include "app/controller_app_session.h"
#include "app/orvane_totp_app.h"
#include "core/platform/shortcut_keys.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/services/security/app_lifecycle.h"
#include "features/import/file_dialogs.h"
#include "features/settings/settings_screen.h"
#include "features/totp/home/home_screen.h"
#include "features/totp/home/list/expanded_card.h"
#include "features/totp/home/list/grouped_record_list.h"
#include "features/totp/home/list/record_list_model.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"

#include "support/desktop_keys.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace authtest;

namespace {

TotpRecord firstStartRecord(const QString &issuer, const QString &name, const QString &folder = {},
                            int secretNumber = 0)
{
    // A secret of its own for each number: records sharing one are duplicates.
    static const QString alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"_s;
    QString secret = u"JBSWY3DPEHPK"_s;
    for (int i = 0, n = secretNumber; i < 4; ++i, n /= 32)
        secret += alphabet.at(n % 32);
    TotpRecordChanges changes{.name = name, .issuer = issuer, .secret = secret};
    if (!folder.isEmpty()) changes.folder = folder;
    return TotpRecord().copyWith(changes);
}

class FirstStartKeyboardTest : public AuthFixture
{
protected:
    void SetUp() override
    {
        AuthFixture::SetUp();
        ASSERT_TRUE(files.isValid());
        // The home page, the settings page and every flow as the app wires them.
        AppScreens::install();
    }

    void TearDown() override
    {
        AppToast::hide();
        FileDialogs::setOpenPicker({});
        window.reset();
        appSession = nullptr;
        ControllerAppSession::setHomeScreenFactory({});
        AuthFixture::TearDown();
    }

    // A new profile: the agreement, then "Continue without login".
    HomeScreen *firstStart(QSize size = QSize(960, 680))
    {
        ControllerAppSession::Options options;
        const ApiClientOptions apiOptions = clientOptions();
        options.makeApiClient = [apiOptions]() -> QCoro::Task<std::unique_ptr<ApiClient>> {
            QCoro::Task<std::unique_ptr<ApiClient>> creating = ApiClient::create(apiOptions);
            std::unique_ptr<ApiClient> made = co_await creating;
            co_return made;
        };
        options.environment = environment();
        QVBoxLayout *layout = showWindow(size);
        OrvaneTotpApp::Dependencies deps;
        deps.lifecycle = &lifecycle;
        deps.appliesTheme = false;
        auto session = std::make_unique<ControllerAppSession>(std::move(options));
        appSession = session.get();
        layout->addWidget(new OrvaneTotpApp(std::move(session), window.get(), deps));
        expose();
        EXPECT_TRUE(waitFor([&] { return shown(u"btn_agree_privacy"_s); }));
        clickOn(u"btn_agree_privacy"_s);
        EXPECT_TRUE(waitFor([&] { return shown(u"btn_continue_offline"_s); }));
        clickOn(u"btn_continue_offline"_s);
        EXPECT_TRUE(waitFor([&] { return shown(u"guide_offline_backup"_s); }));
        return find<HomeScreen>(u"totp_home_screen"_s);
    }

    // Restores `records` from a password backup through the empty vault's card.
    void restoreFromTheEmptyVault(const QList<TotpRecord> &records)
    {
        const QString path = files.filePath(u"orvane_backup.txt"_s);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            const QByteArray payload = BackupRestoreService::buildPayloadJson(records, 1'700'000'000'000, false);
            file.write(
                BackupRestoreService::encryptAuthenticatedData(QString::fromUtf8(payload), u"pw123456"_s).toUtf8());
        }
        clickOn(u"guide_offline_backup"_s);
        QFileDialog *picker = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(top); d && d->isVisible()) picker = d;
            return picker != nullptr;
        }));
        picker->selectFile(path);
        static_cast<QDialog *>(picker)->accept();
        QPointer<QFileDialog> gone(picker);
        ASSERT_TRUE(waitFor([&] { return !gone; }));
        ASSERT_TRUE(waitFor([&] { return shown(u"field_import_password"_s); }));
        type(u"pw123456"_s);
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return appController()->records().size() == records.size(); }, 60000))
            << appController()->records().size() << " restored; on top: "
            << (OverlayEntry::topOf(host()) ? OverlayEntry::topOf(host())->objectName().toStdString() : "nothing");
        ASSERT_TRUE(waitFor([&] { return !shown(u"field_import_password"_s) && !OverlayEntry::topOf(host()); }));
    }

    SessionController *appController() const { return appSession ? appSession->controller() : nullptr; }

    QWidget *host() const { return OverlayLayer::hostFor(find<HomeScreen>(u"totp_home_screen"_s)); }

    // The visible widget of that name not on its way out.
    QWidget *shown(const QString &name) const
    {
        for (QWidget *w : window->findChildren<QWidget *>(name)) {
            if (w->isVisible() && !(OverlayEntry::of(w) && OverlayEntry::of(w)->isClosing())) return w;
        }
        return nullptr;
    }

    void clickOn(const QString &name)
    {
        QWidget *widget = nullptr;
        ASSERT_TRUE(waitFor([&] {
            widget = shown(name);
            return widget && !widget->rect().isEmpty();
        })) << name.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    // Typed one key at a time into whatever has the keyboard.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window->windowHandle(), c.toLatin1());
    }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window->windowHandle(), Qt::Key(key), modifiers);
    }

    // Where the window's keys go: its focus widget, or the window itself.
    std::string keyboardOwner() const
    {
        QWidget *owner = window->focusWidget();
        const QString name = owner
                                 ? owner->objectName() + u"/"_s + QString::fromLatin1(owner->metaObject()->className())
                                 : u"the window itself"_s;
        return QString(name + (QApplication::activeWindow() ? QString() : u" (no active window)"_s)).toStdString();
    }

    AppLifecycle lifecycle;
    QTemporaryDir files;
    ControllerAppSession *appSession = nullptr;
};

} // namespace

// A click on a folder chip leaves the keyboard with the home screen: the
// search takes Ctrl+F and the typing, Ctrl+N opens the add sheet, Ctrl+,
// the settings page, and that page takes Tab and Enter, with its focus
// shown. The picker of the backup file was a window of its own.
TEST_F(FirstStartKeyboardTest, AFolderChipClickedInTheFirstSessionLeavesTheKeyboardAlive)
{
    HomeScreen *home = firstStart();
    ASSERT_TRUE(home);
    restoreFromTheEmptyVault(
        {firstStartRecord(u"GitHub"_s, u"octo"_s, u"Work"_s), firstStartRecord(u"Steam"_s, u"gamer"_s)});
    clickOn(u"folder_chip_Work"_s);
    // Back in the event loop: the chips the click replaced are deleted.
    flushDeletes();
    ASSERT_TRUE(waitFor([&] { return home->folderFilter() == std::optional<QString>(u"Work"_s); }));

    press(Qt::Key_F, Qt::ControlModifier);
    type(u"Git"_s);
    auto *search = find<QLineEdit>(u"home_search_field"_s);
    EXPECT_EQ(search->text(), u"Git"_s) << "keys went to " << keyboardOwner();
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return search->text().isEmpty(); })) << "keys went to " << keyboardOwner();

    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return shown(u"home_quick_action_sheet_overlay"_s) != nullptr; }))
        << "keys went to " << keyboardOwner();
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !shown(u"home_quick_action_sheet_overlay"_s); }));

    press(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] {
        auto *settings = window->findChild<SettingsScreen *>();
        return settings && settings->isVisible();
    })) << "keys went to "
        << keyboardOwner();
    auto *settings = window->findChild<SettingsScreen *>();
    // The page's first control has the keyboard, and shows it.
    ASSERT_TRUE(waitFor([&] {
        return QApplication::focusWidget() && settings->isAncestorOf(QApplication::focusWidget());
    })) << "keys go to "
        << keyboardOwner();
    QWidget *first = QApplication::focusWidget();
    EXPECT_EQ(first->objectName(), u"btn_appbar_back"_s);
    press(Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() != first; }));
    EXPECT_TRUE(settings->isAncestorOf(QApplication::focusWidget())) << keyboardOwner();
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == first; })) << keyboardOwner();
    press(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return !window->findChild<SettingsScreen *>() || !settings->isVisible(); }));
}

// The same roads with a level-3 shift locked on a German layout, the keys as
// the desktop sends them (the group switch on each, Ctrl+, as Ctrl+·):
// Ctrl+N opens the add sheet and Escape closes it, Ctrl+, opens the settings
// page and Enter on its back button closes it.
TEST_F(FirstStartKeyboardTest, ShortcutsAndEnterWorkWithALevelThreeShiftLocked)
{
    using namespace desktopkeys;
    ShortcutKeys::setBaseKeyLookup(germanBaseKey);
    const auto noLookup = qScopeGuard([] { ShortcutKeys::setBaseKeyLookup({}); });
    HomeScreen *home = firstStart();
    ASSERT_TRUE(home);
    QWindow *desktop = window->windowHandle();

    send(desktop, ctrlN());
    ASSERT_TRUE(waitFor([&] { return shown(u"home_quick_action_sheet_overlay"_s) != nullptr; }))
        << "keys went to " << keyboardOwner();
    send(desktop, escape());
    ASSERT_TRUE(waitFor([&] { return !shown(u"home_quick_action_sheet_overlay"_s); }));

    send(desktop, ctrlComma());
    ASSERT_TRUE(waitFor([&] {
        auto *settings = window->findChild<SettingsScreen *>();
        return settings && settings->isVisible();
    })) << "keys went to "
        << keyboardOwner();
    auto *settings = window->findChild<SettingsScreen *>();
    ASSERT_TRUE(waitFor([&] {
        return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == u"btn_appbar_back"_s;
    })) << "keys go to "
        << keyboardOwner();
    send(desktop, returnKey());
    EXPECT_TRUE(waitFor([&] { return !window->findChild<SettingsScreen *>() || !settings->isVisible(); }));
}

namespace {

// Whether the row of record `id` lies whole inside the list's viewport.
bool rowShownWhole(const QListView *view, qint64 id)
{
    const auto *model = qobject_cast<const RecordListModel *>(view->model());
    const int row = model ? model->rowOf(id) : -1;
    if (row < 0) return false;
    const QRect rect = view->visualRect(model->index(row));
    return rect.isValid() && view->viewport()->rect().contains(rect);
}

} // namespace

class FirstStartListKeysTest : public FirstStartKeyboardTest, public ::testing::WithParamInterface<QSize>
{
};

// With two thousand records the list follows the keyboard: every record the
// arrows, Page Up, Page Down, Home and End select is scrolled into view, in
// the two panes of a wide window and with the card expanded in a narrow one.
TEST_P(FirstStartListKeysTest, TheListFollowsTheSelectionMadeWithTheKeyboard)
{
    HomeScreen *home = firstStart(GetParam());
    ASSERT_TRUE(home);
    QList<TotpRecord> records;
    for (int i = 0; i < 2000; ++i)
        records << firstStartRecord(u"Service %1"_s.arg(i, 4, 10, QLatin1Char('0')), u"user%1"_s.arg(i), {}, i);
    restoreFromTheEmptyVault(records);
    auto *view = find<QListView>(u"home_record_list"_s);
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return home->shownIds().size() == 2000 && view->isVisible(); }));
    const QList<qint64> shown = home->shownIds();

    // The first card, clicked.
    const auto *model = qobject_cast<const RecordListModel *>(view->model());
    const QRect first = view->visualRect(model->index(model->rowOf(shown.first())));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_EQ(home->selectedId(), shown.first());

    for (int i = 0; i < 60; ++i)
        press(Qt::Key_Down);
    ASSERT_EQ(home->selectedId(), shown.at(60));
    EXPECT_TRUE(rowShownWhole(view, shown.at(60)));

    const int before = int(shown.indexOf(*home->selectedId()));
    press(Qt::Key_PageDown);
    const int paged = int(shown.indexOf(home->selectedId().value_or(-1)));
    EXPECT_GT(paged, before + 1);
    EXPECT_TRUE(rowShownWhole(view, shown.at(paged)));
    press(Qt::Key_PageUp);
    EXPECT_EQ(home->selectedId(), shown.at(before));
    EXPECT_TRUE(rowShownWhole(view, shown.at(before)));

    press(Qt::Key_End);
    EXPECT_EQ(home->selectedId(), shown.last());
    EXPECT_TRUE(rowShownWhole(view, shown.last()));
    press(Qt::Key_Up);
    EXPECT_EQ(home->selectedId(), shown.at(shown.size() - 2));
    EXPECT_TRUE(rowShownWhole(view, shown.at(shown.size() - 2)));
    press(Qt::Key_Home);
    EXPECT_EQ(home->selectedId(), shown.first());
    EXPECT_TRUE(rowShownWhole(view, shown.first()));
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, FirstStartListKeysTest, ::testing::Values(QSize(960, 680), QSize(440, 700)),
                         [](const ::testing::TestParamInfo<QSize> &sizeInfo) {
                             return sizeInfo.param.width() > 600 ? std::string("TwoPanes") : std::string("OnePane");
                         });
