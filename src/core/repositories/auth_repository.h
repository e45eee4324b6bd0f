#pragma once

#include "core/models/auth_user.h"
#include "core/models/captcha_config.h"
#include "core/models/captcha_validate.h"
#include "core/models/register_result.h"

#include <QString>

#include <QCoroTask>

#include <optional>

class ApiClient;

// The service's account endpoints as typed operations. Holds no state: the
// session token lives in the ApiClient, which must outlive the repository.
// Every operation throws ApiException on failure.
class AuthRepository
{
public:
    explicit AuthRepository(ApiClient *client);

    // Signs in; the session token of the reply is stored (wrapped) before the
    // user is returned. A reply without a user fails and leaves no new token.
    QCoro::Task<AuthUser> login(QString identifier, QString password);
    QCoro::Task<AuthUser> loginBySms(QString phone, QString code);
    // `purpose`: "login", "register", "reset_password" or "change_password".
    QCoro::Task<> sendSmsCode(std::optional<CaptchaValidate> captcha, QString phone,
                              QString purpose = QStringLiteral("login"));
    // None when the reply's "data" is not an object.
    QCoro::Task<std::optional<CaptchaConfig>> getCaptchaConfig();
    // Registration does not sign the user in.
    QCoro::Task<RegisterResult> registerByPhone(QString phone, QString code, QString password);
    // A reset signs the user in, as login does.
    QCoro::Task<AuthUser> resetPassword(QString phone, QString code, QString newPassword);
    // Sends the old password and the SMS code only when they are not empty.
    QCoro::Task<> changePassword(QString newPassword, std::optional<QString> oldPassword,
                                 std::optional<QString> smsCode);
    // The session is cleared once the account is gone, or when the server no
    // longer knows the session (401); a refusal such as a wrong password keeps it.
    QCoro::Task<> deleteAccount(QString password);
    // The session is cleared whether or not the request succeeds; a failure
    // is raised afterwards.
    QCoro::Task<> logout();
    // None when the reply's "data" is not an object.
    QCoro::Task<std::optional<AuthUser>> getCurrentUser();

private:
    struct SignInTexts
    {
        const char *invalidResponse;
        const char *missingUser;
    };
    QCoro::Task<AuthUser> signIn(QString path, nlohmann::ordered_json body, SignInTexts texts);

    ApiClient *m_client;
};
