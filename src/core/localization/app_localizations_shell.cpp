/*
 * Supplies the text of the app shell and the common words shared between screens. Most getters
 * hand a Chinese and an English string to pick() on the enclosing AppLocalizations object, reached
 * through self(). The two at the end ask isZh() instead, because their languages differ in
 * structure and not just in wording: one needs English plural forms, the other returns a different
 * number of lines. Legal names and the filing number come from the build settings, while the
 * agreement's version and dates are fixed text.
 */
#include "core/localization/app_localizations_shell.h"

#include "config/build_settings.h"
#include "core/localization/app_localizations.h"
#include "core/localization/english_count.h"

using namespace Qt::Literals::StringLiterals;

const AppLocalizations &ShellTexts::self() const
{
    // Unchecked downcast: it relies on this object being the base part of an AppLocalizations,
    // which the protected constructor is there to ensure. Calling it on a sliced copy would be
    // undefined behaviour.
    return static_cast<const AppLocalizations &>(*this);
}

QString ShellTexts::account() const
{
    return self().pick(u"账号"_s, u"Account"_s);
}

// Shares its Chinese text with agreeAndContinue() but not its English, so the two cannot be merged
// without changing a button label.
QString ShellTexts::agreeAndAuthorize() const
{
    return self().pick(u"同意并继续"_s, u"Continue"_s);
}

QString ShellTexts::agreeAndContinue() const
{
    return self().pick(u"同意并继续"_s, u"Agree & Continue"_s);
}

QString ShellTexts::agreementCopied() const
{
    return self().pick(u"已复制用户服务协议链接到剪贴板"_s, u"User Agreement link copied to clipboard"_s);
}

QString ShellTexts::agreementVersionEffectiveDate() const
{
    // Version and dates are written out separately in each language, so a new edition of the
    // agreement means editing both strings together.
    return self().pick(u"版本 2.0.0 · 生效日期：2026年9月1日 · 更新日期：2026年10月11日"_s,
                       u"Version 2.0.0 · Effective: Sept 1, 2026 · Updated: Oct 11, 2026"_s);
}

QString ShellTexts::all() const
{
    return self().pick(u"全部"_s, u"All"_s);
}

// Has no spaces around it. Chinese needs none, but an English sentence built from it must add
// them, or the words on either side run together.
QString ShellTexts::andText() const
{
    return self().pick(u"和"_s, u"and"_s);
}

QString ShellTexts::backToPasswordPrompt() const
{
    return self().pick(u"返回输入主密码"_s, u"Back to master password"_s);
}

QString ShellTexts::cancel() const
{
    return self().pick(u"取消"_s, u"Cancel"_s);
}

QString ShellTexts::close() const
{
    return self().pick(u"关闭"_s, u"Close"_s);
}

QString ShellTexts::disagree() const
{
    return self().pick(u"不同意"_s, u"Disagree"_s);
}

QString ShellTexts::enterMasterPasswordHint() const
{
    return self().pick(u"请输入加密主密码"_s, u"Enter master password"_s);
}

QString ShellTexts::exitApp() const
{
    return self().pick(u"退出应用"_s, u"Exit App"_s);
}

QString ShellTexts::forgotMasterPasswordPrompt() const
{
    return self().pick(u"忘记主密码？使用应急恢复密钥"_s, u"Forgot password? Use 24-digit recovery key"_s);
}

QString ShellTexts::logout() const
{
    return self().pick(u"退出登录"_s, u"Log Out"_s);
}

QString ShellTexts::masterPasswordWrong() const
{
    return self().pick(u"主密码错误，请重新输入"_s, u"Incorrect master password, please try again"_s);
}

QString ShellTexts::password() const
{
    return self().pick(u"密码"_s, u"Password"_s);
}

QString ShellTexts::passwordsDoNotMatchError() const
{
    return self().pick(u"两次输入的密码不一致"_s, u"Passwords do not match"_s);
}

