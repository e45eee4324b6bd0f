// The keyboard in the real root view from a new profile's first start: the
// agreement, "Continue without login", records restored from the empty
// vault's card, then nothing but keys, sent to the window as the desktop
// sends them.

#include "gui/auth_test_fixture.h"

#include "app/app_screens.h"
#include "app/controller_app_session.h"
#include "app/orvane_totp_app.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/services/security/app_lifecycle.h"
#include "features/import/file_dialogs.h"
#include "features/settings/settings_screen.h"
#include "features/totp/home/home_screen.h"
#include "features/totp/home/list/expanded_card.h"
#include "features/totp/home/list/grouped_record_list.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace authtest;

namespace {

TotpRecord firstStartRecord(const QString &issuer, const QString &name, const QString &folder = {})
{
    TotpRecordChanges changes{.name = name, .issuer = issuer, .secret = u"JBSWY3DPEHPK3PXP"_s};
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
    HomeScreen *firstStart()
    {
        ControllerAppSession::Options options;
        const ApiClientOptions apiOptions = clientOptions();
        options.makeApiClient = [apiOptions]() -> QCoro::Task<std::unique_ptr<ApiClient>> {
            QCoro::Task<std::unique_ptr<ApiClient>> creating = ApiClient::create(apiOptions);
            std::unique_ptr<ApiClient> made = co_await creating;
            co_return made;
        };
        options.environment = environment();
        QVBoxLayout *layout = showWindow(QSize(960, 680));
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
        ASSERT_TRUE(waitFor([&] { return appController()->records().size() == records.size(); }, 30000));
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
