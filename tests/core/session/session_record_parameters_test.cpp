// A record another client made with code parameters this app cannot show (7
// digits, a 5 s step, an MD5 hash) keeps them exactly: in memory, in the
// store, in what goes back to the service and in a backup. It shows no code.
#include "support/session_fixture.h"

#include "core/services/backup/backup_restore_service.h"
#include "core/services/crypto/record_envelope.h"
#include "core/utils/totp_generator.h"

using namespace sessiontest;
using Json = nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

namespace {

class SessionRecordParametersTest : public SessionFixture
{
};

void expectKeptAsTheyCame(const TotpRecord &record)
{
    EXPECT_EQ(record.digits(), 7);
    EXPECT_EQ(record.period(), 5);
    EXPECT_EQ(record.unsupportedAlgorithm(), u"MD5"_s);
    EXPECT_EQ(record.algorithmText(), u"MD5"_s);
    EXPECT_FALSE(record.codeShownHere());
    EXPECT_EQ(generateTotpCode(record, QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC)), u"-------"_s);
}

void expectParametersInMap(const Json &map)
{
    EXPECT_EQ(map.at("digits"), 7) << map.dump();
    EXPECT_EQ(map.at("period"), 5) << map.dump();
    EXPECT_EQ(map.at("algorithm"), "MD5") << map.dump();
}

TEST_F(SessionRecordParametersTest, ARecordAnotherClientMadeKeepsItsParametersEverywhere)
{
    const int64_t id = fake.addRecord(account, Json{{"name", "odd"},
                                                    {"secret", "JBSWY3DPEHPK3PXP"},
                                                    {"digits", 7},
                                                    {"period", 5},
                                                    {"algorithm", "MD5"}})
                           .at("id")
                           .get<int64_t>();
    std::unique_ptr<CountingSession> session = startSession(true);
    ASSERT_EQ(session->records().size(), 1);
    expectKeptAsTheyCame(session->records().first());

    // An edit of its notes goes back to the service with the parameters as they were.
    runSync(session->saveRecord(session->records().first().copyWith({.notes = u"edited"_s})));
    waitIdle(*session);
    const std::optional<Json> onService = fake.record(account, id);
    ASSERT_TRUE(onService);
    EXPECT_EQ(onService->value("notes", std::string()), "edited");
    expectParametersInMap(*onService);

    // The store gives them back the same after a restart.
    session.reset();
    std::unique_ptr<CountingSession> again = startSession(true);
    ASSERT_EQ(again->records().size(), 1);
    const TotpRecord stored = again->records().first();
    expectKeptAsTheyCame(stored);
    EXPECT_EQ(stored.notes(), u"edited"_s);

    // Every form the record is written in carries them unchanged.
    expectParametersInMap(stored.toJson());
    expectParametersInMap(stored.toCreatePayload());
    const QByteArray backup = BackupRestoreService::buildPayloadJson({stored}, 0, false);
    expectParametersInMap(Json::parse(backup.constData()).at("entries").at(0));
    const SecureBytes sealed = RecordEnvelope::serialize(stored);
    for (const bool byTree : {false, true}) {
        SCOPED_TRACE(byTree ? "tree reader" : "fast reader");
        const std::optional<TotpRecord> opened = byTree ? RecordEnvelope::applyByTree(TotpRecord(), sealed.view())
                                                        : RecordEnvelope::apply(TotpRecord(), sealed.view());
        ASSERT_TRUE(opened);
        expectKeptAsTheyCame(*opened);
    }
}

// Names other clients write for the three hashes are read as those hashes.
TEST(RecordParameters, HashNamesPeopleWriteAreReadAsTheirHash)
{
    const TotpRecord record = TotpRecord::fromJson(Json::parse(R"({"name":"n","secret":"GEZDGNBVGY3TQOJQ",)"
                                                               R"("digits":6,"period":30,"algorithm":"sha-256"})"));
    EXPECT_EQ(record.algorithm(), TotpAlgorithm::sha256);
    EXPECT_FALSE(record.unsupportedAlgorithm());
    EXPECT_TRUE(record.codeShownHere());
    EXPECT_EQ(record.toJson().at("algorithm"), "SHA256");
    // oathtool --totp=sha256 -b GEZDGNBVGY3TQOJQ at 2026-01-01T00:00:00Z
    EXPECT_EQ(generateTotpCode(record, QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC)), u"960187"_s);
    // Choosing a hash drops the unsupported name.
    const TotpRecord md5 = TotpRecord::fromJson(Json::parse(R"({"name":"n","algorithm":"MD5"})"));
    EXPECT_EQ(md5.copyWith({.algorithm = TotpAlgorithm::sha512}).algorithmText(), u"SHA512"_s);
    EXPECT_EQ(md5.copyWith({.notes = u"x"_s}).algorithmText(), u"MD5"_s);
}

} // namespace
