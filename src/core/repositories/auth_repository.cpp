/*
 * Sends account requests through the ApiClient and turns the replies into typed results. The
 * operations that open a session share one path, which posts, reads the user, and only then stores
 * the token, so a caller never gets a user from a reply whose token is still to be stored. The
 * operations that end a session clear it after the request and raise a kept failure last. Since
 * the repository may be gone when a reply arrives, the pointer to the client is read before the
 * first wait and nothing of the object is used after it.
 */
#include "core/repositories/auth_repository.h"

#include "core/api/api_client.h"
#include "core/repositories/reply_parsing.h"
#include "core/utils/json_read.h"
#include "core/utils/platform_utils.h"
#include "core/utils/text_utils.h"

#include <exception>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;
using JsonRead::toUtf8;

AuthRepository::AuthRepository(ApiClient *client) : m_client(client) {}

// The arguments are taken by value because they must live in the coroutine's frame across the
// waits. The texts are plain pointers, so pass literals.
QCoro::Task<AuthUser> AuthRepository::signIn(QString path, Json body, SignInTexts texts)
{
    // The client outlives this repository (the app session owns both): the
    // steps after each wait use the copy, never this object.
    ApiClient *client = m_client;
    // Compared after the post to see whether the token changed meanwhile; if it did not, a failed
    // sign-in leaves the earlier session as it was.
    const std::optional<QString> tokenBefore = client->token();
    const ApiResponseEnvelope reply = co_await client->post(std::move(path), std::move(body));
    const Json &data = reply.data();

    std::optional<AuthUser> user;
    // Failures are collected as text and thrown further down, because clearing the session needs a
    // co_await, which C++ does not allow inside a catch handler.
    QString failure;
    if (!data.is_object()) {
        failure = QString::fromUtf8(texts.invalidResponse);
    } else {
        const auto userJson = data.find("user");
        // A user that is null or of another type counts as missing.
        if (userJson == data.end() || !userJson->is_object()) {
            failure = QString::fromUtf8(texts.missingUser);
        } else {
            try {
                user = AuthUser::fromJson(*userJson);
            } catch (const FormatException &e) {
                failure = e.message();
            }
        }
    }
    if (!user) {
        // A session the reply opened must not outlive a failed sign-in.
        if (client->token() != tokenBefore) co_await client->clearSession();
        throw ApiException(failure);
    }

    const auto token = data.find("token");
    if (token != data.end() && token->is_string()) {
        std::optional<QString> trimmed = TextUtils::trimmed(QString::fromStdString(token->get<std::string>()));
        // A token that is absent, not a string or blank is not stored, yet the sign-in still
        // succeeds with the user. Otherwise the trimmed text is stored, " abc " as "abc".
        if (!trimmed->isEmpty()) co_await client->setAuthToken(std::move(trimmed));
    }
    co_return *user;
}

QCoro::Task<AuthUser> AuthRepository::login(QString identifier, QString password)
{
    // A braced list of pairs that each start with a string becomes a JSON object. The identifier
    // is trimmed, but the password goes out exactly as typed, since spaces may belong to it.
    Json body = {{"identifier", toUtf8(TextUtils::trimmed(identifier))}, {"password", toUtf8(password)}};
    QString path = u"/api/auth/login"_s;
    const SignInTexts texts{"Invalid login response", "Missing user payload in login response"};
    co_return co_await signIn(std::move(path), std::move(body), texts);
}

QCoro::Task<AuthUser> AuthRepository::loginBySms(QString phone, QString code)
{
    Json body = {{"phone", toUtf8(TextUtils::trimmed(phone))}, {"code", toUtf8(TextUtils::trimmed(code))}};
    QString path = u"/api/auth/sms/login"_s;
    const SignInTexts texts{"Invalid SMS login response", "Missing user payload in SMS login response"};
    co_return co_await signIn(std::move(path), std::move(body), texts);
}

QCoro::Task<> AuthRepository::sendSmsCode(std::optional<CaptchaValidate> captcha, QString phone, QString purpose)
{
    Json body = Json::object();
    body["phone"] = toUtf8(TextUtils::trimmed(phone));
    // Without a captcha the field is sent as an explicit null, not left out.
    body["captcha"] = captcha ? captcha->toJson() : Json(nullptr);
    body["captchaScene"] = "mobile";
    body["purpose"] = toUtf8(purpose);
    body["platform"] = toUtf8(PlatformUtils::platformName());
    body["appVersion"] = toUtf8(ApiClient::appVersion());
    QString path = u"/api/auth/sms/send"_s;
    co_await m_client->post(std::move(path), std::move(body));
}

