#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <optional>

// How a custom field is shown: plain text, masked (copied through the clipboard
// guard) or an openable address.
enum class VaultCustomFieldType { text, hidden, url };

// Trimmed and lower-cased: "hidden", "password", "secure" give hidden; "url",
// "uri", "link" give url; anything else, null included, gives text.
VaultCustomFieldType vaultCustomFieldTypeFromString(const QString &text);
VaultCustomFieldType vaultCustomFieldTypeFromString(const std::optional<QString> &text);

// "text", "hidden" or "url".
QString vaultCustomFieldTypeWireName(VaultCustomFieldType type);

// "VaultCustomFieldType.text" and so on, for log lines.
QString vaultCustomFieldTypeDisplayName(VaultCustomFieldType type);

// A named extra field of a record. An immutable value.
class VaultCustomField
{
public:
    VaultCustomField() = default;
    VaultCustomField(QString id, QString name, QString value, VaultCustomFieldType type = VaultCustomFieldType::text);

    // Never fails: every value is taken in its text form ("id" and "value" as
    // they are, "name" trimmed; absent keys give empty texts). A map that is not
    // an object reads as an empty field.
    static VaultCustomField fromJson(const nlohmann::ordered_json &map);

    // {"id", "name" (trimmed), "value", "type"} in this order.
    nlohmann::ordered_json toJson() const;

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    const QString &value() const { return m_value; }
    VaultCustomFieldType type() const { return m_type; }

    bool operator==(const VaultCustomField &other) const = default;

private:
    QString m_id;
    QString m_name;
    QString m_value;
    VaultCustomFieldType m_type = VaultCustomFieldType::text;
};

// The four member hashes combined by exclusive or.
size_t qHash(const VaultCustomField &field, size_t seed = 0) noexcept;
