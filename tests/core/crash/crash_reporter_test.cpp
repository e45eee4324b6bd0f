#include "core/services/crash/crash_reporter.h"

#include "config/build_settings.h"
#include "core/services/crash/sentry_privacy_filter.h"
#include "core/services/crash/sentry_tunnel_transport.h"
#include "envelope_test_support.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <cstring>

using json = nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kDsn = u"https://0123456789abcdef0123456789abcdef@o123.ingest.example.io/4567"_s;
const QString kZeroId = QString::fromLatin1(kSentryEmptyEventId);

class CrashReporterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SentryPrivacyFilter::resetForTesting();
        CrashReporter::instance().close();
        CrashReporter::instance().setClock([] { return QDateTime(QDate(2024, 5, 1), QTime(8, 30), Qt::UTC); });
    }
    void TearDown() override
    {
        CrashReporter::instance().close();
        CrashReporter::instance().setClock({});
        SentryPrivacyFilter::resetForTesting();
    }

    // The build's options (hooks, sample rate) with a test DSN and transport.
    CrashReporterOptions options(QString dsn = kDsn)
    {
        CrashReporterOptions out = CrashReporterOptions::fromBuild();
        out.dsn = std::move(dsn);
        out.transport = transport;
        return out;
    }

    json sentEvent(qsizetype index = 0) const
    {
        const auto parsed = ParsedEnvelope::parse(transport->sent.at(index).serialize());
        EXPECT_TRUE(parsed);
        return parsed ? parsed->items.front().json() : json();
    }

    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
};

} // namespace

TEST_F(CrashReporterTest, StaysOffWithoutADsn)
{
    CrashReporter &reporter = CrashReporter::instance();
    for (const QString &dsn : {QString(), u"   "_s, u"not a dsn"_s}) {
        EXPECT_FALSE(reporter.start(options(dsn))) << dsn.toStdString();
        EXPECT_FALSE(reporter.isEnabled());
    }
    SentryBreadcrumb crumb;
    crumb.message = u"tapped"_s;
    reporter.addBreadcrumb(crumb);
    EXPECT_EQ(runSync(reporter.captureMessage(u"hello"_s)), kZeroId);
    EXPECT_EQ(runSync(reporter.captureException(u"StateError"_s, u"bad"_s)), kZeroId);
    EXPECT_EQ(runSync(reporter.captureUserFeedback({u"0f1e2d3c4b5a69788796a5b4c3d2e1f0"_s, u"hi"_s, {}, {}})), kZeroId);
    EXPECT_EQ(reporter.lastEventId(), kZeroId);
    EXPECT_TRUE(transport->sent.isEmpty());
}

TEST_F(CrashReporterTest, DefaultBuildIsOff)
{
    if (BuildSettings::kSentryEnabled && std::strlen(BuildSettings::kSentryDsn) > 0)
        GTEST_SKIP() << "this build carries a crash-report DSN";
    CrashReporterOptions build = CrashReporterOptions::fromBuild();
    EXPECT_TRUE(build.dsn.isEmpty());
    EXPECT_FALSE(CrashReporter::instance().start(build));
    EXPECT_EQ(runSync(CrashReporter::instance().captureMessage(u"hello"_s)), kZeroId);
}

TEST_F(CrashReporterTest, BuildOptionsUseTheFilterAndTheTunnel)
{
    const CrashReporterOptions build = CrashReporterOptions::fromBuild();
    EXPECT_DOUBLE_EQ(build.tracesSampleRate, 0.2);
    EXPECT_FALSE(build.sendDefaultPii);
    ASSERT_TRUE(build.beforeSend);
    ASSERT_TRUE(build.beforeBreadcrumb);
    EXPECT_FALSE(build.beforeBreadcrumb(std::nullopt, {}).has_value());
    const auto *tunnel = dynamic_cast<SentryTunnelTransport *>(build.transport.get());
    ASSERT_NE(tunnel, nullptr);
    EXPECT_EQ(tunnel->tunnelUrl().toString(),
              SentryTunnelTransport::tunnelUrlFromBuild(QString::fromUtf8(BuildSettings::kSentryTunnelUrl),
                                                        QString::fromUtf8(BuildSettings::kApiBaseUrl)));
}

