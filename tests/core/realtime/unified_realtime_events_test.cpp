// The three events of the stream read from their data objects: defaults,
// truncation and type checks.

#include "core/services/realtime/unified_realtime_events.h"
#include "core/utils/json_read.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

TEST(UnifiedRealtimeEventsTest, ReadyReadsItsStampsAndDefaultsToZero)
{
    // The time 5.9 reads as 5, so a fraction is cut off rather than rounded up to 6. The extra
    // serverTime key has no counterpart in the expected event and must not make the read fail.
    EXPECT_EQ(UnifiedReadyEvent::fromJson(Json::parse(
                  R"({"vaultUpdatedAt":1700000000123,"aiUpdatedAt":5.9,"pendingAiCount":2,"serverTime":1})")),
              UnifiedReadyEvent(1700000000123, 5, 2));
    EXPECT_EQ(UnifiedReadyEvent::fromJson(Json::object()), UnifiedReadyEvent(0, 0, 0));
    // An explicit null counts as a missing key and gives 0, not a type error.
    EXPECT_EQ(UnifiedReadyEvent::fromJson(Json::parse(R"({"vaultUpdatedAt":null})")), UnifiedReadyEvent(0, 0, 0));
}

TEST(UnifiedRealtimeEventsTest, VaultChangeReadsEveryFieldWithItsDefault)
{
    const auto full = UnifiedVaultChangedEvent::fromJson(Json::parse(
        R"({"op":"delete","recordId":42,"recordIds":[42],"prevSyncVersion":10,"syncVersion":11.7,"originClientId":" flt_a "})"));
    // The version 11.7 is cut to 11 and the padded " flt_a " loses its spaces. The recordIds list
    // is accepted, but only recordId is compared here.
    EXPECT_EQ(full, UnifiedVaultChangedEvent(u"delete"_s, 42, 10, 11, u"flt_a"_s));

    const auto bare = UnifiedVaultChangedEvent::fromJson(Json::object());
    EXPECT_EQ(bare.op(), u"upsert"_s);
    EXPECT_EQ(bare.recordId(), std::nullopt);
    EXPECT_EQ(bare.prevSyncVersion(), 0);
    EXPECT_EQ(bare.syncVersion(), 0);
    EXPECT_EQ(bare.originClientId(), std::nullopt);
    // Null op and recordId must land on the same defaults as an empty object, "upsert" and no id.
    EXPECT_EQ(UnifiedVaultChangedEvent::fromJson(Json::parse(R"({"op":null,"recordId":null})")), bare);
}

TEST(UnifiedRealtimeEventsTest, AiChangeReadsEveryFieldWithItsDefault)
{
    const auto full = UnifiedAiChangedEvent::fromJson(Json::parse(
        R"({"op":"request_created","requestId":"r-1","agentId":3,"prevSyncVersion":1,"syncVersion":2,"originClientId":"flt_b"})"));
    EXPECT_EQ(full, UnifiedAiChangedEvent(u"request_created"_s, u"r-1"_s, 1, 2, u"flt_b"_s));
    // The default op differs from the vault event's "upsert", so the two readers can't share one
    // fallback.
    EXPECT_EQ(UnifiedAiChangedEvent::fromJson(Json::object()).op(), u"settings_changed"_s);
    EXPECT_EQ(UnifiedAiChangedEvent::fromJson(Json::object()).requestId(), std::nullopt);
}

TEST(UnifiedRealtimeEventsTest, WrongTypesFailTheRead)
{
    // Numeric text such as "12" isn't converted: only a missing or null value falls back to a
    // default.
    EXPECT_THROW(UnifiedReadyEvent::fromJson(Json::parse(R"({"vaultUpdatedAt":"12"})")), JsonTypeError);
    EXPECT_THROW(UnifiedVaultChangedEvent::fromJson(Json::parse(R"({"op":1})")), JsonTypeError);
    EXPECT_THROW(UnifiedVaultChangedEvent::fromJson(Json::parse(R"({"recordId":"7"})")), JsonTypeError);
    EXPECT_THROW(UnifiedAiChangedEvent::fromJson(Json::parse(R"({"originClientId":5})")), JsonTypeError);
    // The root is checked too: an array throws instead of reading as an event made of defaults.
    EXPECT_THROW(UnifiedAiChangedEvent::fromJson(Json::parse(R"([1])")), JsonTypeError);
}

} // namespace
