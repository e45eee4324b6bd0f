/*
 * Keeps the sync mark inside a record as its wire element, stored under kFieldKey among the kept
 * envelope fields. Reading and writing a record's mark both go through fromWireElement and
 * wireElement, so the copy in memory and the passkey-list element have one shape and one set of
 * checks. Changes never touch the given record: they go through copyWith and give back a new one.
 * The comparisons at the end weigh two versions of a record by their marks and, for the edit time,
 * fall back on the record's own times.
 */
#include "core/models/record_sync_mark.h"

#include "core/utils/json_depth.h"
#include "core/utils/text_utils.h"

#include <QDateTime>
#include <QUuid>

using Json = nlohmann::ordered_json;

namespace {

constexpr const char *kOriginMember = "syncOrigin";
constexpr const char *kEditedAtMember = "syncEditedAt";
constexpr const char *kEditedByMember = "syncEditedBy";
constexpr const char *kBaseMember = "syncBase";

// Only the key's presence counts, so an element with an empty or null credential id is still no
// mark. Both spellings are looked for because the passkey reader accepts both.
bool hasCredentialId(const Json &element)
{
    for (const char *key : {"credentialId", "credential_id"}) {
        if (element.contains(key)) return true;
    }
    return false;
}

} // namespace

namespace RecordSyncMarks {

// Decoded anew on each call. An element under the key that fails fromWireElement counts as no
// mark.
std::optional<RecordSyncMark> of(const TotpRecord &record)
{
    const Json &fields = record.unknownEnvelopeFields();
    if (!fields.is_object()) return std::nullopt;
    const auto it = fields.find(kFieldKey);
    if (it == fields.end()) return std::nullopt;
    return fromWireElement(*it);
}

Json fieldsOf(const RecordSyncMark &mark)
{
    Json fields = Json::object();
    fields[kFieldKey] = wireElement(mark);
    return fields;
}

TotpRecord with(const TotpRecord &record, const RecordSyncMark &mark)
{
    // copyWith replaces the kept fields as a whole, so the other fields are copied along here or
    // they would be lost.
    Json fields = record.unknownEnvelopeFields().is_object() ? record.unknownEnvelopeFields() : Json::object();
    fields[kFieldKey] = wireElement(mark);
    return record.copyWith({.unknownEnvelopeFields = std::move(fields)});
}

TotpRecord without(const TotpRecord &record)
{
    const Json &fields = record.unknownEnvelopeFields();
    if (!fields.is_object() || !fields.contains(kFieldKey)) return record;
    // When the mark was the only kept field, the remaining object is empty and copyWith stores it
    // as no kept fields.
    return record.copyWith({.unknownEnvelopeFields = envelopeFieldsWithoutMark(fields)});
}

TotpRecord withMarkOf(const TotpRecord &record, const TotpRecord &source)
{
    const auto mark = of(source);
    if (!mark) return without(record);
    // Equality includes the base version, so a mark that differs only there is still replaced.
    if (of(record) == mark) return record;
    return with(record, *mark);
}

TotpRecord withBaseVersion(const TotpRecord &record, qint64 version)
{
    auto mark = of(record);
    if (!mark) return record;
    // A version of 0 turns into no base, while 5 is kept as 5; fromWireElement applies the same
    // lower limit.
    const std::optional<qint64> base = version >= 1 ? std::optional<qint64>(version) : std::nullopt;
    if (mark->baseVersion == base) return record;
    mark->baseVersion = base;
    return with(record, *mark);
}

QString newOrigin()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Json envelopeFieldsWithoutMark(const Json &fields)
{
    if (!fields.is_object() || !fields.contains(kFieldKey)) return fields;
    Json rest = fields;
    rest.erase(kFieldKey);
    return rest;
}

// The origin is written even when the other members are absent, because an element without it does
// not read back as a mark.
Json wireElement(const RecordSyncMark &mark)
{
    Json element = Json::object();
    element[kOriginMember] = mark.origin.toStdString();
    if (mark.editedAtMs) element[kEditedAtMember] = *mark.editedAtMs;
    if (!mark.editedBy.isEmpty()) element[kEditedByMember] = mark.editedBy.toStdString();
    if (mark.baseVersion) element[kBaseMember] = *mark.baseVersion;
    return element;
}

std::optional<RecordSyncMark> fromWireElement(const Json &element)
{
    if (!element.is_object() || hasCredentialId(element)) return std::nullopt;
    const auto origin = element.find(kOriginMember);
    if (origin == element.end() || !origin->is_string()) return std::nullopt;
    RecordSyncMark mark;
    mark.origin = QString::fromStdString(origin->get<std::string>()).trimmed();
    // A blank origin identifies no record, so the whole mark is dropped. The members below are
    // optional: a value of the wrong kind, such as 12.5 for the edit time, loses only itself.
    if (mark.origin.isEmpty()) return std::nullopt;
    const auto edited = element.find(kEditedAtMember);
    if (edited != element.end() && edited->is_number_integer()) mark.editedAtMs = edited->get<qint64>();
    const auto by = element.find(kEditedByMember);
    if (by != element.end() && by->is_string())
        mark.editedBy = QString::fromStdString(by->get<std::string>()).trimmed();
    const auto base = element.find(kBaseMember);
    if (base != element.end() && base->is_number_integer() && base->get<qint64>() >= 1)
        mark.baseVersion = base->get<qint64>();
    return mark;
}

std::optional<RecordSyncMark> fromPasskeyList(const Json &list)
{
    // The JSON text of a list is read as the list, as the passkey reader
    // reads it: the mark must come with the passkeys, never fall away alone.
    if (list.is_string()) {
        const QString text = TextUtils::trimmed(QString::fromStdString(list.get<std::string>()));
        // Text that starts with "[" decodes to an array or to nothing usable, so the call below
        // goes one level deep at most.
        if (!text.startsWith(u'[')) return std::nullopt;
        const Json decoded = JsonDepth::parseOrDiscarded(text.toUtf8());
        return decoded.is_array() ? fromPasskeyList(decoded) : std::nullopt;
    }
    if (!list.is_array()) return std::nullopt;
    // The first element that reads as a mark wins; later ones are ignored.
    for (const Json &element : list) {
        if (auto mark = fromWireElement(element)) return mark;
    }
    return std::nullopt;
}

std::optional<PreciseDateTime> editTime(const TotpRecord &record)
{
    // Only a missing edit time falls through to the record's times; a stored 0 is a time like any
    // other.
    if (const auto mark = of(record); mark && mark->editedAtMs)
        return PreciseDateTime(QDateTime::fromMSecsSinceEpoch(*mark->editedAtMs, Qt::UTC));
    if (record.updatedAt() && record.updatedAt()->isValid()) return record.updatedAt();
    if (record.createdAt() && record.createdAt()->isValid()) return record.createdAt();
    return std::nullopt;
}

bool isOwnEarlierEdit(const TotpRecord &theirs, const TotpRecord &mine, const QString &editor)
{
    const auto their = of(theirs);
    const auto own = of(mine);
    // An empty editor is refused because marks without an editor hold an empty text too and would
    // all match it.
    if (!their || !own || editor.isEmpty() || their->editedBy != editor || their->origin != own->origin) return false;
    // A missing time on either side counts as earlier, and so does an equal one. With mine at
    // 2000, theirs at 1000 or 2000 gives true and 3000 gives false.
    return !their->editedAtMs || !own->editedAtMs || *their->editedAtMs <= *own->editedAtMs;
}

bool editedAfter(const TotpRecord &a, const TotpRecord &b)
{
    const auto ta = editTime(a);
    const auto tb = editTime(b);
    if (!ta) return false;
    if (!tb) return true;
    const QDateTime &left = *ta;
    const QDateTime &right = *tb;
    // QDateTime resolves milliseconds, so the extra microseconds decide between two times in the
    // same millisecond. A full tie gives false in both directions.
    return left > right || (left == right && ta->extraMicroseconds() > tb->extraMicroseconds());
}

// Compares what toCreatePayload writes, so ids, times and sync versions do not count, and texts
// differing only in outer whitespace are equal. The client version does count. The encrypted
// payload is cleared first, so a difference there alone is ignored.
bool sameContent(const TotpRecord &a, const TotpRecord &b)
{
    const auto plain = [](const TotpRecord &record) {
        return without(record).copyWith({.clearEncryptedPayload = true}).toCreatePayload();
    };
    return plain(a) == plain(b);
}

} // namespace RecordSyncMarks