QCoro::Task<std::optional<CaptchaConfig>> AuthRepository::getCaptchaConfig()
{
    // The same scene that sendSmsCode sends as captchaScene.
    QString path = u"/api/auth/captcha/config?scene=mobile"_s;
    const ApiResponseEnvelope reply = co_await m_client->get(std::move(path));
    if (!reply.data().is_object()) co_return std::nullopt;
    co_return readReply([&] { return CaptchaConfig::fromJson(reply.data()); });
}

QCoro::Task<RegisterResult> AuthRepository::registerByPhone(QString phone, QString code, QString password)
{
    Json body = {{"phone", toUtf8(TextUtils::trimmed(phone))},
                 {"code", toUtf8(TextUtils::trimmed(code))},
                 {"password", toUtf8(password)}};
    QString path = u"/api/auth/sms/register"_s;
    const ApiResponseEnvelope reply = co_await m_client->post(std::move(path), std::move(body));
    // Unlike getCaptchaConfig, a reply without an object is a failure here. The reply does not go
    // through signIn, so no token is taken from it.
    if (!reply.data().is_object()) throw ApiException(u"Invalid SMS registration response"_s);
    co_return readReply([&] { return RegisterResult::fromJson(reply.data()); });
}

QCoro::Task<AuthUser> AuthRepository::resetPassword(QString phone, QString code, QString newPassword)
{
    Json body = {{"phone", toUtf8(TextUtils::trimmed(phone))},
                 {"code", toUtf8(TextUtils::trimmed(code))},
                 {"newPassword", toUtf8(newPassword)}};
    QString path = u"/api/auth/password/reset"_s;
    const SignInTexts texts{"Invalid reset password response", "Missing user payload in reset password response"};
    // Going through signIn means this can throw after the server has answered, so a failure does
    // not prove that the old password still holds.
    co_return co_await signIn(std::move(path), std::move(body), texts);
}

QCoro::Task<> AuthRepository::changePassword(QString newPassword, std::optional<QString> oldPassword,
                                             std::optional<QString> smsCode)
{
    Json body = Json::object();
    // A value that is set but empty counts as absent; with neither one given, the body holds only
    // newPassword and the decision is the server's.
    if (oldPassword && !oldPassword->isEmpty()) body["oldPassword"] = toUtf8(*oldPassword);
    if (smsCode && !smsCode->isEmpty()) body["smsCode"] = toUtf8(*smsCode);
    body["newPassword"] = toUtf8(newPassword);
    QString path = u"/api/auth/password/change"_s;
    co_await m_client->post(std::move(path), std::move(body));
}

QCoro::Task<> AuthRepository::deleteAccount(QString password)
{
    Json body = {{"password", toUtf8(password)}};
    QString path = u"/api/auth/account/delete"_s;
    ApiClient *client = m_client;
    // Kept here because the session is cleared with a co_await, which cannot stand in the catch
    // handler. Success clears and returns, a 401 clears and then throws, and any other failure
    // leaves at once with the session intact.
    std::exception_ptr failure;
    try {
        co_await client->post(std::move(path), std::move(body));
    } catch (const ApiException &e) {
        // A refusal (wrong password, busy server) keeps the session; a 401
        // means the server no longer knows it, so it is over either way.
        if (e.statusCode() != 401) throw;
        failure = std::current_exception();
    }
    co_await client->clearSession();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> AuthRepository::logout()
{
    QString path = u"/api/auth/logout"_s;
    ApiClient *client = m_client;
    std::exception_ptr failure;
    try {
        co_await client->post(std::move(path));
    } catch (...) {
        // Catches every exception, not just ApiException as deleteAccount does, so that an
        // unreachable server cannot keep the user signed in here.
        failure = std::current_exception();
    }
    co_await client->clearSession();
    // A caller that sees this failure must still treat the user as signed out. Were clearSession
    // itself to throw, its error would reach the caller in place of the kept one.
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<std::optional<AuthUser>> AuthRepository::getCurrentUser()
{
    QString path = u"/api/auth/me"_s;
    const ApiResponseEnvelope reply = co_await m_client->get(std::move(path));
    if (!reply.data().is_object()) co_return std::nullopt;
    co_return readReply([&] { return AuthUser::fromJson(reply.data()); });
}
