// Account endpoints of the fake service: sign-in by password and SMS code,
// codes, captcha settings, registration, password reset and change, account
// deletion, sign-out and the current user.

#include "support/fake/fake_service_core.h"

#include <openssl/crypto.h>

namespace fakeservice {

namespace {

// The size check must come first: CRYPTO_memcmp reads given.size() bytes from both buffers and
// would run past a shorter stored password. Its running time does not depend on where the contents
// differ.
bool samePassword(const std::string &stored, const std::string &given)
{
    return stored.size() == given.size() && CRYPTO_memcmp(stored.data(), given.data(), given.size()) == 0;
}

void setSessionCookie(httplib::Response &res, const std::string &token)
{
    res.set_header("Set-Cookie", "auth_token=" + token + "; Path=/; HttpOnly; Secure; SameSite=Lax");
}

// Name and path must equal those in setSessionCookie, or the client would treat this as a
// different cookie and keep the old one. Max-Age=0 makes it expire at once.
void clearSessionCookie(httplib::Response &res)
{
    res.set_header("Set-Cookie", "auth_token=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Lax");
}

void missingParams(Call &call)
{
    Core::fail(call, 400, "INVALID_PARAMS", "请求参数不完整", "Missing or invalid parameters");
}

void badSmsCode(Call &call)
{
    Core::fail(call, 400, "INVALID_SMS_CODE", "验证码错误或已过期", "The verification code is wrong or has expired");
}

void unknownPhone(Call &call)
{
    Core::fail(call, 404, "PHONE_NOT_REGISTERED", "该手机号未注册", "This phone number is not registered");
}

} // namespace

void Core::installAuthRoutes(httplib::Server &srv)
{
    // A new session for the account, delivered as the test asked.
    auto signIn = [this](Call &call, Account &account) {
        // One token is created per sign-in, and tokenDelivery only decides where the client can
        // find it: inside data, beside data, in the cookie, or in both data and cookie.
        const std::string token = newToken(account.id);
        const Json user = userJson(account);
        Json reply = {{"success", true}};
        // The switch shapes the body only, which is why the first two modes share a case; the
        // cookie is decided after it. With CookieOnly the body holds the user but no token.
        switch (tokenDelivery) {
        case FakeService::TokenDelivery::DataAndCookie:
        case FakeService::TokenDelivery::DataOnly:
            reply["data"] = Json{{"token", token}, {"user", user}};
            break;
        case FakeService::TokenDelivery::TopLevelOnly:
            reply["token"] = token;
            reply["data"] = Json{{"user", user}};
            break;
        case FakeService::TokenDelivery::CookieOnly:
            reply["data"] = Json{{"user", user}};
            break;
        }
        if (tokenDelivery == FakeService::TokenDelivery::DataAndCookie ||
            tokenDelivery == FakeService::TokenDelivery::CookieOnly)
            setSessionCookie(call.res, token);
        call.res.status = 200;
        // The replace handler substitutes invalid UTF-8, where the default handler would make dump
        // throw.
        call.res.set_content(reply.dump(-1, ' ', false, Json::error_handler_t::replace),
                             "application/json; charset=utf-8");
    };

    // signIn is captured by value because it is local to installAuthRoutes and the handler runs
    // after that function has returned; a reference would dangle.
    route(srv, "POST", "/api/auth/login", [this, signIn](Call &call) {
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        const auto identifier = textField(body, "identifier");
        const auto password = textField(body, "password");
        if (!identifier || !password || identifier->empty()) return missingParams(call);
        Account *account = accountByIdentifier(*identifier);
        // An unknown account and a wrong password get the same reply, so the client cannot tell
        // them apart.
        if (!account || !samePassword(account->password, *password))
            return fail(call, 401, "INVALID_CREDENTIALS", "账号或密码错误", "Incorrect account or password");
        signIn(call, *account);
    });

    route(srv, "POST", "/api/auth/sms/send", [this](Call &call) {
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        const auto phone = textField(body, "phone");
        const std::string purpose = textField(body, "purpose").value_or("login");
        if (!phone || phone->empty()) return missingParams(call);
        // Registration needs a free number and every other purpose a registered one. A missing
        // purpose counts as "login", so an unknown number then gets 404.
        const bool registered = accountByIdentifier(*phone) != nullptr;
        if (purpose == "register" && registered)
            return fail(call, 409, "PHONE_REGISTERED", "该手机号已注册", "This phone number is already registered");
        if (purpose != "register" && !registered) return unknownPhone(call);
        // Keeps what was sent for the test to inspect, including the captcha. The contains check
        // is required because body is const, and operator[] on a const object must not be used
        // with an absent key.
        sentSms.push_back({*phone, purpose, smsCode, body.contains("captcha") ? body["captcha"] : Json(nullptr)});
        // Phone, purpose and code are stored together, the same three values the other routes pass
        // to takeSmsCode. A code sent for "login" is therefore filed apart from one for
        // "reset_password".
        validSmsCodes.push_back({*phone, purpose, smsCode});
        ok(call.res, Json{{"expiresIn", 300}});
    });

    route(srv, "GET", "/api/auth/captcha/config", [this](Call &call) { ok(call.res, captchaConfig); });

    route(srv, "POST", "/api/auth/sms/register", [this](Call &call) {
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        const auto phone = textField(body, "phone");
        const auto code = textField(body, "code");
        const auto password = textField(body, "password");
        if (!phone || !code || !password || phone->empty() || password->empty()) return missingParams(call);
        if (accountByIdentifier(*phone))
            return fail(call, 409, "PHONE_REGISTERED", "该手机号已注册", "This phone number is already registered");
        // Checked last, so a call refused for missing fields or a registered number never gets as
        // far as takeSmsCode.
        if (!takeSmsCode(*phone, "register", *code)) return badSmsCode(call);
        Account account;
        account.id = nextAccountId++;
        account.username = "user" + *phone;
        account.phone = *phone;
        account.password = *password;
        // The reply is built before the account is moved into the map, since its strings can't be
        // relied on afterwards. For phone 555 the username is "user555". No session is created, so
        // the client still has to sign in.
        const Json data = {{"userId", account.id},
                           {"username", account.username},
                           {"email", nullptr},
                           {"phone", *phone},
                           {"message", call.text("注册成功", "Registration successful")}};
        accounts.emplace(account.id, std::move(account));
        ok(call.res, data);
    });

    route(srv, "POST", "/api/auth/sms/login", [this, signIn](Call &call) {
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        const auto phone = textField(body, "phone");
        const auto code = textField(body, "code");
        if (!phone || !code || phone->empty()) return missingParams(call);
        Account *account = accountByIdentifier(*phone);
        // Finding an account by the identifier is not enough: it must have a phone, and that phone
        // must equal the given one. The null checks come first because the later tests
        // dereference.
        if (!account || !account->phone || *account->phone != *phone) return unknownPhone(call);
        if (!takeSmsCode(*phone, "login", *code)) return badSmsCode(call);
        signIn(call, *account);
    });

    route(srv, "POST", "/api/auth/password/reset", [this, signIn](Call &call) {
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        const auto phone = textField(body, "phone");
        const auto code = textField(body, "code");
        const auto newPassword = textField(body, "newPassword");
        if (!phone || !code || !newPassword || phone->empty() || newPassword->empty()) return missingParams(call);
        Account *account = accountByIdentifier(*phone);
        if (!account || !account->phone || *account->phone != *phone) return unknownPhone(call);
        if (!takeSmsCode(*phone, "reset_password", *code)) return badSmsCode(call);
        account->password = *newPassword;
        // A reset ends every other session of the account.
        revokeTokensOf(account->id);
        // Has to come after revokeTokensOf, which would otherwise end the session created here as
        // well.
        signIn(call, *account);
    });

    // Changes the password of the signed-in account, proven by either the old password or an SMS
    // code. Empty strings count as absent for both.
    route(srv, "POST", "/api/auth/password/change", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        const auto newPassword = textField(body, "newPassword");
        const auto oldPassword = textField(body, "oldPassword");
        const auto smsCode = textField(body, "smsCode");
        if (!newPassword || newPassword->empty()) return missingParams(call);
        // The old password takes precedence: if one is given and wrong, the call fails with 403
        // even when a valid smsCode came with it.
        if (oldPassword && !oldPassword->empty()) {
            if (!samePassword(account->password, *oldPassword))
                return fail(call, 403, "INVALID_PASSWORD", "原密码错误", "The current password is wrong");
        } else if (smsCode && !smsCode->empty()) {
            // The code is checked against the account's own phone, not one from the body. An
            // account without a phone gets the same reply as a wrong code, and the short circuit
            // avoids dereferencing the empty value.
            if (!account->phone || !takeSmsCode(*account->phone, "change_password", *smsCode)) return badSmsCode(call);
        } else {
            return missingParams(call);
        }
        // Unlike a reset, this revokes no tokens and issues no new one, so the caller goes on with
        // the current session.
        account->password = *newPassword;
        ok(call.res, Json{{"message", call.text("密码已修改", "Password changed")}});
    });

