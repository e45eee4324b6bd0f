/*
 * Runs the tunnel transport over TLS against a local fake service and checks both ends: the id
 * that a send resolves to and the request the fake recorded. Each test builds a transport pointed
 * at the fake's /api/tunnel, sends an envelope and waits with runSync before it looks at the fake.
 * A send that succeeds gives back the envelope's own id, while a failed one gives the zero id. The
 * last test reaches the same path through the crash reporter, which adds the privacy filter.
 */
#include "core/services/crash/sentry_tunnel_transport.h"

#include "core/services/crash/crash_reporter.h"
#include "core/services/crash/sentry_privacy_filter.h"
#include "envelope_test_support.h"
#include "support/async.h"
#include "support/fake/fake_service.h"

#include <gtest/gtest.h>

#include <QSslCertificate>

using json = nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

namespace {

// Travels inside the envelope header only; the request itself goes to the fake's address.
const QString kTunnelDsn = u"https://0123456789abcdef0123456789abcdef@o123.ingest.example.io/4567"_s;
const QString kTunnelZeroId = QString::fromLatin1(kSentryEmptyEventId);
// The 5 ms part makes the expected sent_at end in .005, so lost zero padding would show.
const QDateTime kNow(QDate(2024, 5, 1), QTime(9, 15, 30, 5), Qt::UTC);

class TunnelTest : public ::testing::Test
{
protected:
    void SetUp() override { fake.start(); }

    // May return null: the gtest ASSERT macros need a void function, so this one only records the
    // failure and callers must assert the pointer themselves. With trustFake false the fake's CA
    // stays unknown to the transport.
    std::unique_ptr<SentryTunnelTransport> transport(bool trustFake = true)
    {
        auto out = SentryTunnelTransport::create(QString::fromStdString(fake.baseUrlText()) + u"/api/tunnel"_s);
        EXPECT_TRUE(out);
        if (out && trustFake) {
            for (const QSslCertificate &ca : QSslCertificate::fromData(fake.caCertificatePem()))
                out->addCaCertificate(ca);
        }
        if (out) out->setClock([] { return kNow; });
        return out;
    }

    // Every call draws a new event id, so a test can tell its own envelopes apart.
    static SentryEnvelope envelope(const QString &message = u"sync failed"_s)
    {
        SentryEvent event;
        event.eventId = newSentryEventId();
        event.timestamp = kNow;
        event.message = SentryMessage{message, std::nullopt, {}};
        return SentryEnvelope::forEvent(event, kTunnelDsn, nullptr);
    }

    // gtest builds a new fixture for each test, so recorded requests and scripted faults do not
    // carry over.
    FakeService fake;
};

} // namespace

TEST_F(TunnelTest, PostsTheEnvelopeAndAnswersItsId)
{
    const auto tunnel = transport();
    ASSERT_TRUE(tunnel);
    const SentryEnvelope sent = envelope();
    EXPECT_EQ(runSync(tunnel->send(sent)), sent.eventId);

    const auto request = fake.lastRequest("/api/tunnel");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->header("Content-Type"), "application/x-sentry-envelope");
    EXPECT_FALSE(request->hasHeader("Authorization"));
    EXPECT_FALSE(request->hasHeader("Cookie"));

    // Must stop the test on failure, since front() on an empty list is undefined.
    ASSERT_EQ(fake.tunnelEnvelopes().size(), 1u);
    const auto parsed = ParsedEnvelope::parse(QByteArray::fromStdString(fake.tunnelEnvelopes().front()));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->header["event_id"], sent.eventId.toStdString());
    EXPECT_EQ(parsed->header["dsn"], kTunnelDsn.toStdString());
    // Stamped by the transport at sending time, in UTC.
    EXPECT_EQ(parsed->header["sent_at"], "2024-05-01T09:15:30.005Z");
    EXPECT_EQ(parsed->items.front().json()["message"]["formatted"], "sync failed");
}

