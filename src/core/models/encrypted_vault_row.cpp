/*
 * Reads and writes stored vault rows as JSON, with a fast reader for the layout that toJson writes
 * and a lenient route for other texts. fromJsonText tries CompactRowReader first; when that gives
 * up, it checks the nesting depth, parses the text and hands the object to fromJson. Both routes
 * must give equal rows for a text the fast one accepts. A change to the keys, their order or the
 * value forms in toJson therefore needs the same change in the reader, or rows fall back to the
 * slower route.
 */
#include "core/models/encrypted_vault_row.h"

#include "core/utils/iso_date_time.h"
#include "core/utils/json_depth.h"
#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

using Json = nlohmann::ordered_json;
using JsonRead::toUtf8;

namespace {

// Accepts the id as a number or as text, so " 42 " gives 42. A missing id, another JSON type, or
// text that is not a whole number within 64 bits, such as "12a", gives 0 and does not reject the
// row.
qint64 readId(const Json &map)
{
    const Json *value = JsonRead::firstPresent(map, {"id"});
    if (!value) return 0;
    if (value->is_number()) return JsonRead::integerPart(*value).value_or(0);
    if (value->is_string()) {
        bool ok = false;
        const qint64 id =
            TextUtils::trimmed(JsonRead::toQString(value->get_ref<const std::string &>())).toLongLong(&ok, 10);
        return ok ? id : 0;
    }
    return 0;
}

// Stricter than readId, since text is not converted here. A missing version counts as 0, and so
// does a number for which integerPart gives none.
qint64 readVersion(const Json &map, JsonRead::Keys keys)
{
    const Json *value = JsonRead::number(map, keys);
    return value ? JsonRead::integerPart(*value).value_or(0) : 0;
}

// A text that does not parse gives none, just like a missing key, so one bad time does not cost
// the whole row.
std::optional<PreciseDateTime> readRowTime(const Json &map, const char *key)
{
    const std::optional<QString> text = JsonRead::text(map, {key});
    if (!text) return std::nullopt;
    return IsoDateTime::parse(TextUtils::trimmed(*text));
}

// Reads exactly the layout that toJson writes: the members in their order,
// compact, integers without fraction or exponent, texts of printable ASCII
// without escapes. Anything else gives up (none) and the caller takes the
// general path, so both paths agree on every text this one accepts.
class CompactRowReader
{
public:
    // Keeps only a view, so the bytes must outlive the reader and the views that text() returns.
    explicit CompactRowReader(QByteArrayView text) : m_text(text) {}

