// Scripting of the record endpoints for sync tests: refused creates, the
// shapes of batch replies, pruned change history and a missing changes
// endpoint.

#include "support/fake/fake_service_core.h"

#include <stdexcept>

namespace fakeservice {

const FakeService::RecordRejection *Core::rejectionFor(const Json &payload) const
{
    // Rejections are tried in the order they were added, and one without a matcher is skipped, as
    // calling an empty function throws. The pointer refers into the script, so it holds only until
    // the list changes.
    for (const FakeService::RecordRejection &rejection : syncScript.rejections)
        if (rejection.matches && rejection.matches(payload)) return &rejection;
    return nullptr;
}

} // namespace fakeservice

using namespace fakeservice;

void FakeService::rejectRecords(RecordRejection rejection)
{
    std::lock_guard lock(m_core->mutex);
    m_core->syncScript.rejections.push_back(std::move(rejection));
}

void FakeService::rejectRecordsNamed(std::string name, int status)
{
    RecordRejection rejection;
    // A payload whose name is missing or not a text does not match; the comparison is exact.
    rejection.matches = [name = std::move(name)](const nlohmann::ordered_json &payload) {
        const auto it = payload.find("name");
        return it != payload.end() && it->is_string() && it->get_ref<const std::string &>() == name;
    };
    rejection.status = status;
    // rejectRecords takes the mutex, so it must not be held here.
    rejectRecords(std::move(rejection));
}

void FakeService::clearRecordRejections()
{
    std::lock_guard lock(m_core->mutex);
    m_core->syncScript.rejections.clear();
}

void FakeService::setBatchReply(BatchReply reply)
{
    std::lock_guard lock(m_core->mutex);
    m_core->syncScript.batchReply = reply;
}

void FakeService::pruneChangeHistory(int64_t accountId)
{
    std::lock_guard lock(m_core->mutex);
    Account *account = m_core->accountById(accountId);
    if (!account) throw std::invalid_argument("fake service: no such account");
    // With the stamp at 12, a "since" of 11 now gets a full snapshot, while 12 still gets an
    // incremental answer.
    account->historyStart = account->stamp;
}

void FakeService::setChangesEndpointAvailable(bool available)
{
    std::lock_guard lock(m_core->mutex);
    m_core->syncScript.changesAvailable = available;
}
