/*
 * Words the account, login, settings, backup, update and vault screens as a part mixed into
 * AppLocalizations. The rows reach the chosen language through self(); fixed texts go through
 * pick(), while texts with numbers, names or reasons mostly branch on isZh() and are joined per
 * language, because word order and plurals differ. A few rows also ask PlatformUtils, where a lock
 * or a device needs other words. The texts are built anew at each call, so a view has to ask again
 * after the language changes.
 */
#include "core/localization/app_localizations.h"

#include "core/localization/app_localizations_account_settings.h"

#include "config/build_settings.h"
#include "core/localization/english_count.h"
#include "core/utils/platform_utils.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

// The downcast is unchecked. It holds only while this object is the base part of an
// AppLocalizations; on an instance standing alone it would be undefined behaviour. It needs the
// complete derived class, hence the include of app_localizations.h. Base classes are built before
// m_isZh is set, so no row may be called from this class's constructor.
const AppLocalizations &AccountSettingsTexts::self() const
{
    return static_cast<const AppLocalizations &>(*this);
}

QString AccountSettingsTexts::aboutApp() const
{
    return self().pick(u"关于本应用"_s, u"About Application"_s);
}

// The Linux branch speaks of the login password where the other speaks of biometrics. The rest of
// the sentence says the same in both, so an edit to the shared part has to be made twice.
QString AccountSettingsTexts::aboutAppDesc() const
{
    // Adjacent literals are joined before the _s suffix applies, so the two English pieces below
    // make one QString. The space at the end of the first piece keeps the words apart.
    if (PlatformUtils::isLinux())
        return self().pick(
            u"安全、私密的双因素认证与身份凭据管理器。支持纯离线存储、电脑登录密码安全锁与本地高强度凭证数据加密。"_s,
            u"Secure and private two-factor authenticator and credential manager. Supports offline "
            u"storage, a lock with your login password, and client-side encryption."_s);
    return self().pick(
        u"安全、私密的双因素认证与身份凭据管理器。支持纯离线存储、生物识别防护与本地高强度凭证数据加密。"_s,
        u"Secure and private two-factor authenticator and credential manager. Supports offline storage, biometric protection, and client-side encryption."_s);
}

QString AccountSettingsTexts::aboutAppSub() const
{
    return self().pick(u"Orvane 凭据保险库 · 了解更多"_s, u"Orvane Vault · Learn more"_s);
}

QString AccountSettingsTexts::accountHint() const
{
    return self().pick(u"请输入邮箱或手机号"_s, u"Enter email or mobile phone"_s);
}

QString AccountSettingsTexts::accountPasswordCredential() const
{
    return self().pick(u"账号密码凭据"_s, u"Account & Password"_s);
}

// In Chinese the bare number stands before a measure word, as in "3 个两步验证令牌"; in English both
// forms of the noun go to englishCount. The line break sets the question apart from the fact in
// both languages.
QString AccountSettingsTexts::accountSwitchDesc(int count) const
{
    // Each branch is wrapped in QString because a chain of + may yield a string-builder type that
    // depends on its operands, and the two sides of ?: need a common type. The same wrapping
    // recurs in the rows below that join text.
    return self().isZh() ? QString(u"当前设备存有先前账号的 "_s + QString::number(count) +
                                   u" 个两步验证令牌。\n请选择如何处理这部分本地数据："_s)
                         : QString(u"This device holds "_s + englishCount(count, u"2FA account", u"2FA accounts") +
                                   u" from previous session.\nHow would you like to handle local data:"_s);
}

QString AccountSettingsTexts::accountSwitchDetected() const
{
    return self().pick(u"检测到切换账号"_s, u"Account Switch Detected"_s);
}

QString AccountSettingsTexts::activeTotp() const
{
    return self().pick(u"活跃验证码"_s, u"Active Codes"_s);
}

QString AccountSettingsTexts::aesBackupRecommended() const
{
    return self().pick(u"AES-256 加密备份 (推荐)"_s, u"AES-256 Encrypted Backup (Recommended)"_s);
}

QString AccountSettingsTexts::aesBackupSub() const
{
    return self().pick(u"支持本机硬件免密或自定义密码，高强度加密"_s,
                       u"Hardware key or custom password with AES-256"_s);
}

// The algorithm names are fixed words, not read from the code that encrypts. A change of cipher,
// mode or key derivation has to be carried over to this row by hand, and to the other rows that
// name AES-256.
QString AccountSettingsTexts::aesEncryptionDesc() const
{
    return self().pick(u"AES-256-CBC PBKDF2 高强度加密"_s, u"AES-256-CBC PBKDF2 Strong Encryption"_s);
}

QString AccountSettingsTexts::aliyunCaptcha() const
{
    return self().pick(u"人机安全验证"_s, u"Captcha Verification"_s);
}

// The English text ends in a space and the Chinese one does not, since Chinese needs none after
// its full-width question mark. Trimming the English would glue it to a link placed right behind
// it.
QString AccountSettingsTexts::alreadyHaveAccount() const
{
    return self().pick(u"已有账号？"_s, u"Already have an account? "_s);
}

QString AccountSettingsTexts::alreadyLatestVersion() const
{
    return self().pick(u"当前已是最新版本"_s, u"You are on the latest version"_s);
}

QString AccountSettingsTexts::appSlogan() const
{
    return self().pick(u"安全双因素认证与数字凭据库"_s, u"Secure 2FA & Digital Credential Vault"_s);
}

QString AccountSettingsTexts::appearanceAndPreferences() const
{
    return self().pick(u"外观与偏好"_s, u"Appearance & Preferences"_s);
}

QString AccountSettingsTexts::archived() const
{
    return self().pick(u"已归档"_s, u"Archived"_s);
}

// English needs no plural here, as "1 archived" and "4 archived" both read well, so the number is
// joined directly instead of going through englishCount.
QString AccountSettingsTexts::archivedCount(int count) const
{
    return self().isZh() ? QString(u"已归档 "_s + QString::number(count) + u" 项"_s)
                         : QString(QString::number(count) + u" archived"_s);
}

QString AccountSettingsTexts::archivedRecords() const
{
    return self().pick(u"归档管理"_s, u"Archived Records"_s);
}

// The same words as passwordMinLengthHint. The 6 also stands in passwordMinLength6 and
// passwordTooShortError, so another minimum for the login password means editing four rows. The
// vault's master password has its own minimum of 8.
QString AccountSettingsTexts::atLeast6Chars() const
{
    return self().pick(u"至少 6 位字符"_s, u"At least 6 characters"_s);
}

QString AccountSettingsTexts::autoLockTimeoutTitle() const
{
    return self().pick(u"自动锁定超时"_s, u"Auto-Lock Timeout"_s);
}

// Covers a mixed state: passwords can be filled in, but passkeys cannot yet. The text itself asks
// for a tap, so the place that shows it has to react to one.
QString AccountSettingsTexts::autofillPasswordReadyPasskeyDesync() const
{
    return self().pick(u"密码自动填充已就绪 · 国行 ROM 尚未同步通行密钥，点击排查"_s,
                       u"Password autofill active · Passkey not synced by ROM (tap for details)"_s);
}

// Each count picks its own singular or plural, so 1 and 2 ask for "password" and "passkeys"
// independently. The verb opens the Chinese line and closes the English one, which rules out
// building both from shared pieces.
QString AccountSettingsTexts::autofillProviderCounts(int passwords, int passkeys) const
{
    return self().isZh() ? QString(u"已同步 "_s + QString::number(passwords) + u" 个密码 · "_s +
                                   QString::number(passkeys) + u" 个通行密钥"_s)
                         : QString(englishCount(passwords, u"password", u"passwords") + u" · "_s +
                                   englishCount(passkeys, u"passkey", u"passkeys") + u" synced"_s);
}

// The asterisk is part of the text, as in customEncryptionPassword and confirmPasswordLabel. Code
// that reuses the label in a sentence gets the asterisk too.
QString AccountSettingsTexts::backupDecryptPassword() const
{
    return self().pick(u"备份解密密码 *"_s, u"Backup Decryption Password *"_s);
}

QString AccountSettingsTexts::badgeTotpPassword() const
{
    return self().pick(u"2FA+密码"_s, u"2FA+Pwd"_s);
}

// source goes in as given and is not translated. The English says "detected" without a noun, so it
// reads the same for 1 as for 12 and needs no plural.
QString AccountSettingsTexts::batchImportSource(const QString &source, int count) const
{
    return self().isZh() ? QString(u"来源："_s + source + u" · 识别到 "_s + QString::number(count) + u" 条"_s)
                         : QString(u"Source: "_s + source + u" · "_s + QString::number(count) + u" detected"_s);
}

QString AccountSettingsTexts::batchImportTitle() const
{
    return self().pick(u"批量导入两步验证资产"_s, u"Batch Import 2FA Accounts"_s);
}

// The Chinese is the same in both branches; just the English differs, because "biometric lock"
// would be untrue on a system where the lock asks for the login password.
QString AccountSettingsTexts::bioAuthFailed() const
{
    if (PlatformUtils::isLinux())
        return self().pick(u"身份验证未通过，未能开启安全锁"_s, u"Authentication failed, the lock was not turned on"_s);
    return self().pick(u"身份验证未通过，未能开启安全锁"_s,
                       u"Authentication failed, could not enable biometric lock"_s);
}

QString AccountSettingsTexts::bioLockDesc() const
{
    // This desktop locks with the user's own login password (PAM).
    if (PlatformUtils::isLinux()) return self().pick(u"电脑登录密码安全锁"_s, u"App Lock with Your Login Password"_s);
    // Names face and fingerprint together, as this row takes no argument. bioLockTitleWithLabel is
    // the one that names the method passed to it.
    return self().pick(u"Face ID / 指纹生物识别安全锁"_s, u"Face ID / Fingerprint Biometric Lock"_s);
}

// The wording for a lock that is turned off; bioLockSubtitleEnabled has the other. Neither looks
// at the lock's state, so the caller has to choose between the two.
QString AccountSettingsTexts::bioLockSubtitleDisabled() const
{
    if (PlatformUtils::isLinux())
        return self().pick(u"开启后，查看凭据前需输入电脑登录密码"_s,
                           u"Require your computer login password before viewing the vault"_s);
    return self().pick(u"开启后，访问凭据前需验证身份"_s, u"Require identity verification before viewing vault"_s);
}

QString AccountSettingsTexts::bioLockSubtitleEnabled() const
{
    if (PlatformUtils::isLinux())
        return self().pick(u"使用电脑登录密码解锁保险库"_s, u"Unlock your vault with your computer login password"_s);
    return self().pick(u"使用生物特征快速验证并解锁保险库"_s, u"Use biometrics to quickly unlock your vault"_s);
}

// On Linux the thing that can be missing is a known user account to check the password against, so
// the message speaks of that and not of a sensor.
QString AccountSettingsTexts::biometricHardwareMissing() const
{
    if (PlatformUtils::isLinux())
        return self().pick(
            u"无法在此桌面上验证电脑登录密码：未能确定当前用户账户。"_s,
            u"The computer login password cannot be checked here: the current user account is unknown."_s);
    return self().pick(u"当前设备未检测到可用的生物识别硬件模块。"_s,
                       u"No available biometric hardware detected on this device."_s);
}

QString AccountSettingsTexts::biometricNotEnrolled() const
{
    return self().pick(u"尚未录入生物特征"_s, u"Biometrics Not Enrolled"_s);
}

QString AccountSettingsTexts::biometricNotEnrolledMsg() const
{
    return self().pick(u"请先在手机【系统设置】中录入指纹或面容识别，再开启此功能。"_s,
                       u"Please register your fingerprint or face in system settings first."_s);
}

// Title for the rows that follow: one states the purpose, three make promises about use, and one
// tells what still works without the permission.
QString AccountSettingsTexts::cameraPermissionDialogTitle() const
{
    return self().pick(u"相机权限使用说明"_s, u"Camera Permission Notice"_s);
}

// Quotes the names of two choices, "暂不授权" and "手动输入密钥" in Chinese, "Not Now" and "Manual Input" in
// English. If those buttons are renamed, the quoted names here have to follow or the advice leads
// nowhere.
QString AccountSettingsTexts::cameraPermissionFallback() const
{
    return self().pick(u"若您选择“暂不授权”，您仍可通过主界面选择“手动输入密钥”添加两步验证账号。"_s,
                       u"If you choose \"Not Now\", you can still add accounts using \"Manual Input\"."_s);
}

