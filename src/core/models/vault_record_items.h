#pragma once

#include "core/models/totp_record.h"

#include <QString>

#include <nlohmann/json.hpp>

// Server ids run from 1 to 999,999,999,999; larger ids are local and never
// sent to the server.
bool isServerRecordId(qint64 id);

// One record of the setup-encryption and reset-with-recovery bodies: the
// record envelope sealed under the new master key, with its list position.
class EncryptedRecordItem
{
public:
    EncryptedRecordItem(qint64 recordId, int sortOrder, bool isFavorite, QString encryptedPayload);

    // "id" (only for a server id), "sort_order", "is_favorite", "encrypted_payload".
    nlohmann::ordered_json toJson() const;

    qint64 recordId() const { return m_recordId; }
    int sortOrder() const { return m_sortOrder; }
    bool isFavorite() const { return m_isFavorite; }
    const QString &encryptedPayload() const { return m_encryptedPayload; }

private:
    qint64 m_recordId;
    int m_sortOrder;
    bool m_isFavorite;
    QString m_encryptedPayload;
};

// One record of the disable-encryption body: the decrypted record's create
// payload with its list position.
class DecryptedRecordItem
{
public:
    DecryptedRecordItem(TotpRecord record, int sortOrder);

    // TotpRecord::toCreatePayload, then "id" (only for a server id), then "sort_order".
    nlohmann::ordered_json toJson() const;

    const TotpRecord &record() const { return m_record; }
    int sortOrder() const { return m_sortOrder; }

private:
    TotpRecord m_record;
    int m_sortOrder;
};
