/*
 * Pins the stored JSON form of a vault row: the exact text toJson writes and what the two readers
 * make of it. fromJson takes parsed JSON and throws FormatException when a value has an unusable
 * type, while fromJsonText takes raw text and answers such input with an empty optional. For input
 * that can be read, both must give equal rows, so many cases run one text through each and
 * compare. The tests also fix which odd values are tolerated, how snake_case and camelCase keys
 * rank, and how copyWith keeps or clears the optional members. No state is shared between tests.
 */
#include "core/models/encrypted_vault_row.h"
#include "core/utils/format_exception.h"

#include <QTimeZone>

#include <limits>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Goes through the general reader only. The text has to be valid JSON, since Json::parse throws
// its own exception type before fromJson is reached, and the tests for wrong types expect
// FormatException.
EncryptedVaultRow read(const char *json)
{
    return EncryptedVaultRow::fromJson(Json::parse(json));
}

QDateTime utcAt(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
}

} // namespace

TEST(EncryptedVaultRow, WritesMembersInOrderAndPendingOpOnlyWhenSet)
{
    const EncryptedVaultRow clean(7, 3, 2, utcAt(2024, 1, 2, 3, 4, 5, 6), std::nullopt, VaultRowEncryptionMode::master,
                                  u"iv:mac:ct"_s, false, std::nullopt);
    // Comparing whole strings works because ordered_json keeps members in insertion order, so a
    // reordered write fails here. An unset time is still written as null, whereas an unset pending
    // op leaves its key out altogether. The 6 milliseconds are padded to ".006".
    EXPECT_EQ(clean.toJson().dump(),
              R"({"id":7,"sync_version":3,"base_sync_version":2,"created_at":"2024-01-02T03:04:05.006Z",)"
              R"("updated_at":null,"encryption_mode":"master","encrypted_payload":"iv:mac:ct","dirty":false})");

    // Designated initializers must follow the declaration order of the members, so dirty has to be
    // named before pendingOp.
    const EncryptedVaultRow tombstone = clean.copyWith({.dirty = true, .pendingOp = VaultPendingOp::delete_});
    EXPECT_EQ(tombstone.toJson().dump(),
              R"({"id":7,"sync_version":3,"base_sync_version":2,"created_at":"2024-01-02T03:04:05.006Z",)"
              R"("updated_at":null,"encryption_mode":"master","encrypted_payload":"iv:mac:ct","dirty":true,)"
              R"("pending_op":"delete"})");
    EXPECT_FALSE(clean.dirty()); // copyWith leaves the original alone
    EXPECT_EQ(EncryptedVaultRow::fromJson(tombstone.toJson()), tombstone);
}

