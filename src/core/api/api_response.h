#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The JSON object body of a successful reply, handed to the caller whole.
// The payload stands under "data"; callers read it themselves.
class ApiResponseEnvelope
{
public:
    using Json = nlohmann::ordered_json;

    // An empty object.
    ApiResponseEnvelope() = default;
    // `body` must be a JSON object (ApiClient checks before building one).
    explicit ApiResponseEnvelope(Json body);

    const Json &json() const { return m_body; }
    // The "data" member, or a null value when absent.
    const Json &data() const;
    // The member `key`, or a null value when absent.
    const Json &value(const char *key) const;

private:
    Json m_body = Json::object();
};

// The JSON object body of a failed reply: "error" is the text for the user,
// "code" is read but not used. Members that are not texts count as absent.
struct ApiErrorBody
{
    std::optional<QString> error;
    std::optional<QString> code;

    // None when `body` is not a JSON object.
    static std::optional<ApiErrorBody> fromJson(const nlohmann::ordered_json &body);
};
