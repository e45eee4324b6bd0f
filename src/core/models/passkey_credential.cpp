/*
 * Reads passkeys leniently from JSON, writes them back with camelCase keys, and compares and
 * hashes them by value. parseList takes a whole list and runs fromJson on each object in it;
 * unsuitable input leads to defaults or dropped entries. fromJson, toJson, operator== and qHash
 * each name the fields by hand, so a new field has to be added to all four.
 */
#include "core/models/passkey_credential.h"

#include "core/utils/json_depth.h"
#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

#include <limits>

using Json = nlohmann::ordered_json;

PasskeyCredential::PasskeyCredential(PasskeyCredentialFields fields) : m_fields(std::move(fields)) {}

PasskeyCredential PasskeyCredential::fromJson(const Json &map)
{
    if (!map.is_object()) return {};
    // Text form, trimmed; none when every key is absent or null.
    const auto textOf = [&map](JsonRead::Keys keys) -> std::optional<QString> {
        const Json *value = JsonRead::firstPresent(map, keys);
        if (!value) return std::nullopt;
        return TextUtils::trimmed(JsonRead::textForm(*value));
    };

    PasskeyCredentialFields fields;
    fields.credentialId = textOf({"credentialId", "credential_id"}).value_or(QString());
    fields.rpId = textOf({"rpId", "rp_id"}).value_or(QString());
    // rpId has to be read before this line because it stands in for a missing name; userName does
    // the same for the display name below.
    fields.rpName = textOf({"rpName", "rp_name"}).value_or(fields.rpId);
    fields.userHandle = textOf({"userHandle", "user_handle"}).value_or(QString());
    fields.userName = textOf({"userName", "user_name"}).value_or(QString());
    fields.userDisplayName = textOf({"userDisplayName", "user_display_name"}).value_or(fields.userName);

    if (const Json *algorithm = JsonRead::firstPresent(map, {"keyAlgorithm", "key_algorithm"})) {
        const std::optional<qint64> number = JsonRead::integerPart(*algorithm);
        // The range test comes before the cast: 5000000000 does not fit a 32-bit int, so the field
        // keeps its default and no cut-off number is stored.
        if (number && *number >= std::numeric_limits<int>::min() && *number <= std::numeric_limits<int>::max()) {
            fields.keyAlgorithm = static_cast<int>(*number);
        }
    }
    fields.privateKey = textOf({"privateKey", "private_key"}).value_or(QString());
    // A missing count keeps the default of the fields struct, while one that is present but has no
    // usable integer part is set to 0.
    if (const Json *count = JsonRead::firstPresent(map, {"signCount", "sign_count"})) {
        fields.signCount = JsonRead::integerPart(*count).value_or(0);
    }
    // Only a real boolean replaces the default; the text "false" or the number 0 is ignored.
    if (const Json *discoverable = JsonRead::firstPresent(map, {"discoverable"});
        discoverable && discoverable->is_boolean()) {
        fields.discoverable = discoverable->get<bool>();
    }
    fields.createdAt = textOf({"createdAt", "created_at"}).value_or(QString());
    fields.lastUsedAt = textOf({"lastUsedAt", "last_used_at"});
    // An empty time is turned into none, so toJson writes it as null and it compares equal to an
    // unset one.
    if (fields.lastUsedAt && fields.lastUsedAt->isEmpty()) fields.lastUsedAt.reset();
    return PasskeyCredential(std::move(fields));
}

Json PasskeyCredential::toJson() const
{
    Json json = Json::object();
    json["credentialId"] = JsonRead::toUtf8(m_fields.credentialId);
    json["rpId"] = JsonRead::toUtf8(m_fields.rpId);
    json["rpName"] = JsonRead::toUtf8(m_fields.rpName);
    json["userHandle"] = JsonRead::toUtf8(m_fields.userHandle);
    json["userName"] = JsonRead::toUtf8(m_fields.userName);
    json["userDisplayName"] = JsonRead::toUtf8(m_fields.userDisplayName);
    json["keyAlgorithm"] = m_fields.keyAlgorithm;
    json["privateKey"] = JsonRead::toUtf8(m_fields.privateKey);
    json["signCount"] = m_fields.signCount;
    json["discoverable"] = m_fields.discoverable;
    json["createdAt"] = JsonRead::toUtf8(m_fields.createdAt);
    json["lastUsedAt"] = JsonRead::textOrNull(m_fields.lastUsedAt);
    return json;
}

QList<PasskeyCredential> PasskeyCredential::parseList(const Json &value)
{
    // Declared outside the branch because `list` may point to it until the loop ends.
    Json decoded;
    const Json *list = &value;
    // The list may arrive as JSON text inside a string. Only one level is unwrapped: a string
    // within that string is not an array and gives an empty list.
    if (value.is_string()) {
        const QString text = TextUtils::trimmed(JsonRead::toQString(value.get_ref<const std::string &>()));
        if (text.isEmpty() || text == u"[]") return {};
        // A text that does not parse gives a discarded value, which is not an array, so the test
        // below turns it into an empty list.
        decoded = JsonDepth::parseOrDiscarded(text.toUtf8());
        list = &decoded;
    }
    if (!list->is_array()) return {};

    QList<PasskeyCredential> result;
    for (const Json &element : *list) {
        if (!element.is_object()) continue;
        PasskeyCredential passkey = fromJson(element);
        // An entry without a credential id is dropped alone and the rest are kept, in their order
        // and with duplicates.
        if (!passkey.credentialId().isEmpty()) result.append(std::move(passkey));
    }
    return result;
}

// Passing none clears the time; it does not mean that the old value is kept.
PasskeyCredential PasskeyCredential::copyWith(const std::optional<QString> &lastUsedAt) const
{
    PasskeyCredentialFields fields = m_fields;
    fields.lastUsedAt = lastUsedAt;
    return PasskeyCredential(std::move(fields));
}

bool PasskeyCredential::operator==(const PasskeyCredential &other) const
{
    const PasskeyCredentialFields &a = m_fields;
    const PasskeyCredentialFields &b = other.m_fields;
    return a.credentialId == b.credentialId && a.rpId == b.rpId && a.rpName == b.rpName &&
           a.userHandle == b.userHandle && a.userName == b.userName && a.userDisplayName == b.userDisplayName &&
           a.keyAlgorithm == b.keyAlgorithm && a.privateKey == b.privateKey && a.signCount == b.signCount &&
           a.discoverable == b.discoverable && a.createdAt == b.createdAt && a.lastUsedAt == b.lastUsedAt;
}

// Mixes in the same twelve fields that operator== compares, so equal passkeys have equal hashes
// under the same seed.
size_t qHash(const PasskeyCredential &passkey, size_t seed) noexcept
{
    const PasskeyCredentialFields &f = passkey.fields();
    // An unset time gets a fixed value in place of a hash, so two passkeys that both lack it still
    // agree.
    const size_t lastUsed = f.lastUsedAt ? qHash(*f.lastUsedAt, seed) : size_t(0x9e3779b9);
    return qHashMulti(seed, f.credentialId, f.rpId, f.rpName, f.userHandle, f.userName, f.userDisplayName,
                      f.keyAlgorithm, f.privateKey, f.signCount, f.discoverable, f.createdAt, lastUsed);
}
