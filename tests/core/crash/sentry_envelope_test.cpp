#include "core/services/crash/sentry_envelope.h"

#include "envelope_test_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using json = nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString kEnvelopeDsn = u"https://0123456789abcdef0123456789abcdef@o123.ingest.example.io/4567"_s;
const QDateTime kSentAt(QDate(2024, 5, 1), QTime(12, 0, 1, 250), Qt::UTC);

SentryEvent sampleEvent()
{
    SentryEvent event;
    event.eventId = u"0f1e2d3c4b5a69788796a5b4c3d2e1f0"_s;
    event.timestamp = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    event.level = SentryLevel::Warning;
    event.platform = u"native"_s;
    event.release = u"orvane-totp@3.3.0"_s;
    event.message = SentryMessage{u"同步失败 ✓"_s, std::nullopt, {}};
    event.exceptions.append(
        SentryException{u"ApiException"_s, u"bad gateway"_s, {}, SentryMechanism{u"generic"_s, true}});
    event.throwableText = u"HttpEngineException: never leaves"_s;
    return event;
}

} // namespace

TEST(SentryEnvelope, EventEnvelopeLayout)
{
    SentryEnvelope envelope = SentryEnvelope::forEvent(sampleEvent(), kEnvelopeDsn,
                                                       json{{"name", "orvane.crash-reporter"}, {"version", "3.3.0"}});
    envelope.sentAt = kSentAt;
    const QByteArray bytes = envelope.serialize();

    // Header line, item header line, payload line, each ended by a newline.
    EXPECT_TRUE(bytes.endsWith('\n'));
    EXPECT_EQ(bytes.count('\n'), 3);

    const auto parsed = ParsedEnvelope::parse(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(
        parsed->header.dump(),
        R"({"event_id":"0f1e2d3c4b5a69788796a5b4c3d2e1f0","dsn":")" + kEnvelopeDsn.toStdString() +
            R"(","sdk":{"name":"orvane.crash-reporter","version":"3.3.0"},"sent_at":"2024-05-01T12:00:01.250Z"})");

    ASSERT_EQ(parsed->items.size(), 1u);
    const auto &item = parsed->items.front();
    EXPECT_EQ(item.header["type"], "event");
    EXPECT_EQ(item.header["content_type"], "application/json");
    // The length counts bytes, not characters: the message is not ASCII.
    EXPECT_EQ(item.header["length"].get<qsizetype>(), item.payload.size());
    EXPECT_GT(item.payload.size(), QString::fromUtf8(item.payload).size());

    const json payload = item.json();
    EXPECT_EQ(payload["event_id"], "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    EXPECT_EQ(payload["timestamp"], "2024-05-01T12:00:00.000Z");
    EXPECT_EQ(payload["level"], "warning");
    EXPECT_EQ(payload["platform"], "native");
    EXPECT_EQ(payload["release"], "orvane-totp@3.3.0");
    EXPECT_EQ(payload["message"]["formatted"], "同步失败 ✓");
    EXPECT_EQ(payload["exception"]["values"][0]["type"], "ApiException");
    EXPECT_EQ(payload["exception"]["values"][0]["mechanism"]["handled"], true);
    EXPECT_EQ(payload["sdk"]["name"], "orvane.crash-reporter");
    EXPECT_EQ(item.payload.indexOf("never leaves"), -1);
    for (const char *absent : {"request", "user", "tags", "breadcrumbs", "contexts", "extra"})
        EXPECT_FALSE(payload.contains(absent)) << absent;
}

TEST(SentryEnvelope, SentAtOnlyOnceStamped)
{
    const SentryEnvelope envelope = SentryEnvelope::forEvent(sampleEvent(), kEnvelopeDsn, nullptr);
    const json header = envelope.headerJson();
    EXPECT_FALSE(header.contains("sent_at"));
    EXPECT_FALSE(header.contains("sdk"));
    EXPECT_EQ(header["dsn"], kEnvelopeDsn.toStdString());
}

TEST(SentryEnvelope, UserFeedbackEnvelope)
{
    SentryUserFeedback feedback{u"0f1e2d3c4b5a69788796a5b4c3d2e1f0"_s, u"它崩了"_s, u"a@example.com"_s, std::nullopt};
    const auto parsed =
        ParsedEnvelope::parse(SentryEnvelope::forUserFeedback(feedback, kEnvelopeDsn, nullptr).serialize());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->header["event_id"], "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    ASSERT_EQ(parsed->items.size(), 1u);
    EXPECT_EQ(parsed->items.front().header["type"], "user_report");
    EXPECT_EQ(
        parsed->items.front().json().dump(),
        R"({"event_id":"0f1e2d3c4b5a69788796a5b4c3d2e1f0","name":"","email":"a@example.com","comments":"它崩了"})");
}

