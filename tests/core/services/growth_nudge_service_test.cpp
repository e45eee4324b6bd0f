/*
 * Checks two ways of asking users to spread the word: a review prompt, with the store address it
 * leads to, and sharing a download link. The prompt depends on a record count and a stored flag
 * that a service loads once and then keeps in memory. The address follows from platform, install
 * channel and language. Sharing tries the system sheet first, then copies the link and shows a
 * toast. The fixture's recording dependencies capture what was shared or copied, and storage,
 * platform and locale are put back around each test.
 */
#include "core/services/app/growth_nudge_service.h"

#include "config/build_settings.h"
#include "core/localization/app_locale_state.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// Build settings are C strings; converting them here lets the expectations follow the configured
// addresses instead of repeating them.
QString setting(const char *value)
{
    return QString::fromUtf8(value);
}

class GrowthNudgeServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        // Pins the language, because the download address differs between Chinese and other
        // locales and would otherwise depend on the machine running the tests.
        AppLocaleState::setOverrideLocale(QLocale(u"en_US"_s));
    }
    void TearDown() override
    {
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    // Dependencies that write into the fixture's members. They capture this and read m_channel,
    // m_shareOpens and m_shareThrows when called, so a test may change these after building the
    // service, but the service must not outlive the fixture.
    GrowthNudgeService::Dependencies recording()
    {
        GrowthNudgeService::Dependencies dependencies;
        dependencies.lastChannel = [this]() -> QCoro::Task<std::optional<QString>> { co_return m_channel; };
        dependencies.shareSheet = [this](ShareRequest request) -> QCoro::Task<bool> {
            // Recorded before the throw, so a failing sheet still leaves its request to be
            // inspected.
            m_shared.append(request);
            if (m_shareThrows) throw std::runtime_error("no sheet");
            co_return m_shareOpens;
        };
        dependencies.copyPlainText = [this](const QString &text) { m_copied.append(text); };
        return dependencies;
    }

    std::optional<QString> m_channel;
    // False by default, so sharing takes the copy fallback unless a test opens the sheet.
    bool m_shareOpens = false;
    bool m_shareThrows = false;
    QList<ShareRequest> m_shared;
    QStringList m_copied;
};

TEST_F(GrowthNudgeServiceTest, ReviewPromptNeedsThreeActiveRecords)
{
    GrowthNudgeService service;
    EXPECT_FALSE(runSync(service.shouldShowHighlightReview(0)));
    // Two is the last count below the threshold and three the first that shows the prompt.
    EXPECT_FALSE(runSync(service.shouldShowHighlightReview(2)));
    EXPECT_TRUE(runSync(service.shouldShowHighlightReview(3)));
    EXPECT_TRUE(runSync(service.shouldShowHighlightReview(40)));
    EXPECT_TRUE(service.isLoaded());
}

TEST_F(GrowthNudgeServiceTest, AnAnswerEndsThePromptForGood)
{
    GrowthNudgeService service;
    runSync(service.markReviewPromptHandled());
    EXPECT_FALSE(runSync(service.shouldShowHighlightReview(3)));
    // Uses the literal key, so a changed storage name, which would bring the prompt back for users
    // who already answered, is noticed.
    EXPECT_EQ(AppStorage::instance().getBoolSync(u"growth_highlight_review_handled"_s), true);

    // The next run reads the stored answer.
    GrowthNudgeService nextRun;
    // Construction reads nothing; the query below loads the flag, and from then on isHandled
    // reflects it.
    EXPECT_FALSE(nextRun.isLoaded());
    EXPECT_FALSE(runSync(nextRun.shouldShowHighlightReview(10)));
    EXPECT_TRUE(nextRun.isHandled());
}

TEST_F(GrowthNudgeServiceTest, TheFlagIsReadOnlyOnce)
{
    GrowthNudgeService service;
    runSync(service.ensureLoaded());
    // A value written behind the service's back after loading is not seen.
    AppStorage::instance().setBoolSync(StorageKeys::growthHighlightReviewHandled, true);
    runSync(service.ensureLoaded());
    // Three records are enough, so the true answer proves that the flag in memory is still unset
    // although storage now says handled.
    EXPECT_TRUE(runSync(service.shouldShowHighlightReview(3)));
}