// The three cameraPermissionPoint rows are promises: the camera runs only for a scan the user
// started, nothing is recorded, and no image leaves the device. Any change to how scanning works
// has to be checked against them.
QString AccountSettingsTexts::cameraPermissionPoint1() const
{
    return self().pick(u"仅在主动扫描二维码时调用摄像头进行本地离线识别。"_s,
                       u"Camera is used strictly for on-device offline recognition when scanning QR codes."_s);
}

QString AccountSettingsTexts::cameraPermissionPoint2() const
{
    return self().pick(u"严禁且绝不在后台调用相机，不拍摄、不录制、亦不保存任何相片或视频文件。"_s,
                       u"Never used in background. No photos or videos are captured, recorded, or saved."_s);
}

QString AccountSettingsTexts::cameraPermissionPoint3() const
{
    return self().pick(u"所有识别均在设备本地完成，绝不向任何云端服务器上传图像数据。"_s,
                       u"All processing occurs on-device; no images are ever uploaded to cloud servers."_s);
}

QString AccountSettingsTexts::cameraPermissionPurpose() const
{
    return self().pick(u"Orvane TOTP 需要使用您的设备相机权限，以便扫描并识别两步验证（TOTP）绑定二维码。"_s,
                       u"Orvane TOTP requires camera access to scan and recognize 2FA (TOTP) QR codes."_s);
}

QString AccountSettingsTexts::cancelLogin() const
{
    return self().pick(u"取消登录"_s, u"Cancel Login"_s);
}

// Carries no cause. Where a reason is at hand, openBrowserFailed is the row that has room for it.
QString AccountSettingsTexts::cannotOpenBrowser() const
{
    return self().pick(u"无法打开系统浏览器"_s, u"Cannot open system browser"_s);
}

// reason is put in brackets unchanged, in whatever language it arrives. An empty one would leave
// an empty pair of brackets, so callers should pass some text.
QString AccountSettingsTexts::captchaLoadError(const QString &reason) const
{
    return self().isZh() ? QString(u"验证页面加载异常 ("_s + reason + u")"_s)
                         : QString(u"Captcha load error ("_s + reason + u")"_s);
}

QString AccountSettingsTexts::captchaLoadSlow() const
{
    return self().pick(u"验证页面加载较慢"_s, u"Captcha is loading slowly"_s);
}

QString AccountSettingsTexts::captchaNotSupportedEnv() const
{
    return self().pick(u"当前环境暂不支持内嵌验证视图"_s, u"Embedded captcha not supported in this environment"_s);
}

QString AccountSettingsTexts::captchaSlowTip() const
{
    return self().pick(u"您可以尝试重新加载，或在手机自带浏览器中完成安全验证。"_s,
                       u"You can try reloading, or complete verification in your browser."_s);
}

// The login password and the vault's master password are separate secrets. The bracketed remark
// tells the user that changing the first leaves the second as it was.
QString AccountSettingsTexts::changePasswordSubtitle() const
{
    return self().pick(u"更新云端账号登录密码（不影响保险库加密主密码）"_s,
                       u"Update cloud login password (independent of vault master password)"_s);
}

QString AccountSettingsTexts::changePasswordTitle() const
{
    return self().pick(u"修改登录密码"_s, u"Change Login Password"_s);
}

// In English this reads like currentPassword, but the Chinese differs ("原密码" against "当前密码"), so
// the two rows cannot be merged. Together with changePasswordViaSms it names the ways to prove who
// is asking.
QString AccountSettingsTexts::changePasswordViaOldPassword() const
{
    return self().pick(u"原密码"_s, u"Current Password"_s);
}

QString AccountSettingsTexts::changePasswordViaSms() const
{
    return self().pick(u"短信验证码"_s, u"SMS Code"_s);
}

QString AccountSettingsTexts::checkingForUpdates() const
{
    return self().pick(u"正在检查新版本..."_s, u"Checking for updates..."_s);
}

QString AccountSettingsTexts::chooseBackupEncryption() const
{
    return self().pick(u"选择备份加密方式："_s, u"Select Backup Encryption:"_s);
}

QString AccountSettingsTexts::chooseExportFormat() const
{
    return self().pick(u"选择导出备份格式"_s, u"Select Export Format"_s);
}

QString AccountSettingsTexts::chooseImportStrategy() const
{
    return self().pick(u"请选择导入策略："_s, u"Select import strategy:"_s);
}

QString AccountSettingsTexts::chooseLanguage() const
{
    return self().pick(u"选择显示语言"_s, u"Select Display Language"_s);
}

QString AccountSettingsTexts::chooseMigrationSource() const
{
    return self().pick(u"选择迁移来源"_s, u"Select Migration Source"_s);
}

QString AccountSettingsTexts::chooseScreenOrientation() const
{
    return self().pick(u"选择屏幕方向"_s, u"Select Screen Orientation"_s);
}

// The reason given for an identity check that comes before the purge. It speaks of biometrics in
// Chinese and simply of authenticating in English.
QString AccountSettingsTexts::clearDataBioVerifyReason() const
{
    return self().pick(u"请验证生物识别以继续高风险数据清空操作"_s,
                       u"Please authenticate to proceed with high-risk data purge"_s);
}

QString AccountSettingsTexts::clearDataCheckboxConfirm() const
{
    return self().pick(u"我已知晓此操作的严重后果，并已做好必要备份"_s,
                       u"I understand the consequences and have backed up necessary data"_s);
}

QString AccountSettingsTexts::clearDataConfirmButton() const
{
    return self().pick(u"彻底清空本机数据"_s, u"Purge Local Data"_s);
}

QString AccountSettingsTexts::clearDataDialogTitle() const
{
    return self().pick(u"清空本地数据"_s, u"Clear Local Data"_s);
}

QString AccountSettingsTexts::clearDataExportFirst() const
{
    return self().pick(u"先导出备份"_s, u"Export Backup First"_s);
}

// The quoted word has to equal clearDataKeyword in the same language: "清空" in Chinese, "CLEAR" in
// English. If one row changes without the other, the user is told to type a word that does not
// match.
QString AccountSettingsTexts::clearDataInputHint() const
{
    return self().pick(u"请输入“清空”以确认"_s, u"Type \"CLEAR\" to confirm"_s);
}

// Depends on the language, so typed text has to be compared with this row from the same
// AppLocalizations as the hint. Comparing with a fixed "CLEAR" would leave a Chinese reader unable
// to confirm.
QString AccountSettingsTexts::clearDataKeyword() const
{
    return self().pick(u"清空"_s, u"CLEAR"_s);
}

// For a user without cloud sync: the local keys are the sole copy, so the text says that nothing
// can bring them back. clearDataOnlineNotice must not be shown in its place, as it promises a
// cloud backup.
QString AccountSettingsTexts::clearDataOfflineWarning() const
{
    return self().pick(
        u"您当前处于本地离线模式。此操作将永久彻底销毁本设备上的所有两步验证密钥，无法恢复！请确保您已导出备份。"_s,
        u"You are in offline mode. This will permanently destroy all 2FA keys on this device with NO way to recover! Please ensure you have exported a backup."_s);
}

// For a signed-in user with sync on. It promises that the account stays signed in and that the
// cloud copy is kept, so the purge it goes with may neither log out nor delete remote records.
QString AccountSettingsTexts::clearDataOnlineNotice() const
{
    return self().pick(
        u"您已启用云端同步。此操作仅清空当前设备上的本地令牌与缓存数据，您的账号仍保持登录，云端备份安全保留，后续可通过同步重新拉取恢复。"_s,
        u"Cloud sync is enabled. This only clears local tokens and cache on THIS device. Your account remains signed in, and your cloud backup stays safe and can be restored via sync anytime."_s);
}

// There is no special case for 0, where the warning would still be built and speak of no passkeys
// at all. Callers should leave it out when none are stored. With 2 the Chinese reads "当前本地包含 2
// 个通行密钥".
QString AccountSettingsTexts::clearDataPasskeyWarning(int count) const
{
    return self().isZh()
               ? QString(u"⚠️ 当前本地包含 "_s + QString::number(count) +
                         u" 个通行密钥，清空后私钥将永久销毁（未开启云端同步的通行密钥将彻底无法找回）！"_s)
               : QString(
                     u"⚠️ You have "_s + englishCount(count, u"passkey", u"passkeys") +
                     u" stored locally. Clearing permanently destroys local private keys (unsynced offline passkeys cannot be recovered)!"_s);
}

QString AccountSettingsTexts::clearDataRiskBadge() const
{
    return self().pick(u"高风险操作 · 数据销毁"_s, u"High Risk · Permanent Purge"_s);
}

QString AccountSettingsTexts::clearDataSuccess() const
{
    return self().pick(u"本地数据已彻底清空"_s, u"Local data purged successfully"_s);
}

QString AccountSettingsTexts::clearLocalDataSub() const
{
    return self().pick(u"物理清除本机所有令牌与存储数据"_s, u"Purge all local tokens and cached data"_s);
}

QString AccountSettingsTexts::clearLocalDataTitle() const
{
    return self().pick(u"清空数据"_s, u"Clear Data"_s);
}

// The Chinese equals clearDataKeyword, but the English is "Clear" and not "CLEAR". This row
// therefore cannot stand in for the confirmation word.
QString AccountSettingsTexts::clearNotes() const
{
    return self().pick(u"清空"_s, u"Clear"_s);
}

// A promise about import: decryption happens on the device and the original backup is not
// uploaded. An importer that sends the file anywhere would make it untrue.
QString AccountSettingsTexts::clientSideSafeParsing() const
{
    return self().pick(u"端侧安全解析：所有数据均在您的设备本地解密入库，绝不上传原始备份"_s,
                       u"On-device secure parsing: all data decrypted locally, backups never uploaded"_s);
}

// The 30 seconds are plain words in both languages, not taken from a setting. Whoever changes the
// delay after which the clipboard is overwritten has to change them here as well.
QString AccountSettingsTexts::clipboardAutoClearSub() const
{
    return self().pick(u"复制动态码或密码 30 秒后自动覆盖清空剪贴板"_s,
                       u"Overwrite clipboard 30 seconds after copying secrets"_s);
}

QString AccountSettingsTexts::clipboardAutoClearTitle() const
{
    return self().pick(u"敏感剪贴板自动清空"_s, u"Auto-Clear Sensitive Clipboard"_s);
}

QString AccountSettingsTexts::confirmDecrypt() const
{
    return self().pick(u"确认解密"_s, u"Confirm Decryption"_s);
}

QString AccountSettingsTexts::confirmDeleteAccount() const
{
    return self().pick(u"确认注销账号"_s, u"Confirm Account Deletion"_s);
}

QString AccountSettingsTexts::confirmDisable() const
{
    return self().pick(u"确认关闭"_s, u"Disable"_s);
}

QString AccountSettingsTexts::confirmExport() const
{
    return self().pick(u"确认导出"_s, u"Confirm Export"_s);
}

QString AccountSettingsTexts::confirmImport() const
{
    return self().pick(u"确认导入"_s, u"Confirm Import"_s);
}

// The closing bracket travels with the plural ending, so each alternative is a whole tail: 1 gives
// "Confirm Import (1 item)", while 0 and 5 give "items)". Chinese uses one measure word for any
// number.
QString AccountSettingsTexts::confirmImportCount(int count) const
{
    return self().isZh()
               ? QString(u"确认导入 ("_s + QString::number(count) + u" 项)"_s)
               : QString(u"Confirm Import ("_s + QString::number(count) + (count == 1 ? u" item)"_s : u" items)"_s));
}

QString AccountSettingsTexts::confirmPassword() const
{
    return self().pick(u"确认密码"_s, u"Confirm Password"_s);
}

QString AccountSettingsTexts::confirmPasswordEmptyError() const
{
    return self().pick(u"请确认密码"_s, u"Please confirm password"_s);
}

QString AccountSettingsTexts::confirmPasswordLabel() const
{
    return self().pick(u"确认密码 *"_s, u"Confirm Password *"_s);
}

