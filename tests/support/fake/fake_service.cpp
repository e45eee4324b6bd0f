#include "support/fake/fake_service.h"
#include "support/fake/fake_service_core.h"

#include <QCoreApplication>
#include <QThread>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <zlib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace fakeservice {

namespace {

// Sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// casts matter too: std::tolower is undefined for a negative char.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool pathMatches(const std::string &pattern, const std::string &path)
{
    if (!pattern.empty() && pattern.back() == '*')
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == path;
}

// Gives the port of this end, or of the other end when `peer` is set, and -1 if the call fails or
// the socket is not IPv4. An unconnected socket fails the peer call.
int localPort(int fd, bool peer)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len)
                        : getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    if (rc != 0 || addr.ss_family != AF_INET) return -1;
    return ntohs(reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
}

// Calls `visit` with every connected TCP socket of this process whose local
// port is `port` (the listening socket has no peer and is skipped).
template <typename Visit> void forEachConnection(int port, Visit visit)
{
    // Linux lists a process's open descriptors here. If the directory cannot be opened, nothing is
    // visited.
    DIR *dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent *entry = readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor that this very listing
        // uses.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) continue;
        struct stat st
        {
        };
        // Other threads open and close descriptors during the walk, so one that has gone since it
        // was listed fails here and is passed over.
        if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        if (localPort(static_cast<int>(fd), false) != port) continue;
        const int peerPort = localPort(static_cast<int>(fd), true);
        if (peerPort < 0) continue;
        visit(static_cast<int>(fd), peerPort);
    }
    closedir(dir);
}

// Shuts the socket down without closing it: the library still owns the descriptor, and closing it
// here could let its number be reused under the library's hands.
void dropConnection(const httplib::Request &req, int port)
{
    const int fd = connectionFd(req, port);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

RecordedRequest recordOf(const httplib::Request &req)
{
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    // `path` comes decoded from the library, while this keeps the spelling on the wire. A target
    // of "/x%20y?a=1" gives the path "/x y", the raw path "/x%20y" and the query "a=1".
    r.rawPath = req.target.substr(0, req.target.find('?'));
    const auto q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    for (const auto &[name, value] : req.headers) {
        // The library adds these four itself; the client did not send them.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
        r.headers.emplace_back(name, value);
    }
    r.body = req.body;
    return r;
}

// Compact output. Invalid UTF-8, which a test may well send and have echoed back, becomes the
// replacement character instead of making dump throw.
std::string dumpJson(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// True when an Accept-Encoding value admits gzip ("gzip" or "*", without q=0).
bool acceptsGzip(std::string_view header)
{
    // Takes one comma-separated item per round. For "br, gzip;q=0" the first round skips "br", the
    // second finds gzip refused, and the result is false, as it is for an empty header.
    while (!header.empty()) {
        const size_t comma = header.find(',');
        std::string_view item = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        const size_t semicolon = item.find(';');
        std::string_view name = item.substr(0, semicolon);
        std::string_view params = semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1);
        auto trim = [](std::string_view text) {
            const size_t first = text.find_first_not_of(" \t");
            if (first == std::string_view::npos) return std::string_view();
            return text.substr(first, text.find_last_not_of(" \t") - first + 1);
        };
        name = trim(name);
        params = trim(params);
        if (!equalsIgnoringCase(name, "gzip") && name != "*") continue;
        // A weight counts as zero when nothing but '0' and '.' follows the '=': "q=0" and
        // "q=0.000" refuse, "q=0.5" does not because of its 5.
        const bool refused =
            params.size() >= 2 && (params[0] == 'q' || params[0] == 'Q') &&
            trim(params.substr(params.find('=') + 1)).find_first_not_of("0.") == std::string_view::npos;
        if (!refused) return true;
    }
    return false;
}

// Replies of JSON or text this long or longer go out gzip-coded to a client
// that accepts it; shorter ones gain nothing.
constexpr size_t kCodedReplyMinBytes = 1024;

// Both tests are prefix tests, so "application/json; charset=utf-8" qualifies. Event streams are
// left out of the text types because they go out piece by piece, not as one finished body.
bool codableType(const std::string &contentType)
{
    return contentType.rfind("application/json", 0) == 0 ||
           (contentType.rfind("text/", 0) == 0 && contentType.rfind("text/event-stream", 0) != 0);
}

// gzip at level 1, as services code dynamic replies: most of the gain for
// little time.
std::string gzipped(const std::string &text)
{
    // Zeroed allocator fields make zlib use its own default allocation.
    z_stream stream{};
    // Window bits of 15 plus 16 ask zlib for a gzip header and trailer instead of the zlib ones.
    if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("fake service: deflateInit2 failed");
    // Left uninitialised: clearing a buffer of the whole text's size cost
    // more than coding into the small part of it that gets written.
    const uLong bound = deflateBound(&stream, static_cast<uLong>(text.size()));
    const std::unique_ptr<char[]> buffer(new char[bound]);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef *>(buffer.get());
    stream.avail_out = static_cast<uInt>(bound);
    // The buffer has the size deflateBound gave, so a single Z_FINISH call can take all the input
    // and must end with Z_STREAM_END.
    const int rc = deflate(&stream, Z_FINISH);
    // Called before the result is checked, so the stream's state is freed on failure as well.
    // total_out stays readable afterwards.
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("fake service: deflate failed");
    return std::string(buffer.get(), stream.total_out);
}

// The body as it goes out to a client that accepts gzip (or not): coded when
// it is long enough and of a type worth coding.
std::optional<std::string> codedBody(const std::string &body, const std::string &contentType)
{
    // None means "send it as it is": a JSON body of 1023 bytes stays plain, one of 1024 is coded.
    if (body.size() < kCodedReplyMinBytes || !codableType(contentType)) return std::nullopt;
    return gzipped(body);
}

// Runs after the handler or fault has filled in the reply. A body already marked with an encoding
// is left alone, since coding it twice would make it unreadable to the client.
void codeReply(httplib::Response &res)
{
    if (res.has_header("Content-Encoding")) return;
    auto coded = codedBody(res.body, res.get_header_value("Content-Type"));
    if (!coded) return;
    res.body = std::move(*coded);
    res.set_header("Content-Encoding", "gzip");
}

} // namespace