TEST_F(TunnelTest, AnyFailureGivesTheZeroId)
{
    const auto tunnel = transport();
    ASSERT_TRUE(tunnel);

    fake.scriptFault("/api/tunnel", FakeFault::reply(413, R"({"error":"too large"})"));
    EXPECT_EQ(runSync(tunnel->send(envelope())), kTunnelZeroId);

    // A redirect counts as a failure too and is not followed into a success.
    fake.scriptFault("/api/tunnel", FakeFault::reply(302, ""));
    EXPECT_EQ(runSync(tunnel->send(envelope())), kTunnelZeroId);

    // An answered failure is not sent again.
    EXPECT_EQ(fake.requests("/api/tunnel").size(), 2u);

    // A connection closed without any answer: the network stack itself may
    // resend on a fresh connection, so the fault holds for every attempt.
    fake.scriptFault("/api/tunnel", FakeFault::drop().always());
    EXPECT_EQ(runSync(tunnel->send(envelope())), kTunnelZeroId);
    fake.clearFaults();
    EXPECT_TRUE(fake.tunnelEnvelopes().empty());

    // With the service stopped there is nothing left to connect to, unlike the faults above, where
    // a server took the request.
    fake.stop();
    EXPECT_EQ(runSync(tunnel->send(envelope())), kTunnelZeroId);
}

TEST_F(TunnelTest, RefusesAnUntrustedCertificate)
{
    const auto tunnel = transport(false);
    ASSERT_TRUE(tunnel);
    EXPECT_EQ(runSync(tunnel->send(envelope())), kTunnelZeroId);
    // Shows that the body never arrived, not merely that the reply was ignored.
    EXPECT_TRUE(fake.tunnelEnvelopes().empty());
}

TEST_F(TunnelTest, SeveralSendsInFlight)
{
    const auto tunnel = transport();
    ASSERT_TRUE(tunnel);
    const SentryEnvelope a = envelope(u"a"_s), b = envelope(u"b"_s), c = envelope(u"c"_s);
    auto first = tunnel->send(a);
    auto second = tunnel->send(b);
    auto third = tunnel->send(c);
    // Awaited in another order than they were started, so an answer matched to the wrong send
    // would give the wrong id.
    EXPECT_EQ(runSync(std::move(third)), c.eventId);
    EXPECT_EQ(runSync(std::move(first)), a.eventId);
    EXPECT_EQ(runSync(std::move(second)), b.eventId);
    EXPECT_EQ(fake.tunnelEnvelopes().size(), 3u);
}

TEST_F(TunnelTest, ReportsLeaveFilteredThroughTheTunnel)
{
    // The filter's state outlives a single test, so it is reset before and after.
    SentryPrivacyFilter::resetForTesting();
    auto tunnel = transport();
    ASSERT_TRUE(tunnel);
    CrashReporterOptions options = CrashReporterOptions::fromBuild();
    options.dsn = kTunnelDsn;
    // The tunnel is null after this move; from here on only the fake shows what was sent.
    options.transport = std::move(tunnel);
    CrashReporter &reporter = CrashReporter::instance();
    ASSERT_TRUE(reporter.start(options));

    const QString id = runSync(reporter.captureException(
        u"ApiException"_s, u"POST /api/auth/login {\"password\":\"hunter2\"} Bearer eyJ.abc-def"_s));
    EXPECT_NE(id, kTunnelZeroId);
    EXPECT_EQ(reporter.lastEventId(), id);
    reporter.close();
    SentryPrivacyFilter::resetForTesting();

    ASSERT_EQ(fake.tunnelEnvelopes().size(), 1u);
    const std::string body = fake.tunnelEnvelopes().front();
    // Searches the raw text, so a secret left in any part of the envelope is caught, not just one
    // in the exception value.
    EXPECT_EQ(body.find("hunter2"), std::string::npos);
    EXPECT_EQ(body.find("eyJ.abc-def"), std::string::npos);
    const auto parsed = ParsedEnvelope::parse(QByteArray::fromStdString(body));
    ASSERT_TRUE(parsed);
    // The method, path and key names must survive; only the password value and the token are
    // replaced.
    EXPECT_EQ(parsed->items.front().json()["exception"]["values"][0]["value"],
              "POST /api/auth/login {\"password\":\"[REDACTED]\"} Bearer [REDACTED]");
}