QString AccountSettingsTexts::contactHint() const
{
    return self().pick(u"手机号 / 微信 / 邮箱（便于我们跟进回复您）"_s, u"Phone / WeChat / Email (for follow-up)"_s);
}

QString AccountSettingsTexts::contactOptional() const
{
    return self().pick(u"联系方式 (选填)"_s, u"Contact Info (Optional)"_s);
}

QString AccountSettingsTexts::continueOfflineMode() const
{
    return self().pick(u"暂不登录，使用本地离线模式"_s, u"Continue without login (Offline Mode)"_s);
}

// Title of the backup with a password of the user's own. It is the counterpart of
// localDeviceSafeBackup, which is tied to this device.
QString AccountSettingsTexts::crossDeviceBackup() const
{
    return self().pick(u"跨设备迁移备份"_s, u"Cross-Device Migration Backup"_s);
}

QString AccountSettingsTexts::crossDeviceBackupSub() const
{
    return self().pick(u"若需迁移至其他手机或电脑使用，请设置自定义加密密码。"_s,
                       u"Set a custom encryption password for migrating to other devices."_s);
}

// The empty line made by the two line breaks parts the fact from the advice. The text has to stay
// as blunt as the file is: the CSV holds the two-factor secrets unencrypted, and a secret is
// enough to produce the codes.
QString AccountSettingsTexts::csvExportWarning() const
{
    return self().pick(
        u"导出的 CSV 文件包含未加密的两步验证密钥 (Secret) 明文。\n\n任何获取该文件的人均可生成您的验证码，请务必妥善保存或在迁移后立即销毁！"_s,
        u"Exported CSV contains unencrypted secret keys in plaintext.\n\nAnyone with this file can generate your codes. Keep safe or destroy after migration!"_s);
}

QString AccountSettingsTexts::currentPassword() const
{
    return self().pick(u"当前密码"_s, u"Current Password"_s);
}

QString AccountSettingsTexts::currentPasswordHint() const
{
    return self().pick(u"请输入原登录密码"_s, u"Enter current password"_s);
}

// The version is written into the text and not read from the build. It also stands in
// footerBrandTag and latestVersionLabel, each time in both languages, so a release has to change
// the three rows together.
QString AccountSettingsTexts::currentVersionTapToCheck() const
{
    return self().pick(u"当前版本 v3.3.0 · 点击检查更新"_s, u"Current v3.3.0 · Click to check"_s);
}

QString AccountSettingsTexts::customEncryptionPassword() const
{
    return self().pick(u"自定义加密密码 *"_s, u"Custom Encryption Password *"_s);
}

QString AccountSettingsTexts::dataAndBackup() const
{
    return self().pick(u"数据与备份"_s, u"Data & Backup"_s);
}

QString AccountSettingsTexts::deleteAccount() const
{
    return self().pick(u"注销账号"_s, u"Delete Account"_s);
}

// The consent covers the consequences listed in the deleteAccountPoint rows, so those should be on
// screen before this box can be ticked.
QString AccountSettingsTexts::deleteAccountAgreementCheckbox() const
{
    return self().pick(u"我已充分阅读并知晓注销后果及数据销毁风险，自愿注销该账号"_s,
                       u"I have read and fully understood the risks, and confirm account deletion."_s);
}

QString AccountSettingsTexts::deleteAccountDialogTitle() const
{
    return self().pick(u"注销云端账号"_s, u"Delete Cloud Account"_s);
}

QString AccountSettingsTexts::deleteAccountPasswordPrompt() const
{
    return self().pick(u"请输入当前登录密码以完成身份核验："_s, u"Enter your login password to verify identity:"_s);
}

// Points 1 to 3 say what is lost with the cloud account: the records, the bindings, and the link
// to a later account under the same number. Point 4 says what stays on the device. They describe
// the effect of deletion, so a change in that effect has to reach them.
QString AccountSettingsTexts::deleteAccountPoint1() const
{
    return self().pick(u"云端所有同步加密记录及账户信息将被彻底物理销毁，不可恢复。"_s,
                       u"All cloud-synced encrypted records will be permanently purged and cannot be recovered."_s);
}

QString AccountSettingsTexts::deleteAccountPoint2() const
{
    return self().pick(u"解除与当前手机号或邮箱的所有绑定关系。"_s,
                       u"All bindings to your phone number or email will be permanently unlinked."_s);
}

QString AccountSettingsTexts::deleteAccountPoint3() const
{
    return self().pick(
        u"若未来使用相同手机号重新注册，将视为全新用户，历史数据无法找回或继承。"_s,
        u"Re-registering with the same credentials will create a fresh account with zero legacy data."_s);
}

// Local records survive the deletion of the cloud account, which is why this point can still
// advise an export first. The Chinese quotes the name of the export action, so a new name for it
// belongs here too.
QString AccountSettingsTexts::deleteAccountPoint4() const
{
    return self().pick(u"本设备上的本地离线两步验证记录不受影响，建议在注销前先完成“导出备份”。"_s,
                       u"On-device offline 2FA records remain untouched. We recommend exporting a backup first."_s);
}

QString AccountSettingsTexts::deleteAccountSubtitle() const
{
    return self().pick(u"永久注销云端账号并销毁同步数据"_s, u"Permanently delete cloud account & synced data"_s);
}

QString AccountSettingsTexts::deleteAccountSuccess() const
{
    return self().pick(u"账号已成功注销"_s, u"Account deleted successfully"_s);
}

QString AccountSettingsTexts::deleteAccountWarningTitle() const
{
    return self().pick(u"注销前重要须知与安全警示"_s, u"Important Notice Before Deletion"_s);
}

QString AccountSettingsTexts::deselectAll() const
{
    return self().pick(u"取消全选"_s, u"Deselect All"_s);
}

QString AccountSettingsTexts::desktopQuickFillBadge() const
{
    return self().pick(u"快捷填充"_s, u"Quick Fill"_s);
}

// Leads the user to another screen by quoting dataAndBackup and importBackup. The Chinese repeats
// both texts exactly; the English shortens the second to "Import & Restore". Renaming either entry
// means editing this path.
QString AccountSettingsTexts::detectedEncryptedBackupHint() const
{
    return self().pick(
        u"检测到 Orvane 加密备份，请在「数据与备份 -> 导入恢复数据」中解密导入"_s,
        u"Orvane encrypted backup detected. Please import under \"Data & Backup -> Import & Restore\"."_s);
}

QString AccountSettingsTexts::detectingHardware() const
{
    return self().pick(u"正在检测设备安全硬件..."_s, u"Detecting security hardware..."_s);
}

// file goes in as given, on a line of its own. The second line tells the user why no password was
// asked for: the device's own key opened the backup. With count 1 the English noun is singular,
// while the Chinese keeps "1 条".
QString AccountSettingsTexts::deviceDecryptedNotice(const QString &file, int count) const
{
    return self().isZh() ? QString(u"文件："_s + file + u"\n已自动通过当前设备唯一硬件凭证解密，共包含 "_s +
                                   QString::number(count) + u" 条两步验证数据。"_s)
                         : QString(u"File: "_s + file + u"\nDecrypted with on-device hardware key. Contains "_s +
                                   englishCount(count, u"2FA account", u"2FA accounts") + u"."_s);
}

QString AccountSettingsTexts::deviceHardwareVerified() const
{
    return self().pick(u"已通过本机硬件认证"_s, u"Device Hardware Verified"_s);
}

QString AccountSettingsTexts::deviceNotSupported() const
{
    return self().pick(u"设备不支持"_s, u"Device Not Supported"_s);
}

// Asks for any desktop, not just Linux as the other lock rows do, because the difference here is
// between "this computer" and "this phone", whatever the way of unlocking.
QString AccountSettingsTexts::disableBioLockMsg() const
{
    if (PlatformUtils::isDesktop())
        return self().pick(u"关闭后，任何能使用这台电脑的人都可以直接查看您的认证凭据。确定要关闭吗？"_s,
                           u"Anyone with access to this computer can view your authentication credentials without "
                           u"verification. Are you sure?"_s);
    return self().pick(
        u"关闭后，任何人打开此手机即可直接查看您的认证凭据。确定要关闭吗？"_s,
        u"Anyone with access to your phone can view your authentication credentials without verification. Are you sure?"_s);
}

QString AccountSettingsTexts::disableBioLockTitle() const
{
    return self().pick(u"关闭安全锁"_s, u"Disable Security Lock"_s);
}

QString AccountSettingsTexts::displayLanguage() const
{
    return self().pick(u"界面语言"_s, u"Display Language"_s);
}

QString AccountSettingsTexts::duplicateTag() const
{
    return self().pick(u"已存在"_s, u"Duplicate"_s);
}

// label is the name of the unlock method and goes in unchanged, so it should already be in the
// language of the texts. "Fingerprint" gives "Successfully enabled Fingerprint lock".
QString AccountSettingsTexts::enabledBioLockSuccess(const QString &label) const
{
    return self().isZh() ? QString(u"已成功启用 "_s + label + u"安全锁"_s)
                         : QString(u"Successfully enabled "_s + label + u" lock"_s);
}

QString AccountSettingsTexts::encryption() const
{
    return self().pick(u"加密防护"_s, u"Encryption"_s);
}

QString AccountSettingsTexts::enterPasswordAgainHint() const
{
    return self().pick(u"请再次输入密码"_s, u"Please enter password again"_s);
}

QString AccountSettingsTexts::enterPasswordSetOnExport() const
{
    return self().pick(u"请输入导出时设置的密码"_s, u"Enter password set during export"_s);
}

QString AccountSettingsTexts::exportBackup() const
{
    return self().pick(u"导出加密备份"_s, u"Export Encrypted Backup"_s);
}

QString AccountSettingsTexts::exportBackupNow() const
{
    return self().pick(u"立即导出备份"_s, u"Export Backup Now"_s);
}

QString AccountSettingsTexts::exportBackupSettings() const
{
    return self().pick(u"导出备份设置"_s, u"Export Backup Settings"_s);
}

QString AccountSettingsTexts::exportBackupSub() const
{
    return self().pick(u"生成端到端加密备份文件以防丢失"_s, u"Create end-to-end encrypted backup file"_s);
}

// reason is appended untranslated at the end. exportFailedWithReason does the same for the
// encrypted backup; the two stay apart so that the user can tell which export failed.
QString AccountSettingsTexts::exportCsvFailedWithReason(const QString &reason) const
{
    return self().isZh() ? QString(u"导出 CSV 失败: "_s + reason) : QString(u"Failed to export CSV: "_s + reason);
}

QString AccountSettingsTexts::exportCsvSub() const
{
    return self().pick(u"通用标准格式，便于导入第三方密码管理器或 Excel"_s,
                       u"Standard format for 3rd-party password managers"_s);
}

QString AccountSettingsTexts::exportFailedWithReason(const QString &reason) const
{
    return self().isZh() ? QString(u"导出备份失败: "_s + reason) : QString(u"Failed to export backup: "_s + reason);
}

QString AccountSettingsTexts::exportPlaintextCsv() const
{
    return self().pick(u"导出为通用明文 CSV 表格 (.csv)"_s, u"Export as Plaintext CSV (.csv)"_s);
}

QString AccountSettingsTexts::exportSuccessSyncedMirror() const
{
    return self().pick(u"成功生成本机安全备份并同步镜像"_s, u"Local secure backup created and mirror synced"_s);
}

// Counts "条记录" in Chinese and "account" or "accounts" in English. Since the format follows the
// noun in English, the plural is settled in the middle of the sentence by englishCount.
QString AccountSettingsTexts::exportedCsvSuccess(int count) const
{
    return self().isZh()
               ? QString(u"成功导出 "_s + QString::number(count) + u" 条记录为通用 CSV"_s)
               : QString(u"Successfully exported "_s + englishCount(count, u"account", u"accounts") + u" to CSV"_s);
}

// The row for exports that are not CSV, so it names no format. The English ends with what
// englishCount returns, and 1 reads "1 account".
QString AccountSettingsTexts::exportedRecordsSuccess(int count) const
{
    return self().isZh() ? QString(u"成功导出 "_s + QString::number(count) + u" 条两步验证记录"_s)
                         : QString(u"Successfully exported "_s + englishCount(count, u"account", u"accounts"));
}

QString AccountSettingsTexts::feedbackAndSuggestions() const
{
    return self().pick(u"投诉与建议"_s, u"Feedback & Suggestions"_s);
}