// Finds the socket behind a request. A TLS request carries it; otherwise the process's connections
// on `port` are searched for the one whose far end has the request's remote port. Gives -1 when
// none matches.
int connectionFd(const httplib::Request &req, int port)
{
    if (req.ssl) return SSL_get_fd(req.ssl);
    int found = -1;
    forEachConnection(port, [&](int fd, int peerPort) {
        if (peerPort == req.remote_port) found = fd;
    });
    return found;
}

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Formats milliseconds since the Unix epoch as UTC: 1700000000123 gives
// "2023-11-14T22:13:20.123Z". Expects a value of zero or more, because a negative one would leave
// a negative remainder for the milliseconds.
std::string isoTime(int64_t ms)
{
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    // The _r form fills the local struct, whereas gmtime would use a buffer shared between
    // threads.
    gmtime_r(&seconds, &tm);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

// Only the first two letters of Accept-Language decide: "zh-CN,en;q=0.8" gives the Chinese text,
// while "en,zh", a missing header or anything else gives the English one. Weights are not read.
std::string Call::text(const std::string &zh, const std::string &en) const
{
    const std::string lang = req.get_header_value("Accept-Language");
    return lang.size() >= 2 && equalsIgnoringCase(std::string_view(lang).substr(0, 2), "zh") ? zh : en;
}

// Malformed JSON gives a discarded value instead of an exception, so callers check the type before
// they use it.
Json Call::body() const
{
    return Json::parse(req.body, nullptr, false);
}

// The TLS material is made once per Core, not per start, so a client that trusts the CA keeps
// trusting it after the service is stopped and started again. The captcha settings are defaults
// that setCaptchaConfig replaces as a whole.
Core::Core() : tls(FakeTlsMaterial::generate())
{
    captchaConfig = Json{{"scene", "mobile"},
                         {"version", "v2"},
                         {"captchaId", "fake-captcha-id"},
                         {"prefix", "fake"},
                         {"sceneId", "fake-scene"},
                         {"region", "cn-shanghai"},
                         {"verificationPagePath", "/captcha/verify.html"}};
}

// --- server life ---------------------------------------------------------------

void Core::start()
{
    // Starting a running service changes nothing.
    if (server) return;
    // A dropped or kicked connection makes the next TLS write hit a closed
    // socket; that must fail the write, not end the test process.
    std::signal(SIGPIPE, SIG_IGN);

    auto srv = std::make_unique<httplib::SSLServer>(tls.serverCertificate(), tls.serverKey());
    if (!srv->is_valid()) throw std::runtime_error("fake service: TLS context could not be set up");
    // Hung requests and open streams each hold a worker.
    srv->new_task_queue = [] { return new httplib::ThreadPool(32); };
    srv->set_keep_alive_max_count(1000);
    // As a service's front server does: without it each reply's body waits
    // for the client's delayed acknowledgement of its headers (~40 ms).
    srv->set_tcp_nodelay(true);
    // An exception that escapes a handler reaches the test as a 500 with its message in the JSON
    // body. One not derived from std::exception is reported as "unknown".
    srv->set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        res.status = 500;
        res.set_content(dumpJson(Json{{"success", false}, {"error", "fake service: " + what}, {"code", "INTERNAL"}}),
                        "application/json");
    });
    installRoutes(*srv);

    int bound = -1;
    // The first start takes any free port, and the number is kept below. A later start asks for
    // that same port, so a base URL handed out earlier still works after a restart.
    if (port == 0)
        bound = srv->bind_to_any_port("127.0.0.1");
    else if (srv->bind_to_port("127.0.0.1", port))
        bound = port;
    if (bound <= 0) throw std::runtime_error("fake service: cannot listen on 127.0.0.1");
    port = bound;

    {
        std::lock_guard lock(mutex);
        stopping = false;
    }
    // Cleared before the thread exists: the wait at the end of this function and the loop in
    // stop() both take a true value to mean that listening is over.
    listenDone = false;
    // The thread uses this pointer because ownership moves to `server` before the thread starts.
    httplib::SSLServer *raw = srv.get();
    server = std::move(srv);
    listenThread = std::thread([this, raw] {
        raw->listen_after_bind();
        listenDone = true;
    });
    // stop() is a no-op for a server that has not entered its accept loop yet.
    while (!raw->is_running() && !listenDone)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Does nothing when the service is not running, so an explicit stop followed by the destructor's
