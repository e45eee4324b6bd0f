#pragma once

#include "core/api/api_exception.h"
#include "core/models/totp_record.h"
#include "core/models/vault_changes_result.h"
#include "core/models/vault_sync_check_result.h"

#include <QList>

#include <QCoroTask>

#include <optional>

class ApiClient;

// A reply of the sync endpoints that is not of the expected shape: never
// read as "nothing changed".
class MalformedReplyError : public ApiException
{
public:
    using ApiException::ApiException;
};

// The service's record endpoints as typed operations. Records passed in are
// already in their server form (sealed for an encrypted vault). Holds no
// state; the ApiClient must outlive it. Every operation throws ApiException on
// failure.
class TotpRepository
{
public:
    explicit TotpRepository(ApiClient *client);

    // The object items of a "data" list; anything else gives no records.
    QCoro::Task<QList<TotpRecord>> listRecords();
    // None when "data" is not an object.
    QCoro::Task<std::optional<TotpRecord>> getRecord(qint64 id);
    QCoro::Task<TotpRecord> createRecord(TotpRecord record);
    // The created records in reply order; an empty input sends nothing.
    QCoro::Task<QList<TotpRecord>> createRecordsBatch(QList<TotpRecord> records);
    QCoro::Task<TotpRecord> updateRecord(TotpRecord record);
    // The vault stamp of the deletion, or none when the reply has none.
    QCoro::Task<std::optional<qint64>> deleteRecord(qint64 id);
    // Sends "since" only when it is 1 or more.
    QCoro::Task<VaultChangesResult> getChanges(std::optional<qint64> since);
    // Sends "since" whenever it is given, 0 included.
    QCoro::Task<VaultSyncCheckResult> checkSync(std::optional<qint64> since);

private:
    ApiClient *m_client;
};
