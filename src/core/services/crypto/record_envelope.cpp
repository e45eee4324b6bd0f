/*
 * Turns a vault record into the JSON text that is sealed in its envelope, and lays the opened text
 * of an envelope back over a record. Writing goes straight into a wiped buffer, member by member,
 * without building a JSON tree of the record. Reading tries the fast reader first and falls back
 * to a full parse, whose tree is overwritten before it is freed. Members this code does not know
 * are kept on the record when read and written out again, so a later seal does not lose what
 * another client stored.
 */
#include "core/services/crypto/record_envelope.h"

#include "core/models/record_sync_mark.h"
#include "core/services/crypto/envelope_cipher.h"
#include "core/services/crypto/record_envelope_fast_reader.h"
#include "core/utils/json_depth.h"
#include "core/utils/json_read.h"
#include "core/utils/secure_json_writer.h"
#include "core/utils/text_utils.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Written by every seal, in this order, after the kept unknown members.
constexpr std::array<std::string_view, 13> kBaseMembers = {
    "name",        "issuer",      "secret",   "digits",      "period", "algorithm", "icon_key",
    "is_archived", "is_favorite", "password", "website_url", "notes",  "folder"};

// The thirteen base members plus the second spelling of the favourite flag, both spellings of the
// custom fields, and the passkeys. A name left out here would be carried along by applyByTree as
// an unknown member, although it is read into the record as well.
constexpr std::array<std::string_view, 17> kKnownMembers = {
    "name",     "issuer",      "secret",        "digits",       "period",   "algorithm",
    "icon_key", "is_archived", "is_favorite",   "isFavorite",   "password", "website_url",
    "notes",    "folder",      "custom_fields", "customFields", "passkeys"};

// Overwrites every text in the tree: names, secrets and passwords must not be
// left in freed memory once the envelope is sealed or read.
void wipeTexts(Json &root)
{
    // An explicit stack instead of recursion, so nesting costs heap and not call stack. The
    // pointers stay valid because the walk changes only the characters inside strings, never the
    // shape of the tree.
    std::vector<Json *> pending{&root};
    while (!pending.empty()) {
        Json *value = pending.back();
        pending.pop_back();
        if (value->is_string()) {
            auto &text = value->get_ref<std::string &>();
            OPENSSL_cleanse(text.data(), text.size());
        } else if (value->is_structured()) {
            for (Json &child : *value)
                pending.push_back(&child);
        }
    }
}

// Wipes the tree when the reader or writer is done with it, on every path.
struct WipeOnExit
{
    // A reference, so the tree must outlive this guard: declare the guard after the tree, as
    // applyByTree does, and it is destroyed first.
    Json &json;
    ~WipeOnExit() { wipeTexts(json); }
};

// Enough room for the usual envelope, so that the buffer is not moved (each
// move copies and wipes) while it is written; a larger one still grows.
qsizetype estimatedSize(const TotpRecord &record)
{
    const auto length = [](const std::optional<QString> &text) { return text ? text->size() : 0; };
    // The 256 stands for the fixed member names and punctuation. A record with 40 units of text
    // and no lists or unknown members gives (256 + 40) * 3 / 2 = 444 bytes.
    qsizetype size = 256 + record.name().size() + length(record.issuer()) + length(record.secret()) +
                     length(record.iconKey()) + length(record.password()) + length(record.websiteUrl()) +
                     length(record.notes()) + length(record.folder());
    for (const VaultCustomField &field : record.customFields())
        size += 48 + field.id().size() + field.name().size() + field.value().size();
    for (const PasskeyCredential &passkey : record.passkeys())
        size += 256 + passkey.credentialId().size() + passkey.rpId().size() + passkey.rpName().size() +
                passkey.userHandle().size() + passkey.userName().size() + passkey.userDisplayName().size() +
                passkey.privateKey().size() + passkey.createdAt().size() + length(passkey.lastUsedAt());
    // Unknown members are counted at a flat 64 each, whatever their values hold, as measuring them
    // would mean walking their trees.
    if (record.unknownEnvelopeFields().is_object())
        size += 64 * static_cast<qsizetype>(record.unknownEnvelopeFields().size());
    // Non-ASCII text takes up to three bytes per UTF-16 unit.
    return size * 3 / 2;
}

