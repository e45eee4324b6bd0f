// A burst of realtime events from another device (its first upload of many
// records) reaches the session as a few folded events: one sync fetches the
// burst, instead of one request per event.

#include "support/session_fixture.h"

using namespace sessiontest;

namespace {

class SessionRealtimeBurstTest : public SessionFixture
{
};

TEST_F(SessionRealtimeBurstTest, ABurstFromAnotherDeviceIsFetchedByOneSync)
{
    auto session = startSession(true);
    ASSERT_TRUE(FakeService::waitFor([&] { return realtimeClient.isConnected(); }));
    const int syncsBefore = session->syncs;
    fake.clearRequests();
    int delivered = 0;
    QObject::connect(&realtimeClient, &UnifiedRealtimeClient::vaultStream, session.get(),
                     [&delivered](const UnifiedVaultChangedEvent &) { ++delivered; });

    constexpr int kRecords = 300;
    for (int i = 0; i < kRecords; ++i) {
        fake.addRecord(account, Json{{"name", "theirs-" + std::to_string(i)},
                                     {"issuer", "Acme"},
                                     {"secret", "JBSWY3DPEHPK3PX" + std::string(1, char('A' + i % 26))}});
    }
    ASSERT_TRUE(
        FakeService::waitFor([&] { return session->records().size() == size_t(kRecords) && sessionIdle(*session); },
                             std::chrono::seconds(20)))
        << session->records().size();

    // Not one fetch per record: the folded events ask for the changes since
    // the cursor, a few times at most (an event read alone, as the first one
    // may be, is still fetched alone).
    size_t singleFetches = 0;
    for (const RecordedRequest &request : fake.requests()) {
        const std::string rest = request.path.rfind("/api/totp/", 0) == 0 ? request.path.substr(10) : std::string();
        if (request.method == "GET" && !rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos)
            ++singleFetches;
    }
    EXPECT_LE(singleFetches, 2u);
    EXPECT_LE(session->syncs - syncsBefore, 3);
    // The stream's events reach the session folded: a few, not one per record.
    EXPECT_GE(delivered, 1);
    EXPECT_LE(delivered, 10);
    EXPECT_LE(requestCount("GET", "/api/totp/changes"), 3u);
    EXPECT_EQ(session->pendingSyncCount(), 0);
}

} // namespace
