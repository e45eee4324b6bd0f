#pragma once

#include "core/models/totp_record.h"
#include "core/utils/secure_bytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// The app's own P-256 key pair for one grant. The private scalar wipes itself.
struct EphemeralEcKeyPair
{
    QString senderPubKey;   // Base64 of the 65-byte uncompressed point
    SecureBytes privateKey; // the 32-byte big-endian scalar
};

// Seals a chosen record for an AI agent's ephemeral P-256 key (ECDH, SHA-256
// of the shared X and a fixed label, then the v1 envelope), and ranks the
// user's records for a requested domain. Stateless and thread-safe.
class AiGrantCryptoService
{
public:
    static AiGrantCryptoService &instance();

    // The grant bundle text. Throws FormatException with the user text for an
    // agent key that is not Base64 of a compressed (33-byte) or uncompressed
    // (65-byte) point on P-256; nothing is generated before that check.
    QString sealGrantBundle(const QString &agentPubKey, const TotpRecord &record, const QStringList &scopes,
                            std::optional<QDateTime> now = std::nullopt) const;

    // The payload: "issuer" and "issuedAt" always, then one key per requested
    // scope (trimmed, case-sensitive); the code and its remaining seconds are
    // taken at one instant.
    nlohmann::ordered_json buildGrantPayload(const TotpRecord &record, const QStringList &scopes,
                                             const QDateTime &now) const;

    // Throws FormatException when the random source or the curve fails.
    EphemeralEcKeyPair generateEphemeralKeyPair() const;

    // SHA-256 of the 32-byte shared X coordinate followed by the grant label.
    // `agentPoint` is an encoded point (33 or 65 bytes). Throws FormatException
    // for a point that is not on the curve.
    SecureBytes deriveSharedAesKey(QByteArrayView agentPoint, QByteArrayView privateScalar) const;

    struct ScoredRecord
    {
        TotpRecord record;
        int score = 0;
        // The score before the account hint's bonus.
        int domainScore = 0;
    };
    // Valid, not archived records that match the domain, best first (stable).
    // Substring rules on issuer and name need a dotted domain, so an agent's
    // one- or two-letter "domain" matches nothing through them.
    QList<ScoredRecord> scoreRecordsForDomain(const QList<TotpRecord> &records, const QString &targetDomain,
                                              const std::optional<QString> &accountHint = std::nullopt) const;
    QList<TotpRecord> matchRecordsForDomain(const QList<TotpRecord> &records, const QString &targetDomain,
                                            const std::optional<QString> &accountHint = std::nullopt) const;
    // The record to select for the user before they choose: the best match
    // only when its domain score says the site itself (host or issuer equal
    // to the domain, or a sub- or parent domain); none otherwise.
    std::optional<TotpRecord> preselectedRecord(const QList<TotpRecord> &records, const QString &targetDomain,
                                                const std::optional<QString> &accountHint = std::nullopt) const;

    static constexpr int kStrongMatchScore = 70;
};