QString ShellTexts::privacyNoticeDialogContent() const
{
    // One string holds the whole notice, with \n\n separating the introduction, the numbered
    // points and the closing line. The closing line quotes the accept button by its label, so it
    // has to match agreeAndContinue() in both languages; renaming the button means editing this
    // text too. The points also describe how sync, the camera and the app lock behave, and need
    // revisiting when one of those changes.
    return self().pick(
        u"欢迎使用 Orvane TOTP 两步验证助手！在您使用前，请仔细阅读并充分理解独立的法律文本条款：\n\n1. 本地优先算码：动态验证码在您的设备本地实时计算，离线可用，凭证库默认只保存在本机。开启云同步后，记录经 TLS 加密通道传至服务器：启用端到端加密时服务器只收到密文；未启用时，服务器会在 TLS 通道内收到记录原文。\n2. 零数据追踪：未集成任何第三方商业广告、推送或画像统计 SDK，绝不向第三方共享您的数据。\n3. 权限最小必要：仅在扫码添加时使用摄像头；开启安全锁时，由本机的系统登录密码验证身份。\n\n请点击下方独立链接查阅详细条款。如您同意，请点击“同意并继续”开始使用。"_s,
        u"Welcome to Orvane TOTP Authenticator! Please read and understand our legal terms before using:\n\n1. Local-First Codes: TOTP codes are calculated on your device, also offline, and the vault stays on this device by default. If you turn on cloud sync, records travel to our server over TLS: with end-to-end encryption the server receives only ciphertext; without it, the server receives your records inside the TLS connection.\n2. Zero Tracking: No third-party ads, tracking, or profiling SDKs. We never share your data.\n3. Minimal Permissions: The camera is used only while you scan a QR code; the app lock checks your system login password on this device.\n\nClick the links below to view details. Click \"Agree & Continue\" to start using the app."_s);
}

QString ShellTexts::privacyNoticeDialogTitle() const
{
    return self().pick(u"服务协议与隐私保护提示"_s, u"Terms of Service & Privacy Notice"_s);
}

// Asks the user to try again, so the dialog has to stay open and usable after a failed save.
QString ShellTexts::privacyAgreementSaveFailed() const
{
    return self().pick(u"无法保存您的同意，请重试"_s, u"Your agreement could not be saved. Please try again."_s);
}

QString ShellTexts::privacyPolicy() const
{
    return self().pick(u"隐私政策"_s, u"Privacy Policy"_s);
}

QString ShellTexts::privacyPolicyCopied() const
{
    return self().pick(u"已复制官方隐私政策链接到剪贴板"_s, u"Privacy Policy link copied to clipboard"_s);
}

QString ShellTexts::privacyRefuseWarning() const
{
    // Ends in a question about leaving the app, so it needs a dialog with one answer that exits
    // and one that goes back.
    return self().pick(
        u"两步验证密钥属于高敏感安全资产。若您不同意《用户服务协议》与《隐私政策》，我们将无法为您提供两步验证码生成与安全同步服务。确定要退出应用吗？"_s,
        u"2FA keys are highly sensitive security assets. Without agreeing to our Terms and Privacy Policy, we cannot provide code generation and sync services. Exit the app?"_s);
}

QString ShellTexts::syncAlreadyLatest() const
{
    return self().pick(u"已是最新数据，无需同步"_s, u"Already up to date, no sync needed"_s);
}

QString ShellTexts::tipDialogTitle() const
{
    return self().pick(u"温馨提示"_s, u"Reminder"_s);
}

QString ShellTexts::trayQuit() const
{
    return self().pick(u"退出 Orvane"_s, u"Quit Orvane"_s);
}

QString ShellTexts::trayShowWindow() const
{
    return self().pick(u"显示主窗口"_s, u"Show Window"_s);
}

QString ShellTexts::unlockVaultSub() const
{
    return self().pick(u"输入加密主密码以解锁凭据"_s, u"Enter master password to unlock credentials"_s);
}

QString ShellTexts::unlockVaultTitle() const
{
    return self().pick(u"解锁加密保险库"_s, u"Unlock Encrypted Vault"_s);
}

QString ShellTexts::userAgreement() const
{
    return self().pick(u"用户服务协议"_s, u"User Agreement"_s);
}

// Chinese has one form for any number, so 6 becomes "6 位". English needs singular or plural, which
// englishCount() picks from the two words. The conditional builds just the string that is wanted,
// whereas pick() would have both built first.
QString ShellTexts::digitsUnit(int digits) const
{
    return self().isZh() ? QString::number(digits) + u" 位"_s : englishCount(digits, u"digit", u"digits");
}

// The length of the list depends on the language: two entries in Chinese, one in English. Callers
// should loop over it and not index a second line.
QStringList ShellTexts::footerDeveloperLines() const
{
    // The build settings hold these values as UTF-8 bytes, so they are decoded explicitly to keep
    // Chinese characters intact.
    const QString filing = QString::fromUtf8(BuildSettings::kIcpFilingNumber);
    if (self().isZh()) return {u"开发者主体："_s + QString::fromUtf8(BuildSettings::kCompanyLegalNameZh), filing};
    // The filing is a mainland registration, shown in Chinese only.
    return {u"Developer Entity: "_s + QString::fromUtf8(BuildSettings::kCompanyLegalNameEn)};
}
