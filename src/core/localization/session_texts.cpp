/*
 * Fixed bilingual messages for account, vault and SMS errors and results. The functions hold no
 * state: each call gets the language as `zh` and returns a finished QString. Fixed texts go
 * through the file-local pick, while the two that carry a number are put together in place.
 */
#include "core/localization/session_texts.h"

#include "core/localization/english_count.h"

using namespace Qt::Literals::StringLiterals;

namespace SessionTexts {

namespace {
QString pick(bool zh, const QString &chinese, const QString &english)
{
    return zh ? chinese : english;
}
} // namespace

// The English equals that of needsLogin; only the Chinese mentions turning encryption on, so
// merging the two would lose that.
QString enableNeedsLogin(bool zh)
{
    return pick(zh, u"请先登录账号后再开启加密"_s, u"Please login first"_s);
}

QString needsLogin(bool zh)
{
    return pick(zh, u"请先登录账号"_s, u"Please login first"_s);
}

QString recoveryParamsMissing(bool zh)
{
    return pick(zh, u"无法获取恢复密钥参数"_s, u"Failed to retrieve recovery params"_s);
}

QString vaultSaltMissing(bool zh)
{
    return pick(zh, u"无法获取主密码加密参数"_s, u"Failed to retrieve vault salt"_s);
}

QString securityParamsMissing(bool zh)
{
    return pick(zh, u"无法获取凭证库安全参数"_s, u"Failed to retrieve vault security params"_s);
}

QString encryptionChangeNeedsNetwork(bool zh)
{
    return pick(zh, u"当前处于离线状态，请联网同步后再更改加密设置"_s,
                u"You are offline. Connect and sync before changing vault encryption."_s);
}

QString kdfIterationsRejected(bool zh)
{
    return pick(zh, u"服务器返回的密钥派生参数无效，已停止操作以免使用错误的密钥"_s,
                u"The server sent an invalid key-derivation setting; stopped so that no wrong key is used."_s);
}

QString masterPasswordWrong(bool zh)
{
    return pick(zh, u"主密码错误，请重新输入"_s, u"Incorrect master password, please try again"_s);
}

// The text says the operation was stopped, so it is true only once the caller has given up turning
// encryption off.
QString undecryptableRecordAbortsDisable(bool zh)
{
    return pick(zh, u"有凭据无法用该密钥解密，已中止关闭加密以保护数据不丢失"_s,
                u"Some credentials could not be decrypted with this key; turning encryption off was stopped to "
                u"prevent data loss."_s);
}

QString smsTooFrequent(bool zh, int seconds)
{
    const QString n = QString::number(seconds);
    // Both arms are wrapped in QString so that the conditional operator has one type even where
    // Qt's string builder makes + yield a different type for each expression. `n` serves the
    // Chinese only; the English leaves the choice between "second" and "seconds" to englishCount.
    return zh ? QString(u"验证码发送过于频繁，请 "_s + n + u" 秒后再试"_s)
              : QString(u"SMS code sent too frequently, please retry after "_s +
                        englishCount(seconds, u"second", u"seconds"));
}

QString registrationFailed(bool zh)
{
    return pick(zh, u"注册失败，请稍后重试"_s, u"Registration failed"_s);
}

QString loadedNewAccount(bool zh, qsizetype count)
{
    const QString n = QString::number(count);
    return zh ? QString(u"已加载新账号云端数据（共 "_s + n + u" 个令牌）"_s)
              : QString(u"Loaded new account cloud data ("_s + englishCount(count, u"token", u"tokens") + u")"_s);
}

QString defaultFeedbackType(bool zh)
{
    return pick(zh, u"功能建议"_s, u"Feature Request"_s);
}

} // namespace SessionTexts
