// The launch report against the HTTPS fake of the service: its body, the
// throttle by version, UTC+8 day, sign-in and 6 hours on an injected clock,
// the installation id, the channel rules and the privacy gate.

#include "core/api/api_client.h"
#include "core/platform/method_channel.h"
#include "core/services/launch/install_tracking_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"
#include "support/fake/fake_service.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSslCertificate>
#include <QTimeZone>
#include <QVariantMap>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

constexpr qint64 kHourMs = 3'600'000;
// Serves both to script a fault and to look up raw requests, so it has to equal the path the
// service posts to.
constexpr auto kLaunchPath = "/api/stats/app-launch";

// Microseconds since the epoch of a wall-clock time in UTC+8.
qint64 beijingMicros(const char *text)
{
    // The text needs its three millisecond digits: a text that does not match the format gives an
    // invalid QDateTime, not an error. Parsing yields local time, and setTimeZone then keeps the
    // wall-clock fields while it swaps the zone, so the zone of the machine running the test does
    // not matter.
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), u"yyyy-MM-dd HH:mm:ss.zzz"_s);
    t.setTimeZone(QTimeZone(8 * 3600));
    // "2026-03-07 10:00:00.000" becomes the instant 02:00 UTC of that day. The last three digits
    // of the result are zero, because the text stops at milliseconds.
    return t.toMSecsSinceEpoch() * 1000;
}

// Each test gets fresh storage, a running fake, a signed-out client and a clock that stands still
// until the test moves it. Services made by service() read the clock and the privacy flag through
// the fixture and point at its messenger, so they must not outlive it; the tests keep them as
// locals.
class InstallTrackingServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Storage is shared by the process, so throttle values or an installation id left by
        // another test would change what the first launch does here.
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
        // The client comes after the fake, since it is built from the address and the certificate
        // of the running server.
        fake.start();
        accountId = fake.addAccount({"bob", "pw-bob-1", std::nullopt, std::nullopt, std::nullopt});
        ApiClientOptions options;
        options.baseUrl = QString::fromStdString(fake.baseUrlText());
        // The fake speaks HTTPS with a certificate from its own authority; without this extra one
        // the client would have no ground to accept the connection.
        options.extraCaCertificates = QSslCertificate::fromData(fake.caCertificatePem(), QSsl::Pem);
        api = runSync(ApiClient::create(options));
        // Ten in the morning in UTC+8 leaves 14 hours to the end of the day, so a test can advance
        // a few hours without crossing into a new day key.
        nowUs = beijingMicros("2026-03-07 10:00:00.000");
    }

    void TearDown() override
    {
        // The client goes before the server it talks to, and the shared overrides and storage are
        // cleared last.
        api.reset();
        fake.stop();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        AppStorage::resetForTesting();
    }

    // Builds a service on the fixture's clock, messenger and privacy flag. The channel override is
    // handed over even when the caller names none, so the channel comes from the rules checked in
    // ChannelRules.
    InstallTrackingService service(std::optional<QString> channelOverride = QString())
    {
        InstallTrackingEnvironment env;
        // Reads nowUs at the moment of the call, not when the service is built, so advance() also
        // moves the clock of a service that already exists.
        env.nowMicros = [this] { return nowUs; };
        env.messenger = &messenger;
        env.privacyAccepted = [this]() -> QCoro::Task<bool> { co_return privacyAccepted; };
        env.channelOverride = std::move(channelOverride);
        env.systemOsVersion = [] { return u"Test OS 1"_s; };
        return InstallTrackingService(env);
    }

    // Makes `answer` the host's side of the device channel. What it captures by reference must
    // still be alive when the service asks, which holds for the tests because they drive the
    // service inside the same scope.
    void hostAnswers(std::function<MethodResult(const MethodCall &)> answer)
    {
        // The coroutine takes the call by value, so it owns its copy even if it is resumed after
        // the sender's argument is gone.
        messenger.setHandler(ChannelMessenger::Side::Host, ChannelNames::device(),
                             [answer](MethodCall call) -> QCoro::Task<MethodResult> { co_return answer(call); });
    }

    // Only puts a token on the client. The tracking service hears of it when the test calls
    // notifyAuthChanged itself.
    void signIn() { runSync(api->setAuthToken(QString::fromStdString(fake.issueToken(accountId)))); }
    // Counts the reports the fake accepted. A request answered with a scripted fault is not among
    // them; fake.requests() shows those too.
    size_t reports() const { return fake.launchReports().size(); }
    // Takes milliseconds while the clock runs in microseconds: advance(kHourMs) adds
    // 3,600,000,000.
    void advance(qint64 ms) { nowUs += ms * 1000; }

    FakeService fake;
    int64_t accountId = 0;
    std::unique_ptr<ApiClient> api;
    ChannelMessenger messenger;
    // Microseconds since the epoch; the stored report time and dayKey() use milliseconds instead.
    qint64 nowUs = 0;
    bool privacyAccepted = true;
};