TEST_F(GrowthNudgeServiceTest, StoreReviewAddressByPlatformAndChannel)
{
    const QString apple = setting(BuildSettings::kStoreUrlApple);
    const QString gallery = setting(BuildSettings::kStoreUrlAppGallery);
    const QString microsoft = setting(BuildSettings::kStoreUrlMicrosoft);
    const QString play = setting(BuildSettings::kStoreUrlGooglePlay);
    const QString xiaomi = setting(BuildSettings::kStoreUrlXiaomi);
    const QString site = setting(BuildSettings::kWebsiteUrl);
    const QString enDownload = site + u"/en/download?utm_source=app_review&utm_medium=in_app"_s;
    const QString zhDownload = site + u"/download?utm_source=app_review&utm_medium=in_app"_s;

    // On macos, ios, ohos and windows the platform alone picks the store, whatever the channel:
    // windows with google_play still gives the Microsoft address. On linux and android the channel
    // decides, ignoring case, so XIAOMI and xiaomi_sideload both lead to the Xiaomi store. A
    // missing, empty or unlisted channel falls through to the website, with zh_CN and zh_TW
    // sharing the Chinese page. Names are not trimmed: " google" with its leading blank matches no
    // store and gets the English download page.
    const struct
    {
        QString os;
        std::optional<QString> channel;
        const char *locale;
        QString expected;
    } cases[] = {
        {u"macos"_s, u"google"_s, "en_US", apple + u"?action=write-review"_s},
        {u"ios"_s, std::nullopt, "en_US", apple + u"?action=write-review"_s},
        {u"ohos"_s, u"xiaomi"_s, "en_US", gallery},
        {u"windows"_s, u"google_play"_s, "en_US", microsoft},
        {u"linux"_s, u"google_play"_s, "en_US", play},
        {u"android"_s, u"Google"_s, "en_US", play},
        {u"android"_s, u"XIAOMI"_s, "en_US", xiaomi},
        {u"android"_s, u"xiaomi_sideload"_s, "en_US", xiaomi},
        {u"android"_s, u"huawei"_s, "en_US", gallery},
        {u"android"_s, u"huawei_appgallery"_s, "en_US", gallery},
        {u"android"_s, u"HarmonyOS"_s, "en_US", gallery},
        {u"android"_s, u"huawei_sideload"_s, "en_US", gallery},
        {u"linux"_s, std::nullopt, "en_US", enDownload},
        {u"linux"_s, u""_s, "zh_CN", zhDownload},
        {u"android"_s, u"official"_s, "zh_TW", zhDownload},
        {u"linux"_s, u" google"_s, "en_GB", enDownload},
    };
    for (const auto &c : cases) {
        PlatformUtils::setOperatingSystemOverride(c.os);
        AppLocaleState::setOverrideLocale(QLocale(QString::fromLatin1(c.locale)));
        m_channel = c.channel;
        // A new service per row keeps anything remembered from the previous platform or channel
        // out of the result.
        GrowthNudgeService service(recording());
        EXPECT_EQ(runSync(service.resolveStoreReviewUrl()), c.expected)
            << c.os.toStdString() << " " << c.channel.value_or(u"<none>"_s).toStdString();
    }
}

TEST_F(GrowthNudgeServiceTest, TheDefaultChannelIsTheRecordedOne)
{
    // Stored with a capital letter, so the default channel source goes through the same matching
    // that ignores case. No dependencies are passed, which makes the service read the channel from
    // storage.
    AppStorage::instance().setStringSync(StorageKeys::analyticsLastChannel, u"Xiaomi"_s);
    GrowthNudgeService service;
    EXPECT_EQ(runSync(service.resolveStoreReviewUrl()), setting(BuildSettings::kStoreUrlXiaomi));
}

TEST_F(GrowthNudgeServiceTest, ReviewAddressSurvivesAChannelReadError)
{
    GrowthNudgeService::Dependencies dependencies = recording();
    // The co_return after the throw is never reached, but it makes the lambda a coroutine, so the
    // error arrives when the task is awaited, as it would from a real asynchronous read.
    dependencies.lastChannel = []() -> QCoro::Task<std::optional<QString>> {
        throw std::runtime_error("store down");
        co_return std::nullopt;
    };
    GrowthNudgeService service(dependencies);
    // A failed read ends like a missing channel: the English download page for the en_US locale
    // set in SetUp.
    EXPECT_EQ(runSync(service.resolveStoreReviewUrl()),
              setting(BuildSettings::kWebsiteUrl) + u"/en/download?utm_source=app_review&utm_medium=in_app"_s);
}