// Beneath the title, this tells the user what the entry is good for. The Chinese adds that the
// message goes straight to the developer, which the English leaves out.
QString AccountSettingsTexts::feedbackAndSuggestionsSub() const
{
    return self().pick(u"问题反馈与功能建议，直达开发者"_s, u"Submit bug reports or feature requests"_s);
}

QString AccountSettingsTexts::feedbackComplaint() const
{
    return self().pick(u"投诉"_s, u"Complaint"_s);
}

QString AccountSettingsTexts::feedbackDetails() const
{
    return self().pick(u"反馈详情"_s, u"Feedback Details"_s);
}

QString AccountSettingsTexts::feedbackDetailsHint() const
{
    return self().pick(u"请详细描述您遇到的问题、改进建议或批评意见..."_s,
                       u"Please describe the issue or suggestion in detail..."_s);
}

QString AccountSettingsTexts::feedbackEmptyError() const
{
    return self().pick(u"请填写反馈内容"_s, u"Please enter feedback content"_s);
}

QString AccountSettingsTexts::feedbackSuggestion() const
{
    return self().pick(u"建议"_s, u"Suggestion"_s);
}

QString AccountSettingsTexts::feedbackThanks() const
{
    return self().pick(u"感谢您的反馈！我们已收到并将认真评估处理。"_s,
                       u"Thank you for your feedback! We will evaluate and process it."_s);
}

// The Chinese is the same as in feedbackAndSuggestions, but the English differs: "Feedback &
// Complaints" here, "Feedback & Suggestions" there. Replacing one row by the other would change
// the English screen.
QString AccountSettingsTexts::feedbackTitle() const
{
    return self().pick(u"投诉与建议"_s, u"Feedback & Complaints"_s);
}

// The lower limit of 3 is plain text and has to match the check that leads to this message. Empty
// input has its own row, feedbackEmptyError.
QString AccountSettingsTexts::feedbackTooShortError() const
{
    return self().pick(u"反馈内容过短，请至少输入3个字"_s,
                       u"Feedback is too short, please enter at least 3 characters"_s);
}

QString AccountSettingsTexts::feedbackType() const
{
    return self().pick(u"反馈类型"_s, u"Feedback Type"_s);
}

QString AccountSettingsTexts::filter2fa() const
{
    return self().pick(u"双重验证"_s, u"2FA"_s);
}

QString AccountSettingsTexts::filterNote() const
{
    return self().pick(u"安全备忘"_s, u"Notes"_s);
}

// Holds the version number too; see currentVersionTapToCheck for the rows that change with it.
QString AccountSettingsTexts::footerBrandTag() const
{
    return self().pick(u"本地优先加密 · 隐私至上 · v3.3.0"_s, u"Local-First Encryption · Privacy First · v3.3.0"_s);
}

// Speaks both to users who forgot the password and to those who never set one, since an account
// made through an SMS code may have none. The way out is the same for both: signing in by code.
QString AccountSettingsTexts::forgotOrNoPasswordHint() const
{
    return self().pick(u"忘记密码或未设置密码？使用验证码登录"_s, u"Forgot / No password? Sign in with SMS"_s);
}

QString AccountSettingsTexts::forgotPassword() const
{
    return self().pick(u"忘记密码"_s, u"Forgot Password"_s);
}

QString AccountSettingsTexts::foundLocalVault() const
{
    return self().pick(u"发现本机历史离线凭证库"_s, u"Local Offline Vault Found"_s);
}

QString AccountSettingsTexts::getSmsCode() const
{
    return self().pick(u"获取验证码"_s, u"Get Code"_s);
}

QString AccountSettingsTexts::goLogin() const
{
    return self().pick(u"去登录"_s, u"Sign In"_s);
}

QString AccountSettingsTexts::goToLogin() const
{
    return self().pick(u"前往登录"_s, u"Go to Login"_s);
}

// The ending is chosen in place, as the number is followed by more words: 1 gives "1 account from
// Google Authenticator", 7 gives "7 accounts". The Chinese puts the source between the measure
// word and the noun.
QString AccountSettingsTexts::googleMergeSuccess(int count) const
{
    return self().isZh() ? QString(u"成功合并导入 "_s + QString::number(count) + u" 条 Google 身份验证器记录"_s)
                         : QString(u"Successfully imported "_s + QString::number(count) +
                                   (count == 1 ? u" account"_s : u" accounts"_s) + u" from Google Authenticator"_s);
}

// The twin of googleMergeSuccess for an import that replaced the existing records. The difference
// matters to the user, because here earlier records are gone, so the caller has to pass on which
// strategy ran.
QString AccountSettingsTexts::googleOverwriteSuccess(int count) const
{
    return self().isZh() ? QString(u"成功覆盖恢复 "_s + QString::number(count) + u" 条 Google 身份验证器记录"_s)
                         : QString(u"Successfully overwritten "_s + QString::number(count) +
                                   (count == 1 ? u" account"_s : u" accounts"_s) + u" from Google Authenticator"_s);
}

// For a code that was taken as a Google transfer code but could not be read. A code of another
// kind gets notGoogleMigrationQr, which tells the user what to scan instead.
QString AccountSettingsTexts::googleParseFailedWithReason(const QString &reason) const
{
    return self().isZh() ? QString(u"解析 Google 迁移码失败: "_s + reason)
                         : QString(u"Failed to parse Google migration code: "_s + reason);
}

QString AccountSettingsTexts::gotIt() const
{
    return self().pick(u"我知道了"_s, u"Got it"_s);
}

QString AccountSettingsTexts::healthScoreLabel() const
{
    return self().pick(u"安全健康分"_s, u"Security Score"_s);
}

QString AccountSettingsTexts::hidePassword() const
{
    return self().pick(u"隐藏密码"_s, u"Hide password"_s);
}

// The same texts as gotIt. They are separate rows, so an edit to one leaves the buttons that use
// the other as they were.
QString AccountSettingsTexts::iKnow() const
{
    return self().pick(u"我知道了"_s, u"Got it"_s);
}

QString AccountSettingsTexts::iKnowRiskContinueExport() const
{
    return self().pick(u"我知道风险，继续导出"_s, u"I Understand Risk, Continue Export"_s);
}

QString AccountSettingsTexts::importBackup() const
{
    return self().pick(u"导入恢复数据"_s, u"Import & Restore Data"_s);
}

QString AccountSettingsTexts::importBackupSub() const
{
    return self().pick(u"从本地备份文件恢复两步验证记录"_s, u"Restore accounts from local backup file"_s);
}

// Starts the English with "Import failed" and not with the verb, so that reason follows directly
// after the colon in both languages. The reason itself is not translated here.
QString AccountSettingsTexts::importFailedWithReason(const QString &reason) const
{
    return self().isZh() ? QString(u"导入恢复失败: "_s + reason) : QString(u"Import failed: "_s + reason);
}

QString AccountSettingsTexts::importFromGoogle() const
{
    return self().pick(u"从 Google 身份验证器导入"_s, u"Import from Google Authenticator"_s);
}

QString AccountSettingsTexts::importFromGoogleSub() const
{
    return self().pick(u"直接扫描 Google 身份验证器“转移账号”生成的二维码"_s,
                       u"Scan QR code exported from Google Authenticator"_s);
}

QString AccountSettingsTexts::importStrategy() const
{
    return self().pick(u"导入策略"_s, u"Import Strategy"_s);
}

QString AccountSettingsTexts::importTotpBackup() const
{
    return self().pick(u"导入两步验证备份"_s, u"Import 2FA Backup"_s);
}

// Numbers from other countries are turned away by this wording: it asks for a mainland China
// number under +86. phoneNumberHint gives the expected length of 11 digits, without the country
// code.
QString AccountSettingsTexts::invalidPhoneNumberFormat() const
{
    return self().pick(u"请输入有效的中国大陆手机号 (+86)"_s,
                       u"Please enter a valid Chinese mainland phone number (+86)"_s);
}

QString AccountSettingsTexts::keylessAuthSuccess() const
{
    return self().pick(u"免密识别成功"_s, u"Keyless Recognition Success"_s);
}

QString AccountSettingsTexts::languageSystem() const
{
    return self().pick(u"跟随系统"_s, u"Follow System"_s);
}

// Combines the statement that nothing newer exists with a fixed version number, unlike
// alreadyLatestVersion, which names none and needs no change at a release.
QString AccountSettingsTexts::latestVersionLabel() const
{
    return self().pick(u"已是最新版本 v3.3.0"_s, u"Up to date · v3.3.0"_s);
}

QString AccountSettingsTexts::loadingCaptcha() const
{
    return self().pick(u"正在安全加载人机验证..."_s, u"Loading security verification..."_s);
}

QString AccountSettingsTexts::localDeviceSafeBackup() const
{
    return self().pick(u"本机安全备份（推荐 / 免密）"_s, u"Local Device Backup (Recommended / Keyless)"_s);
}

// This backup is encrypted with something unique to the device, so it restores without a password
// on this device. For a move to another phone or computer, crossDeviceBackupSub points to a
// password of the user's own.
QString AccountSettingsTexts::localDeviceSafeBackupSub() const
{
    return self().pick(u"使用当前设备硬件唯一标识自动 AES-256 加密。零记忆负担，本机恢复时秒级免密自愈。"_s,
                       u"Encrypted with on-device hardware key. Zero memory burden, instant keyless self-healing."_s);
}

// Describes the one-day period by its use, a working day. The period itself is 86400 seconds in
// autoLockTimeoutStatus, counted from leaving and not tied to midnight by this text's number.
QString AccountSettingsTexts::lock1DaySub() const
{
    return self().pick(u"当天工作时段内免重复验证，次日自动锁定"_s, u"Stay unlocked for the workday, lock next day"_s);
}

QString AccountSettingsTexts::lock1DayTitle() const
{
    return self().pick(u"1 天"_s, u"1 Day"_s);
}

QString AccountSettingsTexts::lock1HourSub() const
{
    return self().pick(u"适合日常会议或单次专注任务周期"_s, u"Ideal for meetings or focused work sessions"_s);
}

// The titles from 30 minutes to 1 month just name the period. For the line that tells the current
// setting, autoLockTimeoutStatus has its own sentences for these periods and does not use the
// titles.
QString AccountSettingsTexts::lock1HourTitle() const
{
    return self().pick(u"1 小时"_s, u"1 Hour"_s);
}

// Also returned by autoLockTimeoutStatus for 60 seconds, so the sentence has to work both as a
// choice and as the description of the current setting.
QString AccountSettingsTexts::lock1MinOption() const
{
    return self().pick(u"离开 1 分钟后锁定"_s, u"Lock after 1 minute"_s);
}

// The longest period on offer. The remark in brackets suggests turning the lock off to those who
// want no regular check, instead of an even longer period.
QString AccountSettingsTexts::lock1MonthSub() const
{
    return self().pick(u"最长锁定周期（无需定期验证可直接关闭安全锁）"_s,
                       u"Maximum cycle (disable lock if not needed)"_s);
}

// A month counts as 30 days: autoLockTimeoutStatus knows it as 2592000 seconds, which is 30 times
// 86400.
QString AccountSettingsTexts::lock1MonthTitle() const
{
    return self().pick(u"1 个月"_s, u"1 Month"_s);
}

QString AccountSettingsTexts::lock1WeekSub() const
{
    return self().pick(u"整周办公免打扰，周末结束后重新验证"_s, u"Stay unlocked for the workweek"_s);
}

QString AccountSettingsTexts::lock1WeekTitle() const
{
    return self().pick(u"1 周"_s, u"1 Week"_s);
}

QString AccountSettingsTexts::lock30MinSub() const
{
    return self().pick(u"依赖系统锁屏首道护栏，短暂离席免重复解锁"_s, u"Rely on OS screen lock for brief breaks"_s);
}

QString AccountSettingsTexts::lock30MinTitle() const
{
    return self().pick(u"30 分钟"_s, u"30 Minutes"_s);
}

QString AccountSettingsTexts::lock3HoursSub() const
{
    return self().pick(u"覆盖上午班、下午班或晚班整段工作时间"_s,
                       u"Covers a full morning, afternoon, or evening shift"_s);
}

