/*
 * Turns the registration reply's data object into a RegisterResult, checking first that it is an
 * object and then reading each member on its own.
 */
#include "core/models/register_result.h"

#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

#include <QStringLiteral>

RegisterResult RegisterResult::fromJson(const nlohmann::ordered_json &map)
{
    JsonRead::requireObject(map, QStringLiteral("data"));
    RegisterResult result;
    // Without a number under either key the id stays unset rather than becoming 0.
    if (const auto *id = JsonRead::number(map, {"userId", "id"})) result.m_userId = JsonRead::integerPart(*id);
    result.m_username = TextUtils::trimmed(JsonRead::text(map, {"username"}));
    result.m_email = TextUtils::trimmed(JsonRead::text(map, {"email"}));
    result.m_phone = TextUtils::trimmed(JsonRead::text(map, {"phone"}));
    result.m_message = TextUtils::trimmed(JsonRead::text(map, {"message"}));
    return result;
}
