#include "core/services/security/pam_authenticator.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <openssl/crypto.h>

#include <security/pam_appl.h>

#include <pwd.h>
#include <shadow.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Wipes the bytes of `buffer` in place, also when other QByteArray copies
// share them: every copy of a password is a copy to wipe.
void wipe(QByteArray &buffer)
{
    if (!buffer.isEmpty()) OPENSSL_cleanse(const_cast<char *>(buffer.constData()), size_t(buffer.size()));
    buffer.clear();
}

struct ConversationData
{
    const QByteArray *user;
    const QByteArray *password;
};

char *mallocCopy(const QByteArray &bytes)
{
    auto *copy = static_cast<char *>(std::malloc(size_t(bytes.size()) + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    copy[bytes.size()] = '\0';
    return copy;
}

void freeResponses(pam_response *responses, int count)
{
    for (int i = 0; i < count; ++i) {
        if (char *text = responses[i].resp) {
            OPENSSL_cleanse(text, std::strlen(text));
            std::free(text);
        }
    }
    std::free(responses);
}

// Answers every hidden prompt with the password and a visible one (a module
// asking for the login name) with the account; messages for the user are not
// shown, because the app's own dialog has already closed.
extern "C" int converse(int count, const pam_message **messages, pam_response **responses, void *appData)
{
    if (count <= 0 || count > PAM_MAX_NUM_MSG || !messages || !responses || !appData) return PAM_CONV_ERR;
    const auto *data = static_cast<const ConversationData *>(appData);
    auto *replies = static_cast<pam_response *>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!replies) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const pam_message *message = messages[i];
        const QByteArray *answer = nullptr;
        switch (message->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            answer = data->password;
            break;
        case PAM_PROMPT_ECHO_ON:
            answer = data->user;
            break;
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            continue;
        default:
            freeResponses(replies, count);
            return PAM_CONV_ERR;
        }
        replies[i].resp = mallocCopy(*answer);
        if (!replies[i].resp) {
            freeResponses(replies, count);
            return PAM_BUF_ERR;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

bool isRejection(int status)
{
    switch (status) {
    case PAM_AUTH_ERR:
    case PAM_USER_UNKNOWN:
    case PAM_MAXTRIES:
    case PAM_CRED_INSUFFICIENT:
    case PAM_PERM_DENIED:
    case PAM_ACCT_EXPIRED:
    case PAM_AUTHTOK_EXPIRED:
        return true;
    default:
        return false;
    }
}

PamCheckResult resultOf(pam_handle_t *handle, int status)
{
    PamCheckResult result;
    result.code = status;
    if (status == PAM_SUCCESS) {
        result.kind = PamCheckResult::Kind::accepted;
        return result;
    }
    result.kind = isRejection(status) ? PamCheckResult::Kind::rejected : PamCheckResult::Kind::failed;
    result.message = QString::fromLocal8Bit(pam_strerror(handle, status));
    return result;
}

} // namespace

PamCheckResult checkPasswordWithPam(const QStringList &services, const QByteArray &user, const QByteArray &password)
{
    if (user.isEmpty()) return resultOf(nullptr, PAM_USER_UNKNOWN);
    if (password.isEmpty()) return resultOf(nullptr, PAM_AUTH_ERR);

    ConversationData data{&user, &password};
    const pam_conv conversation{&converse, &data};
    pam_handle_t *handle = nullptr;
    int status = PAM_ABORT;
    for (const QString &service : services) {
        handle = nullptr;
        status = pam_start(service.toUtf8().constData(), user.constData(), &conversation, &handle);
        if (status == PAM_SUCCESS) break;
        if (handle) pam_end(handle, status);
        handle = nullptr;
    }
    if (status != PAM_SUCCESS) return resultOf(nullptr, status);

    status = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
    if (status == PAM_SUCCESS) {
        status = pam_acct_mgmt(handle, PAM_DISALLOW_NULL_AUTHTOK);
        // An expired password still proves who the user is; changing it is the
        // system's business, not a reason to keep them out of the app.
        if (status == PAM_NEW_AUTHTOK_REQD) status = PAM_SUCCESS;
    }
    PamCheckResult result = resultOf(handle, status);
    pam_end(handle, status);
    return result;
}

PamAuthenticator::PamAuthenticator(PasswordPrompter prompter) : PamAuthenticator(std::move(prompter), Options()) {}

PamAuthenticator::PamAuthenticator(PasswordPrompter prompter, Options options)
    : m_prompter(std::move(prompter)), m_options(std::move(options))
{
    if (!m_options.hasPassword) m_options.hasPassword = &PamAuthenticator::accountHasPassword;
}

namespace {

// An empty hash accepts no password here (the check refuses empty ones); "!"
// and "*" lock the account's password.
std::optional<bool> hashAcceptsPasswords(const char *hash)
{
    if (!hash) return std::nullopt;
    if (hash[0] == '\0' || hash[0] == '!' || hash[0] == '*') return false;
    return true;
}

} // namespace

std::optional<bool> PamAuthenticator::accountHasPassword(const QByteArray &user)
{
    if (user.isEmpty()) return std::nullopt;
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (bufferSize <= 0) bufferSize = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(bufferSize));
    spwd shadowEntry{};
    spwd *shadowFound = nullptr;
    if (getspnam_r(user.constData(), &shadowEntry, buffer.data(), buffer.size(), &shadowFound) == 0 && shadowFound)
        return hashAcceptsPasswords(shadowFound->sp_pwdp);
    // No shadow entry we may read: the password file holds the hash only
    // when it is not the usual "x".
    passwd entry{};
    passwd *found = nullptr;
    if (getpwnam_r(user.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_passwd)
        return std::nullopt;
    if (std::strcmp(found->pw_passwd, "x") == 0) return std::nullopt;
    return hashAcceptsPasswords(found->pw_passwd);
}

QString PamAuthenticator::currentUserName()
{
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (bufferSize <= 0) bufferSize = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(bufferSize));
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) return {};
    return QString::fromLocal8Bit(found->pw_name);
}