    // Walks the row from left to right, each call consuming its own prefix and value. After the
    // first mismatch member() lets the later calls return at once, so the single m_failed test
    // covers all eight required members and makes the dereferences further down valid.
    std::optional<EncryptedVaultRow> read()
    {
        const auto id = member("{\"id\":", &CompactRowReader::integer);
        const auto syncVersion = member(",\"sync_version\":", &CompactRowReader::integer);
        const auto baseSyncVersion = member(",\"base_sync_version\":", &CompactRowReader::integer);
        const auto createdAt = member(",\"created_at\":", &CompactRowReader::time);
        const auto updatedAt = member(",\"updated_at\":", &CompactRowReader::time);
        const auto mode = member(",\"encryption_mode\":", &CompactRowReader::text);
        const auto payload = member(",\"encrypted_payload\":", &CompactRowReader::text);
        const auto dirty = member(",\"dirty\":", &CompactRowReader::boolean);
        if (m_failed) return std::nullopt;
        std::optional<VaultPendingOp> pendingOp;
        // The last three members are optional. literal() leaves the position alone when a key is
        // not there, so the next key is tried at the same place. They must still come in this
        // order: a row with "base_digest" before "pending_op" leaves text unread and fails the
        // closing test.
        if (literal(",\"pending_op\":")) {
            const auto op = text();
            if (!op) return std::nullopt;
            pendingOp = parseVaultPendingOp(QString::fromLatin1(*op));
        }
        std::optional<RecordSyncMark> baseMark;
        if (literal(",\"base_sync_mark\":")) {
            const auto mark = markElement();
            if (!mark) return std::nullopt;
            baseMark = RecordSyncMarks::fromWireElement(*mark);
        }
        QByteArray baseDigest;
        if (literal(",\"base_digest\":")) {
            const auto digest = text();
            if (!digest) return std::nullopt;
            baseDigest = QByteArray::fromHex(digest->toByteArray());
        }
        // Bytes after the closing brace, even a newline, make the reader give up; the general
        // parser then decides on the text.
        if (!literal("}") || m_position != m_text.size()) return std::nullopt;
        // Latin-1 decoding is exact because text() lets only printable ASCII through. Of the texts
        // passed here only the payload is trimmed, as in fromJson.
        EncryptedVaultRow row(*id, *syncVersion, *baseSyncVersion, *createdAt, *updatedAt,
                              parseVaultRowEncryptionMode(QString::fromLatin1(*mode)),
                              QString::fromLatin1(trimSpaces(*payload)), *dirty, pendingOp);
        if (baseMark) row = row.copyWith({.baseMark = baseMark});
        if (!baseDigest.isEmpty()) row = row.copyWith({.baseDigest = baseDigest});
        return row;
    }

private:
    // The only white space a text of this layout can hold is the space.
    static QByteArrayView trimSpaces(QByteArrayView text)
    {
        while (!text.isEmpty() && text.front() == ' ')
            text = text.sliced(1);
        while (!text.isEmpty() && text.back() == ' ')
            text.chop(1);
        return text;
    }

    // Reads one required member: the exact prefix, then the value through the given member
    // function. The prefix includes the comma before the key, which is what fixes the order. After
    // a failure the position may lie in the middle of a value, so nothing more is read.
    template <typename T> std::optional<T> member(const char *prefix, std::optional<T> (CompactRowReader::*value)())
    {
        if (m_failed || !literal(prefix)) {
            m_failed = true;
            return std::nullopt;
        }
        auto result = (this->*value)();
        if (!result) m_failed = true;
        return result;
    }

    // Moves on only when all expected bytes are there, which lets callers try alternatives such as
    // true and false in turn. At the very end of the text the slice is empty and the match simply
    // fails.
    bool literal(const char *expected)
    {
        const QByteArrayView view(expected);
        if (!m_text.sliced(m_position).startsWith(view)) return false;
        m_position += view.size();
        return true;
    }

    // Reads an optional minus and digits, and stops at the first other character. "-120," gives
    // -120 through 1, 12 and 120, with the sign applied last. "1.5" gives 1 here, but the next
    // literal then meets the dot and fails, so fractions still reach the general route.
    std::optional<qint64> integer()
    {
        const bool negative = literal("-");
        const qsizetype start = m_position;
        while (m_position < m_text.size() && m_text[m_position] >= '0' && m_text[m_position] <= '9')
            ++m_position;
        const qsizetype digits = m_position - start;
        // No leading zeros (not JSON) and at most 18 digits (cannot overflow).
        if (digits == 0 || digits > 18 || (digits > 1 && m_text[start] == '0')) return std::nullopt;
        qint64 value = 0;
        for (qsizetype i = start; i < m_position; ++i)
            value = value * 10 + (m_text[i] - '0');
        return negative ? -value : value;
    }

    std::optional<bool> boolean()
    {
        if (literal("true")) return true;
        if (literal("false")) return false;
        return std::nullopt;
    }

    // Returns the content between the quotes as a view, without copying, and leaves the position
    // after the closing quote. A text that is never closed gives none.
    std::optional<QByteArrayView> text()
    {
        if (!literal("\"")) return std::nullopt;
        const qsizetype start = m_position;
        for (; m_position < m_text.size(); ++m_position) {
            const char c = m_text[m_position];
            if (c == '"') {
                const QByteArrayView content = m_text.sliced(start, m_position - start);
                ++m_position;
                return content;
            }
            // Escapes and UTF-8 sequences are not decoded here, so they end the fast route. Where
            // char is signed, bytes from 0x80 up are negative and fail the first test; where it is
            // unsigned, they fail the second.
            if (c < 0x20 || c > 0x7E || c == '\\') return std::nullopt;
        }
        return std::nullopt;
    }

