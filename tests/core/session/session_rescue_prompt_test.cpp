// The cold-start offer of the device rescue copy and the restore behind it:
// when the offer is made (once per run, only for an empty signed-out vault,
// never after a refusal or before the privacy agreement), and the fallback
// to a picked rescue file.

#include "support/session_fixture.h"

#include "core/services/security/privacy_service.h"
#include "core/services/storage/storage_keys.h"

using namespace synctest;
using namespace sessiontest;

namespace {

class SessionRescuePromptTest : public SessionFixture
{
protected:
    std::unique_ptr<CountingSession> makeRescueSession()
    {
        SessionEnvironment env = environment();
        env.hasRescueBackup = [this]() -> QCoro::Task<bool> {
            ++lookUps;
            co_return copyExists;
        };
        env.pickRescueBackup = [this]() -> QCoro::Task<std::optional<QList<TotpRecord>>> {
            steps.append(u"pick"_s);
            co_return pickedRecords;
        };
        auto session = std::make_unique<CountingSession>(client.get(), env);
        start(*session);
        waitIdle(*session);
        return session;
    }

    // Runs the check with a live context; the number of prompts shown.
    int check(SessionController &session, QObject *context)
    {
        int prompts = 0;
        SessionController::RescuePrompt prompt = [&prompts]() -> QCoro::Task<> {
            ++prompts;
            co_return;
        };
        runSync(session.checkRescueBackupOnColdStart(context, prompt));
        return prompts;
    }

    bool copyExists = true;
    int lookUps = 0;
    std::optional<QList<TotpRecord>> pickedRecords;
};

TEST_F(SessionRescuePromptTest, TheOfferIsMadeOnlyWhenEveryConditionHolds)
{
    struct Case
    {
        const char *what;
        bool accepted;
        bool dismissed;
        bool signedIn;
        bool hasRecords;
        bool copyExists;
        bool contextAlive;
        int prompts;
        bool offered; // marked as offered for this run
    };
    const Case cases[] = {
        {"an empty vault with a copy", true, false, false, false, true, true, 1, true},
        {"no copy on this device", true, false, false, false, false, true, 0, true},
        {"the page is gone", true, false, false, false, true, false, 0, true},
        {"refused before", true, true, false, false, true, true, 0, false},
        {"agreement not accepted", false, false, false, false, true, true, 0, false},
        {"records present", true, false, false, true, true, true, 0, false},
        {"signed in", true, false, true, false, true, true, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        if (c.accepted) runSync(PrivacyService::acceptPrivacyAgreement());
        if (c.dismissed) AppStorage::instance().setBoolSync(QString(StorageKeys::hasDismissedRescuePromptV2), true);
        if (c.signedIn) cacheUser();
        if (c.hasRecords) save(draft(u"kim"_s), false);
        copyExists = c.copyExists;
        auto session = makeRescueSession();
        auto context = std::make_unique<QObject>();
        if (!c.contextAlive) context.reset();
        EXPECT_EQ(check(*session, context.get()), c.prompts);
        EXPECT_EQ(session->rescuePromptOffered(), c.offered);
        // Never twice in one run.
        EXPECT_EQ(check(*session, context.get()), 0);
        session.reset();
        // The next case starts from an empty, signed-out store.
        AppStorage::instance().removeSync(QString(StorageKeys::hasDismissedRescuePromptV2));
        AppStorage::instance().removeSync(QString(StorageKeys::privacyAgreementAccepted));
        runSync(local->clearVault());
        runSync(rows->clearAllRows());
    }
}

TEST_F(SessionRescuePromptTest, ThisDesktopKeepsNoCopySoTheRealCheckNeverOffers)
{
    runSync(PrivacyService::acceptPrivacyAgreement());
    auto session = makeSession(); // the real rescue service
    start(*session);
    QObject context;
    EXPECT_EQ(check(*session, &context), 0);
    EXPECT_TRUE(session->rescuePromptOffered());
}

TEST_F(SessionRescuePromptTest, NotNowIsRememberedAcrossRuns)
{
    runSync(PrivacyService::acceptPrivacyAgreement());
    auto session = makeRescueSession();
    runSync(session->dismissRescueBackupPrompt());
    session.reset();
    auto next = makeRescueSession();
    QObject context;
    EXPECT_EQ(check(*next, &context), 0);
    EXPECT_EQ(lookUps, 0);
}

TEST_F(SessionRescuePromptTest, RestoreFallsBackToAPickedFileAndReportsWhatItFound)
{
    auto session = makeRescueSession();
    // Neither the copy nor a picked file gives records.
    EXPECT_FALSE(runSync(session->restoreFromFixedRescueBackup()));
    EXPECT_TRUE(session->records().isEmpty());
    EXPECT_TRUE(steps.contains(u"pick"_s));

    pickedRecords = QList<TotpRecord>{draft(u"lee"_s).copyWith({.id = 91})};
    EXPECT_TRUE(runSync(session->restoreFromFixedRescueBackup()));
    EXPECT_EQ(idsOf(session->records()), QList<qint64>{91});
    EXPECT_TRUE(session->hasEnteredOfflineMode());

    // The copy itself wins over the picker.
    steps.clear();
    rescueRecords = QList<TotpRecord>{draft(u"max"_s, u"GEZDGNBVGY3TQOJQ"_s).copyWith({.id = 92})};
    EXPECT_TRUE(runSync(session->restoreFromFixedRescueBackup()));
    EXPECT_FALSE(steps.contains(u"pick"_s));
    EXPECT_TRUE(idsOf(session->records()).contains(92));
}

} // namespace