QString PamAuthenticator::accountName() const
{
    return m_options.user.isEmpty() ? currentUserName() : m_options.user;
}

QCoro::Task<bool> PamAuthenticator::isDeviceSupported()
{
    co_return bool(m_prompter) && !accountName().isEmpty();
}

QCoro::Task<bool> PamAuthenticator::canCheckBiometrics()
{
    co_return false;
}

QCoro::Task<QList<BiometricType>> PamAuthenticator::getAvailableBiometrics()
{
    co_return QList<BiometricType>{};
}

QCoro::Task<bool> PamAuthenticator::authenticate(DeviceOwnerPrompt prompt)
{
    const QString account = accountName();
    if (!m_prompter || account.isEmpty())
        throw DeviceOwnerAuthException(QStringLiteral("NotAvailable"),
                                       QStringLiteral("no password prompt or unknown account"));

    // Nobody could type a password PAM accepts: say so instead of asking.
    const QByteArray accountBytes = account.toUtf8();
    if (m_options.hasPassword && m_options.hasPassword(accountBytes) == false)
        throw DeviceOwnerAuthException(QStringLiteral("NoPassword"), account);
    if (prompt.fallbackButton.contains(u"%1")) prompt.fallbackButton = prompt.fallbackButton.arg(account);

    // What the check needs afterwards is copied now: the authenticator may be
    // replaced while the prompt is up.
    const QStringList services = m_options.services;
    const std::function<void()> answered = prompt.onAnswered;
    std::optional<QByteArray> typed = co_await m_prompter(std::move(prompt));
    if (!typed) co_return false;
    if (answered) answered();

    // One buffer, shared with the worker and wiped on every way out of here.
    auto secret = std::make_shared<QByteArray>(std::move(*typed));
    wipe(*typed);
    struct WipeOnExit
    {
        std::shared_ptr<QByteArray> buffer;
        ~WipeOnExit() { wipe(*buffer); }
    } wipeOnExit{secret};

    const QByteArray user = account.toUtf8();
    // The future is made outside the co_await: g++ 12 destroys a lambda that
    // is a temporary of a co_await expression twice.
    QFuture<PamCheckResult> check =
        QtConcurrent::run([secret, user, services] { return checkPasswordWithPam(services, user, *secret); });
    const PamCheckResult result = co_await check;

    switch (result.kind) {
    case PamCheckResult::Kind::accepted:
        co_return true;
    case PamCheckResult::Kind::rejected:
        co_return false;
    case PamCheckResult::Kind::failed:
        break;
    }
    throw DeviceOwnerAuthException(QString::number(result.code), result.message);
}