// is fine. Must not be called with the mutex held, which it takes itself.
void Core::stop()
{
    if (!server) return;
    {
        // Set under the mutex so that a worker cannot test the flag, miss the notification and
        // then go to sleep for good.
        std::lock_guard lock(mutex);
        stopping = true;
    }
    cv.notify_all();
    server->stop();
    // Idle keep-alive connections, handshakes and hung requests would keep
    // their workers for seconds; shutting the sockets down wakes them at once.
    while (!listenDone) {
        // Repeated every 5 ms until the accept loop has ended, since one pass can miss a
        // connection that was accepted just after it.
        forEachConnection(port, [](int fd, int) { ::shutdown(fd, SHUT_RDWR); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The thread works on the server through a raw pointer, so it is joined before the server is
    // destroyed.
    listenThread.join();
    server.reset();
    // With the workers gone nothing uses the streams any longer. Clearing the flag lets waits work
    // again after the next start; accounts, sessions, faults and recorded requests are kept.
    std::lock_guard lock(mutex);
    streams.clear();
    stopping = false;
}

// True means the service is stopping and the caller should give up; false means the full wait
// passed. The mutex is free during the wait, so other requests are served meanwhile.
bool Core::sleepUnlessStopping(std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, wait, [this] { return stopping; });
}

// Parks the calling worker until stop() raises the flag, and returns at once if it is already
// raised. Like sleepUnlessStopping it locks the mutex itself, so route and the stalled reply call
// it without holding the lock.
void Core::waitUntilStopping()
{
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return stopping; });
}

// --- routing -------------------------------------------------------------------

void Core::installRoutes(httplib::Server &srv)
{
    // The library tries routes in the order they were added, so the specific ones must come before
    // the catch-all below.
    installAuthRoutes(srv);
    installVaultRoutes(srv);
    installEventRoutes(srv);
    installReportRoutes(srv);
    installAiRoutes(srv);
    // Last, so that unknown paths are recorded and can carry faults too.
    for (const char *method : {"GET", "POST", "PUT", "DELETE", "PATCH"})
        route(srv, method, R"(.*)",
              [](Call &call) { fail(call, 404, "NOT_FOUND", "接口不存在", "Endpoint not found"); });
}

