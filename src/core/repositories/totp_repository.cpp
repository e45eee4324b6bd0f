#include "core/repositories/totp_repository.h"

#include "core/api/api_client.h"
#include "core/repositories/reply_parsing.h"
#include "core/utils/json_read.h"
#include "core/utils/worker_call.h"

#include <QUrlQuery>

#include <QCoroFuture>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

QString recordPath(qint64 id)
{
    return u"/api/totp/"_s + QString::number(id);
}

// Lists this long are read (and their JSON freed) on a worker.
constexpr std::size_t kRecordsReadOnWorker = 256;

// The records of the list's objects, in order. A long list (read on a
// worker) is read in parallel ranges: ten thousand records took a worker
// 0.15 s alone. What a record throws reaches the caller as the first failure
// in list order, as a reading one by one would.
QList<TotpRecord> objectItemsAsRecords(const Json &list)
{
    std::vector<const Json *> items;
    items.reserve(list.size());
    for (const Json &item : list)
        if (item.is_object()) items.push_back(&item);
    QList<TotpRecord> records(qsizetype(items.size()));
    TotpRecord *out = records.data();
    forEachRangeInParallel(qsizetype(items.size()), qsizetype(kRecordsReadOnWorker),
                           [&items, out](qsizetype begin, qsizetype end) {
                               for (qsizetype i = begin; i < end; ++i)
                                   out[i] = TotpRecord::fromJson(*items[size_t(i)]);
                           });
    return records;
}

// The records of a list reply, read on a worker when long.
QCoro::Task<QList<TotpRecord>> recordsOfList(ApiResponseEnvelope reply, const char *member)
{
    const Json &data = reply.data();
    const Json &list = member ? data.at(member) : data;
    if (list.size() < kRecordsReadOnWorker) co_return readReply([&] { return objectItemsAsRecords(list); });
    QFuture<WorkerResult<QList<TotpRecord>>> reading = startOnWorker([reply = std::move(reply), member]() {
        const Json &all = reply.data();
        return readReply([&] { return objectItemsAsRecords(member ? all.at(member) : all); });
    });
    WorkerResult<QList<TotpRecord>> read = co_await reading;
    co_return std::move(read).take();
}

// The body of a batch create: the text dumping the list of the records'
// create payloads gives, written record by record (no tree of ten thousand
// payloads is built and freed first) in blocks spread over the pool, then
// joined: one worker took 0.15 s for ten thousand records.
QByteArray batchBodyText(const QList<TotpRecord> &records)
{
    constexpr qsizetype kPerBlock = 256;
    const qsizetype blocks = (records.size() + kPerBlock - 1) / kPerBlock;
    std::vector<std::string> written(static_cast<size_t>(blocks));
    forEachRangeInParallel(blocks, 1, [&records, &written](qsizetype first, qsizetype last) {
        for (qsizetype block = first; block < last; ++block) {
            std::string &text = written[size_t(block)];
            const qsizetype begin = block * kPerBlock;
            const qsizetype end = std::min(records.size(), begin + kPerBlock);
            text.reserve(size_t(end - begin) * 512);
            nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(text), ' ',
                                                      Json::error_handler_t::replace);
            for (qsizetype i = begin; i < end; ++i) {
                if (i > begin) text += ',';
                writer.dump(records[i].toCreatePayload(), false, false, 0);
            }
        }
    });
    qsizetype size = 2 + std::max<qsizetype>(0, blocks - 1);
    for (const std::string &text : written)
        size += qsizetype(text.size());
    QByteArray body;
    body.reserve(size);
    body += '[';
    for (size_t block = 0; block < written.size(); ++block) {
        if (block > 0) body += ',';
        body.append(written[block].data(), qsizetype(written[block].size()));
    }
    body += ']';
    return body;
}

} // namespace

TotpRepository::TotpRepository(ApiClient *client) : m_client(client) {}

QCoro::Task<QList<TotpRecord>> TotpRepository::listRecords()
{
    QString path = u"/api/totp"_s;
    ApiResponseEnvelope reply = co_await m_client->get(std::move(path));
    // An empty list would read as a service without records.
    if (!reply.data().is_array()) throw MalformedReplyError(u"Invalid TOTP list response"_s);
    QList<TotpRecord> records = co_await recordsOfList(std::move(reply), nullptr);
    co_return records;
}

QCoro::Task<std::optional<TotpRecord>> TotpRepository::getRecord(qint64 id)
{
    QString path = recordPath(id);
    const ApiResponseEnvelope reply = co_await m_client->get(std::move(path));
    if (!reply.data().is_object()) co_return std::nullopt;
    co_return readReply([&] { return TotpRecord::fromJson(reply.data()); });
}