// The mark of the version a dirty row's edit was based on: written last,
// only when there is one, and read back on either path.
TEST(EncryptedVaultRow, KeepsTheBaseMarkOfAnEditLastAndOnlyWhenSet)
{
    const EncryptedVaultRow edit(7, 3, 3, std::nullopt, std::nullopt, VaultRowEncryptionMode::master, u"p"_s, true,
                                 VaultPendingOp::update);
    EXPECT_FALSE(edit.baseMark().has_value());
    // The mark's values are the origin, the edit time and the editor. A fourth, the sync base, is
    // left at its default here, and the text below accordingly has no syncBase key.
    const EncryptedVaultRow marked = edit.copyWith({.baseMark = RecordSyncMark{u"o-1"_s, 1'700'000'000'123, u"c-9"_s}});
    const std::string text = marked.toJson().dump();
    EXPECT_EQ(text, R"({"id":7,"sync_version":3,"base_sync_version":3,"created_at":null,"updated_at":null,)"
                    R"("encryption_mode":"master","encrypted_payload":"p","dirty":true,"pending_op":"update",)"
                    R"("base_sync_mark":{"syncOrigin":"o-1","syncEditedAt":1700000000123,"syncEditedBy":"c-9"}})");
    // Comparing the optional with a row also covers a failed read, because an empty optional never
    // equals a value.
    EXPECT_EQ(EncryptedVaultRow::fromJsonText(QByteArrayView(text.data(), qsizetype(text.size()))), marked);
    EXPECT_EQ(EncryptedVaultRow::fromJson(marked.toJson()), marked);
    // A member not named in copyWith carries over, so leaving baseMark out means "keep". That is
    // why removing it takes the separate clearBaseMark flag on the next line.
    EXPECT_EQ(marked.copyWith({.syncVersion = 4}).baseMark(), marked.baseMark());
    EXPECT_FALSE(marked.copyWith({.clearBaseMark = true}).baseMark().has_value());

    // Stops after a comma with the object still open; each case's text supplies the last member
    // and the closing brace.
    const char *prefix = R"({"id":7,"sync_version":3,"base_sync_version":3,"created_at":null,"updated_at":null,)"
                         R"("encryption_mode":"master","encrypted_payload":"p","dirty":true,"pending_op":"update",)";
    struct Case
    {
        const char *mark;
        std::optional<RecordSyncMark> expected;
    };
    // The origin decides whether there is a mark: " o-1 " is trimmed and accepted, while one of
    // only spaces gives none. Missing time and editor are tolerated and stay unset and empty. A
    // syncBase of 41 is kept, but 0 reads the same as no base at all. An unexpected credentialId
    // drops the whole mark even though its origin is good. A string or null in place of the object
    // also gives no mark, and the row itself still reads.
    const Case cases[] = {
        {R"("base_sync_mark":{"syncOrigin":"o-1"}})", RecordSyncMark{u"o-1"_s, std::nullopt, QString()}},
        {R"("base_sync_mark":{"syncOrigin":"o-1","syncEditedAt":5}})", RecordSyncMark{u"o-1"_s, 5, QString()}},
        {R"("base_sync_mark":{"syncOrigin":" o-1 ","syncEditedBy":"cA"}})",
         RecordSyncMark{u"o-1"_s, std::nullopt, u"cA"_s}},
        {R"("baseSyncMark":{"syncOrigin":"o-2","syncEditedAt":6,"syncEditedBy":"c"}})",
         RecordSyncMark{u"o-2"_s, 6, u"c"_s}},
        {R"("base_sync_mark":{"syncOrigin":"o-3","syncEditedAt":7,"syncEditedBy":"c","syncBase":41}})",
         RecordSyncMark{u"o-3"_s, 7, u"c"_s, 41}},
        {R"("base_sync_mark":{"syncOrigin":"o-3","syncBase":0}})", RecordSyncMark{u"o-3"_s, std::nullopt, QString()}},
        {R"("base_sync_mark":{"syncOrigin":"  "}})", std::nullopt},
        {R"("base_sync_mark":{"credentialId":"x","syncOrigin":"o-1"}})", std::nullopt},
        {R"("base_sync_mark":"o-1"})", std::nullopt},
        {R"("base_sync_mark":null})", std::nullopt},
    };
    for (const Case &each : cases) {
        const std::string whole = std::string(prefix) + each.mark;
        const auto read = EncryptedVaultRow::fromJsonText(QByteArrayView(whole.data(), qsizetype(whole.size())));
        // ASSERT leaves the test at once, which keeps the dereferences below from touching an
        // empty optional.
        ASSERT_TRUE(read.has_value()) << whole;
        EXPECT_EQ(read->baseMark(), each.expected) << whole;
        EXPECT_EQ(*read, EncryptedVaultRow::fromJson(Json::parse(whole))) << whole;
    }
}

// The digest of the content an edit was made on goes last, in hex, through
// both readers and the store's own writer alike; a row without one has none.
TEST(EncryptedVaultRow, KeepsTheBaseDigestOfAnEditLastAndOnlyWhenSet)
{
    const EncryptedVaultRow edit(7, 3, 3, std::nullopt, std::nullopt, VaultRowEncryptionMode::master, u"p"_s, true,
                                 VaultPendingOp::update);
    EXPECT_TRUE(edit.baseDigest().isEmpty());
    EXPECT_FALSE(edit.toJson().contains("base_digest"));
    // Four bytes, starting with a zero byte, so a digest handled as a zero-terminated string would
    // come back empty. The leading "00" must also survive in the written hex.
    const QByteArray digest = QByteArray::fromHex("00ff10e0");
    const EncryptedVaultRow kept =
        edit.copyWith({.baseMark = RecordSyncMark{u"o-1"_s, 5, u"c"_s}, .baseDigest = digest});
    const std::string text = kept.toJson().dump();
    EXPECT_TRUE(text.ends_with(R"("syncEditedBy":"c"},"base_digest":"00ff10e0"})")) << text;
    EXPECT_EQ(EncryptedVaultRow::fromJsonText(QByteArrayView(text.data(), qsizetype(text.size()))), kept);
    // Compares the digest by itself, so the check doesn't depend on row equality taking it into
    // account.
    EXPECT_EQ(EncryptedVaultRow::fromJsonText(QByteArrayView(text.data(), qsizetype(text.size())))->baseDigest(),
              digest);
    EXPECT_EQ(EncryptedVaultRow::fromJson(Json::parse(text)), kept);
    EXPECT_EQ(kept.copyWith({.syncVersion = 4}).baseDigest(), digest);
    // One flag clears both: the digest goes together with the mark it was stored beside.
    EXPECT_TRUE(kept.copyWith({.clearBaseMark = true}).baseDigest().isEmpty());
}