TEST_F(InstallTrackingServiceTest, DesktopBodyCarriesTheBuildsFactsInOrder)
{
    struct Case
    {
        QString os;
        const char *channel;
    };
    for (const Case &c : {Case{u"linux"_s, "linux_desktop"}, Case{u"macos"_s, "macos_app"}}) {
        SCOPED_TRACE(c.os.toStdString());
        // Both cases run at the same clock time and version, so without this reset the report of
        // the first would throttle the second.
        AppStorage::resetForTesting();
        fake.clearRequests();
        PlatformUtils::setOperatingSystemOverride(c.os);
        int installInfoCalls = 0;
        hostAnswers([&](const MethodCall &call) {
            // Counts how often the host is asked for install details, to show below that the
            // desktop systems do without them.
            if (call.method == u"getAppInstallInfo"_s) ++installInfoCalls;
            return MethodResult::notImplemented();
        });
        InstallTrackingService tracking = service();
        runSync(tracking.reportLaunchIfNeeded(api.get()));

        const auto request = fake.lastRequest(kLaunchPath);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, "POST");
        // The id is made up during the report, so the expected body takes it from storage; this
        // also shows that the id sent is the id kept.
        const QString deviceId = AppStorage::instance().getStringSync(StorageKeys::analyticsDeviceUniqueId).value();
        const Json expected = {{"deviceId", deviceId.toStdString()},
                               {"channel", c.channel},
                               {"installerPackage", nullptr},
                               {"versionName", "3.3.0"},
                               {"versionCode", 65},
                               {"os", c.os.toStdString()},
                               {"osVersion", "Test OS 1"},
                               {"sdkInt", nullptr},
                               {"deviceModel", nullptr},
                               {"deviceBrand", nullptr}};
        // Comparing the dumped text pins the order of the keys, and that unknown values are sent
        // as null instead of being left out.
        EXPECT_EQ(request->json().dump(), expected.dump());
        EXPECT_EQ(installInfoCalls, 0);
        EXPECT_EQ(tracking.getLastChannel(), QString::fromLatin1(c.channel));
    }
}