// Wraps `handler` in three layers: `serve` records the request, applies a fault and calls the
// handler; `wrapped` adds the reply's coding; `readingBody` first collects the body for POST and
// PUT. A method outside the five named below throws std::logic_error.
void Core::route(httplib::Server &srv, const char *method, const std::string &pattern, Handler handler)
{
    auto serve = [this, handler = std::move(handler)](const httplib::Request &req, httplib::Response &res,
                                                      bool gzipAccepted) {
        std::optional<FakeFault> fault;
        {
            std::lock_guard lock(mutex);
            // Recorded before the header is erased below, so tests still see the Accept-Encoding
            // the client sent.
            recorded.push_back(recordOf(req));
            // The fake codes its replies itself (below), as a service does:
            // quickly, at a low level. The library would otherwise code them
            // as well, with brotli at its slowest setting (a second for a
            // reply of ten thousand records). The request is the library's own
            // object, only handed over const.
            const_cast<httplib::Request &>(req).headers.erase("Accept-Encoding");
            // The first fault in script order that fits path and method is used, and only that
            // one. An empty method fits any request.
            for (auto it = faults.begin(); it != faults.end(); ++it) {
                if (!pathMatches(it->first, req.path)) continue;
                if (!it->second.method.empty() && !equalsIgnoringCase(it->second.method, req.method)) continue;
                // Copied, because the next line may erase the entry and the fault is used after
                // the lock is released.
                fault = it->second;
                // A count of 2 serves two requests and is then removed. A count of 0 never runs
                // down and stays until clearFaults.
                if (it->second.count > 0 && --it->second.count == 0) faults.erase(it);
                break;
            }
        }
        Call call{req, res};
        if (fault) {
            // A delay goes with any kind of fault and is waited out before the kind is looked at.
            // When the service stops during it, the connection is dropped without a reply.
            if (fault->delay.count() > 0 && sleepUnlessStopping(fault->delay)) {
                dropConnection(req, port);
                return;
            }
            // Reply, Drop, Hang and Stall return here, so the handler never runs and accounts stay
            // as they were. CloseStream, Delay and LostReply go on to the handler.
            switch (fault->kind) {
            case FakeFault::Kind::Reply:
                res.status = fault->status;
                res.set_content(fault->body, fault->contentType);
                return;
            case FakeFault::Kind::Drop:
                dropConnection(req, port);
                return;
            case FakeFault::Kind::Hang:
                waitUntilStopping();
                dropConnection(req, port);
                return;
            case FakeFault::Kind::Stall:
                stallMidway(res, *fault, gzipAccepted);
                return;
            case FakeFault::Kind::CloseStream:
                call.closeStreamAtOnce = true;
                break;
            case FakeFault::Kind::Delay:
            case FakeFault::Kind::LostReply:
                break;
            }
        }
        // Handlers run one at a time under this lock, so they may use Core's state freely but must
        // not lock the mutex again or wait for another request.
        std::lock_guard lock(mutex);
        handler(call);
        // What the handler changed stays in force; only its answer is replaced. A client that
        // retries therefore meets the effects of its first attempt.
        if (fault && fault->kind == FakeFault::Kind::LostReply) {
            res.status = fault->status;
            res.set_content(fault->body, fault->contentType);
        }
    };
    auto wrapped = [serve = std::move(serve)](const httplib::Request &req, httplib::Response &res) {
        // Has to be read before `serve`, which erases the header from the request.
        const bool gzipAccepted = acceptsGzip(req.get_header_value("Accept-Encoding"));
        serve(req, res, gzipAccepted);
        if (gzipAccepted) codeReply(res);
    };
    // A body is read into one buffer sized from its Content-Length: the
    // library's own reading grows it by doubling, and the fresh memory that
    // takes cost a batch of ten thousand records a quarter of a second here.
    // The plain handler stays for a request the library reads no body for.
    auto readingBody = [wrapped](const httplib::Request &req, httplib::Response &res,
                                 const httplib::ContentReader &reader) {
        std::string body;
        const std::string length = req.get_header_value("Content-Length");
        char *end = nullptr;
        const unsigned long long announced = std::strtoull(length.c_str(), &end, 10);
        constexpr unsigned long long kReservedAtMost = 64ull << 20;
        // Reserves only when the whole header is a number, and at most 64 MiB, so a huge announced
        // length does not claim memory in advance. A longer body still fits, as append grows the
        // string.
        if (!length.empty() && end && *end == '\0') body.reserve(size_t(std::min(announced, kReservedAtMost)));
        // When the body cannot be read to its end the answer is 400, and the request is neither
        // recorded nor matched against faults.
        if (!reader([&body](const char *data, size_t size) {
                body.append(data, size);
                return true;
            })) {
            res.status = 400;
            return;
        }
        // The request is the library's own object, only handed over const.
        const_cast<httplib::Request &>(req).body = std::move(body);
        wrapped(req, res);
    };
    const std::string m = method;
    if (m == "GET")
        srv.Get(pattern, wrapped);
    else if (m == "POST")
        srv.Post(pattern, wrapped).Post(pattern, readingBody);
    else if (m == "PUT")
        srv.Put(pattern, wrapped).Put(pattern, readingBody);
    else if (m == "DELETE")
        srv.Delete(pattern, wrapped);
    else if (m == "PATCH")
        srv.Patch(pattern, wrapped);
    else
        throw std::logic_error("fake service: unsupported method " + m);
}