    // A mark element as RecordSyncMarks::wireElement writes it, read back
    // into the same element (which then reads as the general path reads it).
    std::optional<Json> markElement()
    {
        if (!literal("{\"syncOrigin\":")) return std::nullopt;
        const auto origin = text();
        if (!origin) return std::nullopt;
        Json element = Json::object();
        element["syncOrigin"] = std::string(origin->data(), size_t(origin->size()));
        // Only the origin is required; the other three members may be missing but must keep this
        // order, as each is tried once.
        if (literal(",\"syncEditedAt\":")) {
            const auto at = integer();
            if (!at) return std::nullopt;
            element["syncEditedAt"] = *at;
        }
        if (literal(",\"syncEditedBy\":")) {
            const auto by = text();
            if (!by) return std::nullopt;
            element["syncEditedBy"] = std::string(by->data(), size_t(by->size()));
        }
        if (literal(",\"syncBase\":")) {
            const auto base = integer();
            if (!base) return std::nullopt;
            element["syncBase"] = *base;
        }
        if (!literal("}")) return std::nullopt;
        return element;
    }

    // The outer optional is the reader's success; the inner one the time or null.
    std::optional<std::optional<PreciseDateTime>> time()
    {
        if (literal("null")) return std::optional<PreciseDateTime>();
        const auto stamp = text();
        if (!stamp) return std::nullopt;
        // The usual form is decoded directly; a stamp that utcStamp refuses still gets a chance
        // with the parser that readRowTime uses.
        if (const auto utc = utcStamp(*stamp)) return utc;
        // When the parse gives none, the outer optional is still set around an empty time. The row
        // is thus kept with a null time, as on the general route, and the reader does not fail.
        return IsoDateTime::parse(TextUtils::trimmed(QString::fromLatin1(*stamp)));
    }

    // "YYYY-MM-DDTHH:MM:SS.mmmZ" for the years 1 to 9999, as toJson writes it.
    static std::optional<PreciseDateTime> utcStamp(QByteArrayView s)
    {
        // A 0 in the shape stands for any digit, and every other character for itself. sizeof
        // counts the terminating zero, so the required length is 24.
        static constexpr char kShape[] = "0000-00-00T00:00:00.000Z";
        if (s.size() != qsizetype(sizeof(kShape) - 1)) return std::nullopt;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const bool digit = s[i] >= '0' && s[i] <= '9';
            if (kShape[i] == '0' ? !digit : s[i] != kShape[i]) return std::nullopt;
        }
        // Needs no digit check of its own, since the shape test has passed: for "2024-03-09T..."
        // number(5, 2) goes through 0 and gives 3.
        const auto number = [&s](qsizetype from, qsizetype length) {
            int value = 0;
            for (qsizetype i = from; i < from + length; ++i)
                value = value * 10 + (s[i] - '0');
            return value;
        };
        const QDate date(number(0, 4), number(5, 2), number(8, 2));
        const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
        // The shape alone would let through month 13, hour 24 or second 60. Such stamps are left
        // to the general parser, so its verdict counts on both routes.
        if (number(0, 4) == 0 || !date.isValid() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
        const QDateTime time(date, QTime(hour, minute, second, number(20, 3)), Qt::UTC);
        if (!time.isValid()) return std::nullopt;
        return time;
    }