std::optional<QString> trimmedMember(const Json &map, const char *key)
{
    return TextUtils::trimmed(JsonRead::text(map, {key}));
}

} // namespace

// The comparison is exact and minds case, which is why "is_favorite" and "isFavorite" each need
// their own entry in the list.
bool RecordEnvelope::isKnownMember(std::string_view key)
{
    return std::find(kKnownMembers.begin(), kKnownMembers.end(), key) != kKnownMembers.end();
}

// Works in two passes over one open object: the kept members first, then whatever the first pass
// did not write. The flags set in the first pass keep a base member, the "custom_fields" list or
// the passkeys from appearing twice.
SecureBytes RecordEnvelope::serialize(const TotpRecord &record)
{
    SecureBytes out;
    out.reserve(estimatedSize(record));
    SecureJsonWriter writer(out);

    // Trims at writing time, for the base texts and custom field names only. Ids, custom field
    // values and passkey texts go out as they stand, since white space in them may count.
    const auto text = [&](const QString &value) { writer.string(EnvelopeCipher::trimmed(value)); };
    const auto textOrNull = [&](const std::optional<QString> &value) {
        if (value)
            text(*value);
        else
            writer.null();
    };
    // The members "name" to "folder", in their order of appending.
    const auto writeBaseMember = [&](std::size_t index) {
        writer.key(kBaseMembers[index]);
        // The case numbers are positions in kBaseMembers: index 3 writes the key "digits" and then
        // record.digits(). Reordering or extending the array without the switch would put values
        // under the wrong names, or leave a key with no value.
        switch (index) {
        case 0:
            return text(record.name());
        case 1:
            return textOrNull(record.issuer());
        case 2:
            return textOrNull(record.secret());
        case 3:
            return writer.integer(record.digits());
        case 4:
            return writer.integer(record.period());
        case 5:
            return writer.string(record.algorithmText());
        case 6:
            return textOrNull(record.iconKey());
        case 7:
            return writer.boolean(record.isArchived());
        case 8:
            return writer.boolean(record.isFavorite());
        case 9:
            return textOrNull(record.password());
        case 10:
            return textOrNull(record.websiteUrl());
        case 11:
            return textOrNull(record.notes());
        case 12:
            return textOrNull(record.folder());
        }
    };
    // Written from the getters in the model's map forms (VaultCustomField and
    // PasskeyCredential toJson) rather than through them, so that hidden
    // values and private keys never sit in JSON trees freed unwiped.
    const auto writeCustomFields = [&] {
        writer.key("custom_fields");
        writer.beginArray();
        for (const VaultCustomField &field : record.customFields()) {
            writer.beginObject();
            writer.key("id");
            writer.string(field.id());
            writer.key("name");
            text(field.name());
            writer.key("value");
            writer.string(field.value());
            writer.key("type");
            writer.string(vaultCustomFieldTypeWireName(field.type()));
            writer.endObject();
        }
        writer.endArray();
    };
    // The sync mark goes into the passkey list, where older readers drop it.
    const std::optional<RecordSyncMark> mark = RecordSyncMarks::of(record);
    // A mark alone is enough to need the list: a record without passkeys but with a mark gets a
    // "passkeys" array whose single element is the mark.
    const bool passkeyList = record.hasPasskeys() || mark.has_value();
    const auto writePasskeys = [&] {
        writer.key("passkeys");
        writer.beginArray();
        for (const PasskeyCredential &passkey : record.passkeys()) {
            writer.beginObject();
            writer.key("credentialId");
            writer.string(passkey.credentialId());
            writer.key("rpId");
            writer.string(passkey.rpId());
            writer.key("rpName");
            writer.string(passkey.rpName());
            writer.key("userHandle");
            writer.string(passkey.userHandle());
            writer.key("userName");
            writer.string(passkey.userName());
            writer.key("userDisplayName");
            writer.string(passkey.userDisplayName());
            writer.key("keyAlgorithm");
            writer.integer(passkey.keyAlgorithm());
            writer.key("privateKey");
            writer.string(passkey.privateKey());
            writer.key("signCount");
            writer.integer(passkey.signCount());
            writer.key("discoverable");
            writer.boolean(passkey.discoverable());
            writer.key("createdAt");
            writer.string(passkey.createdAt());
            writer.key("lastUsedAt");
            if (passkey.lastUsedAt())
                writer.string(*passkey.lastUsedAt());
            else
                writer.null();
            writer.endObject();
        }
        // The mark is the last element, after the real passkeys. Its optional parts are left out
        // when absent, unlike lastUsedAt above, which is written as null.
        if (mark) {
            writer.beginObject();
            writer.key("syncOrigin");
            writer.string(mark->origin);
            if (mark->editedAtMs) {
                writer.key("syncEditedAt");
                writer.integer(*mark->editedAtMs);
            }
            if (!mark->editedBy.isEmpty()) {
                writer.key("syncEditedBy");
                writer.string(mark->editedBy);
            }
            if (mark->baseVersion) {
                writer.key("syncBase");
                writer.integer(*mark->baseVersion);
            }
            writer.endObject();
        }
        writer.endArray();
    };

    // The kept unknown members come first, in their order; a kept member that
    // names a known one takes the record's value in its place. Known members
    // not among them follow in the fixed order.
    std::array<bool, kBaseMembers.size()> written{};
    bool customFieldsWritten = false;
    bool passkeysWritten = false;
    writer.beginObject();
    const Json &kept = record.unknownEnvelopeFields();
    if (kept.is_object()) {
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            const std::string &key = it.key();
            // The mark travels inside the passkey list, so its own entry among the kept members
            // must not be written as a member too.
            if (key == RecordSyncMarks::kFieldKey) continue;
            const auto base = std::find(kBaseMembers.begin(), kBaseMembers.end(), key);
            if (base != kBaseMembers.end()) {
                const auto index = static_cast<std::size_t>(base - kBaseMembers.begin());
                writeBaseMember(index);
                written[index] = true;
            } else if (key == "custom_fields" || key == "customFields") {
                // Without custom fields both spellings go; with them, the
                // current list takes the snake_case member's place.
                if (!record.hasCustomFields()) continue;
                if (key == "custom_fields") {
                    writeCustomFields();
                    customFieldsWritten = true;
                } else {
                    // The kept value is copied under its old spelling and customFieldsWritten
                    // stays false, so the current list is still written as "custom_fields", here
                    // or after the loop.
                    writer.key(key);
                    writer.value(it.value());
                }
            } else if (key == "passkeys") {
                // With neither passkeys nor a mark, the kept member is dropped and no empty list
                // takes its place.
                if (passkeyList) {
                    writePasskeys();
                    passkeysWritten = true;
                }
            } else {
                writer.key(key);
                writer.value(it.value());
            }
        }
    }
    // Fills in the base members that the kept ones did not name. With kept members "x" and
    // "notes", the object reads x, notes (the record's value), then name, issuer and so on to
    // folder, without a second notes.
    for (std::size_t index = 0; index < kBaseMembers.size(); ++index) {
        if (!written[index]) writeBaseMember(index);
    }
    if (record.hasCustomFields() && !customFieldsWritten) writeCustomFields();
    if (passkeyList && !passkeysWritten) writePasskeys();
    writer.endObject();
    return out;
}