QCoro::Task<TotpRecord> TotpRepository::createRecord(TotpRecord record)
{
    QString path = u"/api/totp"_s;
    Json body = record.toCreatePayload();
    const ApiResponseEnvelope reply = co_await m_client->post(std::move(path), std::move(body));
    if (!reply.data().is_object()) throw ApiException(u"Invalid TOTP create response"_s);
    co_return readReply([&] { return TotpRecord::fromJson(reply.data()); });
}

QCoro::Task<QList<TotpRecord>> TotpRepository::createRecordsBatch(QList<TotpRecord> records)
{
    if (records.isEmpty()) co_return QList<TotpRecord>();
    // The client outlives this repository (the controller owns both): the
    // steps after the wait use the copy, never this object.
    ApiClient *client = m_client;
    QString path = u"/api/totp/batch"_s;
    ApiResponseEnvelope reply;
    if (records.size() >= qsizetype(kRecordsReadOnWorker)) {
        // Written as text record by record, on a worker: the text is what
        // dumping the list of payloads gives, without building (and freeing)
        // a tree of ten thousand payloads first, which took longer than the
        // writing itself.
        QFuture<WorkerResult<QByteArray>> writing =
            startOnWorker([records = std::move(records)]() { return batchBodyText(records); });
        WorkerResult<QByteArray> written = co_await writing;
        QByteArray body = std::move(written).take();
        reply = co_await client->postJsonText(std::move(path), std::move(body));
    } else {
        Json body = Json::array();
        for (const TotpRecord &record : records)
            body.push_back(record.toCreatePayload());
        reply = co_await client->post(std::move(path), std::move(body));
    }
    const Json &data = reply.data();
    if (data.is_array()) {
        QList<TotpRecord> created = co_await recordsOfList(std::move(reply), nullptr);
        co_return created;
    }
    if (!data.is_object()) throw ApiException(u"Invalid TOTP batch create response"_s);
    const auto created = data.find("records");
    if (created == data.end() || !created->is_array()) co_return QList<TotpRecord>();
    QList<TotpRecord> listed = co_await recordsOfList(std::move(reply), "records");
    co_return listed;
}

QCoro::Task<TotpRecord> TotpRepository::updateRecord(TotpRecord record)
{
    QString path = recordPath(record.id());
    Json body = record.toCreatePayload();
    const ApiResponseEnvelope reply = co_await m_client->put(std::move(path), std::move(body));
    if (!reply.data().is_object()) throw ApiException(u"Invalid TOTP update response"_s);
    co_return readReply([&] { return TotpRecord::fromJson(reply.data()); });
}

QCoro::Task<std::optional<qint64>> TotpRepository::deleteRecord(qint64 id)
{
    QString path = recordPath(id);
    const ApiResponseEnvelope reply = co_await m_client->del(std::move(path));
    const Json &data = reply.data();
    const Json *stamp = JsonRead::firstPresent(data, {"vaultUpdatedAt"});
    co_return stamp ? JsonRead::integerPart(*stamp) : std::nullopt;
}

QCoro::Task<VaultChangesResult> TotpRepository::getChanges(std::optional<qint64> since)
{
    QString path = u"/api/totp/changes"_s;
    QUrlQuery query;
    if (since && *since >= 1) query.addQueryItem(u"since"_s, QString::number(*since));
    ApiResponseEnvelope reply = co_await m_client->get(std::move(path), std::move(query));
    // Without its record list the answer would read as "nothing changed".
    if (!reply.data().is_object() || !reply.data().contains("records") || !reply.data().at("records").is_array())
        throw MalformedReplyError(u"Invalid vault changes response"_s);
    if (reply.data().at("records").size() < kRecordsReadOnWorker)
        co_return readReply([&] { return VaultChangesResult::fromJson(reply.data()); });
    QFuture<WorkerResult<VaultChangesResult>> reading = startOnWorker(
        [reply = std::move(reply)]() { return readReply([&] { return VaultChangesResult::fromJson(reply.data()); }); });
    WorkerResult<VaultChangesResult> read = co_await reading;
    co_return std::move(read).take();
}

QCoro::Task<VaultSyncCheckResult> TotpRepository::checkSync(std::optional<qint64> since)
{
    QString path = u"/api/totp/sync-check"_s;
    QUrlQuery query;
    if (since) query.addQueryItem(u"since"_s, QString::number(*since));
    const ApiResponseEnvelope reply = co_await m_client->get(std::move(path), std::move(query));
    if (!reply.data().is_object() || !reply.data().contains("hasUpdates") ||
        !reply.data().at("hasUpdates").is_boolean())
        throw MalformedReplyError(u"Invalid sync check response"_s);
    co_return readReply([&] { return VaultSyncCheckResult::fromJson(reply.data()); });
}
