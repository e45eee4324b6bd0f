// The captcha step: the settings fetched from the service, waived on desktop,
// the verification page address, the HarmonyOS dialog on the device channel
// and the phone page presenter.

#include "core/api/api_client.h"
#include "core/localization/app_locale_state.h"
#include "core/platform/method_channel.h"
#include "core/repositories/auth_repository.h"
#include "core/services/launch/captcha_service.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/platform_utils.h"

#include "support/async.h"
#include "support/fake/fake_service.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QSslCertificate>

using namespace Qt::Literals::StringLiterals;

namespace {

class CaptchaServiceTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Both overrides are static and would otherwise carry over into later tests.
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    // Answers every call of the device channel with `reply` and counts them.
    void hostAnswers(MethodResult reply)
    {
        // Setting the handler again replaces the earlier one, but the list of calls keeps growing.
        // The coroutine reads its captures from the stored lambda, so the handler must stay set
        // until a call has finished.
        messenger.setHandler(ChannelMessenger::Side::Host, ChannelNames::device(),
                             [this, reply](MethodCall call) -> QCoro::Task<MethodResult> {
                                 calls.append(call);
                                 co_return reply;
                             });
    }

    const CaptchaConfig config{u"v2"_s, u"/captcha/verify.html?scene=sms"_s};
    ChannelMessenger messenger;
    QList<MethodCall> calls;
    // Plays the view that asks for the captcha; the service is given it as the context of the
    // step.
    QObject view;
};

TEST_F(CaptchaServiceTest, DesktopWaivesTheStepWithoutAskingAnyone)
{
    for (const QString &os : {u"linux"_s, u"macos"_s, u"windows"_s}) {
        PlatformUtils::setOperatingSystemOverride(os);
        EXPECT_FALSE(CaptchaService::isSupportedOnCurrentPlatform()) << os.toStdString();

        CaptchaService service(&messenger);
        int shown = 0;
        // The presenter and the host are both ready to deliver a parameter, so a nullopt can only
        // mean that the step was waived and not that no way of showing it existed.
        service.setPagePresenter([&](QUrl) -> QCoro::Task<std::optional<QString>> {
            ++shown;
            co_return u"param"_s;
        });
        hostAnswers(MethodResult::success(u"param"_s));
        EXPECT_EQ(runSync(service.openCaptcha(config, &view)), std::nullopt) << os.toStdString();
        EXPECT_EQ(shown, 0);
        EXPECT_TRUE(calls.isEmpty());
    }
    // Only the platform check is asked here; how these systems show the page is covered by the
    // tests below.
    for (const QString &os : {u"android"_s, u"ios"_s, u"ohos"_s}) {
        PlatformUtils::setOperatingSystemOverride(os);
        EXPECT_TRUE(CaptchaService::isSupportedOnCurrentPlatform()) << os.toStdString();
    }
}

TEST_F(CaptchaServiceTest, PageAddressKeepsTheQueryAndAddsTheLanguageOnce)
{
    struct Case
    {
        const char *locale;
        std::optional<QString> path;
        QString expected;
    };
    // A missing query starts with "?", an existing one is continued with "&", and a lang already
    // there wins: lang=ja stays under a zh_CN locale. A relative path gets its slash, an absolute
    // address replaces the base, and without a path the base alone gets the language.
    const Case cases[] = {
        {"zh_CN", u"/captcha/verify.html"_s, u"https://svc.example/captcha/verify.html?lang=zh"_s},
        {"en_US", u"/captcha/verify.html?scene=sms"_s, u"https://svc.example/captcha/verify.html?scene=sms&lang=en"_s},
        {"zh_CN", u"/captcha/verify.html?lang=ja&x=1"_s, u"https://svc.example/captcha/verify.html?lang=ja&x=1"_s},
        {"en_US", u"captcha/page"_s, u"https://svc.example/captcha/page?lang=en"_s},
        {"en_US", u"https://other.example/c"_s, u"https://other.example/c?lang=en"_s},
        {"en_US", std::nullopt, u"https://svc.example?lang=en"_s},
    };
    for (const Case &c : cases) {
        // Only the language part of the locale reaches the address, so zh_CN becomes lang=zh.
        AppLocaleState::setOverrideLocale(QLocale(QString::fromLatin1(c.locale)));
        const QUrl address =
            CaptchaService::verificationPageAddress(CaptchaConfig(u"v2"_s, c.path), u"https://svc.example"_s);
        EXPECT_EQ(address.toString().toStdString(), c.expected.toStdString());
    }
}