// None for a missing key, for a value that is not a string (null included) and for a body that is
// not an object. An empty string is returned as such, so callers that need text check for it.
std::optional<std::string> textField(const Json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// --- replies -------------------------------------------------------------------

void Core::setBody(httplib::Response &res, std::string &&body, const char *contentType)
{
    // set_content copies the text; a reply of megabytes is moved instead.
    res.body = std::move(body);
    // set_header adds to the headers without replacing, so an earlier type would otherwise go out
    // as a second Content-Type.
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", contentType);
}

// Copies `data` into the envelope. For large results the overload below moves it instead.
void Core::ok(httplib::Response &res, const Json &data)
{
    res.status = 200;
    setBody(res, dumpJson(Json{{"success", true}, {"data", data}}), "application/json; charset=utf-8");
}

void Core::ok(httplib::Response &res, Json &&data)
{
    Json reply = Json::object();
    reply["success"] = true;
    reply["data"] = std::move(data);
    res.status = 200;
    setBody(res, dumpJson(reply), "application/json; charset=utf-8");
}

// Opens the success envelope as text for a handler that writes its data directly; okClosing adds
// the last brace. With "[]" written in between, the body becomes {"success":true,"data":[]}.
std::string Core::okOpening()
{
    return R"({"success":true,"data":)";
}

// Expects text that began with okOpening and has one complete JSON value after it; nothing checks
// this.
void Core::okClosing(httplib::Response &res, std::string &&text)
{
    text += '}';
    res.status = 200;
    setBody(res, std::move(text), "application/json; charset=utf-8");
}

void Core::appendRecordsText(std::string &text, const std::vector<const Json *> &records,
                             std::optional<int64_t> vaultUpdatedAt)
{
    // What dumping a JSON list of these records gives (with "vaultUpdatedAt"
    // added last to each), without copying ten thousand records into one,
    // each written straight into the text.
    const std::string stamp =
        vaultUpdatedAt ? R"(,"vaultUpdatedAt":)" + std::to_string(*vaultUpdatedAt) + "}" : std::string();
    // Grown once rather than by doubling (a record is a few hundred bytes).
    text.reserve(text.size() + records.size() * 400 + 2);
    // Writes to the end of `text` and replaces invalid UTF-8 as dumpJson does, so both ways of
    // building a reply agree.
    nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(text), ' ',
                                              Json::error_handler_t::replace);
    text += '[';
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0) text += ',';
        writer.dump(*records[i], false, false, 0);
        if (vaultUpdatedAt) {
            // With a stamp of 5, {"id":1} loses its brace and becomes {"id":1,"vaultUpdatedAt":5}.
            // An empty object would end up with a stray comma, so records must have at least one
            // field.
            text.pop_back(); // the closing brace of a non-empty object
            text += stamp;
        }
    }
    text += ']';
}

// Announces the full length, sends the first half and then goes silent until the service stops,
// which leaves the client waiting in the middle of a body.
void Core::stallMidway(httplib::Response &res, const FakeFault &fault, bool gzipAccepted)
{
    // Shared with the provider below, which the library calls after this function has returned and
    // the caller's fault is gone.
    auto wire = std::make_shared<std::string>(fault.body);
    if (gzipAccepted) {
        // Coded here because codeReply works on res.body, which stays empty when a provider
        // supplies the content.
        if (auto coded = codedBody(fault.body, fault.contentType)) {
            *wire = std::move(*coded);
            res.set_header("Content-Encoding", "gzip");
        }
    }
    res.status = fault.status;
    // Half of the bytes on the wire, so of the coded body if there is one: 11 bytes give 5, and a
    // single byte gives 0, which stalls straight after the headers.
    const size_t half = wire->size() / 2;
    res.set_content_provider(wire->size(), fault.contentType,
                             [this, wire, half](size_t offset, size_t length, httplib::DataSink &sink) {
                                 if (offset < half) {
                                     sink.write(wire->data() + offset, std::min(length, half - offset));
                                     return true;
                                 }
                                 // Returning false tells the library that the rest will not come,
                                 // so it gives up the connection.
                                 waitUntilStopping();
                                 return false;
                             });
}

// Only fills in the reply, in the language the request asks for; the handler has to return by
// itself afterwards.
void Core::fail(Call &call, int status, const std::string &code, const std::string &zh, const std::string &en)
{
    call.res.status = status;
    call.res.set_content(dumpJson(Json{{"success", false}, {"error", call.text(zh, en)}, {"code", code}}),
                         "application/json; charset=utf-8");
}

// When the body is not a JSON object, the 400 reply is already written and a discarded value comes
// back; the caller checks for that and returns without replying again.
Json Core::objectBody(Call &call)
{
    Json body = call.body();
    if (!body.is_object()) {
        fail(call, 400, "INVALID_JSON", "请求体必须是 JSON 对象", "Request body must be a JSON object");
        return Json(Json::value_t::discarded);
    }
    return body;
}

// --- sessions ------------------------------------------------------------------