TEST_F(CrashReporterTest, SendsFilteredEventsWithBreadcrumbs)
{
    CrashReporter &reporter = CrashReporter::instance();
    ASSERT_TRUE(reporter.start(options()));
    EXPECT_TRUE(reporter.isEnabled());

    SentryBreadcrumb crumb;
    crumb.message = u"pasted otpauth://totp/a?secret=JBSWY3DPEHPK3PXP&issuer=A"_s;
    crumb.category = u"ui"_s;
    crumb.data = json{{"smsCode", "482913"}};
    reporter.addBreadcrumb(crumb);

    const QString id = runSync(reporter.captureMessage(u"login failed: {\"password\":\"hunter2\"}"_s));
    ASSERT_EQ(transport->sent.size(), 1);
    EXPECT_EQ(id, transport->sent.first().eventId);
    EXPECT_NE(id, kZeroId);
    EXPECT_EQ(reporter.lastEventId(), id);
    EXPECT_EQ(transport->sent.first().dsn, kDsn);

    const json event = sentEvent();
    EXPECT_EQ(event["event_id"], id.toStdString());
    EXPECT_EQ(event["timestamp"], "2024-05-01T08:30:00.000Z");
    EXPECT_EQ(event["platform"], "native");
    EXPECT_EQ(event["level"], "info");
    EXPECT_EQ(event["release"], "orvane-totp@" + std::string(BuildSettings::kAppVersion));
    EXPECT_EQ(event["message"]["formatted"], "login failed: {\"password\":\"[REDACTED]\"}");
    const json &crumbs = event["breadcrumbs"]["values"];
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_EQ(crumbs[0]["message"], "pasted otpauth://totp/a?secret=[REDACTED]&issuer=A");
    EXPECT_EQ(crumbs[0]["data"]["smsCode"], "[REDACTED]");
    EXPECT_EQ(crumbs[0]["timestamp"], "2024-05-01T08:30:00.000Z");
    const std::string text = transport->sent.first().serialize().toStdString();
    for (const char *secret : {"hunter2", "JBSWY3DPEHPK3PXP", "482913"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(CrashReporterTest, DroppedOrFailedSendsGiveTheZeroId)
{
    CrashReporter &reporter = CrashReporter::instance();
    ASSERT_TRUE(reporter.start(options()));

    const QString first = runSync(reporter.captureException(u"StateError"_s, u"Bad state"_s));
    EXPECT_NE(first, kZeroId);
    // The same error again within 30 s is a burst: dropped before sending.
    EXPECT_EQ(runSync(reporter.captureException(u"StateError"_s, u"Bad state"_s)), kZeroId);
    EXPECT_EQ(reporter.lastEventId(), kZeroId);
    EXPECT_EQ(transport->sent.size(), 1);

    transport->reply = kZeroId;
    EXPECT_EQ(runSync(reporter.captureMessage(u"other"_s)), kZeroId);
    EXPECT_EQ(reporter.lastEventId(), kZeroId);
    EXPECT_EQ(transport->sent.size(), 2);
}

TEST_F(CrashReporterTest, WithoutTransportNothingLeaves)
{
    CrashReporterOptions opts = options();
    opts.transport.reset();
    ASSERT_TRUE(CrashReporter::instance().start(opts));
    EXPECT_EQ(runSync(CrashReporter::instance().captureMessage(u"hello"_s)), kZeroId);
}

TEST_F(CrashReporterTest, KeepsOnlyTheNewestBreadcrumbs)
{
    CrashReporterOptions opts = options();
    opts.maxBreadcrumbs = 3;
    CrashReporter &reporter = CrashReporter::instance();
    ASSERT_TRUE(reporter.start(opts));
    for (int i = 0; i < 5; ++i) {
        SentryBreadcrumb crumb;
        crumb.message = u"step %1"_s.arg(i);
        reporter.addBreadcrumb(crumb);
    }
    runSync(reporter.captureMessage(u"done"_s));
    const json crumbs = sentEvent()["breadcrumbs"]["values"];
    ASSERT_EQ(crumbs.size(), 3u);
    EXPECT_EQ(crumbs[0]["message"], "step 2");
    EXPECT_EQ(crumbs[2]["message"], "step 4");
}

TEST_F(CrashReporterTest, UserFeedbackGoesAsUserReport)
{
    CrashReporter &reporter = CrashReporter::instance();
    ASSERT_TRUE(reporter.start(options()));
    const QString eventId = runSync(reporter.captureMessage(u"crash"_s));
    const QString sent = runSync(reporter.captureUserFeedback({eventId, u"it broke"_s, u"a@example.com"_s, u"A"_s}));
    EXPECT_EQ(sent, eventId);
    ASSERT_EQ(transport->sent.size(), 2);
    const auto parsed = ParsedEnvelope::parse(transport->sent.at(1).serialize());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->items.front().header["type"], "user_report");
    EXPECT_EQ(parsed->items.front().json()["comments"], "it broke");

    // Feedback on no event has nothing to attach to.
    EXPECT_EQ(runSync(reporter.captureUserFeedback({kZeroId, u"x"_s, {}, {}})), kZeroId);
    EXPECT_EQ(transport->sent.size(), 2);
}

// --- the tunnel's address ---------------------------------------------------

TEST(SentryTunnelAddress, AcceptsOnlyAbsoluteHttps)
{
    EXPECT_TRUE(SentryTunnelTransport::create(u"https://api.example.com/api/tunnel"_s));
    EXPECT_TRUE(SentryTunnelTransport::create(u"  https://127.0.0.1:8443/api/tunnel "_s));
    for (const QString &bad : {QString(), u"http://api.example.com/api/tunnel"_s, u"/api/tunnel"_s,
                               u"https:///api/tunnel"_s, u"not a url"_s, u"ftp://api.example.com/x"_s})
        EXPECT_FALSE(SentryTunnelTransport::create(bad)) << bad.toStdString();
}

TEST(SentryTunnelAddress, BuildTunnelDefaultsToTheServiceBase)
{
    EXPECT_EQ(SentryTunnelTransport::tunnelUrlFromBuild(QString(), u"https://api.example.com//"_s),
              u"https://api.example.com/api/tunnel"_s);
    EXPECT_EQ(SentryTunnelTransport::tunnelUrlFromBuild(u" https://t.example.com/api/tunnel "_s,
                                                        u"https://api.example.com"_s),
              u"https://t.example.com/api/tunnel"_s);
}