// Adds to the length what it is meant for, half a working day or one shift. The status line for
// the same 10800 seconds leaves that remark out.
QString AccountSettingsTexts::lock3HoursTitle() const
{
    return self().pick(u"3 小时（半天班次）"_s, u"3 Hours (Single Shift)"_s);
}

QString AccountSettingsTexts::lock5MinOption() const
{
    return self().pick(u"离开 5 分钟后锁定"_s, u"Lock after 5 minutes"_s);
}

// The status line for 0 seconds as well, which stands for no delay at all and not for a lock that
// is turned off.
QString AccountSettingsTexts::lockImmediatelyOption() const
{
    return self().pick(u"退后台或锁屏立即锁定"_s, u"Lock immediately on leave"_s);
}

// A choice with a remark in brackets about its strength. The status line for the same setting
// comes from lockImmediatelyOption, so a change of wording has to consider both.
QString AccountSettingsTexts::lockImmediatelyRec() const
{
    return self().pick(u"立即锁定（极高安全）"_s, u"Immediately (Maximum Security)"_s);
}

QString AccountSettingsTexts::lockImmediatelySub() const
{
    return self().pick(u"退入后台、失焦或锁屏时立即锁定"_s, u"Lock immediately on background or screen lock"_s);
}

QString AccountSettingsTexts::lockVaultNow() const
{
    return self().pick(u"立即锁定凭证库"_s, u"Lock Vault Now"_s);
}

// Locks the screen and asks for verification again. vaultLockNowSub speaks of another act,
// removing the master key from memory, and the two should not be swapped.
QString AccountSettingsTexts::lockVaultNowSub() const
{
    return self().pick(u"立即挂锁当前界面，再次进入需重新验证"_s,
                       u"Lock screen immediately and require verification"_s);
}

// The space between the two Chinese characters belongs to the label. goLogin and loginNow read the
// same in English but differ in Chinese, so the rows stay separate.
QString AccountSettingsTexts::loginButton() const
{
    return self().pick(u"登 录"_s, u"Sign In"_s);
}

QString AccountSettingsTexts::loginNow() const
{
    return self().pick(u"立即登录"_s, u"Sign In"_s);
}

QString AccountSettingsTexts::loginOrRegister() const
{
    return self().pick(u"登录或注册账号"_s, u"Sign In or Register"_s);
}

QString AccountSettingsTexts::loginOrRegisterSub() const
{
    return self().pick(u"开启云端安全备份与跨设备多端实时同步"_s, u"Enable cloud backup and multi-device sync"_s);
}

// Shows which account is about to be left. The Chinese puts it in brackets, so an empty account
// would leave them empty; logoutConfirmPrompt asks the same without a name.
QString AccountSettingsTexts::logoutConfirmAccount(const QString &account) const
{
    return self().isZh() ? QString(u"确定要退出当前账号 ("_s + account + u") 吗？"_s)
                         : QString(u"Are you sure you want to log out of "_s + account + u"?"_s);
}

QString AccountSettingsTexts::logoutConfirmPrompt() const
{
    return self().pick(u"确定要退出当前登录账号吗？"_s, u"Are you sure you want to log out?"_s);
}

// Goes beyond the plain question of logoutConfirmPrompt: after logging out, data is kept on this
// device alone and no longer reaches the cloud, so losing the device would lose the data.
QString AccountSettingsTexts::logoutRiskWarning() const
{
    return self().pick(
        u"退出账号后将回退到离线模式，数据只保留在本地，无法同步到云端，数据有丢失风险，确认吗？"_s,
        u"Logging out returns to offline mode. Data will only stay on this device and cannot sync to cloud. Proceed?"_s);
}

QString AccountSettingsTexts::logoutSub() const
{
    return self().pick(u"安全清除当前设备已解密的会话缓存"_s,
                       u"Securely clear decrypted session cache on this device"_s);
}

// Tells two acts apart: the close button hides the window while alerts and sync go on, and ⌘Q ends
// the app. The shortcut is a macOS one, so the row does not suit other desktops.
QString AccountSettingsTexts::macosHideOnCloseSub() const
{
    return self().pick(u"点击关闭按钮仅隐藏窗口，保持 AI 审批通知与实时同步在线（⌘Q 彻底退出）"_s,
                       u"Hide window instead of quitting to keep AI alerts and live sync active (⌘Q to quit)"_s);
}

QString AccountSettingsTexts::macosHideOnCloseTitle() const
{
    return self().pick(u"关闭窗口时隐藏到后台"_s, u"Hide to Background on Close"_s);
}

// Differs from mergeImportTitle in the Chinese brackets alone: half-width with a space here,
// full-width there. The English is the same in both.
QString AccountSettingsTexts::mergeImportRec() const
{
    return self().pick(u"合并导入 (推荐)"_s, u"Merge Import (Recommended)"_s);
}

QString AccountSettingsTexts::mergeImportSub() const
{
    return self().pick(u"保留现有数据，智能排重"_s, u"Keep existing data, smart deduplication"_s);
}

// Spells out what merging does: existing records are kept and just the new ones from the backup
// are added. overwriteAllSubtext describes the opposite choice, which clears the current records
// first.
QString AccountSettingsTexts::mergeImportSubtext() const
{
    return self().pick(u"保留当前已有记录，仅追加备份中的新验证码"_s,
                       u"Keep existing records, only add new accounts from backup"_s);
}

QString AccountSettingsTexts::mergeImportTitle() const
{
    return self().pick(u"合并导入（推荐）"_s, u"Merge Import (Recommended)"_s);
}

// count is put into the text as it comes, so it should be the number of records really added, not
// the number found in the file. 1 gives "account" and 0 gives "0 accounts".
QString AccountSettingsTexts::mergeImportedSuccess(int count) const
{
    return self().isZh() ? QString(u"成功合并导入 "_s + QString::number(count) + u" 条两步验证记录"_s)
                         : QString(u"Successfully merged and imported "_s + QString::number(count) +
                                   (count == 1 ? u" account"_s : u" accounts"_s));
}

QString AccountSettingsTexts::mergeToNewAccount() const
{
    return self().pick(u"合并导入至新账号（推荐）"_s, u"Merge into New Account (Recommended)"_s);
}

// One of two answers to accountSwitchDesc. This one joins the local records with those of the new
// account; onlyLoadNewAccountSub describes the other, which clears them.
QString AccountSettingsTexts::mergeToNewAccountSub() const
{
    return self().pick(u"将本地现存令牌与新账号云端合并，防止数据丢失。"_s,
                       u"Merge local accounts with new cloud account to prevent data loss."_s);
}

QString AccountSettingsTexts::migrationGuide() const
{
    return self().pick(u"主流验证器搬家指南"_s, u"Migration Guide"_s);
}

QString AccountSettingsTexts::migrationGuideSub() const
{
    return self().pick(u"查看 Google、Bitwarden、Aegis 与微软迁移教程"_s,
                       u"Tutorials for Google, Bitwarden, Aegis & Microsoft"_s);
}

QString AccountSettingsTexts::newPassword() const
{
    return self().pick(u"新密码"_s, u"New Password"_s);
}

// As in alreadyHaveAccount, the English carries a space at its end and the Chinese does not.
QString AccountSettingsTexts::noAccountYet() const
{
    return self().pick(u"还没有账号？"_s, u"Don't have an account? "_s);
}

QString AccountSettingsTexts::noArchivedRecords() const
{
    return self().pick(u"暂无已归档验证码"_s, u"No archived accounts"_s);
}

QString AccountSettingsTexts::noBackupFileSelected() const
{
    return self().pick(u"未选取备份文件或未检测到有效数据"_s, u"No backup file selected or valid data found"_s);
}

QString AccountSettingsTexts::noRecordsToExport() const
{
    return self().pick(u"当前暂无两步验证记录可供导出"_s, u"No records available to export"_s);
}

// The source stands inside the Chinese sentence with a space on each side, and at the very end of
// the English one, so the English has no closing full stop to place after it.
QString AccountSettingsTexts::noValidRecordsInSource(const QString &source) const
{
    return self().isZh() ? QString(u"未在 "_s + source + u" 中发现任何两步验证 (TOTP) 有效记录"_s)
                         : QString(u"No valid 2FA records found in "_s + source);
}

// Says both what is wrong and where to find the right code, by quoting the menu path of Google
// Authenticator. The inner quotes are escaped in the English, while the Chinese uses full-width
// ones.
QString AccountSettingsTexts::notGoogleMigrationQr() const
{
    return self().pick(
        u"该二维码不是 Google 身份验证器的转移二维码（请在 Google Authenticator 中点击“转移账号 -> 导出账号”）"_s,
        u"This is not a Google Authenticator export QR. (In Google Authenticator tap \"Transfer accounts -> Export\")"_s);
}

QString AccountSettingsTexts::notNow() const
{
    return self().pick(u"暂不"_s, u"Not Now"_s);
}

// The answer that turns down restoring old data. The English equals notNow, but the Chinese names
// the act, "暂不恢复", so the general row would be vaguer there.
QString AccountSettingsTexts::notRestoreNow() const
{
    return self().pick(u"暂不恢复"_s, u"Not Now"_s);
}

QString AccountSettingsTexts::offlineBadge() const
{
    return self().pick(u"离线模式"_s, u"Offline"_s);
}

QString AccountSettingsTexts::oneKeyRestoreOldData() const
{
    return self().pick(u"一键恢复旧数据"_s, u"Restore Old Data"_s);
}

QString AccountSettingsTexts::onlyLoadNewAccount() const
{
    return self().pick(u"仅加载新账号数据"_s, u"Load New Account Only"_s);
}

// Warns that the local records of the earlier account are cleared. The same count of records that
// accountSwitchDesc names is what the user gives up here.
QString AccountSettingsTexts::onlyLoadNewAccountSub() const
{
    return self().pick(u"清空本地旧账号数据，仅保留新账号云端令牌。"_s,
                       u"Clear local old accounts and load new account tokens only."_s);
}

QString AccountSettingsTexts::openBrowserFailed(const QString &reason) const
{
    return self().isZh() ? QString(u"调起浏览器失败: "_s + reason) : QString(u"Failed to open browser: "_s + reason);
}

QString AccountSettingsTexts::openFolder() const
{
    return self().pick(u"打开所在文件夹"_s, u"Open Folder"_s);
}

QString AccountSettingsTexts::openInBrowser() const
{
    return self().pick(u"浏览器打开"_s, u"Open in Browser"_s);
}

QString AccountSettingsTexts::orientationLandscape() const
{
    return self().pick(u"锁定横屏"_s, u"Landscape Only"_s);
}

QString AccountSettingsTexts::orientationLandscapeDesc() const
{
    return self().pick(u"始终保持横向宽屏显示"_s, u"Always keep horizontal landscape display"_s);
}

QString AccountSettingsTexts::orientationPortrait() const
{
    return self().pick(u"锁定竖屏"_s, u"Portrait Only"_s);
}

QString AccountSettingsTexts::orientationPortraitDesc() const
{
    return self().pick(u"始终保持竖向显示"_s, u"Always keep vertical display"_s);
}

QString AccountSettingsTexts::orientationSystem() const
{
    return self().pick(u"跟随系统"_s, u"Follow System"_s);
}

// The rotation follows the device here; the two rows for a fixed direction promise that the
// display stays as it is however the device is held.
QString AccountSettingsTexts::orientationSystemDesc() const
{
    return self().pick(u"根据设备旋转方向自动切换"_s, u"Rotate automatically with device sensor"_s);
}

QString AccountSettingsTexts::overwriteAllSubtext() const
{
    return self().pick(u"清空现有所有验证码，完全以备份文件为准"_s,
                       u"Clear all current records, completely overwrite with backup"_s);
}

QString AccountSettingsTexts::overwriteAllTitle() const
{
    return self().pick(u"覆盖全部"_s, u"Overwrite All"_s);
}

// Says "overwritten and restored" because the records present before the import were replaced. The
// plural rule is the one of mergeImportedSuccess: 1 is singular, any other number is not.
QString AccountSettingsTexts::overwriteImportedSuccess(int count) const
{
    return self().isZh() ? QString(u"成功覆盖恢复 "_s + QString::number(count) + u" 条两步验证记录"_s)
                         : QString(u"Successfully overwritten and restored "_s + QString::number(count) +
                                   (count == 1 ? u" account"_s : u" accounts"_s));
}

