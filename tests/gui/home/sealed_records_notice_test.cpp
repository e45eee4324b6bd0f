// Signing out of an end-to-end encrypted vault leaves its records on the
// device, sealed: the home screen says they are there and how they come back,
// in both languages, instead of showing an empty vault; they come back after
// signing in and unlocking.

#include "gui/app_home_host.h"
#include "gui/auth_test_fixture.h"

#include "core/localization/app_localizations.h"
#include "features/account/show_clear_local_data_dialog.h"
#include "features/totp/home/home_screen.h"
#include "features/vault/vault_recovery_dialog.h"
#include "gui/live_switch_checks.h"
#include "widgets/app_toast.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace authtest;

namespace {

const QString kSealedNoticeMaster = u"correct horse 1"_s;

TotpRecord sealedNoticeRecord(const QString &name)
{
    return TotpRecord().copyWith({.name = name, .issuer = u"Acme"_s, .secret = u"JBSWY3DPEHPK3PXP"_s});
}

class SealedRecordsNoticeTest : public AuthFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void TearDown() override
    {
        AppToast::hide();
        window.reset();
        flushDeletes();
        AuthFixture::TearDown();
    }

    // Alice signed in with an encrypted vault of `count` records, the home
    // screen as the app builds it.
    HomeScreen *encryptedHome(int count)
    {
        startController();
        runSync(controller->login(u"alice"_s, u"secret1"_s));
        for (int i = 0; i < count; ++i)
            runSync(controller->saveRecord(sealedNoticeRecord(u"kept %1"_s.arg(i))));
        (void)runSync(controller->enableVaultEncryption(kSealedNoticeMaster));
        HomeScreen *home = addAppHome(*controller, showWindow(QSize(960, 680)), host);
        expose();
        return home;
    }

    // The home screen as the app builds it after a start (the store kept).
    HomeScreen *restartedHome()
    {
        window.reset();
        host = nullptr;
        controller.reset();
        startController();
        HomeScreen *home = addAppHome(*controller, showWindow(QSize(960, 680)), host);
        expose();
        return home;
    }

    QLabel *notice() const
    {
        auto *label = host->findChild<QLabel *>(u"home_sealed_records_notice"_s);
        return label && label->isVisible() ? label : nullptr;
    }

    void expectNoNoticeAfterAnotherAccountsSession(bool deleteFirst);

    QWidget *host = nullptr;
};

} // namespace