TEST(SentryEnvelope, FullEventSerialisesEveryPart)
{
    SentryEvent event = sampleEvent();
    SentryBreadcrumb crumb;
    crumb.timestamp = event.timestamp;
    crumb.message = u"opened"_s;
    crumb.category = u"ui"_s;
    crumb.level = SentryLevel::Info;
    crumb.data = json{{"screen", "home"}};
    event.breadcrumbs.append(crumb);
    event.tags.insert(u"screen"_s, u"home"_s);
    SentryRequest request;
    request.url = u"https://api.example.com/api/records"_s;
    request.method = u"GET"_s;
    request.headers.insert(u"Accept-Language"_s, u"zh-CN"_s);
    request.data = "body";
    event.request = request;
    event.user = SentryUser{u"42"_s, {}, {}, {}, nullptr};
    event.contexts = json{{"response", {{"status_code", 500}}}};
    event.extra = json{{"attempt", 2}};

    const json payload = event.toJson();
    EXPECT_EQ(
        payload["breadcrumbs"]["values"][0].dump(),
        R"({"timestamp":"2024-05-01T12:00:00.000Z","category":"ui","message":"opened","level":"info","data":{"screen":"home"}})");
    EXPECT_EQ(payload["tags"]["screen"], "home");
    EXPECT_EQ(
        payload["request"].dump(),
        R"({"url":"https://api.example.com/api/records","method":"GET","headers":{"Accept-Language":"zh-CN"},"data":"body"})");
    EXPECT_EQ(payload["user"].dump(), R"({"id":"42"})");
    EXPECT_EQ(payload["contexts"]["response"]["status_code"], 500);
    EXPECT_EQ(payload["extra"]["attempt"], 2);
}

TEST(SentryEnvelope, InvalidUtf8IsReplacedNotThrown)
{
    json value = json{{"text", std::string("bad \xff byte")}};
    EXPECT_NO_THROW(sentryJsonBytes(value));
}

TEST(SentryEventId, ThirtyTwoLowercaseHexDigits)
{
    const QString id = newSentryEventId();
    EXPECT_EQ(id.size(), 32);
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(id).hasMatch()) << id.toStdString();
    EXPECT_NE(id, newSentryEventId());
    EXPECT_EQ(QString::fromLatin1(kSentryEmptyEventId), QString(32, u'0'));
}

struct DsnCase
{
    const char *name;
    QString text;
    bool valid;
};

static void PrintTo(const DsnCase &c, std::ostream *os)
{
    *os << c.name;
}

class DsnTable : public ::testing::TestWithParam<DsnCase>
{
};

TEST_P(DsnTable, Parses)
{
    EXPECT_EQ(SentryDsn::parse(GetParam().text).has_value(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Texts, DsnTable,
                         ::testing::Values(DsnCase{"Valid", kEnvelopeDsn, true},
                                           DsnCase{"ValidWithPathAndSpaces", u"  https://k@h.example/sub/9 "_s, true},
                                           DsnCase{"Empty", QString(), false}, DsnCase{"Blank", u"   "_s, false},
                                           DsnCase{"NoKey", u"https://o1.ingest.example.io/4567"_s, false},
                                           DsnCase{"NoProject", u"https://k@o1.ingest.example.io/"_s, false},
                                           DsnCase{"TextProject", u"https://k@o1.ingest.example.io/abc"_s, false},
                                           DsnCase{"OtherScheme", u"ftp://k@o1.ingest.example.io/1"_s, false},
                                           DsnCase{"Garbage", u"not a dsn"_s, false}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST(SentryDsnParts, ReadsKeyHostAndProject)
{
    const auto dsn = SentryDsn::parse(kEnvelopeDsn);
    ASSERT_TRUE(dsn);
    EXPECT_EQ(dsn->publicKey, u"0123456789abcdef0123456789abcdef"_s);
    EXPECT_EQ(dsn->host, u"o123.ingest.example.io"_s);
    EXPECT_EQ(dsn->projectId, u"4567"_s);
}
