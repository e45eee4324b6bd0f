#pragma once

#include "core/models/totp_record.h"
#include "core/utils/secure_bytes.h"

#include <QByteArrayView>

#include <optional>
#include <string_view>

// The JSON form of a record's content that is sealed into its encrypted
// payload and into encrypted rows. Ids, versions and times are not part of it:
// they travel beside the sealed text.
class RecordEnvelope
{
public:
    // Envelopes nested deeper than this are refused when read, so that no
    // outside text can exhaust the stack when the record is copied or sealed.
    static constexpr int kMaxDepth = 64;

    RecordEnvelope() = delete;

    // Compact UTF-8 JSON: the record's kept unknown members in their order, then
    // "name" to "folder" (a member already among the kept ones keeps its place),
    // then "custom_fields" and "passkeys" when the record has any. Never fails.
    static SecureBytes serialize(const TotpRecord &record);

    // `record` with the content of an opened envelope. None when the bytes are
    // not UTF-8 JSON, not an object, too deeply nested, or a member has the
    // wrong type. Digits read as 6 or 8 and the period is clamped to 10..120,
    // as the map reader does, so no envelope yields an unusable record.
    static std::optional<TotpRecord> apply(const TotpRecord &record, QByteArrayView json);

    // The same reading through a full JSON tree, for every text that apply()'s
    // single-pass reader does not take. Public so that tests can hold the two
    // side by side; callers use apply().
    static std::optional<TotpRecord> applyByTree(const TotpRecord &record, QByteArrayView json);

    // The members this version reads; every other member is kept as unknown.
    static bool isKnownMember(std::string_view key);
};