// Each row launches twice with a fresh store, so the first launch reports and the count tells
// whether the second did. The six-hour limit is inclusive: 21,599,999 ms apart gives one report,
// 21,600,000 ms gives two. A new day in UTC+8 reports even after 20 minutes.
TEST_F(InstallTrackingServiceTest, ThrottleByVersionDayAndSixHours)
{
    struct Case
    {
        const char *name;
        const char *first;
        const char *second;
        size_t expectedReports;
    };
    const Case cases[] = {
        {"same day, 1 hour apart", "2026-03-07 08:00:00.000", "2026-03-07 09:00:00.000", 1},
        {"same day, 5:59:59.999 apart", "2026-03-07 08:00:00.000", "2026-03-07 13:59:59.999", 1},
        {"same day, exactly 6 hours apart", "2026-03-07 08:00:00.000", "2026-03-07 14:00:00.000", 2},
        {"same day, 7 hours apart", "2026-03-07 08:00:00.000", "2026-03-07 15:00:00.000", 2},
        {"across midnight UTC+8, 20 minutes apart", "2026-03-07 23:50:00.000", "2026-03-08 00:10:00.000", 2},
        // 23:50 and 00:10 UTC: one day in UTC+8.
        {"across midnight UTC only", "2026-03-08 07:50:00.000", "2026-03-08 08:10:00.000", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppStorage::resetForTesting();
        // The fake keeps counting over the rows, so each row compares with its own starting point.
        const size_t before = reports();
        InstallTrackingService tracking = service();
        // Later rows may set the clock back; that is harmless because the stored time was cleared
        // with the rest.
        nowUs = beijingMicros(c.first);
        runSync(tracking.reportLaunchIfNeeded(api.get()));
        nowUs = beijingMicros(c.second);
        runSync(tracking.reportLaunchIfNeeded(api.get()));
        EXPECT_EQ(reports() - before, c.expectedReports);
    }

    // What a successful report leaves behind.
    EXPECT_EQ(AppStorage::instance().getIntSync(StorageKeys::analyticsLastReportedTime),
              beijingMicros("2026-03-08 07:50:00.000") / 1000);
    // These checks read what the last row of the table left: a report at 07:50 and a throttled
    // launch at 08:10, which did not touch the stored time. A row added at the end changes the
    // values expected here.
    EXPECT_EQ(AppStorage::instance().getStringSync(StorageKeys::analyticsLastReportedVersion), u"3.3.0"_s);
    EXPECT_EQ(AppStorage::instance().getStringSync(StorageKeys::analyticsLastReportedDay), u"2026-03-08"_s);
    // A signed-out report stores false, which differs from the missing value after a failed
    // report.
    EXPECT_EQ(AppStorage::instance().getBoolSync(StorageKeys::analyticsLastReportedAuth), false);
}

TEST_F(InstallTrackingServiceTest, ANewVersionReportsAtOnce)
{
    PlatformUtils::setOperatingSystemOverride(u"android"_s);
    // The host's answer captures this by reference, so assigning to it later acts like an update
    // of the app between two launches.
    QString version = u"3.3.0"_s;
    hostAnswers([&](const MethodCall &call) {
        if (call.method != u"getAppInstallInfo"_s) return MethodResult::notImplemented();
        // There is no brand in this answer, and the version code 70 differs from the 65 of the
        // desktop body, which shows that the host's value is the one sent.
        return MethodResult::success(QVariantMap{{u"versionName"_s, version},
                                                 {u"versionCode"_s, 70},
                                                 {u"installerPackage"_s, u"com.xiaomi.market"_s},
                                                 {u"manufacturer"_s, u"Xiaomi"_s},
                                                 {u"model"_s, u"M2012"_s},
                                                 {u"osVersion"_s, u"13"_s},
                                                 {u"sdkInt"_s, 33}});
    });
    InstallTrackingService tracking = service();
    runSync(tracking.reportLaunchIfNeeded(api.get()));
    advance(kHourMs);
    runSync(tracking.reportLaunchIfNeeded(api.get()));
    ASSERT_EQ(reports(), 1u);
    version = u"3.4.0"_s;
    // The clock has not moved since the throttled launch, so the version alone lets this one
    // through.
    runSync(tracking.reportLaunchIfNeeded(api.get()));
    ASSERT_EQ(reports(), 2u);

    const Json body = fake.launchReports().back();
    // From the installer package; the brand alone would give "xiaomi_sideload".
    EXPECT_EQ(body["channel"], "xiaomi");
    EXPECT_EQ(body["installerPackage"], "com.xiaomi.market");
    EXPECT_EQ(body["versionName"], "3.4.0");
    EXPECT_EQ(body["versionCode"], 70);
    EXPECT_EQ(body["os"], "android");
    EXPECT_EQ(body["osVersion"], "13");
    EXPECT_EQ(body["sdkInt"], 33);
    EXPECT_EQ(body["deviceModel"], "M2012");
    EXPECT_EQ(body["deviceBrand"], "Xiaomi"); // the manufacturer stands in for a missing brand
}

TEST_F(InstallTrackingServiceTest, SigningInReportsAgainWithinTheSixHours)
{
    InstallTrackingService tracking = service();
    tracking.notifyAuthChanged(api.get(), false);
    runSync(tracking.reportLaunchIfNeeded(api.get()));
    ASSERT_EQ(reports(), 1u);

    advance(kHourMs);
    signIn();
    // Returns before the report is finished, unlike the awaited launches, hence the wait that
    // follows.
    tracking.notifyAuthChanged(api.get(), true);
    // The report runs on its own; it is done once its result is stored.
    ASSERT_TRUE(FakeService::waitFor(
        [&] { return AppStorage::instance().getBoolSync(StorageKeys::analyticsLastReportedAuth) == true; }));
    // The first report stored false, so the value could turn true only through the second one.
    EXPECT_EQ(reports(), 2u);

    // Still signed in: neither another notice nor a launch reports again today.
    advance(kHourMs);
    tracking.notifyAuthChanged(api.get(), true);
    runSync(tracking.reportLaunchIfNeeded(api.get()));
    // Shows an absence, so it has to sit out the full 300 ms when it passes.
    EXPECT_FALSE(FakeService::waitFor([&] { return reports() > 2; }, 300ms));

    // Signed out after a signed-in report: not new, so no report either.
    runSync(api->setAuthToken(std::nullopt));
    // Two hours after the first report and on the same day, only the change from signed in to
    // signed out is new, and that direction does not lift the throttle.
    tracking.notifyAuthChanged(api.get(), false);
    runSync(tracking.reportLaunchIfNeeded(api.get()));
    EXPECT_EQ(reports(), 2u);
}

TEST_F(InstallTrackingServiceTest, AFailedReportStoresNothingAndTheNextLaunchTriesAgain)
{
    InstallTrackingService tracking = service();
    // The fault meets one request; the launch further down gets a normal answer.
    fake.scriptFault(kLaunchPath, FakeFault::error(500, "down"));
    // A failing server must not surface as an exception in the code that starts the app.
    EXPECT_NO_THROW(runSync(tracking.reportLaunchIfNeeded(api.get())));
    EXPECT_EQ(reports(), 0u);
    EXPECT_EQ(fake.requests(kLaunchPath).size(), 1u); // a POST is never retried
    EXPECT_EQ(AppStorage::instance().getIntSync(StorageKeys::analyticsLastReportedTime), std::nullopt);
    EXPECT_EQ(AppStorage::instance().getStringSync(StorageKeys::analyticsLastReportedVersion), std::nullopt);
    EXPECT_EQ(AppStorage::instance().getStringSync(StorageKeys::analyticsLastReportedDay), std::nullopt);
    EXPECT_EQ(AppStorage::instance().getBoolSync(StorageKeys::analyticsLastReportedAuth), std::nullopt);
    // The channel and the installation id are kept from the attempt.
    EXPECT_EQ(tracking.getLastChannel(), u"linux_desktop"_s);

    // One minute: 3,600,000 / 60 = 60,000 ms. Well inside six hours, the launch still reports
    // because the failed attempt left no throttle values.
    advance(kHourMs / 60);
    runSync(tracking.reportLaunchIfNeeded(api.get()));
    EXPECT_EQ(reports(), 1u);
}

TEST_F(InstallTrackingServiceTest, NothingHappensBeforeThePrivacyAgreement)
{
    privacyAccepted = false;
    InstallTrackingService tracking = service();
    runSync(tracking.reportLaunchIfNeeded(api.get()));
    signIn();
    tracking.notifyAuthChanged(api.get(), true);
    // Covers both ways in, the awaited launch and the notice on its own, and looks at raw requests
    // so that a refused one would show as well.
    EXPECT_FALSE(FakeService::waitFor([&] { return !fake.requests(kLaunchPath).empty(); }, 300ms));
    EXPECT_EQ(tracking.getLastChannel(), std::nullopt);
    // Without consent not even the id is created, let alone sent.
    EXPECT_EQ(AppStorage::instance().getStringSync(StorageKeys::analyticsDeviceUniqueId), std::nullopt);
}

TEST_F(InstallTrackingServiceTest, InstallationIdComesFromStorageTheHostOrTheClock)
{
    struct Case
    {
        const char *name;
        MethodResult hostReply;
        QString expected;
    };
    // The fallback id joins the milliseconds with a suffix 1000 above the microsecond part: 456
    // gives 1456, hence "dev_1772841600123_1456".
    nowUs = 1'772'841'600'123'456; // ms 1772841600123, microsecond part 456
    const Case cases[] = {
        {"host id", MethodResult::success(u"  host-device-1  "_s), u"host-device-1"_s},
        {"host default id", MethodResult::success(u"default_device_id"_s), u"dev_1772841600123_1456"_s},
        {"blank host id", MethodResult::success(u"  "_s), u"dev_1772841600123_1456"_s},
        {"host failure", MethodResult::error(u"E"_s), u"dev_1772841600123_1456"_s},
        {"no host", MethodResult::notImplemented(), u"dev_1772841600123_1456"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppStorage::resetForTesting();
        // Answers the id question only; a real id is trimmed, while a blank one, the host's
        // default one, an error and no answer fall back to the clock.
        hostAnswers([&](const MethodCall &call) {
            return call.method == u"getDeviceUniqueId"_s ? c.hostReply : MethodResult::notImplemented();
        });
        InstallTrackingService tracking = service();
        EXPECT_EQ(runSync(tracking.getOrCreateDeviceId()), c.expected);
        EXPECT_EQ(AppStorage::instance().getStringSync(StorageKeys::analyticsDeviceUniqueId), c.expected);
        // Kept for ever, whatever the host says later.
        hostAnswers([](const MethodCall &) { return MethodResult::success(u"another"_s); });
        EXPECT_EQ(runSync(tracking.getOrCreateDeviceId()), c.expected);
    }
}

// The rows fix an order of precedence. An override wins, trimmed and in lower case. Then the
// system decides, and on Android a known installer beats the brand: a Xiaomi phone with the Play
// installer is "google_play". With no known installer the brand gives a "_sideload" channel, and
// the manufacturer counts only where no brand is given, so Pixel with manufacturer Xiaomi stays
// "direct_install".
TEST_F(InstallTrackingServiceTest, ChannelRules)
{
    struct Case
    {
        QString os;
        std::optional<QString> override;
        std::optional<QString> brand;
        std::optional<QString> installer;
        std::optional<QString> manufacturer;
        QString expected;
    };
    const std::optional<QString> none;
    const Case cases[] = {
        {u"linux"_s, u"  Beta_Channel "_s, none, none, none, u"beta_channel"_s},
        {u"linux"_s, u"   "_s, none, none, none, u"linux_desktop"_s},
        {u"macos"_s, none, none, none, none, u"macos_app"_s},
        {u"windows"_s, none, none, none, none, u"windows_desktop"_s},
        {u"ios"_s, none, none, none, none, u"app_store"_s},
        {u"ohos"_s, none, none, none, none, u"huawei_appgallery"_s},
        {u"android"_s, none, u"Xiaomi"_s, u" COM.ANDROID.VENDING "_s, none, u"google_play"_s},
        {u"android"_s, none, none, u"com.vivo.appstore"_s, none, u"vivo"_s},
        {u"android"_s, none, none, u"com.nearme.gamecenter"_s, none, u"oppo"_s},
        {u"android"_s, none, none, u"com.hihonor.appmarket"_s, none, u"honor"_s},
        {u"android"_s, none, none, u"com.tencent.android.qqdownloader"_s, none, u"myapp"_s},
        {u"android"_s, none, none, u"com.sec.android.app.samsungapps"_s, none, u"samsung"_s},
        {u"android"_s, none, u"Redmi"_s, u"com.unknown.store"_s, none, u"xiaomi_sideload"_s},
        {u"android"_s, none, u"iQOO"_s, none, none, u"vivo_sideload"_s},
        {u"android"_s, none, u"OnePlus"_s, none, none, u"oppo_sideload"_s},
        {u"android"_s, none, none, none, u"HUAWEI"_s, u"huawei_sideload"_s},
        {u"android"_s, none, u""_s, none, u"HONOR"_s, u"honor_sideload"_s},
        {u"android"_s, none, u"Pixel"_s, none, u"Xiaomi"_s, u"direct_install"_s},
        {u"android"_s, none, none, none, none, u"direct_install"_s},
        {u"fuchsia"_s, none, none, none, none, u"direct_install"_s},
    };
    for (const Case &c : cases) {
        PlatformUtils::setOperatingSystemOverride(c.os);
        const InstallTrackingService tracking = service(c.override.value_or(QString()));
        // The arguments are brand, installer, manufacturer, all of one type, so a swapped pair
        // would still compile.
        EXPECT_EQ(tracking.resolveChannel(c.brand, c.installer, c.manufacturer), c.expected)
            << c.os.toStdString() << " " << c.expected.toStdString();
    }
}

TEST_F(InstallTrackingServiceTest, DayKeyIsTheDateInUtcPlus8)
{
    // 15:59:59.999 UTC is 23:59:59.999 in UTC+8; one millisecond later the key moves to the next
    // date. The epoch itself is 08:00 there and keeps its own date.
    const QDateTime lastUtcMoment(QDate(2026, 3, 6), QTime(15, 59, 59, 999), QTimeZone::utc());
    EXPECT_EQ(InstallTrackingService::dayKey(lastUtcMoment.toMSecsSinceEpoch()), u"2026-03-06"_s);
    EXPECT_EQ(InstallTrackingService::dayKey(lastUtcMoment.toMSecsSinceEpoch() + 1), u"2026-03-07"_s);
    EXPECT_EQ(InstallTrackingService::dayKey(0), u"1970-01-01"_s);
}

} // namespace