TEST(EncryptedVaultRow, TimesAreWrittenInUtcWithZ)
{
    // A local time and one with an offset name the same instant as the UTC one.
    const QDateTime instant = utcAt(2024, 6, 1, 12, 0, 0);
    // Eight hours are 28800 seconds, so this value shows 20:00 on the clock for the same instant
    // as 12:00 UTC. Writing the clock time without converting it would put 20:00 in the JSON.
    const QDateTime offset = instant.toTimeZone(QTimeZone(8 * 3600));
    for (const QDateTime &time : {instant, instant.toLocalTime(), offset}) {
        const EncryptedVaultRow row(1, 0, 0, time, time, VaultRowEncryptionMode::device, {}, false, std::nullopt);
        const Json json = row.toJson();
        EXPECT_EQ(json["created_at"], "2024-06-01T12:00:00.000Z");
        EXPECT_EQ(json["updated_at"], "2024-06-01T12:00:00.000Z");
        // QDateTime equality compares instants, so this holds whichever form the time had before
        // it was written.
        EXPECT_EQ(EncryptedVaultRow::fromJson(json).createdAt(), instant);
    }
}

TEST(EncryptedVaultRow, ReadsSnakeCaseFirstThenCamelCase)
{
    // A null under the snake_case key counts as absent and lets the camelCase key answer:
    // sync_version is null, so syncVersion gives 4. The payload loses its outer spaces.
    const EncryptedVaultRow row =
        read(R"({"id":5,"sync_version":null,"syncVersion":4,"baseSyncVersion":3,"encryption_mode":null,)"
             R"("encryptionMode":"master","encryptedPayload":"  p  ","pending_op":null,"pendingOp":"update",)"
             R"("dirty":true})");
    EXPECT_EQ(row.id(), 5);
    EXPECT_EQ(row.syncVersion(), 4);
    EXPECT_EQ(row.baseSyncVersion(), 3);
    EXPECT_EQ(row.encryptionMode(), VaultRowEncryptionMode::master);
    EXPECT_EQ(row.encryptedPayload(), u"p"_s);
    EXPECT_TRUE(row.dirty());
    EXPECT_EQ(row.pendingOp(), VaultPendingOp::update);

    // With usable values under both spellings, the snake_case one wins: 9 over 1, "a" over "b" and
    // create over update.
    const EncryptedVaultRow snake = read(R"({"sync_version":9,"syncVersion":1,"encrypted_payload":"a",)"
                                         R"("encryptedPayload":"b","pending_op":"create","pendingOp":"update"})");
    EXPECT_EQ(snake.syncVersion(), 9);
    EXPECT_EQ(snake.encryptedPayload(), u"a"_s);
    EXPECT_EQ(snake.pendingOp(), VaultPendingOp::create);
}