QString AccountSettingsTexts::overwriteRestore() const
{
    return self().pick(u"覆盖恢复"_s, u"Overwrite & Restore"_s);
}

QString AccountSettingsTexts::overwriteRestoreSub() const
{
    return self().pick(u"清空当前，完全替换"_s, u"Clear existing data, completely replace"_s);
}

// The first of five guides, for Android, desktop, iOS, macOS and HarmonyOS. None of them looks at
// the platform, so the caller has to pick the right one; the desktop text does not lead to a
// system setting at all.
QString AccountSettingsTexts::passkeyProviderAndroidGuide() const
{
    return self().pick(u"点击此处直达系统「密码、通行密钥与自动填充」开启（部分国产手机会隐藏该系统菜单）"_s,
                       u"Tap here to jump directly to System Credential Provider settings"_s);
}

// The shortcut Ctrl+Shift+L is written out in both languages and has to match the one that opens
// the quick fill panel. The text asks for a click, so the place that shows it must offer the
// options.
QString AccountSettingsTexts::passkeyProviderDesktopGuide() const
{
    return self().pick(
        u"支持 Ctrl+Shift+L 快捷填充面板与敏感防泄露复制；配合浏览器扩展可自动填表，点击配置桌面快捷填充。"_s,
        u"Use Ctrl+Shift+L Quick Fill & Chrome Extension for browser autofill. Click to configure desktop options."_s);
}

// The path quotes the menu names of iOS, in the language of the text. macOS has its own row, as
// its path starts at "System Settings" and the app is named without "TOTP" there.
QString AccountSettingsTexts::passkeyProviderIosGuide() const
{
    return self().pick(u"前往「设置 → 通用 → 自动填充与密码」开启 Orvane TOTP"_s,
                       u"Enable Orvane TOTP in Settings → General → AutoFill & Passwords"_s);
}

QString AccountSettingsTexts::passkeyProviderMacosGuide() const
{
    return self().pick(u"前往「系统设置 → 通用 → 自动填充与密码」开启 Orvane"_s,
                       u"Enable Orvane in System Settings → General → AutoFill & Passwords"_s);
}

// Explains why no switch is offered: the system keeps its autofill for itself, so credentials are
// synced and copied but not filled in. The Chinese also mentions one-tap copying.
QString AccountSettingsTexts::passkeyProviderOhosGuide() const
{
    return self().pick(
        u"鸿蒙端支持全量凭据加密同步与一键复制（HarmonyOS NEXT 系统自动填充暂仅限系统密码保险箱）。"_s,
        u"Credentials sync here (HarmonyOS NEXT reserves system AutoFill extensions for @systemapi apps)."_s);
}

QString AccountSettingsTexts::passkeyProviderOpenSettings() const
{
    return self().pick(u"前往系统设置开启"_s, u"Open System Settings"_s);
}

// version is the lowest system version that will do and goes in as given, so it should carry the
// system's name along if that is wanted, as in "Android 14".
QString AccountSettingsTexts::passkeyProviderOsTooOld(const QString &version) const
{
    return self().isZh() ? QString(u"系统通行密钥填充需要 "_s + version + u" 或更高版本"_s)
                         : QString(u"System passkey autofill requires "_s + version + u" or later"_s);
}

QString AccountSettingsTexts::passkeyProviderRomDesyncBadge() const
{
    return self().pick(u"未同步"_s, u"Not Synced"_s);
}

// One text with its own line breaks: an explanation, an empty line, then three numbered steps. The
// first step speaks of the button below, which is the one worded by
// passkeyProviderRomDesyncOpenSettings, so the dialog has to place that button under the text.
QString AccountSettingsTexts::passkeyProviderRomDesyncDialogBody() const
{
    return self().pick(
        u"Orvane 已被设为您的自动填充服务，但当前 ROM 尚未将 Android 凭据管理器同步给它。\n\n部分定制 ROM 上的第三方通行密钥管理器都会受此影响：\n1. 点击下方按钮直达系统「凭据提供方」设置（部分 ROM 隐藏了该菜单），确认已开启 Orvane TOTP。\n2. 在 Chrome 设置 → 自动填充服务中，选择“使用其他服务自动填充”。\n3. 若厂商自带的管理器仍拦截通行密钥，说明该 ROM 限制了第三方 CredentialProvider 绑定。"_s,
        u"Orvane is enabled as your Autofill service, but the ROM has not synced Android's Credential Manager to it.\n\nThis affects third-party passkey managers on some custom ROMs:\n1. Tap the button below to jump directly to System Credential Provider settings (some ROMs hide this menu entry) and confirm Orvane TOTP is toggled on.\n2. In Chrome Settings → Autofill services, choose \"Autofill using another service\".\n3. If the OEM manager still intercepts Passkeys, this ROM restricts third-party CredentialProvider binding."_s);
}

QString AccountSettingsTexts::passkeyProviderRomDesyncDialogTitle() const
{
    return self().pick(u"系统通行密钥服务未生效"_s, u"Passkey Provider Not Synced by ROM"_s);
}

QString AccountSettingsTexts::passkeyProviderRomDesyncOpenSettings() const
{
    return self().pick(u"去系统设置检查"_s, u"Check Settings"_s);
}

QString AccountSettingsTexts::passkeyProviderSectionTitle() const
{
    return self().pick(u"系统自动填充与通行密钥"_s, u"System AutoFill & Passkeys"_s);
}

// One of the badges for the state of the system's autofill, next to passkeyProviderStatusEnabled
// and passkeyProviderRomDesyncBadge. The third is for a service that is enabled but not yet known
// to the passkey part of the system.
QString AccountSettingsTexts::passkeyProviderStatusDisabled() const
{
    return self().pick(u"未启用"_s, u"Not Enabled"_s);
}

QString AccountSettingsTexts::passkeyProviderStatusEnabled() const
{
    return self().pick(u"已启用"_s, u"Enabled"_s);
}

QString AccountSettingsTexts::passkeyProviderTroubleshootAction() const
{
    return self().pick(u"查看排查说明"_s, u"Troubleshoot"_s);
}

QString AccountSettingsTexts::passwordChangeSuccess() const
{
    return self().pick(u"密码修改成功"_s, u"Password changed successfully"_s);
}

QString AccountSettingsTexts::passwordEmptyError() const
{
    return self().pick(u"请输入密码"_s, u"Please enter password"_s);
}

QString AccountSettingsTexts::passwordHint() const
{
    return self().pick(u"请输入登录密码"_s, u"Enter login password"_s);
}

QString AccountSettingsTexts::passwordLogin() const
{
    return self().pick(u"账号密码登录"_s, u"Password Login"_s);
}

// States the same rule as passwordTooShortError in other Chinese words; the English is identical.
// Both rows name the 6, so they have to be changed together.
QString AccountSettingsTexts::passwordMinLength6() const
{
    return self().pick(u"密码长度不能少于 6 位"_s, u"Password must be at least 6 characters"_s);
}

QString AccountSettingsTexts::passwordMinLengthHint() const
{
    return self().pick(u"至少 6 位字符"_s, u"At least 6 characters"_s);
}

// Promises that the user is already signed in, so it fits a reset that is followed by a sign-in
// and not one that ends at the login page.
QString AccountSettingsTexts::passwordResetSuccess() const
{
    return self().pick(u"密码重置成功，已自动为您登录"_s, u"Password reset successfully, signed in automatically"_s);
}

QString AccountSettingsTexts::passwordTooShortError() const
{
    return self().pick(u"密码长度至少为 6 位"_s, u"Password must be at least 6 characters"_s);
}

QString AccountSettingsTexts::phoneNumber() const
{
    return self().pick(u"手机号"_s, u"Mobile Phone"_s);
}

// Asks for the 11 digits alone and shows a sample of that shape. The number is a pattern to copy,
// not one to be dialled.
QString AccountSettingsTexts::phoneNumberHint() const
{
    return self().pick(u"请输入 11 位手机号 (如 13800000000)"_s, u"Enter 11-digit mobile number (e.g. 13800000000)"_s);
}

QString AccountSettingsTexts::phoneRegisterTitle() const
{
    return self().pick(u"手机号注册"_s, u"Register with Phone"_s);
}

QString AccountSettingsTexts::pleaseEnterDecryptPassword() const
{
    return self().pick(u"请输入解密密码"_s, u"Please enter decryption password"_s);
}

QString AccountSettingsTexts::pleaseEnterPhoneNumber() const
{
    return self().pick(u"请输入手机号"_s, u"Please enter phone number"_s);
}

QString AccountSettingsTexts::pleaseEnterSmsCode() const
{
    return self().pick(u"请输入短信验证码"_s, u"Please enter SMS code"_s);
}

QString AccountSettingsTexts::privacyPolicySub() const
{
    return self().pick(u"零数据追踪与本地离线计算保障"_s, u"Zero tracking & local offline computing"_s);
}

QString AccountSettingsTexts::protectedByDeviceKey() const
{
    return self().pick(u"受设备硬件密钥保护"_s, u"Protected by Device Hardware Key"_s);
}

QString AccountSettingsTexts::refreshFailed() const
{
    return self().pick(u"刷新失败"_s, u"Refresh failed"_s);
}

QString AccountSettingsTexts::registerNow() const
{
    return self().pick(u"立即注册"_s, u"Sign Up"_s);
}

QString AccountSettingsTexts::registerSuccess() const
{
    return self().pick(u"注册成功"_s, u"Registration Successful"_s);
}

// account is set between spaces in both languages, so it should come without any of its own. The
// text asks the user to sign in, which means that registering alone does not do it.
QString AccountSettingsTexts::registerSuccessMsg(const QString &account) const
{
    return self().isZh() ? QString(u"账号 "_s + account + u" 已成功注册！现在可以使用您的新账号登录。"_s)
                         : QString(u"Account "_s + account + u" has registered successfully! You can sign in now."_s);
}

QString AccountSettingsTexts::registering() const
{
    return self().pick(u"正在注册..."_s, u"Registering..."_s);
}

QString AccountSettingsTexts::reload() const
{
    return self().pick(u"重新加载"_s, u"Reload"_s);
}

QString AccountSettingsTexts::rescueVaultRestored() const
{
    return self().pick(u"🎉 已成功自愈恢复离线凭证库！"_s, u"🎉 Successfully restored offline vault!"_s);
}

// Meant to be asked for again as the seconds run down: 45 gives "45s 后重发" or "Resend in 45s". The
// row has no wording for 0, where the caller should go back to getSmsCode.
QString AccountSettingsTexts::resendCooldown(int seconds) const
{
    return self().isZh() ? QString(QString::number(seconds) + u"s 后重发"_s)
                         : QString(u"Resend in "_s + QString::number(seconds) + u"s"_s);
}

QString AccountSettingsTexts::resetPasswordSubtitle() const
{
    return self().pick(u"通过绑定的手机验证码，安全重置您的登录密码"_s,
                       u"Securely reset your login password using verified SMS code"_s);
}

QString AccountSettingsTexts::resetPasswordTitle() const
{
    return self().pick(u"重置登录密码"_s, u"Reset Login Password"_s);
}

QString AccountSettingsTexts::restartNow() const
{
    return self().pick(u"立即重启"_s, u"Restart Now"_s);
}

// Explains first why there is something to restore, then asks. oneKeyRestoreOldData and
// notRestoreNow word the two answers. The backup was encrypted with a key of this device, so no
// password is mentioned.
QString AccountSettingsTexts::restoreOldDataDesc() const
{
    return self().pick(
        u"检测到您此前可能在本机使用过两步验证。由于当前处于未登录离线状态，系统已通过当前设备专属硬件凭证（AES-256）为您保留了离线安全备份。\n\n是否立即一键恢复旧数据？"_s,
        u"Detected that you may have used 2FA on this device. The system preserved an encrypted backup using your device key (AES-256).\n\nRestore old accounts now?"_s);
}

QString AccountSettingsTexts::retryLoad() const
{
    return self().pick(u"重试加载"_s, u"Retry"_s);
}

QString AccountSettingsTexts::returnToLogin() const
{
    return self().pick(u"返回登录"_s, u"Return to Login"_s);
}

// Leads back to using the app without an account, which is another way than returnToLogin.
QString AccountSettingsTexts::returnToOfflineVault() const
{
    return self().pick(u"返回本地离线凭证库"_s, u"Return to Offline Vault"_s);
}