    route(srv, "POST", "/api/auth/account/delete", [this](Call &call) {
        Account *account = authenticate(call);
        if (!account) return;
        const Json body = objectBody(call);
        if (body.is_discarded()) return;
        const auto password = textField(body, "password");
        if (!password) return missingParams(call);
        if (!samePassword(account->password, *password))
            return fail(call, 403, "INVALID_PASSWORD", "密码错误", "The password is wrong");
        // The id is copied because erase destroys the account, after which the pointer from
        // authenticate is invalid. Sessions are revoked before the erase, so no token is left
        // referring to a deleted account.
        const int64_t id = account->id;
        revokeTokensOf(id);
        accounts.erase(id);
        clearSessionCookie(call.res);
        ok(call.res, Json{{"deleted", true}});
    });

    route(srv, "POST", "/api/auth/logout", [this](Call &call) {
        // Sign-out does not call authenticate. A request without a token, or with one that is no
        // longer known, still has its cookie cleared and gets a success reply. Only the presented
        // token is ended; the account's other sessions stay.
        if (const auto token = requestToken(call.req)) {
            sessions.erase(*token);
            endStreamsOfToken(*token);
        }
        clearSessionCookie(call.res);
        ok(call.res, Json{{"message", call.text("已退出登录", "Signed out")}});
    });

    route(srv, "GET", "/api/auth/me", [this](Call &call) {
        if (Account *account = authenticate(call)) ok(call.res, userJson(*account));
    });
}

} // namespace fakeservice