std::optional<std::string> Core::requestToken(const httplib::Request &req) const
{
    // An Authorization header settles the matter: if it is not a bearer token, the cookie is not
    // tried. The prefix has seven characters, so a value must be longer than that to hold a token.
    if (req.has_header("Authorization")) {
        const std::string value = req.get_header_value("Authorization");
        if (value.size() > 7 && equalsIgnoringCase(std::string_view(value).substr(0, 7), "bearer "))
            return value.substr(7);
        return std::nullopt;
    }
    const std::string cookies = req.get_header_value("Cookie");
    size_t pos = 0;
    // Splits at ';' and drops leading spaces, so "a=1; auth_token=fk_1" gives "fk_1". Percent
    // escapes in the token are decoded, while a '+' stays a '+'.
    while (pos < cookies.size()) {
        size_t end = cookies.find(';', pos);
        if (end == std::string::npos) end = cookies.size();
        std::string pair = cookies.substr(pos, end - pos);
        const auto first = pair.find_first_not_of(' ');
        pair = first == std::string::npos ? std::string() : pair.substr(first);
        if (pair.rfind("auth_token=", 0) == 0) return httplib::detail::decode_url(pair.substr(11), false);
        pos = end + 1;
    }
    return std::nullopt;
}

// On failure the 401 is already written, so a handler just returns when it gets nullptr. A token
// whose account no longer exists fails like an unknown one. Needs the mutex, as it reads sessions
// and hands out a pointer into the accounts.
Account *Core::authenticate(Call &call)
{
    const auto token = requestToken(call.req);
    if (token) {
        const auto it = sessions.find(*token);
        if (it != sessions.end())
            if (Account *account = accountById(it->second)) return account;
    }
    fail(call, 401, "UNAUTHORIZED", "未登录或登录已过期", "Not signed in or the session has expired");
    return nullptr;
}

Account *Core::accountById(int64_t id)
{
    const auto it = accounts.find(id);
    return it == accounts.end() ? nullptr : &it->second;
}

// Compares exactly, case included, with the user name, email and phone, and returns the first
// account that fits. An empty identifier is refused up front, or it would find an account with an
// empty field.
Account *Core::accountByIdentifier(std::string_view identifier)
{
    if (identifier.empty()) return nullptr;
    for (auto &[id, account] : accounts) {
        if (account.username == identifier || (account.email && *account.email == identifier) ||
            (account.phone && *account.phone == identifier))
            return &account;
    }
    return nullptr;
}

// Makes "fk_" and 48 hex digits from 24 random bytes, a byte of 0xa7 giving "a7". Tokens issued
// earlier stay valid, so one account can hold several sessions.
std::string Core::newToken(int64_t accountId)
{
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) throw std::runtime_error("fake service: no randomness");
    static const char digits[] = "0123456789abcdef";
    std::string token = "fk_";
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    sessions[token] = accountId;
    return token;
}

void Core::revokeTokensOf(int64_t accountId)
{
    for (auto it = sessions.begin(); it != sessions.end();) {
        if (it->second == accountId) {
            // Done before the erase, because the token passed in is the map entry's own key.
            endStreamsOfToken(it->first);
            it = sessions.erase(it);
        } else {
            ++it;
        }
    }
}

// Only marks the streams and wakes those that wait on the condition; the streams are not removed
// from the list here. Expects the caller to hold the mutex.
void Core::endStreamsOfToken(const std::string &token)
{
    for (auto &stream : streams)
        if (stream->token == token) stream->ending = true;
    cv.notify_all();
}

// A missing email, phone or avatar is sent as null, not left out.
Json Core::userJson(const Account &account) const
{
    auto optionalText = [](const std::optional<std::string> &v) { return v ? Json(*v) : Json(nullptr); };
    return Json{{"id", account.id},
                {"username", account.username},
                {"email", optionalText(account.email)},
                {"phone", optionalText(account.phone)},
                {"avatar", optionalText(account.avatar)},
                {"isVaultEncrypted", account.vault.encrypted}};
}

// Each stamp is greater than the last, even within one millisecond or after the clock was set
// back: after 1000, a clock still at 1000 gives 1001, and one at 1500 gives 1500.
int64_t Core::nextStamp()
{
    lastStamp = std::max(lastStamp + 1, nowMs());
    return lastStamp;
}

