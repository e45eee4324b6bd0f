// The event stream of the fake service: "/api/events/stream" answers
// text/event-stream, opens with "ready" and then carries whatever the fake
// pushes ("vault_changed" after every record change, events and raw text from
// tests) until the client leaves, the session ends or the fake stops.

#include "support/fake/fake_service_core.h"

#include <algorithm>

#include <poll.h>

namespace fakeservice {

namespace {

// True when the client has closed its side or the socket failed.
bool peerClosed(int fd)
{
    // A negative fd means connectionFd found no socket. The stream then counts as still connected
    // and ends by a failed write, by `ending` or by `stopping`.
    if (fd < 0) return false;
    pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
    // The zero timeout makes this a pure look at the socket, with no waiting. Nothing to report
    // and a failed poll both count as still open.
    if (poll(&p, 1, 0) <= 0) return false;
    // POLLIN alone is no sign of leaving, so it is left out here. A client that has shut down just
    // its sending half (POLLRDHUP) does count as gone.
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

std::string Core::frame(const std::string &type, const Json &data)
{
    // A frame is an event line, one data line and a blank line that ends it. The compact dump
    // escapes line breaks inside strings, so the data stays on one line, and `replace` substitutes
    // invalid UTF-8 where the default handler would throw.
    return "event: " + type + "\ndata: " + data.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
}

Json Core::readyData(const Account &account) const
{
    return Json{{"vaultUpdatedAt", account.stamp},
                {"aiUpdatedAt", aiUpdatedAt},
                {"pendingAiCount", pendingAiCount},
                {"serverTime", nowMs()}};
}

// The caller must already have set account.stamp to the new stamp and pass the old one as
// `prevStamp`; the two go out as "syncVersion" and "prevSyncVersion".
void Core::vaultChanged(Account &account, const std::string &op, std::optional<int64_t> recordId,
                        const std::vector<int64_t> &recordIds, int64_t prevStamp, const std::string &origin)
{
    // Nobody listens: a batch of ten thousand builds no frames for nothing.
    const bool listened = std::any_of(streams.cbegin(), streams.cend(), [&account](const auto &stream) {
        return !stream->ending && stream->accountId == account.id;
    });
    if (!listened) return;
    const Json data = {{"op", op},
                       {"recordId", recordId ? Json(*recordId) : Json(nullptr)},
                       {"recordIds", recordIds},
                       {"prevSyncVersion", prevStamp},
                       {"syncVersion", account.stamp},
                       {"originClientId", origin.empty() ? Json(nullptr) : Json(origin)}};
    pushFrame(account.id, frame("vault_changed", data));
}

void Core::pushFrame(std::optional<int64_t> accountId, const std::string &text)
{
    // Without an account id the text goes to the streams of all accounts. Streams that are ending
    // take nothing more.
    for (auto &stream : streams)
        if (!stream->ending && (!accountId || stream->accountId == *accountId)) stream->pending.push_back(text);
    // Delays, hangs and streams wait on the same condition variable, so waking a single waiter
    // could miss the stream that got text.
    cv.notify_all();
}

void Core::removeStream(const std::shared_ptr<StreamChannel> &channel)
{
    // Takes the mutex itself and is therefore not to be called with it held, as it is not
    // recursive.
    std::lock_guard lock(mutex);
    std::erase(streams, channel);
}

void Core::installEventRoutes(httplib::Server &srv)
{
    route(srv, "GET", "/api/events/stream", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        call.res.status = 200;
        call.res.set_header("Cache-Control", "no-cache");
        if (call.closeStreamAtOnce) {
            call.res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink &sink) {
                sink.done();
                return true;
            });
            return;
        }
        auto channel = std::make_shared<StreamChannel>();
        channel->accountId = account->id;
        channel->token = requestToken(call.req).value_or(std::string());
        channel->fd = connectionFd(call.req, port);
        // "ready" is queued before the channel is listed, and the mutex is held throughout, so no
        // pushed frame can come before it.
        if (readyEnabled) channel->pending.push_back(frame("ready", readyData(*account)));
        streams.push_back(channel);

        // Called again and again by the server thread until it returns false
        // (connection closed) or ends the body; each call waits briefly for text.
        auto pump = [this, channel](size_t, httplib::DataSink &sink) {
            std::unique_lock lock(mutex);
            // The 100 ms limit lets a silent stream reach the peerClosed check below, so a client
            // that left is noticed without any text to send.
            cv.wait_for(lock, std::chrono::milliseconds(100),
                        [&] { return stopping || channel->ending || !channel->pending.empty(); });
            if (stopping) return false;
            std::string out;
            for (const auto &text : channel->pending)
                out += text;
            channel->pending.clear();
            const bool ending = channel->ending;
            // Writing happens without the mutex; a slow client would otherwise hold up the routes
            // and the other streams.
            lock.unlock();
            if (!out.empty() && !sink.write(out.data(), out.size())) return false;
            // `ending` was read under the same lock that emptied the queue, so the last texts are
            // written before the body ends.
            if (ending) {
                sink.done();
                return true;
            }
            return !peerClosed(channel->fd);
        };
        call.res.set_chunked_content_provider("text/event-stream", pump,
                                              [this, channel](bool) { removeStream(channel); });
    });
}

} // namespace fakeservice

using namespace fakeservice;

void FakeService::pushEvent(const std::string &type, const nlohmann::ordered_json &data)
{
    std::lock_guard lock(m_core->mutex);
    m_core->pushFrame(std::nullopt, Core::frame(type, data));
}

void FakeService::pushEventTo(int64_t accountId, const std::string &type, const nlohmann::ordered_json &data)
{
    std::lock_guard lock(m_core->mutex);
    m_core->pushFrame(accountId, Core::frame(type, data));
}

void FakeService::pushRaw(std::string text)
{
    // The text is queued as it is, without framing, so a test can send partial or malformed
    // frames.
    std::lock_guard lock(m_core->mutex);
    m_core->pushFrame(std::nullopt, text);
}

void FakeService::closeStreams()
{
    std::lock_guard lock(m_core->mutex);
    // The channels stay listed until their pumps have written what is pending and the provider's
    // release callback removes them.
    for (auto &stream : m_core->streams)
        stream->ending = true;
    m_core->cv.notify_all();
}

int FakeService::openStreamCount() const
{
    std::lock_guard lock(m_core->mutex);
    int count = 0;
    for (const auto &stream : m_core->streams)
        if (!stream->ending) ++count;
    return count;
}

void FakeService::setReadyEventEnabled(bool enabled)
{
    std::lock_guard lock(m_core->mutex);
    // Read when a stream opens, so streams already open are not affected.
    m_core->readyEnabled = enabled;
}

void FakeService::setAiState(int64_t aiUpdatedAt, int64_t pendingAiCount)
{
    std::lock_guard lock(m_core->mutex);
    m_core->aiUpdatedAt = aiUpdatedAt;
    m_core->pendingAiCount = pendingAiCount;
}
