// Launch reports, the crash-report tunnel and feedback: the fake keeps what
// it received so tests can read it back.

#include "support/fake/fake_service_core.h"

namespace fakeservice {

void Core::installReportRoutes(httplib::Server &srv)
{
    route(srv, "POST", "/api/stats/app-launch", [this](Call &call) {
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        launchReports.push_back(body);
        ok(call.res, Json{{"recorded", true}});
    });

    // Envelopes are opaque here: stored byte for byte, whatever their content type.
    route(srv, "POST", "/api/tunnel", [this](Call &call) {
        if (call.req.body.empty()) return fail(call, 400, "EMPTY_ENVELOPE", "缺少内容", "Empty envelope");
        tunnelEnvelopes.push_back(call.req.body);
        call.res.status = 200;
        call.res.set_content("{}", "application/json");
    });

    route(srv, "POST", "/api/feedback", [this](Call &call) {
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        const auto content = body.find("content");
        if (content == body.end() || !content->is_string() ||
            content->get<std::string>().find_first_not_of(" \t\r\n") == std::string::npos)
            return fail(call, 400, "INVALID_PARAMS", "反馈内容不能为空", "Feedback content must not be empty");
        for (const char *key : {"type", "contact", "device_info"}) {
            const auto it = body.find(key);
            if (it != body.end() && !it->is_string())
                return fail(call, 400, "INVALID_PARAMS", "反馈字段类型错误", "Feedback fields must be text");
        }
        feedback.push_back(body);
        ok(call.res, Json{{"id", static_cast<int64_t>(feedback.size())}});
    });
}

} // namespace fakeservice