TEST(EncryptedVaultRow, LenientReadsOfOlderRows)
{
    struct Case
    {
        const char *json;
        qint64 id;
        VaultRowEncryptionMode mode;
        std::optional<VaultPendingOp> pendingOp;
        bool dirty;
    };
    // The id is the most forgiving member: " 42 " is trimmed and parsed, 12.9 is cut to 12, and
    // "4x2" gives 0 rather than a partial 4. Names match by exact case, so "Master" falls back to
    // device and "Delete" to no pending op. Only a real JSON true sets dirty; the text "true" and
    // the number 1 leave it false.
    const Case cases[] = {
        {R"({"id":" 42 "})", 42, VaultRowEncryptionMode::device, std::nullopt, false},
        {R"({"id":"4x2"})", 0, VaultRowEncryptionMode::device, std::nullopt, false},
        {R"({"id":true})", 0, VaultRowEncryptionMode::device, std::nullopt, false},
        {R"({"id":12.9})", 12, VaultRowEncryptionMode::device, std::nullopt, false},
        {R"({"id":-3,"encryption_mode":"Master"})", -3, VaultRowEncryptionMode::device, std::nullopt, false},
        {R"({"encryption_mode":"master"})", 0, VaultRowEncryptionMode::master, std::nullopt, false},
        {R"({"pending_op":"Delete"})", 0, VaultRowEncryptionMode::device, std::nullopt, false},
        {R"({"pending_op":"remove"})", 0, VaultRowEncryptionMode::device, std::nullopt, false},
        {R"({"pending_op":"delete"})", 0, VaultRowEncryptionMode::device, VaultPendingOp::delete_, false},
        {R"({"dirty":"true"})", 0, VaultRowEncryptionMode::device, std::nullopt, false},
        {R"({"dirty":1})", 0, VaultRowEncryptionMode::device, std::nullopt, false},
    };
    for (const Case &c : cases) {
        const EncryptedVaultRow row = read(c.json);
        EXPECT_EQ(row.id(), c.id) << c.json;
        EXPECT_EQ(row.encryptionMode(), c.mode) << c.json;
        EXPECT_EQ(row.pendingOp(), c.pendingOp) << c.json;
        EXPECT_EQ(row.dirty(), c.dirty) << c.json;
    }

    const EncryptedVaultRow empty = read("{}");
    EXPECT_EQ(empty.syncVersion(), 0);
    EXPECT_EQ(empty.encryptedPayload(), QString());
    EXPECT_FALSE(empty.createdAt().has_value());

    // Unreadable times are null; offsets and missing zones are accepted.
    EXPECT_FALSE(read(R"({"created_at":"yesterday"})").createdAt().has_value());
    // 20:00 at +08:00 is 12:00 UTC, so the offset is applied rather than dropped.
    EXPECT_EQ(read(R"({"updated_at":"2024-06-01T20:00:00+08:00"})").updatedAt(), utcAt(2024, 6, 1, 12, 0, 0));
    // Only the presence of a value is checked: outer spaces and a space in place of the T are
    // accepted, but the test doesn't say which zone the time is taken in.
    EXPECT_TRUE(read(R"({"created_at":" 2024-06-01 12:00:00 "})").createdAt().has_value());
}

TEST(EncryptedVaultRow, WrongTypesMakeTheRowUnreadable)
{
    // These mark where leniency ends. A version given as "3" throws although an id given as text
    // is parsed, and a time given as a number throws although an unreadable time text gives null.
    // The camelCase spellings are held to the same types, and the root must be an object.
    for (const char *json : {R"({"sync_version":"3"})", R"({"baseSyncVersion":true})", R"({"created_at":5})",
                             R"({"updated_at":{}})", R"({"encryption_mode":1})", R"({"encryptedPayload":[]})",
                             R"({"pending_op":false})", R"([1,2])", R"("row")"}) {
        EXPECT_THROW(read(json), FormatException) << json;
    }
}

TEST(EncryptedVaultRow, WireNames)
{
    EXPECT_EQ(vaultRowEncryptionModeWireName(VaultRowEncryptionMode::master), u"master"_s);
    EXPECT_EQ(vaultRowEncryptionModeWireName(VaultRowEncryptionMode::device), u"device"_s);
    EXPECT_EQ(parseVaultRowEncryptionMode(std::nullopt), VaultRowEncryptionMode::device);
    // Parsing has to undo naming for each listed op, otherwise a stored op would come back as a
    // different one or as none.
    for (const auto op : {VaultPendingOp::create, VaultPendingOp::update, VaultPendingOp::delete_}) {
        EXPECT_EQ(parseVaultPendingOp(vaultPendingOpWireName(op)), op);
    }
    EXPECT_EQ(parseVaultPendingOp(std::nullopt), std::nullopt);
}