QString AccountSettingsTexts::rfcStandardDesc() const
{
    return self().pick(u"RFC 6238 国际标准算法兼容"_s, u"RFC 6238 Standard Algorithm"_s);
}

QString AccountSettingsTexts::screenOrientation() const
{
    return self().pick(u"屏幕方向"_s, u"Screen Orientation"_s);
}

QString AccountSettingsTexts::secureNoteCredential() const
{
    return self().pick(u"安全备忘 / 凭据"_s, u"Secure Note / Credential"_s);
}

QString AccountSettingsTexts::securityAndProtection() const
{
    return self().pick(u"安全与防护"_s, u"Security & Protection"_s);
}

QString AccountSettingsTexts::selectAll() const
{
    return self().pick(u"全选全部"_s, u"Select All"_s);
}

QString AccountSettingsTexts::selectAtLeastOneRecord() const
{
    return self().pick(u"请至少选择一条需要导入的两步验证记录"_s, u"Please select at least one record to import"_s);
}

QString AccountSettingsTexts::selectAutoLockTime() const
{
    return self().pick(u"选择自动锁定时间"_s, u"Select Auto-Lock Timeout"_s);
}

QString AccountSettingsTexts::selectTheme() const
{
    return self().pick(u"选择主题外观"_s, u"Select Theme Appearance"_s);
}

// Just the Chinese closes with a measure word: 3 of 12 gives "已选 3 / 12 项" and "Selected 3 / 12".
// Neither number is checked against the other.
QString AccountSettingsTexts::selectedItemsCount(int selected, int total) const
{
    return self().isZh()
               ? QString(u"已选 "_s + QString::number(selected) + u" / "_s + QString::number(total) + u" 项"_s)
               : QString(u"Selected "_s + QString::number(selected) + u" / "_s + QString::number(total));
}

QString AccountSettingsTexts::serviceAndAbout() const
{
    return self().pick(u"服务与关于"_s, u"Services & About"_s);
}

QString AccountSettingsTexts::setPassword() const
{
    return self().pick(u"设置密码"_s, u"Set Password"_s);
}

QString AccountSettingsTexts::settings() const
{
    return self().pick(u"设置"_s, u"Settings"_s);
}

// Names the macOS file manager, so it fits that system alone; openFolder says the same without
// naming one.
QString AccountSettingsTexts::showInFinder() const
{
    return self().pick(u"在访达中显示"_s, u"Show in Finder"_s);
}

QString AccountSettingsTexts::showPassword() const
{
    return self().pick(u"显示密码"_s, u"Show password"_s);
}

// The space at the start is part of the text in both languages and keeps the link apart from words
// placed before it.
QString AccountSettingsTexts::signInNow() const
{
    return self().pick(u" 立即登录"_s, u" Sign In"_s);
}

QString AccountSettingsTexts::signingIn() const
{
    return self().pick(u"正在登录..."_s, u"Signing in..."_s);
}

// The code's length is stated here as 6 digits. It has to match what the service sends and what
// the input field accepts.
QString AccountSettingsTexts::sixDigitCodeHint() const
{
    return self().pick(u"6 位数字"_s, u"6-digit code"_s);
}

QString AccountSettingsTexts::smartImportFile() const
{
    return self().pick(u"从备份文件智能识别导入 (推荐)"_s, u"Smart Import from File (Recommended)"_s);
}

// Lists the formats that are recognised by name. The list is plain text, so a format that is added
// or dropped has to be entered here, in both languages.
QString AccountSettingsTexts::smartImportFileSub() const
{
    return self().pick(u"自动识别 Bitwarden、Aegis、2FAS、通用 CSV 与文本"_s,
                       u"Auto-detect Bitwarden, Aegis, 2FAS, CSV, and text"_s);
}

QString AccountSettingsTexts::smsCode() const
{
    return self().pick(u"短信验证码"_s, u"SMS Code"_s);
}

// Joins the seconds left with a bare "s" in both languages, so there is no plural to settle. 30
// gives "please retry after 30s".
QString AccountSettingsTexts::smsFrequentError(int seconds) const
{
    return self().isZh()
               ? QString(u"验证码发送过于频繁，请 "_s + QString::number(seconds) + u"s 后再试"_s)
               : QString(u"SMS sent too frequently, please retry after "_s + QString::number(seconds) + u"s"_s);
}

QString AccountSettingsTexts::smsLogin() const
{
    return self().pick(u"短信验证码登录"_s, u"SMS Login"_s);
}

QString AccountSettingsTexts::softwareUpdate() const
{
    return self().pick(u"软件更新"_s, u"Software Update"_s);
}

QString AccountSettingsTexts::submitChangePassword() const
{
    return self().pick(u"确认修改"_s, u"Confirm Change"_s);
}

QString AccountSettingsTexts::submitFeedback() const
{
    return self().pick(u"提交反馈"_s, u"Submit Feedback"_s);
}

QString AccountSettingsTexts::submitResetPassword() const
{
    return self().pick(u"重置密码并登录"_s, u"Reset Password & Sign In"_s);
}

QString AccountSettingsTexts::syncCloudData() const
{
    return self().pick(u"刷新云端数据"_s, u"Sync Cloud Vault"_s);
}

QString AccountSettingsTexts::syncCloudDataSub() const
{
    return self().pick(u"立即同步远程最新两步验证记录"_s, u"Sync latest 2FA records from remote"_s);
}

QString AccountSettingsTexts::syncNormal() const
{
    return self().pick(u"云端同步正常"_s, u"Cloud Sync Normal"_s);
}

QString AccountSettingsTexts::syncing() const
{
    return self().pick(u"正在同步..."_s, u"Syncing..."_s);
}

QString AccountSettingsTexts::syncingSub() const
{
    return self().pick(u"正在与服务器双向同步..."_s, u"Syncing with cloud server..."_s);
}

QString AccountSettingsTexts::themeDark() const
{
    return self().pick(u"深色模式"_s, u"Dark Mode"_s);
}

QString AccountSettingsTexts::themeLight() const
{
    return self().pick(u"浅色模式"_s, u"Light Mode"_s);
}

QString AccountSettingsTexts::themeMode() const
{
    return self().pick(u"主题外观"_s, u"Theme Appearance"_s);
}

// The Chinese is the same as languageSystem and orientationSystem, but the English here is "System
// Default" and not "Follow System".
QString AccountSettingsTexts::themeSystem() const
{
    return self().pick(u"跟随系统"_s, u"System Default"_s);
}

QString AccountSettingsTexts::thirdPartyMigration() const
{
    return self().pick(u"第三方应用迁移导入"_s, u"Third-Party App Migration"_s);
}

QString AccountSettingsTexts::thirdPartyMigrationSub() const
{
    return self().pick(u"从 Bitwarden、Google 身份验证器一键搬家"_s, u"Import from Bitwarden, Google Authenticator"_s);
}

// The short form of unregisteredPhoneNotice. Both tell the user beforehand that signing in with an
// unknown number creates an account, so one of them should be visible before the code is
// confirmed.
QString AccountSettingsTexts::unregisteredPhoneAutoCreate() const
{
    return self().pick(u"未注册手机验证后自动创建账号"_s, u"Unregistered phone number will be created automatically"_s);
}

QString AccountSettingsTexts::unregisteredPhoneNotice() const
{
    return self().pick(u"未注册的手机号验证成功后将自动创建账号"_s,
                       u"Unregistered phone will be registered automatically upon verification"_s);
}

// Both sizes arrive as finished texts with their units, so no number is formatted here. "12 MB"
// and "48 MB" give "已下载 12 MB / 48 MB" and "12 MB of 48 MB downloaded".
QString AccountSettingsTexts::updateDownloadedSize(const QString &received, const QString &total) const
{
    return self().isZh() ? QString(u"已下载 "_s + received + u" / "_s + total)
                         : QString(received + u" of "_s + total + u" downloaded"_s);
}

QString AccountSettingsTexts::updateDownloadingBadge() const
{
    return self().pick(u"下载中"_s, u"Downloading"_s);
}

// Tells the user that downloading alone does not update the app: a restart completes it, and work
// can go on until then.
QString AccountSettingsTexts::updateDownloadingHint() const
{
    return self().pick(u"下载完成后重启即可完成更新，期间可正常使用"_s,
                       u"Restart to finish once the download completes. You can keep using the app."_s);
}

// version ends the sentence in both languages. No "v" is added, so it is shown just as it was
// passed.
QString AccountSettingsTexts::updateDownloadingTitle(const QString &version) const
{
    return self().isZh() ? QString(u"正在下载新版本 "_s + version) : QString(u"Downloading version "_s + version);
}

QString AccountSettingsTexts::updateFailedRetry() const
{
    return self().pick(u"更新失败 · 点击重试"_s, u"Update failed · Click to retry"_s);
}

QString AccountSettingsTexts::updateInstalling() const
{
    return self().pick(u"正在安装更新..."_s, u"Installing update..."_s);
}

QString AccountSettingsTexts::updateReadyBadge() const
{
    return self().pick(u"可安装"_s, u"Ready"_s);
}

// For the state after the download and before the restart. The version stands in the middle, so
// the spaces around it belong to the neighbouring pieces.
QString AccountSettingsTexts::updateReadyTitle(const QString &version) const
{
    return self().isZh() ? QString(u"新版本 "_s + version + u" 已下载完成"_s)
                         : QString(u"Version "_s + version + u" downloaded"_s);
}

QString AccountSettingsTexts::userAgreementSub() const
{
    return self().pick(u"了解服务范围、使用准则与权利义务"_s, u"Terms of service, guidelines, and rights"_s);
}

QString AccountSettingsTexts::vaultDisableConfirmAction() const
{
    return self().pick(u"确认解密并关闭"_s, u"Confirm & Disable"_s);
}

QString AccountSettingsTexts::vaultDisableE2ee() const
{
    return self().pick(u"关闭凭证数据加密"_s, u"Disable Credential Encryption"_s);
}

QString AccountSettingsTexts::vaultDisableE2eeSub() const
{
    return self().pick(u"解密本地凭证并恢复为普通云端同步"_s, u"Decrypt local records and revert to standard sync"_s);
}

QString AccountSettingsTexts::vaultDisableSuccess() const
{
    return self().pick(u"已成功关闭凭证数据加密"_s, u"Credential Encryption disabled successfully"_s);
}

// States the price of turning encryption off: the records are decrypted on the device and from
// then on lie in the cloud unencrypted. It has to be shown before vaultDisableConfirmAction can be
// pressed, not after.
QString AccountSettingsTexts::vaultDisableWarning() const
{
    return self().pick(
        u"关闭后，您的所有凭据将在本机解密并同步至云端，云端将不再以密文形式存储。您可以随时重新开启。"_s,
        u"All records will be decrypted on your device and synced to cloud. Cloud records will no longer be encrypted. You can re-enable anytime."_s);
}

QString AccountSettingsTexts::vaultE2eeDisabledBadge() const
{
    return self().pick(u"未开启"_s, u"Not Enabled"_s);
}

QString AccountSettingsTexts::vaultE2eeEnabledBadge() const
{
    return self().pick(u"已开启"_s, u"Enabled"_s);
}

// Shown instead of the setup when nobody is signed in, because the encryption is bound to a cloud
// account.
QString AccountSettingsTexts::vaultE2eeLoginPrompt() const
{
    return self().pick(u"凭证数据加密需要绑定云端账号，请先登录"_s,
                       u"Credential Encryption requires an account. Please log in first."_s);
}

QString AccountSettingsTexts::vaultRecoveryEnterKey() const
{
    return self().pick(u"请输入 24 位应急恢复密钥"_s, u"Please enter 24-char recovery key"_s);
}

// The same pattern in both languages: six groups of four make the 24 characters that the
// neighbouring rows speak of, and the five hyphens bring the written form to 29.
QString AccountSettingsTexts::vaultRecoveryKeyHint() const
{
    return self().pick(u"XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"_s, u"XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"_s);
}

QString AccountSettingsTexts::vaultRecoveryKeyLabel() const
{
    return self().pick(u"24 位应急恢复密钥"_s, u"24-Character Recovery Key"_s);
}

QString AccountSettingsTexts::vaultRecoveryNewPasswordHint() const
{
    return self().pick(u"请输入新主密码"_s, u"Enter new master password"_s);
}

