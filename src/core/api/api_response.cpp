/*
 * Gives read access to reply bodies without throwing on absent members: lookups in a successful
 * reply fall back to one shared null value, those in an error body to an empty optional.
 */
#include "core/api/api_response.h"

namespace {

const ApiResponseEnvelope::Json &nullJson()
{
    // Static, so the reference returned for an absent member stays valid after the call.
    static const ApiResponseEnvelope::Json null;
    return null;
}

std::optional<QString> textMember(const nlohmann::ordered_json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

ApiResponseEnvelope::ApiResponseEnvelope(Json body) : m_body(std::move(body)) {}

const ApiResponseEnvelope::Json &ApiResponseEnvelope::data() const
{
    return value("data");
}

const ApiResponseEnvelope::Json &ApiResponseEnvelope::value(const char *key) const
{
    if (!m_body.is_object()) return nullJson();
    const auto it = m_body.find(key);
    // A found member is returned by reference into m_body and must not outlive the envelope.
    return it == m_body.end() ? nullJson() : *it;
}

std::optional<ApiErrorBody> ApiErrorBody::fromJson(const nlohmann::ordered_json &body)
{
    if (!body.is_object()) return std::nullopt;
    return ApiErrorBody{textMember(body, "error"), textMember(body, "code")};
}