// A code works once: the entry that matches phone, purpose and code is removed. An empty code
// never matches. The lengths are compared first because CRYPTO_memcmp reads that many bytes from
// both sides.
bool Core::takeSmsCode(const std::string &phone, const std::string &purpose, const std::string &code)
{
    for (auto it = validSmsCodes.begin(); it != validSmsCodes.end(); ++it) {
        if (it->phone == phone && it->purpose == purpose && !code.empty() && it->code.size() == code.size() &&
            CRYPTO_memcmp(it->code.data(), code.data(), code.size()) == 0) {
            validSmsCodes.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace fakeservice

using namespace fakeservice;

// --- RecordedRequest ---------------------------------------------------------------

bool RecordedRequest::hasHeader(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto &h) { return equalsIgnoringCase(h.first, name); });
}

// Gives the first header of that name in any letter case. A missing header and an empty one both
// give an empty string; hasHeader tells them apart.
std::string RecordedRequest::header(std::string_view name) const
{
    for (const auto &[key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return {};
}

// Searches the decoded query. None means that the key is absent, while "flag=" gives an empty
// string.
std::optional<std::string> RecordedRequest::queryValue(std::string_view name) const
{
    httplib::Params params;
    httplib::detail::parse_query_text(query, params);
    const auto it = params.find(std::string(name));
    if (it == params.end()) return std::nullopt;
    return it->second;
}

// Keeps the keys in the order sent. A body that is not valid JSON gives a discarded value, not an
// exception.
nlohmann::ordered_json RecordedRequest::json() const
{
    return nlohmann::ordered_json::parse(body, nullptr, false);
}

// --- FakeFault -------------------------------------------------------------------------

FakeFault FakeFault::reply(int status, std::string body, std::string contentType)
{
    FakeFault f;
    f.kind = Kind::Reply;
    f.status = status;
    f.body = std::move(body);
    f.contentType = std::move(contentType);
    return f;
}

FakeFault FakeFault::error(int status, std::string message, std::string code)
{
    return reply(status, dumpJson(Json{{"success", false}, {"error", std::move(message)}, {"code", std::move(code)}}));
}

// The reply is complete as HTTP and its length is right; only the JSON breaks off, so the client's
// parser fails and not its transport.
FakeFault FakeFault::malformedBody(int status)
{
    return reply(status, R"({"success":true,"data":{"id":)");
}

FakeFault FakeFault::nonObjectBody(int status, std::string body)
{
    return reply(status, std::move(body));
}

// The handler still runs once the delay is over, so the client gets the normal answer, only later.
FakeFault FakeFault::delayed(std::chrono::milliseconds delay)
{
    FakeFault f;
    f.kind = Kind::Delay;
    f.delay = delay;
    return f;
}

FakeFault FakeFault::drop()
{
    FakeFault f;
    f.kind = Kind::Drop;
    return f;
}

// Starts as an ordinary error and then changes kind, which lets the handler do its work before the
// error takes the place of its answer.
FakeFault FakeFault::lostReply(int status)
{
    FakeFault f = error(status, "reply lost");
    f.kind = Kind::LostReply;
    return f;
}

// Takes the whole body, of which the client receives the first half.
FakeFault FakeFault::stallMidway(int status, std::string body, std::string contentType)
{
    FakeFault f = reply(status, std::move(body), std::move(contentType));
    f.kind = Kind::Stall;
    return f;
}

// The request holds a worker until the service stops; clearFaults does not release it.
FakeFault FakeFault::hang()
{
    FakeFault f;
    f.kind = Kind::Hang;
    return f;
}

// The handler is still called, with closeStreamAtOnce set for it to act on.
FakeFault FakeFault::closeStream()
{
    FakeFault f;
    f.kind = Kind::CloseStream;
    return f;
}

// --- FakeService -------------------------------------------------------------------------

FakeService::FakeService() : m_core(std::make_unique<Core>()) {}

// Workers use Core's state, so they must have finished before it is destroyed.
FakeService::~FakeService()
{
    m_core->stop();
}

void FakeService::start()
{
    m_core->start();
}

void FakeService::stop()
{
    m_core->stop();
}

bool FakeService::isRunning() const
{
    return m_core->running();
}

QUrl FakeService::baseUrl() const
{
    return QUrl(QString::fromStdString(baseUrlText()));
}

// The port is known once start() has bound one, so ask after the first start. It stays the same
// over later stops and starts.
std::string FakeService::baseUrlText() const
{
    return "https://127.0.0.1:" + std::to_string(m_core->port);
}

int FakeService::port() const
{
    return m_core->port;
}

// Can be read before the first start, since the certificates are made along with Core.
QByteArray FakeService::caCertificatePem() const
{
    return QByteArray::fromStdString(m_core->tls.caCertificatePem());
}

// Faults queue up in the order scripted: two on the same path with a count of 1 each hit the first
// and the second request.
void FakeService::scriptFault(std::string path, FakeFault fault)
{
    std::lock_guard lock(m_core->mutex);
    m_core->faults.emplace_back(std::move(path), std::move(fault));
}

// Requests already delayed or hanging are not released, as each works on its own copy of the
// fault.
void FakeService::clearFaults()
{
    std::lock_guard lock(m_core->mutex);
    m_core->faults.clear();
}

// Returns a copy, because workers go on adding to the log once the lock is released.
std::vector<RecordedRequest> FakeService::requests() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->recorded;
}

// Compares the decoded path exactly; the '*' that scriptFault understands has no meaning here.
std::vector<RecordedRequest> FakeService::requests(std::string_view path) const
{
    std::lock_guard lock(m_core->mutex);
    std::vector<RecordedRequest> out;
    for (const auto &r : m_core->recorded)
        if (r.path == path) out.push_back(r);
    return out;
}

std::optional<RecordedRequest> FakeService::lastRequest(std::string_view path) const
{
    std::lock_guard lock(m_core->mutex);
    // Walks backwards from the newest, so after a retry this gives the latest attempt.
    for (auto it = m_core->recorded.rbegin(); it != m_core->recorded.rend(); ++it)
        if (it->path == path) return *it;
    return std::nullopt;
}

void FakeService::clearRequests()
{
    std::lock_guard lock(m_core->mutex);
    m_core->recorded.clear();
}

// Does not check for duplicates: of two accounts that share a name, both are stored and a lookup
// by name finds just one.
int64_t FakeService::addAccount(AccountSpec spec)
{
    std::lock_guard lock(m_core->mutex);
    Account account;
    account.id = m_core->nextAccountId++;
    account.username = std::move(spec.username);
    account.password = std::move(spec.password);
    account.email = std::move(spec.email);
    account.phone = std::move(spec.phone);
    account.avatar = std::move(spec.avatar);
    // Saved before the account is moved into the map.
    const int64_t id = account.id;
    m_core->accounts.emplace(id, std::move(account));
    return id;
}

// A copy of the account at this moment, vault included; later requests do not change it.
std::optional<FakeService::AccountSnapshot> FakeService::account(int64_t accountId) const
{
    std::lock_guard lock(m_core->mutex);
    const Account *a = m_core->accountById(accountId);
    if (!a) return std::nullopt;
    return AccountSnapshot{a->id, a->username, a->email, a->phone, a->avatar, a->password, a->vault};
}

std::optional<int64_t> FakeService::findAccount(std::string_view identifier) const
{
    std::lock_guard lock(m_core->mutex);
    const Account *a = m_core->accountByIdentifier(identifier);
    return a ? std::optional<int64_t>(a->id) : std::nullopt;
}

// Signs an account in without a login request. An unknown id throws std::invalid_argument, so a
// mistake in a test shows up here and not as a 401 later.
std::string FakeService::issueToken(int64_t accountId)
{
    std::lock_guard lock(m_core->mutex);
    if (!m_core->accountById(accountId)) throw std::invalid_argument("fake service: no such account");
    return m_core->newToken(accountId);
}

// Ends the token's open streams along with the session; other tokens of the account keep working.
// An unknown token changes nothing.
void FakeService::revokeToken(std::string_view token)
{
    std::lock_guard lock(m_core->mutex);
    m_core->sessions.erase(std::string(token));
    m_core->endStreamsOfToken(std::string(token));
}

std::vector<std::string> FakeService::tokens(int64_t accountId) const
{
    std::lock_guard lock(m_core->mutex);
    std::vector<std::string> out;
    for (const auto &[token, id] : m_core->sessions)
        if (id == accountId) out.push_back(token);
    return out;
}

void FakeService::setTokenDelivery(TokenDelivery delivery)
{
    std::lock_guard lock(m_core->mutex);
    m_core->tokenDelivery = delivery;
}

void FakeService::setSmsCode(std::string code)
{
    std::lock_guard lock(m_core->mutex);
    m_core->smsCode = std::move(code);
}

// Puts a code straight into the list that takeSmsCode consumes, so no sending request is needed
// first. Priming the same code twice allows two uses.
void FakeService::primeSmsCode(std::string phone, std::string purpose, std::string code)
{
    std::lock_guard lock(m_core->mutex);
    m_core->validSmsCodes.push_back({std::move(phone), std::move(purpose), std::move(code)});
}

std::vector<FakeService::SentSms> FakeService::sentSms() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->sentSms;
}

void FakeService::setCaptchaConfig(nlohmann::ordered_json data)
{
    std::lock_guard lock(m_core->mutex);
    m_core->captchaConfig = std::move(data);
}

std::vector<nlohmann::ordered_json> FakeService::launchReports() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->launchReports;
}

std::vector<std::string> FakeService::tunnelEnvelopes() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->tunnelEnvelopes;
}

std::vector<nlohmann::ordered_json> FakeService::feedback() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->feedback;
}

// Call it from the thread that runs the Qt event loop: handling events between the checks lets a
// client on that thread make progress. The condition is tested before the deadline, so it is
// checked at least once even with a timeout of zero. No lock is held, so `done` may call the
// service's own methods.
bool FakeService::waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}
