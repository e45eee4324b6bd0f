/*
 * Builds the record items for request bodies that carry a whole vault, either sealed or decrypted.
 * Both kinds share one id rule: a draft (0) or local id is left out, so only ids the server gave
 * out are sent.
 */
#include "core/models/vault_record_items.h"

#include "core/utils/json_read.h"

bool isServerRecordId(qint64 id)
{
    // Both ends count: 999'999'999'999 passes, 10^12 is already local.
    return id >= 1 && id <= 999'999'999'999LL;
}

EncryptedRecordItem::EncryptedRecordItem(qint64 recordId, int sortOrder, bool isFavorite, QString encryptedPayload)
    : m_recordId(recordId), m_sortOrder(sortOrder), m_isFavorite(isFavorite),
      m_encryptedPayload(std::move(encryptedPayload))
{}

nlohmann::ordered_json EncryptedRecordItem::toJson() const
{
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    if (isServerRecordId(m_recordId)) item["id"] = m_recordId;
    item["sort_order"] = m_sortOrder;
    item["is_favorite"] = m_isFavorite;
    item["encrypted_payload"] = JsonRead::toUtf8(m_encryptedPayload);
    return item;
}

DecryptedRecordItem::DecryptedRecordItem(TotpRecord record, int sortOrder)
    : m_record(std::move(record)), m_sortOrder(sortOrder)
{}

nlohmann::ordered_json DecryptedRecordItem::toJson() const
{
    nlohmann::ordered_json item = m_record.toCreatePayload();
    // The create payload holds no id, so it is added here.
    if (isServerRecordId(m_record.id())) item["id"] = m_record.id();
    item["sort_order"] = m_sortOrder;
    return item;
}
