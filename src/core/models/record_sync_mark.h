#pragma once

#include "core/models/totp_record.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// What a record carries for sync beside its content: the identity its first
// save gave it, which survives a lost reply and the change from a local to a
// server id, and when its last edit was made (milliseconds since the epoch, on
// the device that made it). The service stamps a record when a change
// arrives, which says nothing about which of two offline edits came later.
//
// It travels as one element of the record's passkey list without a
// credential id, in the create payload and in the sealed envelope alike: the
// service keeps that list as sent, and every reader of passkey lists drops
// such elements, so older versions neither show it nor carry it into an edit
// of their own (their edit then has no mark and counts by the service's
// stamp, as before). In memory it sits in the record's kept envelope fields
// under a key of its own, which the envelope and the payload writers turn back
// into the list element.
struct RecordSyncMark
{
    QString origin;
    std::optional<qint64> editedAtMs;
    // The installation that made the edit (its client id): an edit of its
    // own that reached the service without an answer is no conflict with a
    // later edit it made.
    QString editedBy;
    // The service's version of the record this edit was settled against when
    // it was sent (the version it was made on, or a later one it was weighed
    // against). A version sent over another that it is not based on replaced
    // an edit nobody weighed: the device that made that edit brings it back.
    // None for a create, and for edits of earlier versions of the app.
    std::optional<qint64> baseVersion;

    bool operator==(const RecordSyncMark &other) const { return sameEdit(other) && baseVersion == other.baseVersion; }
    // The same edit (who made it, when, of which record), whatever version it
    // was sent over.
    bool sameEdit(const RecordSyncMark &other) const
    {
        return origin == other.origin && editedAtMs == other.editedAtMs && editedBy == other.editedBy;
    }
};

namespace RecordSyncMarks {

// The key of the mark among a record's kept envelope fields.
inline constexpr const char *kFieldKey = "\x01sync";

std::optional<RecordSyncMark> of(const TotpRecord &record);
TotpRecord with(const TotpRecord &record, const RecordSyncMark &mark);
// The record without a mark (none from `other` either).
TotpRecord without(const TotpRecord &record);
// `record` carrying the mark of `source`, or none when `source` has none.
TotpRecord withMarkOf(const TotpRecord &record, const TotpRecord &source);
// `record` with its mark's base version set to `version` (none for a
// version below 1); the record as it is when it has no mark.
TotpRecord withBaseVersion(const TotpRecord &record, qint64 version);
// A new identity, unique across devices.
QString newOrigin();

// The kept envelope fields without the mark (what an envelope writes as
// members of its own); the same object when it holds none.
nlohmann::ordered_json envelopeFieldsWithoutMark(const nlohmann::ordered_json &fields);

// The passkey-list element of a mark, and the mark of an element (none for a
// real passkey or anything else).
nlohmann::ordered_json wireElement(const RecordSyncMark &mark);
std::optional<RecordSyncMark> fromWireElement(const nlohmann::ordered_json &element);
// The mark among the elements of a passkey list as sent: a list, or the JSON
// text of one (as the passkey reader takes it); anything else holds none.
std::optional<RecordSyncMark> fromPasskeyList(const nlohmann::ordered_json &list);
// Kept envelope fields holding only `mark`.
nlohmann::ordered_json fieldsOf(const RecordSyncMark &mark);

// When the record's last edit was made: the mark's edit time, else (a record
// edited by a version without marks) its update time, else its creation time.
std::optional<PreciseDateTime> editTime(const TotpRecord &record);
// Whether the service's version `theirs` is an earlier edit this
// installation (`editor`) made of the same record.
bool isOwnEarlierEdit(const TotpRecord &theirs, const TotpRecord &mine, const QString &editor);
// Whether `a` was edited after `b` (a time beats none).
bool editedAfter(const TotpRecord &a, const TotpRecord &b);

// The same content (what a create payload carries, the mark aside): two
// versions that need no settling.
bool sameContent(const TotpRecord &a, const TotpRecord &b);

} // namespace RecordSyncMarks
