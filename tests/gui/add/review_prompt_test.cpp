#include "add_account_test_support.h"

#include "app/app_screens.h"
#include "core/services/app/growth_nudge_service.h"
#include "features/totp/add/action_card.h"
#include "features/totp/home/home_screen.h"

#include "support/async.h"

#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

// The home screen as the app builds it: whatever adds records (the empty
// vault guide's imports, the quick actions' editor, the home screen's own
// editor) is followed by the review prompt when the growth rules allow it.

namespace {

TotpRecord account(int n)
{
    return TotpRecord().copyWith(
        {.name = u"user%1"_s.arg(n), .issuer = u"Site%1"_s.arg(n), .secret = u"JBSWY3DPEHPK3PXP"_s});
}

QList<TotpRecord> accounts(int from, int count)
{
    QList<TotpRecord> list;
    for (int i = 0; i < count; ++i)
        list << account(from + i);
    return list;
}

void settleEvents()
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class ReviewPromptTest : public AddAccountWindowTest
{
protected:
    void SetUp() override
    {
        AddAccountWindowTest::SetUp();
        GrowthNudgeService::resetInstanceForTesting();
    }

    void TearDown() override
    {
        home = nullptr;
        GrowthNudgeService::resetInstanceForTesting();
        AddAccountWindowTest::TearDown();
    }

    // The app's home screen over the session, its review prompt recorded.
    void openHome()
    {
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        home = AppScreens::createHomeScreen(controller(), window.get());
        layout->addWidget(home);
        home->show();
        settleEvents();
        flows = home->findChild<AddAccountFlows *>();
        ASSERT_NE(flows, nullptr);
        flows->hooks().showHighlightReview = [this](QWidget *context, int count) -> QCoro::Task<> {
            EXPECT_EQ(context, home);
            prompts << count;
            co_return;
        };
    }

    HomeScreen *home = nullptr;
    AddAccountFlows *flows = nullptr;
    QList<int> prompts;
};

struct GuideCase
{
    const char *card;
    int added;
    bool answeredBefore;
    QList<int> prompts; // the counts the prompt named
};

class GuideImportReviewTest : public ReviewPromptTest, public ::testing::WithParamInterface<GuideCase>
{
};

} // namespace

TEST_P(GuideImportReviewTest, AnImportFromTheGuideOffersTheReviewByTheGrowthRules)
{
    const GuideCase c = GetParam();
    if (c.answeredBefore) runSync(GrowthNudgeService::instance().markReviewPromptHandled());
    openHome();
    // Both guide imports stand for the real sheets: they add records through
    // the controller and answer how many.
    const auto importing = [this, added = c.added](QWidget *) -> QCoro::Task<int> {
        QList<TotpRecord> records = accounts(1, added);
        const int imported = co_await controller().importBackupRecords(std::move(records), true);
        co_return imported;
    };
    home->hooks().importFromGoogleAuthenticatorQr = importing;
    home->hooks().showMigrationSheet = importing;

    auto *card = home->findChild<ActionCard *>(QString::fromLatin1(c.card));
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->isVisible());
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller().activeRecords().size() == c.added; }, 5000));
    if (c.prompts.isEmpty()) {
        settleEvents();
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.isEmpty(); }, 5000));
    }
    EXPECT_EQ(prompts, c.prompts);
}

INSTANTIATE_TEST_SUITE_P(Cases, GuideImportReviewTest,
                         ::testing::Values(GuideCase{"guide_google_migration", 2, false, {}},
                                           GuideCase{"guide_google_migration", 3, false, {3}},
                                           GuideCase{"guide_third_party_import", 5, false, {5}},
                                           GuideCase{"guide_third_party_import", 5, true, {}}));

TEST_F(ReviewPromptTest, SavingANewOrEditedRecordOffersTheReviewToo)
{
    for (const TotpRecord &record : accounts(1, 3))
        runSync(controller().saveRecord(record));
    openHome();

    // The quick actions' "add credential": the app's editor stores the record
    // itself; here a stand-in stores it the same way.
    flows->hooks().editRecord = [this](QWidget *, QStringList,
                                       std::optional<TotpRecord>) -> QCoro::Task<std::optional<TotpRecord>> {
        TotpRecord record = account(4);
        TotpRecord saved = co_await controller().saveRecord(std::move(record));
        co_return std::optional<TotpRecord>(std::move(saved));
    };
    runSync(flows->createRecord());
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts.size() == 1; }, 5000));
    EXPECT_EQ(prompts, QList<int>{4});

    // Editing from the home screen (its action menu's "Edit").
    home->hooks().openEditor = [this](QWidget *, QStringList,
                                      std::optional<TotpRecord> initial) -> QCoro::Task<std::optional<TotpRecord>> {
        TotpRecordChanges rename;
        rename.name = u"renamed"_s;
        TotpRecord edited = initial->copyWith(rename);
        TotpRecord saved = co_await controller().saveRecord(std::move(edited));
        co_return std::optional<TotpRecord>(std::move(saved));
    };
    runSync(home->editRecord(controller().activeRecords().first()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts.size() == 2; }, 5000));
    EXPECT_EQ(prompts, (QList<int>{4, 4}));

    // An editor closed without saving is no reason to ask.
    home->hooks().openEditor = [](QWidget *, QStringList,
                                  std::optional<TotpRecord>) -> QCoro::Task<std::optional<TotpRecord>> {
        co_return std::nullopt;
    };
    runSync(home->editRecord(controller().activeRecords().first()));
    settleEvents();
    EXPECT_EQ(prompts.size(), 2);
}