TEST_F(CaptchaServiceTest, HarmonyOsAsksTheHostDialog)
{
    PlatformUtils::setOperatingSystemOverride(u"ohos"_s);
    AppLocaleState::setOverrideLocale(QLocale(u"en_US"_s));
    CaptchaService service(&messenger);

    // The blanks around the answer are trimmed before it is returned.
    hostAnswers(MethodResult::success(u"  verify-param  "_s));
    EXPECT_EQ(runSync(service.openCaptcha(config, &view)), u"verify-param"_s);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].method, u"openCaptchaDialog"_s);
    // The address is checked in parts, so the order of the query items does not matter.
    const QUrl url(calls[0].argument(u"url"_s).toString());
    EXPECT_EQ(url.path(), u"/captcha/verify.html"_s);
    EXPECT_TRUE(url.query().contains(u"scene=sms"_s));
    EXPECT_TRUE(url.query().contains(u"lang=en"_s));

    // A blank text, a null answer, an error and a missing method all end as "no result"; the
    // caller gets nullopt and no exception.
    for (const MethodResult &reply : {MethodResult::success(u"   "_s), MethodResult::success(),
                                      MethodResult::error(u"E"_s, u"gone"_s), MethodResult::notImplemented()}) {
        hostAnswers(reply);
        EXPECT_EQ(runSync(service.openCaptcha(config, &view)), std::nullopt);
    }
}

TEST_F(CaptchaServiceTest, OtherPhonesShowThePageOnlyWhileTheViewExists)
{
    PlatformUtils::setOperatingSystemOverride(u"android"_s);
    CaptchaService service(&messenger);
    QList<QUrl> shown;
    // Captured by reference, so assigning a new value below changes what the presenter answers
    // next time.
    std::optional<QString> result = u" token "_s;
    service.setPagePresenter([&](QUrl address) -> QCoro::Task<std::optional<QString>> {
        shown.append(address);
        co_return result;
    });

    EXPECT_EQ(runSync(service.openCaptcha(config, &view)), u"token"_s);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].path(), u"/captcha/verify.html"_s);

    // A blank answer trims to nothing and counts the same as a page closed without a result.
    result = u" "_s;
    EXPECT_EQ(runSync(service.openCaptcha(config, &view)), std::nullopt);
    result = std::nullopt;
    EXPECT_EQ(runSync(service.openCaptcha(config, &view)), std::nullopt);

    auto gone = std::make_unique<QObject>();
    // QPointer turns null when its object is destroyed, so the service receives a context that has
    // already gone.
    QPointer<QObject> context(gone.get());
    gone.reset();
    EXPECT_EQ(runSync(service.openCaptcha(config, context)), std::nullopt);
    // Three calls came from the live view; the fourth, with the view gone, never reached the
    // presenter.
    EXPECT_EQ(shown.size(), 3);
    EXPECT_TRUE(calls.isEmpty());
}

// The desktop sign-in flow against the service: the settings come over TLS,
// the step is waived, and the SMS request goes out without a captcha result.
TEST_F(CaptchaServiceTest, DesktopFetchesTheSettingsButSendsTheSmsWithoutACaptcha)
{
    // The fixture does not touch the store, so this test empties it itself, before and after.
    AppStorage::resetForTesting();
    PlatformUtils::setOperatingSystemOverride(u"linux"_s);
    FakeService fake;
    fake.start();
    fake.addAccount({"carol", "pw-carol-1", std::nullopt, "13800000000", std::nullopt});
    ApiClientOptions options;
    options.baseUrl = QString::fromStdString(fake.baseUrlText());
    // The fake service's certificate is issued by its own authority, so the client has to be given
    // that one for the TLS handshake to succeed.
    options.extraCaCertificates = QSslCertificate::fromData(fake.caCertificatePem(), QSsl::Pem);
    const std::unique_ptr<ApiClient> api = runSync(ApiClient::create(options));
    AuthRepository auth(api.get());

    const std::optional<CaptchaConfig> fetched = runSync(auth.getCaptchaConfig());
    ASSERT_TRUE(fetched);
    EXPECT_TRUE(fetched->supportsWebViewFlow());
    EXPECT_EQ(fetched->verificationPagePath(), u"/captcha/verify.html"_s);
    EXPECT_EQ(fake.lastRequest("/api/auth/captcha/config")->queryValue("scene"), "mobile");
    // The address is built from the fetched path and the client's base, so it leads back to the
    // fake service on the loopback address.
    const QUrl address = CaptchaService::verificationPageAddress(*fetched, api->baseUrl());
    EXPECT_EQ(address.host(), u"127.0.0.1"_s);
    EXPECT_EQ(address.path(), u"/captcha/verify.html"_s);

    CaptchaService service(&messenger);
    // The settings do support the page flow, so the nullopt comes from the desktop platform and
    // not from an unusable configuration.
    const std::optional<QString> verify = runSync(service.openCaptcha(*fetched, &view));
    EXPECT_EQ(verify, std::nullopt);
    // The nullopt passed here has to arrive as a JSON null in the request, which the fake service
    // recorded.
    runSync(auth.sendSmsCode(std::nullopt, u"13800000000"_s));
    ASSERT_EQ(fake.sentSms().size(), 1u);
    EXPECT_TRUE(fake.sentSms()[0].captcha.is_null());

    // A service without captcha settings answers data null: nothing to show.
    fake.setCaptchaConfig(nullptr);
    // An answer without settings is a normal result, given as nullopt and not as an exception.
    EXPECT_EQ(runSync(auth.getCaptchaConfig()), std::nullopt);
    AppStorage::resetForTesting();
}

} // namespace
