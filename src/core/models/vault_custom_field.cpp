/*
 * Converts a record's custom fields between their JSON map and a value type. Reading accepts
 * several names for a field type, while writing uses one name per type, so a field that came as
 * "password" is written back as "hidden". Reading does not throw on odd input: it falls back to
 * empty texts and the plain text type.
 */
#include "core/models/vault_custom_field.h"

#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

VaultCustomFieldType vaultCustomFieldTypeFromString(const QString &text)
{
    const QString key = TextUtils::trimmed(text).toLower();
    if (key == u"hidden" || key == u"password" || key == u"secure") return VaultCustomFieldType::hidden;
    if (key == u"url" || key == u"uri" || key == u"link") return VaultCustomFieldType::url;
    return VaultCustomFieldType::text;
}

VaultCustomFieldType vaultCustomFieldTypeFromString(const std::optional<QString> &text)
{
    return text ? vaultCustomFieldTypeFromString(*text) : VaultCustomFieldType::text;
}

QString vaultCustomFieldTypeWireName(VaultCustomFieldType type)
{
    switch (type) {
    case VaultCustomFieldType::hidden:
        return QStringLiteral("hidden");
    case VaultCustomFieldType::url:
        return QStringLiteral("url");
    case VaultCustomFieldType::text:
        // Leaves the switch for the shared return below, which also gives a value outside the enum
        // a name.
        break;
    }
    return QStringLiteral("text");
}

QString vaultCustomFieldTypeDisplayName(VaultCustomFieldType type)
{
    return QStringLiteral("VaultCustomFieldType.") + vaultCustomFieldTypeWireName(type);
}

VaultCustomField::VaultCustomField(QString id, QString name, QString value, VaultCustomFieldType type)
    : m_id(std::move(id)), m_name(std::move(name)), m_value(std::move(value)), m_type(type)
{}

VaultCustomField VaultCustomField::fromJson(const nlohmann::ordered_json &map)
{
    if (!map.is_object()) return {};
    // An absent key gives a null QString, which counts as empty; a present value of another kind
    // goes through its text form.
    const auto textOf = [&map](const char *key) {
        const auto it = map.find(key);
        return it == map.end() ? QString() : JsonRead::textForm(*it);
    };
    // The constructor stores the name as given, so it is trimmed here and again in toJson: a field
    // built with the name " Pin " is written as "Pin".
    return VaultCustomField(textOf("id"), TextUtils::trimmed(textOf("name")), textOf("value"),
                            vaultCustomFieldTypeFromString(textOf("type")));
}

nlohmann::ordered_json VaultCustomField::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = JsonRead::toUtf8(m_id);
    json["name"] = JsonRead::toUtf8(TextUtils::trimmed(m_name));
    json["value"] = JsonRead::toUtf8(m_value);
    json["type"] = JsonRead::toUtf8(vaultCustomFieldTypeWireName(m_type));
    return json;
}

// Hashes the same four members that operator== compares, so equal fields hash alike, as QHash and
// QSet require. A member hashed here must also be compared there.
size_t qHash(const VaultCustomField &field, size_t seed) noexcept
{
    return qHash(field.id(), seed) ^ qHash(field.name(), seed) ^ qHash(field.value(), seed) ^
           qHash(static_cast<int>(field.type()), seed);
}