    QByteArrayView m_text;
    // Index of the next unread byte; it only grows and never passes the end of the text, which
    // keeps the slices in range.
    qsizetype m_position = 0;
    // Never cleared once set, and the position is not rewound either, so a reader serves a single
    // read().
    bool m_failed = false;
};

// Rows may outlive a change of time zone, so they carry UTC.
Json rowTimeOrNull(const std::optional<PreciseDateTime> &time)
{
    if (!time || !time->isValid()) return nullptr;
    // A time of 10:00 at offset +02:00 is written as 08:00 in UTC, the only zone that utcStamp
    // accepts.
    return toUtf8(IsoDateTime::format(time->toUTC()));
}

} // namespace

VaultRowEncryptionMode parseVaultRowEncryptionMode(const std::optional<QString> &text)
{
    return text && *text == QLatin1String("master") ? VaultRowEncryptionMode::master : VaultRowEncryptionMode::device;
}

QString vaultRowEncryptionModeWireName(VaultRowEncryptionMode mode)
{
    return mode == VaultRowEncryptionMode::master ? QStringLiteral("master") : QStringLiteral("device");
}

std::optional<VaultPendingOp> parseVaultPendingOp(const std::optional<QString> &text)
{
    if (!text) return std::nullopt;
    if (*text == QLatin1String("create")) return VaultPendingOp::create;
    if (*text == QLatin1String("update")) return VaultPendingOp::update;
    if (*text == QLatin1String("delete")) return VaultPendingOp::delete_;
    return std::nullopt;
}

QString vaultPendingOpWireName(VaultPendingOp op)
{
    switch (op) {
    case VaultPendingOp::create:
        return QStringLiteral("create");
    case VaultPendingOp::update:
        return QStringLiteral("update");
    case VaultPendingOp::delete_:
        break;
    }
    // A new operation needs its own case above, or it would be written as "delete".
    return QStringLiteral("delete");
}

EncryptedVaultRow::EncryptedVaultRow(qint64 id, qint64 syncVersion, qint64 baseSyncVersion,
                                     std::optional<PreciseDateTime> createdAt, std::optional<PreciseDateTime> updatedAt,
                                     VaultRowEncryptionMode encryptionMode, QString encryptedPayload, bool dirty,
                                     std::optional<VaultPendingOp> pendingOp)
    : m_id(id), m_syncVersion(syncVersion), m_baseSyncVersion(baseSyncVersion), m_createdAt(std::move(createdAt)),
      m_updatedAt(std::move(updatedAt)), m_encryptionMode(encryptionMode),
      m_encryptedPayload(std::move(encryptedPayload)), m_dirty(dirty), m_pendingOp(pendingOp)
{
    // Invalid times are dropped so that a set time is a valid one. They would be written as null
    // anyway, and the row read back would then differ from the one stored.
    if (m_createdAt && !m_createdAt->isValid()) m_createdAt.reset();
    if (m_updatedAt && !m_updatedAt->isValid()) m_updatedAt.reset();
}

EncryptedVaultRow EncryptedVaultRow::fromJson(const Json &map)
{
    JsonRead::requireObject(map, QStringLiteral("row"));
    EncryptedVaultRow row;
    row.m_id = readId(map);
    row.m_syncVersion = readVersion(map, {"sync_version", "syncVersion"});
    row.m_baseSyncVersion = readVersion(map, {"base_sync_version", "baseSyncVersion"});
    row.m_createdAt = readRowTime(map, "created_at");
    row.m_updatedAt = readRowTime(map, "updated_at");
    row.m_encryptionMode = parseVaultRowEncryptionMode(JsonRead::text(map, {"encryption_mode", "encryptionMode"}));
    row.m_encryptedPayload =
        TextUtils::trimmed(JsonRead::text(map, {"encrypted_payload", "encryptedPayload"}).value_or(QString()));
    row.m_dirty = JsonRead::isTrue(map, {"dirty"});
    row.m_pendingOp = parseVaultPendingOp(JsonRead::text(map, {"pending_op", "pendingOp"}));
    // The first of the two keys that exists decides, even when its value is null or unreadable;
    // the camelCase key is then not tried.
    for (const char *key : {"base_sync_mark", "baseSyncMark"}) {
        const auto it = map.find(key);
        if (it == map.end()) continue;
        // A mark that does not read is as good as none: the edit is then
        // weighed by its version alone, as before marks were kept.
        row.m_baseMark = RecordSyncMarks::fromWireElement(*it);
        break;
    }
    // QByteArray::fromHex skips characters that are not hex digits, so a damaged text gives a
    // different digest and no error.
    if (const auto digest = JsonRead::text(map, {"base_digest", "baseDigest"}))
        row.m_baseDigest = QByteArray::fromHex(digest->toLatin1());
    return row;
}

