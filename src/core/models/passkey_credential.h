#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The twelve members of a passkey, for building one in code.
struct PasskeyCredentialFields
{
    QString credentialId;
    QString rpId;
    QString rpName;
    QString userHandle;
    QString userName;
    QString userDisplayName;
    int keyAlgorithm = -7; // COSE algorithm number; -7 is ES256
    QString privateKey;    // opaque key material as the autofill provider stores it
    qint64 signCount = 0;
    bool discoverable = true;
    QString createdAt;                 // timestamp text, kept as given
    std::optional<QString> lastUsedAt; // timestamp text or null
};

// A passkey stored with a record, in the twelve fields the autofill store also
// uses. An immutable value; the private key is secret and never logged.
class PasskeyCredential
{
public:
    PasskeyCredential() = default;
    explicit PasskeyCredential(PasskeyCredentialFields fields);

    // camelCase keys first, snake_case second; texts are the values' text forms,
    // trimmed. Never fails on value types: a number member that is not a number
    // (or is beyond its range) takes its default. A non-object reads as defaults.
    static PasskeyCredential fromJson(const nlohmann::ordered_json &map);

    // The twelve camelCase keys in member order; a null last use as null.
    nlohmann::ordered_json toJson() const;

    // Never fails. Null gives an empty list; a text is decoded as JSON first
    // (empty, "[]" or undecodable give an empty list); anything but a list gives
    // an empty list. Map elements are read with fromJson and kept, in order,
    // when their credential id is not empty; other elements are skipped.
    static QList<PasskeyCredential> parseList(const nlohmann::ordered_json &value);

    // A copy with a new last-use time, the one member the system changes.
    PasskeyCredential copyWith(const std::optional<QString> &lastUsedAt) const;

    const QString &credentialId() const { return m_fields.credentialId; }
    const QString &rpId() const { return m_fields.rpId; }
    const QString &rpName() const { return m_fields.rpName; }
    const QString &userHandle() const { return m_fields.userHandle; }
    const QString &userName() const { return m_fields.userName; }
    const QString &userDisplayName() const { return m_fields.userDisplayName; }
    int keyAlgorithm() const { return m_fields.keyAlgorithm; }
    const QString &privateKey() const { return m_fields.privateKey; }
    qint64 signCount() const { return m_fields.signCount; }
    bool discoverable() const { return m_fields.discoverable; }
    const QString &createdAt() const { return m_fields.createdAt; }
    const std::optional<QString> &lastUsedAt() const { return m_fields.lastUsedAt; }

    const PasskeyCredentialFields &fields() const { return m_fields; }

    bool operator==(const PasskeyCredential &other) const;

private:
    PasskeyCredentialFields m_fields;
};

// All twelve members combined in order.
size_t qHash(const PasskeyCredential &passkey, size_t seed = 0) noexcept;
