// Signing out of an end-to-end encrypted vault leaves its records on the
// device, sealed: the home screen says they are there and how they come back,
// in both languages, instead of showing an empty vault; they come back after
// signing in and unlocking.

#include "gui/auth_test_fixture.h"

#include "app/app_screens.h"
#include "core/localization/app_localizations.h"
#include "features/totp/home/home_screen.h"
#include "features/vault/vault_recovery_dialog.h"
#include "gui/live_switch_checks.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"

#include <QLabel>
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
        QVBoxLayout *layout = showWindow(QSize(960, 680));
        host = new QWidget(window.get());
        OverlayLayer::markHost(host);
        auto *inner = new QVBoxLayout(host);
        inner->setContentsMargins(0, 0, 0, 0);
        HomeScreen *home = AppScreens::createHomeScreen(*controller, host);
        inner->addWidget(home);
        layout->addWidget(host);
        expose();
        return home;
    }

    QLabel *notice() const
    {
        auto *label = host->findChild<QLabel *>(u"home_sealed_records_notice"_s);
        return label && label->isVisible() ? label : nullptr;
    }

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
        QVBoxLayout *layout = showWindow(QSize(960, 680));
        host = new QWidget(window.get());
        OverlayLayer::markHost(host);
        auto *inner = new QVBoxLayout(host);
        inner->setContentsMargins(0, 0, 0, 0);
        restarted = AppScreens::createHomeScreen(*controller, host);
        inner->addWidget(restarted);
        layout->addWidget(host);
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
