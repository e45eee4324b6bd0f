#pragma once

#include "core/models/passkey_credential.h"
#include "core/models/totp_algorithm.h"
#include "core/models/vault_custom_field.h"

#include "core/utils/iso_date_time.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

// The changes that TotpRecord::copyWith applies. A member left empty keeps the
// record's value; a set clear flag makes its field null and wins over a value
// given for the same field. Use designated initializers:
//     record.copyWith({.name = u"bob"_s, .clearIssuer = true});
struct TotpRecordChanges
{
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QString> issuer;
    std::optional<QString> secret;
    std::optional<int> digits;
    std::optional<int> period;
    std::optional<TotpAlgorithm> algorithm;
    std::optional<QString> iconKey;
    std::optional<bool> isArchived;
    std::optional<bool> isFavorite;
    std::optional<QString> password;
    std::optional<QString> clientVersion;
    std::optional<QString> websiteUrl;
    std::optional<QString> notes;
    std::optional<QString> folder;
    std::optional<QList<VaultCustomField>> customFields;
    std::optional<QList<PasskeyCredential>> passkeys;
    std::optional<nlohmann::ordered_json> unknownEnvelopeFields; // an object; anything else counts as empty
    std::optional<QString> encryptedPayload;
    std::optional<qint64> syncVersion;
    std::optional<PreciseDateTime> createdAt; // an invalid QDateTime counts as not given
    std::optional<PreciseDateTime> updatedAt;
    std::optional<qint64> vaultUpdatedAt;
    // A hash name as it came that names none of the three (see
    // TotpRecord::unsupportedAlgorithm). Giving `algorithm` without it drops
    // the record's unsupported name: the caller chose a hash.
    std::optional<QString> unsupportedAlgorithm;

    bool clearIssuer = false;
    bool clearSecret = false;
    bool clearIconKey = false;
    bool clearPassword = false;
    bool clearWebsiteUrl = false;
    bool clearNotes = false;
    bool clearFolder = false;
    bool clearEncryptedPayload = false;
};

// One vault entry: an account with an optional TOTP secret and, beside or
// instead of it, a password, website, notes, folder, custom fields and
// passkeys, plus the bookkeeping that sync needs. An immutable value; changed
// only through copyWith. It defines no equality: compare ids or fields.
//
// Ids: 0 is a draft never stored, 1..999'999'999'999 a server id, 10^12 and up
// a local id (microseconds since the epoch when first stored).
class TotpRecord
{
public:
    static constexpr int kDefaultDigits = 6;
    static constexpr int kDefaultPeriod = 30;
    static constexpr int kMinPeriod = 10;
    static constexpr int kMaxPeriod = 120;

    // The client version written when a record carries none.
    static QString defaultClientVersion();

    // A draft: id 0, 6 digits, 30 s, SHA-1, no flags, empty lists, every
    // optional text and time null. Makers set fields through copyWith.
    TotpRecord();
    TotpRecord(const TotpRecord &) = default;
    TotpRecord &operator=(const TotpRecord &) = default;
    // A record moved from keeps a value (shared, or the one it was moved
    // over), so reading it stays safe.
    TotpRecord(TotpRecord &&other) noexcept : m_d(other.m_d) {}
    TotpRecord &operator=(TotpRecord &&other) noexcept
    {
        m_d.swap(other.m_d);
        return *this;
    }
    ~TotpRecord() = default;

    // Reads the storage and sync map (server replies, rescue mirror, backups).
    // Throws JsonTypeError (a FormatException) when a text key holds neither a
    // text nor null, when "digits", "period", "syncVersion"/"sync_version" or
    // "vaultUpdatedAt" holds neither a number nor null, or when `map` is not an
    // object. Digits, period and hash are kept as they came (another client
    // may use 7 digits or a 5 s step): a record the app cannot compute codes
    // for says so (codeShownHere), and is written back unchanged.
    static TotpRecord fromJson(const nlohmann::ordered_json &map);

    // The changes that give a record the hash `name` stands for: one of the
    // three (in the ways people write them), SHA-1 for a blank or absent name,
    // or any other name kept as it came (trimmed) as unsupportedAlgorithm.
    static void readAlgorithmName(TotpRecordChanges &changes, const std::optional<QString> &name);

    // The storage and sync map, keys in their fixed order.
    nlohmann::ordered_json toJson() const;

    // The body of record create and update requests: no id, times or versions.
    nlohmann::ordered_json toCreatePayload() const;

    TotpRecord copyWith(const TotpRecordChanges &changes) const;