QString AccountSettingsTexts::vaultRecoveryNewPasswordLabel() const
{
    return self().pick(u"设定新保管库主密码 (至少 8 位)"_s, u"Set New Master Password (min 8 chars)"_s);
}

// The minimum of 8 is that of the master password and also stands in
// vaultRecoveryNewPasswordLabel. It is stricter than the 6 asked of the login password, so the two
// messages must not be exchanged.
QString AccountSettingsTexts::vaultRecoveryNewPasswordTooShort() const
{
    return self().pick(u"新保管库密码至少为 8 位"_s, u"New password must be at least 8 characters"_s);
}

QString AccountSettingsTexts::vaultRecoveryResetButton() const
{
    return self().pick(u"重置并解锁"_s, u"Reset & Unlock"_s);
}

QString AccountSettingsTexts::vaultRecoveryResetDone() const
{
    return self().pick(u"已成功通过恢复密钥重置并解锁"_s, u"Vault reset and unlocked via recovery key"_s);
}

// Names both things that the recovery asks for, the key and a new master password. The old
// password is replaced and not revealed.
QString AccountSettingsTexts::vaultRecoverySub() const
{
    return self().pick(u"输入 24 位应急密钥并设定新主密码"_s, u"Enter 24-char key and set new password"_s);
}

QString AccountSettingsTexts::vaultRecoveryTitle() const
{
    return self().pick(u"应急密钥恢复与重置"_s, u"Recovery Key Reset"_s);
}

QString AccountSettingsTexts::vaultUnlockButton() const
{
    return self().pick(u"输入主密码解锁"_s, u"Unlock Vault"_s);
}

QString AccountSettingsTexts::vaultUnlockedSuccess() const
{
    return self().pick(u"保险库已成功解锁"_s, u"Vault unlocked successfully"_s);
}

// One of three lines for the state of the vault encryption: off, on, or on but locked. The row for
// the locked state also asks for a click, so it needs an action behind it.
QString AccountSettingsTexts::vaultE2eeSubtitleDisabled() const
{
    return self().pick(u"推荐开启以保护本地与云端凭据安全"_s, u"Protect credentials with client-side encryption"_s);
}

QString AccountSettingsTexts::vaultE2eeSubtitleEnabled() const
{
    return self().pick(u"本地强加密与云端密文同步"_s, u"Local encryption & cloud sync"_s);
}

QString AccountSettingsTexts::vaultE2eeSubtitleLocked() const
{
    return self().pick(u"当前处于锁定状态 · 点击解锁"_s, u"Currently locked · Click to unlock"_s);
}

QString AccountSettingsTexts::vaultE2eeTitle() const
{
    return self().pick(u"凭证数据加密"_s, u"Credential Data Encryption"_s);
}

QString AccountSettingsTexts::vaultLockNow() const
{
    return self().pick(u"锁定端到端凭证库"_s, u"Lock E2EE Vault"_s);
}

// Removing the key from memory is what makes this lock more than a covered screen: records cannot
// be decrypted again until the key is regained by unlocking.
QString AccountSettingsTexts::vaultLockNowSub() const
{
    return self().pick(u"立即从内存中清除主密钥"_s, u"Immediately purge Master Key from memory"_s);
}

QString AccountSettingsTexts::vaultManagement() const
{
    return self().pick(u"凭证数据加密管理"_s, u"Credential Encryption Management"_s);
}

QString AccountSettingsTexts::vaultResetPasswordWithRecovery() const
{
    return self().pick(u"重置加密主密码"_s, u"Reset Encryption Master Password"_s);
}

QString AccountSettingsTexts::vaultResetPasswordWithRecoverySub() const
{
    return self().pick(u"使用 24 位应急恢复密钥重置"_s, u"Use 24-char emergency recovery key"_s);
}

// Its subtitle speaks of zero knowledge in the Chinese alone; the English keeps to client
// encryption.
QString AccountSettingsTexts::vaultSecurityDetails() const
{
    return self().pick(u"凭证加密安全原理"_s, u"Security Architecture"_s);
}

QString AccountSettingsTexts::vaultSecurityDetailsSub() const
{
    return self().pick(u"了解本地加密与零知识隐私机制"_s, u"Learn how client encryption secures your data"_s);
}

QString AccountSettingsTexts::verifyAndSignIn() const
{
    return self().pick(u"验证并登录"_s, u"Verify & Sign In"_s);
}

QString AccountSettingsTexts::warning() const
{
    return self().pick(u"安全警示"_s, u"Security Warning"_s);
}

QString AccountSettingsTexts::zeroTrackingDesc() const
{
    return self().pick(u"完全零追踪 · 数据本地优先"_s, u"Zero Tracking · Local-First Security"_s);
}

// The company name has a form for each language, both stored as UTF-8 bytes in BuildSettings,
// hence fromUtf8. The two branches have the same shape, so they need no wrapping in QString.
QString AccountSettingsTexts::aboutDeveloper() const
{
    return self().isZh() ? u"开发者："_s + QString::fromUtf8(BuildSettings::kCompanyLegalNameZh)
                         : u"Developer: "_s + QString::fromUtf8(BuildSettings::kCompanyLegalNameEn);
}

// English gets a null QString, for which isEmpty() is true. A view can test that to leave out the
// whole line instead of showing a blank one.
QString AccountSettingsTexts::icpFilingNumber() const
{
    const QString number = QString::fromUtf8(BuildSettings::kIcpFilingNumber);
    // The filing is a mainland registration, shown in Chinese only.
    return self().isZh() ? number : QString();
}

// Just the words before the address depend on the language, so pick() chooses those and the
// address is added once behind them. It should be the same constant that was put on the clipboard.
QString AccountSettingsTexts::officialEmailCopied() const
{
    return self().pick(u"官方技术邮箱已复制: "_s, u"Official support email copied: "_s) +
           QString::fromUtf8(BuildSettings::kSupportEmail);
}

// Turns the stored delay into the sentence shown for the current setting. The cases are exact
// numbers of seconds; any other value, such as one set by hand, is shown in minutes by the lines
// after the switch.
QString AccountSettingsTexts::autoLockTimeoutStatus(int seconds) const
{
    switch (seconds) {
    case 0:
        return lockImmediatelyOption();
    case 60:
        return lock1MinOption();
    case 300:
        return lock5MinOption();
    // From 30 minutes on the sentences are written here, because the rows named after these
    // periods hold bare titles such as "30 Minutes" and would not read as a status.
    case 1800:
        return self().pick(u"离开 30 分钟后锁定"_s, u"Lock after 30 minutes"_s);
    case 3600:
        return self().pick(u"离开 1 小时后锁定"_s, u"Lock after 1 hour"_s);
    case 10800:
        return self().pick(u"离开 3 小时后锁定"_s, u"Lock after 3 hours"_s);
    case 86400:
        return self().pick(u"离开 1 天后锁定"_s, u"Lock after 1 day"_s);
    case 604800:
        return self().pick(u"离开 1 周后锁定"_s, u"Lock after 1 week"_s);
    // 30 days of 86400 seconds. Without this case the fallback would show the same delay as 43200
    // minutes.
    case 2592000:
        return self().pick(u"离开 1 个月后锁定"_s, u"Lock after 1 month"_s);
    default:
        break;
    }
    // std::lround rounds halves away from zero.
    const QString minutes = QString::number(std::lround(static_cast<double>(seconds) / 60.0));
    // 600 seconds give 10, and 90 seconds make 1.5, which is shown as 2. The abbreviation "min"
    // spares the English a plural.
    return self().isZh() ? QString(u"离开 "_s + minutes + u" 分钟后锁定"_s)
                         : QString(u"Lock after "_s + minutes + u" min"_s);
}

// Puts the word for the lock behind the name of the unlock method. Chinese typography wants a
// space between Latin letters or digits and Chinese characters, but none between two Chinese
// characters, so the label's last character decides.
QString AccountSettingsTexts::bioLockTitleWithLabel(const QString &label) const
{
    if (!self().isZh()) return label + u" Lock"_s;
    // Trimming is for the look at the last character alone; the label goes into the result
    // untrimmed. Without it, a trailing space would hide the letter before it.
    const QString trimmed = label.trimmed();
    // back() must not be called on an empty string. The null QChar put in its place lies in none
    // of the ranges below, so an empty or blank label gets no extra space.
    const QChar last = trimmed.isEmpty() ? QChar() : trimmed.back();
    const bool latinOrDigit =
        (last >= u'A' && last <= u'Z') || (last >= u'a' && last <= u'z') || (last >= u'0' && last <= u'9');
    // "Face ID" ends in a letter and gives "Face ID 安全锁"; "指纹" does not and gives "指纹安全锁".
    return label + (latinOrDigit ? u" 安全锁"_s : u"安全锁"_s);
}

// Chinese uses one form for any number. In English just 1 is singular, so 0 gives "0 items" and 2
// gives "2 items".
QString AccountSettingsTexts::itemCount(int count) const
{
    if (self().isZh()) return QString::number(count) + u" 项"_s;
    return count == 1 ? u"1 item"_s : QString::number(count) + u" items"_s;
}

// count is the total and archived a part of it, as the words "含" and "incl." say. Callers must not
// take the archived ones out of count first, or the sentence would understate what is cleared.
QString AccountSettingsTexts::clearDataTokensCount(int count, int archived) const
{
    if (self().isZh()) {
        QString text = u"当前包含 "_s + QString::number(count) + u" 个动态令牌"_s;
        // Left out when nothing is archived. 5 with 2 archived gives "当前包含 5 个动态令牌（含 2 个归档）"; 5
        // with 0 ends after the noun.
        if (archived > 0) text += u"（含 "_s + QString::number(archived) + u" 个归档）"_s;
        return text;
    }
    // The noun follows count alone, so 1 reads as a singular whatever archived says. The bracket
    // needs no plural, as it uses "archived" without a noun.
    QString text = englishCount(count, u"token", u"tokens") + u" on this device"_s;
    if (archived > 0) text += u" (incl. "_s + QString::number(archived) + u" archived)"_s;
    return text;
}

// Starts with "另有" and "Also" because it continues the line of clearDataTokensCount. Records that
// are still sealed are counted apart, so the two numbers must not overlap.
QString AccountSettingsTexts::clearDataSealedCount(int count) const
{
    if (self().isZh()) return u"另有 "_s + QString::number(count) + u" 条加密封存的凭据"_s;
    return u"Also "_s + englishCount(count, u"sealed record", u"sealed records") + u" of an encrypted vault"_s;
}

// Covers both import strategies in one row: merged tells whether records were added to the
// existing ones or replaced them. source closes the sentence, in brackets in Chinese and after
// "from" in English.
QString AccountSettingsTexts::importedRecordsFromSource(int count, const QString &source, bool merged) const
{
    const QString n = QString::number(count);
    // n serves both branches. With 1 and the source "Aegis" the merged English reads "Successfully
    // merged 1 record from Aegis"; with 4 it says "records".
    if (merged)
        return self().isZh() ? QString(u"成功合并导入 "_s + n + u" 条记录 (来自 "_s + source + u")"_s)
                             : QString(u"Successfully merged "_s + n +
                                       (count == 1 ? u" record from "_s : u" records from "_s) + source);
    // The Chinese says that the old records were overwritten, while the English just says
    // "restored". The ending is settled as above, together with the word "from" that follows it.
    return self().isZh() ? QString(u"成功覆盖恢复 "_s + n + u" 条记录 (来自 "_s + source + u")"_s)
                         : QString(u"Successfully restored "_s + n +
                                   (count == 1 ? u" record from "_s : u" records from "_s) + source);
}

// On a desktop the product is called "Orvane", elsewhere "Orvane TOTP". The rest of the sentence
// is the same in both branches, so a new slogan has to be entered in both.
QString AccountSettingsTexts::joinOrvaneSlogan() const
{
    if (PlatformUtils::isDesktop())
        return self().pick(u"加入 Orvane，开启安全双因素与数字凭据保护"_s,
                           u"Join Orvane for secure 2FA & credential protection"_s);
    return self().pick(u"加入 Orvane TOTP，开启安全双因素与数字凭据保护"_s,
                       u"Join Orvane TOTP for secure 2FA & credential protection"_s);
}