TEST_F(GrowthNudgeServiceTest, ShareTextEndsWithTheLanguagesLink)
{
    // The flag picks the language, true for Chinese. Parsing the link checks path and query values
    // separately, so the order of the parameters does not matter.
    for (const bool zh : {true, false}) {
        const QUrl link(GrowthNudgeService::shareLink(zh));
        EXPECT_EQ(link.path(), zh ? u"/download"_s : u"/en/download"_s);
        const QUrlQuery query(link);
        EXPECT_EQ(query.queryItemValue(u"utm_source"_s), u"app_share"_s);
        EXPECT_EQ(query.queryItemValue(u"utm_medium"_s), u"referral"_s);
        const QString text = GrowthNudgeService::shareText(zh);
        // The link has to come last in the text, with nothing after it.
        EXPECT_TRUE(text.endsWith(GrowthNudgeService::shareLink(zh)));
        EXPECT_TRUE(text.contains(u"Orvane TOTP"_s));
    }
    EXPECT_EQ(GrowthNudgeService::shareSubject(true), u"Orvane TOTP 全平台安全验证器推荐"_s);
    EXPECT_EQ(GrowthNudgeService::shareSubject(false), u"Orvane TOTP Authenticator"_s);
}

TEST_F(GrowthNudgeServiceTest, AnOpenedShareSheetCopiesNothing)
{
    m_shareOpens = true;
    GrowthNudgeService service(recording());
    QStringList toasts;
    // The first value selects the Chinese text and the rectangle must reach the sheet unchanged.
    // The third, a callback asking whether the view still exists, is left empty here.
    runSync(service.shareAppWithFriends(
        ShareContext{true, QRectF(5, 6, 7, 8), {}, [&](const QString &text) { toasts.append(text); }}));
    ASSERT_EQ(m_shared.size(), 1);
    EXPECT_EQ(m_shared[0].text, GrowthNudgeService::shareText(true));
    EXPECT_EQ(m_shared[0].subject, GrowthNudgeService::shareSubject(true));
    EXPECT_EQ(m_shared[0].anchor, QRectF(5, 6, 7, 8));
    EXPECT_TRUE(m_copied.isEmpty());
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(GrowthNudgeServiceTest, AFailedShareCopiesTheLinkAndSaysSo)
{
    // A sheet that answers false and one that throws must end the same way, and the exception must
    // not leave shareAppWithFriends.
    for (const bool throws : {false, true}) {
        m_shareThrows = throws;
        m_copied.clear();
        m_shared.clear();
        GrowthNudgeService service(recording());
        QStringList toasts;
        runSync(service.shareAppWithFriends(
            ShareContext{false, std::nullopt, [] { return true; }, [&](const QString &text) { toasts.append(text); }}));
        // One request means the failed sheet is not tried a second time.
        ASSERT_EQ(m_shared.size(), 1);
        // Without a usable anchor (and without windows here) the corner square is used.
        EXPECT_EQ(m_shared[0].anchor, QRectF(0, 0, 100, 100));
        // The fallback copies the bare link, not the whole share text.
        EXPECT_EQ(m_copied, QStringList{GrowthNudgeService::shareLink(false)});
        EXPECT_EQ(toasts, QStringList{u"Share link copied to clipboard"_s});
    }
}

TEST_F(GrowthNudgeServiceTest, NoToastOnceTheViewIsGone)
{
    GrowthNudgeService service(recording());
    QStringList toasts;
    runSync(service.shareAppWithFriends(
        ShareContext{true, std::nullopt, [] { return false; }, [&](const QString &text) { toasts.append(text); }}));
    // A vanished view suppresses the toast alone; the link is still copied.
    EXPECT_EQ(m_copied, QStringList{GrowthNudgeService::shareLink(true)});
    EXPECT_TRUE(toasts.isEmpty());

    // The same call with a view that still exists shows the toast, so its absence above was due to
    // the callback.
    runSync(service.shareAppWithFriends(
        ShareContext{true, std::nullopt, [] { return true; }, [&](const QString &text) { toasts.append(text); }}));
    EXPECT_EQ(toasts, QStringList{u"已复制分享链接到剪贴板"_s});
}

} // namespace