    qint64 id() const { return m_d->id; }
    const QString &name() const { return m_d->name; }
    const std::optional<QString> &issuer() const { return m_d->issuer; }
    const std::optional<QString> &secret() const { return m_d->secret; }
    int digits() const { return m_d->digits; }
    int period() const { return m_d->period; }
    TotpAlgorithm algorithm() const { return m_d->algorithm; }
    // The hash name the record came with when it is none of SHA-1, SHA-256
    // and SHA-512 (MD5, SHA224); algorithm() is then sha1 and unused.
    const std::optional<QString> &unsupportedAlgorithm() const { return m_d->unsupportedAlgorithm; }
    // What every form writes under "algorithm": the unsupported name as it
    // came, else "SHA1", "SHA256" or "SHA512".
    QString algorithmText() const;
    // True when the app computes this record's codes exactly: 6 or 8 digits,
    // a step of 10..120 s and a supported hash. Otherwise its views say that
    // the code cannot be shown here, and no code is ever made for it.
    bool codeShownHere() const;
    const std::optional<QString> &iconKey() const { return m_d->iconKey; }
    bool isArchived() const { return m_d->isArchived; }
    bool isFavorite() const { return m_d->isFavorite; }
    const std::optional<QString> &password() const { return m_d->password; }
    const std::optional<QString> &clientVersion() const { return m_d->clientVersion; }
    const std::optional<QString> &websiteUrl() const { return m_d->websiteUrl; }
    const std::optional<QString> &notes() const { return m_d->notes; }
    const std::optional<QString> &folder() const { return m_d->folder; }
    const QList<VaultCustomField> &customFields() const { return m_d->customFields; }
    const QList<PasskeyCredential> &passkeys() const { return m_d->passkeys; }
    // Envelope keys this version does not know, kept to be sealed again; always
    // an object (empty for records read from maps).
    const nlohmann::ordered_json &unknownEnvelopeFields() const;
    const std::optional<QString> &encryptedPayload() const { return m_d->encryptedPayload; }
    qint64 syncVersion() const { return m_d->syncVersion; }
    const std::optional<PreciseDateTime> &createdAt() const { return m_d->createdAt; }
    const std::optional<PreciseDateTime> &updatedAt() const { return m_d->updatedAt; }
    const std::optional<qint64> &vaultUpdatedAt() const { return m_d->vaultUpdatedAt; }

    bool hasTotp() const;
    bool hasPassword() const;
    bool hasWebsiteUrl() const;
    bool hasFolder() const;
    bool hasNotes() const;
    bool hasCustomFields() const { return !m_d->customFields.isEmpty(); }
    bool hasPasskeys() const { return !m_d->passkeys.isEmpty(); }

    // Holds any content: a name, issuer, secret, password, notes, website,
    // custom field or passkey. Folder, icon and flags alone do not count.
    bool isValid() const;

    // The trimmed issuer when not empty, else the name.
    QString issuerOrName() const;

    // The two lines lists, cards and the autofill snapshot show.
    QString displayTitle() const;
    QString displaySubtitle() const;

    // otpauth://totp/<label>?secret=..&issuer=..&algorithm=..&digits=..&period=..
    // for the record's QR code; the empty text when hasTotp() is false.
    QString otpauthUrl() const;

    // The bytes of the field block a record holds beside its texts and lists
    // (one per distinct record; copies share it), for memory accounting.
    static qsizetype fieldBlockBytes();

private:
    // The fields, shared by every copy of the record and never changed once a
    // record holds them: a copy costs one reference count, not a dozen texts
    // and lists (sync copies every record of the vault several times over).
    struct Fields
    {
        qint64 id = 0;
        QString name;
        std::optional<QString> issuer;
        std::optional<QString> secret;
        int digits = kDefaultDigits;
        int period = kDefaultPeriod;
        TotpAlgorithm algorithm = TotpAlgorithm::sha1;
        std::optional<QString> iconKey;
        bool isArchived = false;
        bool isFavorite = false;
        std::optional<QString> password;
        std::optional<QString> clientVersion;
        std::optional<QString> websiteUrl;
        std::optional<QString> notes;
        std::optional<QString> folder;
        QList<VaultCustomField> customFields;
        QList<PasskeyCredential> passkeys;
        // None when empty: most records carry none, and an empty JSON object
        // would still be allocated (and copied) with every record.
        std::shared_ptr<const nlohmann::ordered_json> unknownEnvelopeFields;
        std::optional<QString> encryptedPayload;
        qint64 syncVersion = 0;
        std::optional<PreciseDateTime> createdAt;
        std::optional<PreciseDateTime> updatedAt;
        std::optional<qint64> vaultUpdatedAt;
        std::optional<QString> unsupportedAlgorithm;
    };

    explicit TotpRecord(std::shared_ptr<const Fields> fields) : m_d(std::move(fields)) {}

    // Never null, also in a record moved from.
    std::shared_ptr<const Fields> m_d;
};

// One shared pointer: lists move it when they grow.
Q_DECLARE_TYPEINFO(TotpRecord, Q_RELOCATABLE_TYPE);