TEST(EncryptedVaultRow, StoredTextsReadTheSameOnEitherPath)
{
    const QDateTime t = utcAt(2024, 2, 29, 23, 59, 59, 999);
    // The values sit at the edges: both qint64 limits, negative ids and versions, years 1, 9024
    // and 12000, the last too long for a four-digit year, and a payload outside ASCII, whose byte
    // count exceeds its character count.
    const QList<EncryptedVaultRow> rows = {
        EncryptedVaultRow(42, 3, 2, t, t, VaultRowEncryptionMode::master, u"aXY=:bWFj:Y3Q="_s, false, std::nullopt),
        EncryptedVaultRow(-7, 0, 0, std::nullopt, std::nullopt, VaultRowEncryptionMode::device, {}, true,
                          VaultPendingOp::create),
        EncryptedVaultRow(1'000'000'000'005, -1, 999'999'999'999'999'999,
                          QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC), t.addYears(7000),
                          VaultRowEncryptionMode::device, u"v2:a:b:c"_s, true, VaultPendingOp::delete_),
        EncryptedVaultRow(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 0, std::nullopt,
                          QDateTime(QDate(12000, 1, 1), QTime(0, 0), Qt::UTC), VaultRowEncryptionMode::master,
                          u"含非 ASCII 的文本"_s, false, VaultPendingOp::update),
    };
    for (const EncryptedVaultRow &row : rows) {
        const std::string text = row.toJson().dump();
        const auto read = EncryptedVaultRow::fromJsonText(QByteArrayView(text.data(), qsizetype(text.size())));
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(*read, row) << text;
        if (read->createdAt()) {
            // Row equality can't catch this, since times with different time specs are equal when
            // they name the same instant.
            EXPECT_EQ(read->createdAt()->timeSpec(), Qt::UTC) << text;
        }
    }

    // Texts near the compact layout, each compared with the general reader.
    const char *texts[] = {
        R"({"id":5,"sync_version":1,"base_sync_version":1,"created_at":"2024-01-01T00:00:00.000Z",)"
        R"("updated_at":null,"encryption_mode":"master","encrypted_payload":"  p q  ","dirty":false})",
        R"({"id":5,"sync_version":1,"base_sync_version":1,"created_at":"2024-01-01 08:00:00+08:00",)"
        R"("updated_at":"2024-13-01T00:00:00.000Z","encryption_mode":"Master","encrypted_payload":"p","dirty":true,)"
        R"("pending_op":"nope"})",
        R"({"id":5,"sync_version":1,"base_sync_version":1,"created_at":"0000-01-01T00:00:00.000Z",)"
        R"("updated_at":"2024-02-30T00:00:00.000Z","encryption_mode":"device","encrypted_payload":"p","dirty":true})",
        R"({"id":5,"sync_version":1.5,"base_sync_version":1e2,"created_at":null,"updated_at":null,)"
        R"("encryption_mode":"device","encrypted_payload":"a\"b\u0041","dirty":true})",
        R"({ "id": 5, "sync_version": 1, "base_sync_version": 1, "created_at": null, "updated_at": null,)"
        R"( "encryption_mode": "device", "encrypted_payload": "p", "dirty": true } )",
        R"({"id":12345678901234567890,"sync_version":-0,"base_sync_version":1,"created_at":null,"updated_at":null,)"
        R"("encryption_mode":"device","encrypted_payload":"p","dirty":false})",
        R"({"dirty":true,"id":"8","syncVersion":2,"encryptedPayload":"x"})",
    };
    // The expected row is whatever the general reader gives, so no values are spelled out. The
    // texts differ from toJson's own output through outer spaces in the payload, month 13,
    // February 30, year 0000, a fraction and an exponent, string escapes, whitespace between
    // tokens, an id beyond the qint64 range, a negative zero, and members that are reordered or
    // missing. A change to how fromJson treats any of these has to show up in fromJsonText as
    // well.
    for (const char *text : texts) {
        const auto read = EncryptedVaultRow::fromJsonText(QByteArrayView(text));
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(*read, EncryptedVaultRow::fromJson(Json::parse(text))) << text;
    }

    // Not JSON (a leading zero included), not an object, or unreadable.
    for (const char *text : {"", "   ", "{", "[1]", "null", R"({"sync_version":"1"})",
                             R"({"id":05,"sync_version":1,"base_sync_version":1,"created_at":null,"updated_at":null,)"
                             R"("encryption_mode":"device","encrypted_payload":"p","dirty":false})",
                             R"({"id":5,"sync_version":1,"base_sync_version":1,"created_at":null,"updated_at":null,)"
                             R"("encryption_mode":"device","encrypted_payload":"p","dirty":false}x)"}) {
        // "[1]" and "null" are valid JSON but no objects, and the text version has a type that
        // makes fromJson throw. The last two follow the written layout almost exactly, so a reader
        // relying on that layout must still refuse the number 05 and the stray x after the closing
        // brace.
        EXPECT_FALSE(EncryptedVaultRow::fromJsonText(QByteArrayView(text)).has_value()) << text;
    }
}