// Locked or not when signing out: the records leave the screen, the notice
// says how many stay sealed here and how to get them back.
TEST_P(SealedRecordsNoticeTest, SigningOutSaysTheSealedRecordsStayAndHowTheyComeBack)
{
    const bool lockedFirst = GetParam();
    HomeScreen *home = encryptedHome(2);
    ASSERT_TRUE(waitFor([&] { return !controller->isSyncing() && !controller->isBusy(); }));
    EXPECT_EQ(notice(), nullptr);
    if (lockedFirst) controller->lockVault();
    runSync(controller->logout());
    ASSERT_TRUE(waitFor([&] { return !controller->isBusy() && home->shownIds().isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return notice() != nullptr; }));
    EXPECT_EQ(notice()->text().toStdString(),
              "2 records of an encrypted vault stay sealed on this device. Sign in to that account again and unlock "
              "the vault to see them.");
    liveswitch::switchLanguage(window.get(), QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(notice()->text(),
              u"本机仍保存着加密保险库的 2 条凭据，已加密封存。重新登录该账号并解锁保险库，即可再次查看。"_s);
    liveswitch::switchLanguage(window.get(), QLocale(QLocale::English, QLocale::UnitedStates));

    // The next start, still signed out, says the same.
    window.reset();
    host = nullptr;
    controller.reset();
    HomeScreen *restarted = nullptr;
    {
        startController();
        restarted = addAppHome(*controller, showWindow(QSize(960, 680)), host);
        expose();
    }
    ASSERT_TRUE(waitFor([&] { return notice() != nullptr; }));
    EXPECT_TRUE(notice()->text().startsWith(u"2 records of an encrypted vault"_s));

    // Signed in and unlocked, they are back and the notice goes.
    runSync(controller->login(u"alice"_s, u"secret1"_s));
    ASSERT_TRUE(waitFor([&] { return !controller->isSyncing() && !controller->isBusy(); }));
    if (controller->isVaultLocked()) {
        ASSERT_TRUE(runSync(controller->unlockVaultWithPassword(kSealedNoticeMaster)));
    }
    ASSERT_TRUE(waitFor([&] { return restarted->shownIds().size() == 2; }));
    EXPECT_EQ(notice(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(VaultState, SealedRecordsNoticeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &stateInfo) {
                             return std::string(stateInfo.param ? "Locked" : "Unlocked");
                         });

// One record: the English says so in the singular.
TEST_F(SealedRecordsNoticeTest, OneSealedRecordIsSaidInTheSingular)
{
    HomeScreen *home = encryptedHome(1);
    ASSERT_TRUE(waitFor([&] { return !controller->isSyncing() && !controller->isBusy(); }));
    controller->lockVault();
    runSync(controller->logout());
    ASSERT_TRUE(waitFor([&] { return !controller->isBusy() && home->shownIds().isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return notice() != nullptr; }));
    EXPECT_EQ(notice()->text().toStdString(),
              "1 record of an encrypted vault stays sealed on this device. Sign in to that account again and unlock "
              "the vault to see it.");
}

// Deleting the account leaves its vault's records on the device, sealed
// under a key nothing can derive any more: the notice says that they can no
// longer be opened and how to remove them, in both languages, also after a
// restart. The clear-local-data dialog it names counts them, and removes them.
TEST_P(SealedRecordsNoticeTest, DeletingTheAccountSaysTheSealedRecordsCanNoLongerBeOpened)
{
    const bool lockedFirst = GetParam();
    HomeScreen *home = encryptedHome(2);
    ASSERT_TRUE(waitFor([&] { return !controller->isSyncing() && !controller->isBusy(); }));
    if (lockedFirst) controller->lockVault();
    runSync(controller->deleteAccount(u"secret1"_s));
    ASSERT_TRUE(waitFor([&] { return !controller->isBusy() && home->shownIds().isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return notice() != nullptr; }));
    const std::string english =
        "2 records of a deleted account's encrypted vault stay sealed on this device and can no longer be opened. "
        "\"Clear Data\" in Settings removes them, with all other data on this device.";
    const QString chinese = u"本机仍保存着已注销账号加密保险库的 2 "
                            u"条凭据，已无法再打开。可在“设置”中通过“清空数据”移除，本机其他数据也会一并清空。"_s;
    EXPECT_EQ(notice()->text().toStdString(), english);
    liveswitch::switchLanguage(window.get(), QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(notice()->text().toStdString(), chinese.toStdString());
    liveswitch::switchLanguage(window.get(), QLocale(QLocale::English, QLocale::UnitedStates));

    // The rows stay on the device: the next start finds them and says the same.
    restartedHome();
    ASSERT_TRUE(waitFor([&] { return notice() != nullptr; }));
    EXPECT_EQ(notice()->text().toStdString(), english);

    // The dialog the notice names counts them beside the records it shows.
    showClearLocalDataDialog(host, *controller);
    QLabel *count = nullptr;
    ASSERT_TRUE(waitFor([&] { return (count = host->findChild<QLabel *>(u"clear_data_count"_s)) != nullptr; }));
    EXPECT_EQ(count->text().toStdString(), "0 tokens on this device\nAlso 2 sealed records of an encrypted vault");
    liveswitch::switchLanguage(window.get(), QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(count->text().toStdString(), u"当前包含 0 个动态令牌\n另有 2 条加密封存的凭据"_s.toStdString());
    liveswitch::switchLanguage(window.get(), QLocale(QLocale::English, QLocale::UnitedStates));
    QTest::keyClicks(host->findChild<QLineEdit *>(u"clear_data_keyword"_s), u"CLEAR"_s);
    host->findChild<QCheckBox *>(u"clear_data_agree"_s)->setChecked(true);
    QTest::mouseClick(host->findChild<QPushButton *>(u"clear_data_confirm"_s), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !controller->isBusy() && notice() == nullptr; }));
    EXPECT_EQ(controller->sealedRecordCount(), 0);
    restartedHome();
    ASSERT_TRUE(waitFor([&] { return !controller->isBootstrapping(); }));
    EXPECT_EQ(controller->sealedRecordCount(), 0);
    EXPECT_EQ(notice(), nullptr);
}

// One record of a deleted account: the English says so in the singular.
TEST_F(SealedRecordsNoticeTest, OneRecordOfADeletedAccountIsSaidInTheSingular)
{
    HomeScreen *home = encryptedHome(1);
    ASSERT_TRUE(waitFor([&] { return !controller->isSyncing() && !controller->isBusy(); }));
    runSync(controller->deleteAccount(u"secret1"_s));
    ASSERT_TRUE(waitFor([&] { return !controller->isBusy() && home->shownIds().isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return notice() != nullptr; }));
    EXPECT_EQ(notice()->text().toStdString(),
              "1 record of a deleted account's encrypted vault stays sealed on this device and can no longer be "
              "opened. \"Clear Data\" in Settings removes it, with all other data on this device.");
}

// Another account's session on this device drops the sealed rows the first
// one left (their key is not its own): after it signs out, no notice tells of
// records that are gone, whether the first account was deleted or signed out.
void SealedRecordsNoticeTest::expectNoNoticeAfterAnotherAccountsSession(bool deleteFirst)
{
    HomeScreen *home = encryptedHome(2);
    ASSERT_TRUE(waitFor([&] { return !controller->isSyncing() && !controller->isBusy(); }));
    if (deleteFirst)
        runSync(controller->deleteAccount(u"secret1"_s));
    else
        runSync(controller->logout());
    ASSERT_TRUE(waitFor([&] { return !controller->isBusy() && notice() != nullptr; }));
    runSync(controller->login(u"bob"_s, u"secret2"_s));
    ASSERT_TRUE(waitFor([&] { return !controller->isSyncing() && !controller->isBusy(); }));
    runSync(controller->logout());
    ASSERT_TRUE(waitFor([&] { return !controller->isBusy() && !controller->user(); }));
    EXPECT_TRUE(home->shownIds().isEmpty());
    EXPECT_EQ(controller->sealedRecordCount(), 0);
    EXPECT_EQ(notice(), nullptr);
}

TEST_F(SealedRecordsNoticeTest, AnotherAccountAfterADeletedOneLeavesNoNoticeOfDroppedRows)
{
    expectNoNoticeAfterAnotherAccountsSession(true);
}

TEST_F(SealedRecordsNoticeTest, AnotherAccountAfterASignedOutOneLeavesNoNoticeOfDroppedRows)
{
    expectNoNoticeAfterAnotherAccountsSession(false);
}