std::optional<EncryptedVaultRow> EncryptedVaultRow::fromJsonText(QByteArrayView utf8)
{
    if (auto row = CompactRowReader(utf8).read()) return row;
    // Covers both the syntax errors of the parser and the type errors that fromJson throws, so one
    // unreadable row cannot stop the caller with an exception.
    try {
        // Must run before the parse, so that text nested too deeply is turned away before a tree
        // is built from it.
        if (JsonDepth::exceeds(utf8)) return std::nullopt;
        const Json json = Json::parse(utf8.begin(), utf8.end());
        if (!json.is_object()) return std::nullopt;
        return fromJson(json);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

Json EncryptedVaultRow::toJson() const
{
    // ordered_json keeps members in the order of insertion, so the order of these assignments is
    // the layout that CompactRowReader expects.
    Json json = Json::object();
    json["id"] = m_id;
    json["sync_version"] = m_syncVersion;
    json["base_sync_version"] = m_baseSyncVersion;
    json["created_at"] = rowTimeOrNull(m_createdAt);
    json["updated_at"] = rowTimeOrNull(m_updatedAt);
    json["encryption_mode"] = toUtf8(vaultRowEncryptionModeWireName(m_encryptionMode));
    json["encrypted_payload"] = toUtf8(m_encryptedPayload);
    json["dirty"] = m_dirty;
    // Unset members are left out and not written as null, because the fast reader takes only a
    // text or a mark object after these keys.
    if (m_pendingOp) json["pending_op"] = toUtf8(vaultPendingOpWireName(*m_pendingOp));
    if (m_baseMark) json["base_sync_mark"] = RecordSyncMarks::wireElement(*m_baseMark);
    if (!m_baseDigest.isEmpty()) json["base_digest"] = m_baseDigest.toHex().toStdString();
    return json;
}

EncryptedVaultRow EncryptedVaultRow::copyWith(const EncryptedVaultRowChanges &changes) const
{
    EncryptedVaultRow row = *this;
    if (changes.id) row.m_id = *changes.id;
    if (changes.syncVersion) row.m_syncVersion = *changes.syncVersion;
    if (changes.baseSyncVersion) row.m_baseSyncVersion = *changes.baseSyncVersion;
    // An invalid time is ignored and the old one stays. No flag exists to make a time null through
    // this method.
    if (changes.createdAt && changes.createdAt->isValid()) row.m_createdAt = changes.createdAt;
    if (changes.updatedAt && changes.updatedAt->isValid()) row.m_updatedAt = changes.updatedAt;
    if (changes.encryptionMode) row.m_encryptionMode = *changes.encryptionMode;
    if (changes.encryptedPayload) row.m_encryptedPayload = *changes.encryptedPayload;
    if (changes.dirty) row.m_dirty = *changes.dirty;
    if (changes.pendingOp) row.m_pendingOp = changes.pendingOp;
    // Runs after the assignment, so the clear flag wins when a change sets both.
    if (changes.clearPendingOp) row.m_pendingOp.reset();
    if (changes.baseMark) row.m_baseMark = changes.baseMark;
    if (changes.baseDigest) row.m_baseDigest = *changes.baseDigest;
    // The mark and the digest describe the same base version, so they are cleared together,
    // overriding values set in the same change.
    if (changes.clearBaseMark) {
        row.m_baseMark.reset();
        row.m_baseDigest.clear();
    }
    return row;
}