std::optional<TotpRecord> RecordEnvelope::apply(const TotpRecord &record, QByteArrayView json)
{
    // No result from the fast reader is not a verdict on the text: the tree reader then decides
    // whether it can be read at all.
    if (std::optional<TotpRecordChanges> changes = RecordEnvelopeFastReader::read(json))
        return record.copyWith(*changes);
    return applyByTree(record, json);
}

// Gives nothing when the text is nested too deeply, is not valid JSON, is not an object, or holds
// a value that raises FormatException. The given record is never changed; a success returns a
// changed copy.
std::optional<TotpRecord> RecordEnvelope::applyByTree(const TotpRecord &record, QByteArrayView json)
{
    // Checked on the raw bytes, before any tree is built from them.
    if (JsonDepth::exceeds(json, kMaxDepth)) return std::nullopt;
    // The parser refuses text that is not valid UTF-8.
    Json envelope = Json::parse(json.begin(), json.end(), nullptr, false);
    // Stands right after the tree so that the early returns and exceptions below wipe it too.
    // `fields`, `passkeys` and the other pointers into the tree must not be used past this scope.
    const WipeOnExit wipe{envelope};
    // Also catches text that did not parse: with exceptions turned off, the parser returns a
    // discarded value, which is not an object.
    if (!envelope.is_object()) return std::nullopt;

    try {
        TotpRecordChanges changes;

        // Stays empty when the member is absent or not an array, and is still assigned below.
        // Elements that are not objects are skipped, without failing the whole envelope.
        QList<VaultCustomField> customFields;
        const Json *fields = JsonRead::firstPresent(envelope, {"custom_fields", "customFields"});
        if (fields && fields->is_array()) {
            for (const Json &field : *fields) {
                if (field.is_object()) customFields.append(VaultCustomField::fromJson(field));
            }
        }
        changes.customFields = std::move(customFields);

        const auto passkeys = envelope.find("passkeys");
        changes.passkeys = PasskeyCredential::parseList(passkeys != envelope.end() ? *passkeys : Json(nullptr));

        Json unknown = Json::object();
        for (auto it = envelope.begin(); it != envelope.end(); ++it) {
            // A top-level member with the mark's own key is ignored, so that the kept mark can
            // come only from the passkey list, the place where serialize writes it.
            if (!isKnownMember(it.key()) && it.key() != RecordSyncMarks::kFieldKey) unknown[it.key()] = it.value();
        }
        if (passkeys != envelope.end()) {
            if (const auto mark = RecordSyncMarks::fromPasskeyList(*passkeys))
                unknown[RecordSyncMarks::kFieldKey] = RecordSyncMarks::wireElement(*mark);
        }
        changes.unknownEnvelopeFields = std::move(unknown);

        // The name falls back to an empty string, while the other texts are handed on as
        // optionals, so that a missing one need not turn into an empty one.
        changes.name = trimmedMember(envelope, "name").value_or(QString());
        changes.issuer = trimmedMember(envelope, "issuer");
        changes.secret = trimmedMember(envelope, "secret");
        changes.iconKey = trimmedMember(envelope, "icon_key");
        changes.password = trimmedMember(envelope, "password");
        changes.websiteUrl = trimmedMember(envelope, "website_url");
        changes.notes = trimmedMember(envelope, "notes");
        changes.folder = trimmedMember(envelope, "folder");

        // Another client may have sealed any number here; it is kept as it
        // came (the record then says its code cannot be shown here) and sealed
        // again unchanged.
        constexpr qint64 kLow = std::numeric_limits<int>::min();
        // The bounds are those of int, so the casts below cannot change the value. The record's
        // defaults step in only when a number is there but yields no integer part.
        constexpr qint64 kHigh = std::numeric_limits<int>::max();
        if (const Json *digits = JsonRead::number(envelope, {"digits"}))
            changes.digits = static_cast<int>(
                JsonRead::clampedIntegerPart(*digits, kLow, kHigh).value_or(TotpRecord::kDefaultDigits));
        if (const Json *period = JsonRead::number(envelope, {"period"}))
            changes.period = static_cast<int>(
                JsonRead::clampedIntegerPart(*period, kLow, kHigh).value_or(TotpRecord::kDefaultPeriod));

        TotpRecord::readAlgorithmName(changes, JsonRead::text(envelope, {"algorithm"}));
        changes.isArchived = JsonRead::isTrue(envelope, {"is_archived"});
        // Both spellings are read, but serialize writes only "is_favorite". As isFavorite counts
        // as known, it is not kept either, and an envelope read here and sealed again carries the
        // one spelling.
        changes.isFavorite = JsonRead::isTrue(envelope, {"is_favorite", "isFavorite"});

        return record.copyWith(changes);
    } catch (const FormatException &) {
        // Whatever was gathered in `changes` is dropped, so a bad value never leaves a
        // half-applied record. Other kinds of exception pass through to the caller.
        return std::nullopt;
    }
}
