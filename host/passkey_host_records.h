#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

// The only error the host raises while reading a passkey entry map.
class PasskeyCryptoError : public std::runtime_error
{
public:
    enum class Kind { InvalidCredentialPayload };
    explicit PasskeyCryptoError(Kind kind) : std::runtime_error("invalidCredentialPayload"), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// A record of the snapshot file that does not read (missing key, wrong kind).
class SnapshotFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One passkey the autofill extension may use. A plain value.
struct PasskeyStoredRecord
{
    QString credentialId;
    QString rpId;
    QString rpName;
    QString userHandle;
    QString userName;
    QString userDisplayName;
    qint64 keyAlgorithm = -7;
    QString privateKey;
    qint64 signCount = 0;
    bool discoverable = true;
    QString createdAt;
    std::optional<QString> lastUsedAt;

    bool operator==(const PasskeyStoredRecord &) const = default;

    // Throws PasskeyCryptoError without a usable credential id, relying party
    // id or private key (camelCase key first, then snake_case).
    static PasskeyStoredRecord fromChannelMap(const QVariantMap &map);
    QVariantMap toChannelMap() const;

    nlohmann::ordered_json toJson() const;
    // Throws SnapshotFormatError.
    static PasskeyStoredRecord fromJson(const nlohmann::ordered_json &json);
};

// One password entry (optionally with a TOTP secret). A plain value.
struct PasswordStoredRecord
{
    qint64 recordId = 0;
    QString title;
    QString username;
    QString password;
    QStringList urls;
    QStringList androidPackages;
    QString issuer;
    QString totpSecret;
    int totpDigits = 6;
    int totpPeriod = 30;
    QString totpAlgorithm = QStringLiteral("SHA1");
    bool isFavorite = false;

    bool operator==(const PasswordStoredRecord &) const = default;

    // None when the entry has neither a password nor a secret.
    static std::optional<PasswordStoredRecord> fromChannelMap(const QVariantMap &map);
    // Title, issuer, first address's host, user name, else "Orvane".
    QString displayTitle() const;

    nlohmann::ordered_json toJson() const;
    static PasswordStoredRecord fromJson(const nlohmann::ordered_json &json);
};

// One event the autofill extension queued for the app. A plain value.
struct PendingPasskeyEventRecord
{
    QString eventId;
    QString type;
    std::optional<PasskeyStoredRecord> credential;
    std::optional<QString> credentialId;
    std::optional<QString> rpName;
    std::optional<QString> websiteUrl;
    std::optional<qint64> recordId;
    std::optional<QString> title;
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> androidPackage;
    QString timestamp;

    bool operator==(const PendingPasskeyEventRecord &) const = default;

    QVariantMap toChannelMap() const;
    nlohmann::ordered_json toJson() const;
    static PendingPasskeyEventRecord fromJson(const nlohmann::ordered_json &json);
};
