/*
 * Supplies the settings page's text from a small value object that holds nothing but a language
 * flag. The factory reads that flag once from the shared localization table, and the getters then
 * choose between their Chinese and English strings through the class's own pick(). Names, badges
 * and other rows that read alike in both languages skip pick() and return one fixed string.
 * Figures quoted in the security rows are plain text, so they have to be kept in step by hand with
 * the code they describe.
 */
#include "core/localization/app_localizations_settings_page.h"

#include "core/localization/app_localizations.h"

using namespace Qt::Literals::StringLiterals;

// Copies the language out as a bool and keeps no link to the context or to the shared table. The
// result may therefore outlive both, but it does not follow a later language change: call this
// again to get rows in the new language.
SettingsPageTexts SettingsPageTexts::of(const QObject *context)
{
    return SettingsPageTexts(AppLocalizations::of(context).isZh());
}

QString SettingsPageTexts::vaultHealthTitle() const
{
    return pick(u"保险库体检与自愈"_s, u"Vault Health & Self-Healing"_s);
}

QString SettingsPageTexts::vaultHealthSub() const
{
    return pick(u"一键排查冗余、合规度与防卸载自愈"_s, u"Check duplicates, RFC standards & rescue state"_s);
}

QString SettingsPageTexts::aiAgentsTitle() const
{
    return pick(u"AI 凭据授权管理"_s, u"AI Credential Broker"_s);
}

QString SettingsPageTexts::aiAgentsSub() const
{
    return pick(u"管理 AI 助手令牌、通道冻结与授权审计日志"_s, u"Manage AI agents, kill switch & audit logs"_s);
}

QString SettingsPageTexts::aiAgentsSignInFirst() const
{
    return pick(u"请先登录后使用 AI 凭据授权管理"_s, u"Please sign in first to manage AI agents"_s);
}

QString SettingsPageTexts::shareAppTitle() const
{
    return pick(u"推荐给朋友"_s, u"Share Orvane"_s);
}

QString SettingsPageTexts::shareAppSub() const
{
    return pick(u"免费无广告，帮朋友一起防丢 2FA 验证码"_s, u"Help friends safeguard 2FA tokens with zero ads"_s);
}

QString SettingsPageTexts::settingsLoginAction() const
{
    return pick(u"去登录"_s, u"Login"_s);
}

QString SettingsPageTexts::vaultManagementLine() const
{
    return pick(u"本地 AES-256 强加密 · 云端密文同步"_s, u"Local AES-256 Encryption · Cloud Sync"_s);
}

QString SettingsPageTexts::vaultSecurityTitle() const
{
    return pick(u"凭证数据加密安全原理"_s, u"Security Architecture"_s);
}

// The leading "1." is part of the text, as are the numbers in the next three titles. Moving or
// inserting a point means renumbering the titles in both languages.
QString SettingsPageTexts::vaultSecurityPoint1Title() const
{
    return pick(u"1. 全密文传输与存储 (Zero-Knowledge)"_s, u"1. Full Ciphertext Storage"_s);
}

QString SettingsPageTexts::vaultSecurityPoint1Body() const
{
    // This body makes a promise about where encryption happens: before upload, on the device. A
    // new kind of synced record that leaves the device unencrypted would make it untrue.
    return pick(
        u"所有的账号、密码、两步验证秘钥、安全备注等凭据数据，在离开您的设备前均已由本地 AES-256 算法加密。云端服务器与任何管理员仅能看到密文信封，无法解密或窥探。"_s,
        u"All accounts, passwords, 2FA secrets, and notes are encrypted on your device with AES-256 before upload. The cloud server and admins only store encrypted envelopes and cannot decrypt your data."_s);
}

QString SettingsPageTexts::vaultSecurityPoint2Title() const
{
    // The two languages stress different things, the iteration count in Chinese and the algorithm
    // in English. A change to either one therefore touches this title as well as the body below.
    return pick(u"2. 60,000 次哈希迭代密钥派生"_s, u"2. PBKDF2-HMAC-SHA256 Key Derivation"_s);
}

QString SettingsPageTexts::vaultSecurityPoint2Body() const
{
    // The 60,000 rounds, the hash and the 256-bit key length are literals in both strings, not
    // values read from the key derivation code.
    return pick(
        u"主密码采用 PBKDF2-HMAC-SHA256 算法经过 60,000 次加盐哈希派生出 256 位加密密钥，具备极强的抗离线字典攻击与暴力破解能力。"_s,
        u"Master password is salted and hashed 60,000 times using PBKDF2-HMAC-SHA256, producing a 256-bit key with superior resistance against brute-force attacks."_s);
}

// On this desktop the device key lives in the session's key store (the
// Secret Service keyring), not in a phone's security chip.
QString SettingsPageTexts::vaultSecurityPoint3Title() const
{
    return pick(u"3. 系统密钥环隔离保护"_s, u"3. System Keyring Protection"_s);
}

QString SettingsPageTexts::vaultSecurityPoint3Body() const
{
    // Holds only while the key is stored through the Secret Service. A fallback that wrote it to a
    // plain file would contradict this text.
    return pick(
        u"在受信任的电脑上，加密主密钥由本机桌面会话的系统密钥环（Secret Service）加密保管，不以明文写入磁盘，无需频繁重复输密，兼顾安全与日常易用。"_s,
        u"On a trusted computer, the encryption key is kept sealed in your desktop session's keyring (Secret Service), never written to disk in the clear, balancing security and convenience."_s);
}

QString SettingsPageTexts::vaultSecurityPoint4Title() const
{
    return pick(u"4. 24 位应急恢复密钥"_s, u"4. 24-Char Emergency Recovery Key"_s);
}

QString SettingsPageTexts::vaultSecurityPoint4Body() const
{
    // The length of 24 appears here and in the title above, in both languages, so a change of key
    // format has four strings to update.
    return pick(
        u"若遗忘主密码，唯一的恢复途径是您开启加密时妥善保存的 24 位应急恢复密钥。服务器无任何后门，无法协助重置，杜绝管理员越权。"_s,
        u"If master password is lost, the only recovery path is your 24-character recovery key. The server holds zero backdoors."_s);
}

// A language is named in its own script whatever the current language is, so that a user who
// landed in the wrong one can still recognise theirs in the list.
QString SettingsPageTexts::languageChineseName() const
{
    return u"简体中文"_s;
}

QString SettingsPageTexts::languageEnglishName() const
{
    return u"English"_s;
}

QString SettingsPageTexts::languageBadgeAuto() const
{
    return u"Auto"_s;
}

QString SettingsPageTexts::languageBadgeChinese() const
{
    return u"CN"_s;
}

QString SettingsPageTexts::languageBadgeEnglish() const
{
    return u"EN"_s;
}

QString SettingsPageTexts::encryptionAlgorithm() const
{
    return u"AES-256"_s;
}

QString SettingsPageTexts::productLine() const
{
    return u"Orvane"_s;
}

QString SettingsPageTexts::hideOnCloseSubTray() const
{
    return pick(u"点击关闭按钮仅隐藏窗口，保持 AI 审批通知与实时同步在线（托盘菜单彻底退出）"_s,
                u"Hide window instead of quitting to keep AI alerts and live sync active (quit from the tray menu)"_s);
}

QString SettingsPageTexts::hideOnCloseNoTray() const
{
    return pick(u"当前桌面没有系统托盘，关闭窗口将直接退出应用"_s,
                u"This desktop has no system tray, so closing the window quits the app"_s);
}

// Says that nothing was changed, so it fits only when the file is found empty before any existing
// account is replaced or removed.
QString SettingsPageTexts::backupHeldNoAccounts() const
{
    return pick(u"备份文件中没有任何账号，未做任何更改"_s, u"The backup file holds no accounts; nothing was changed"_s);
}

QString SettingsPageTexts::exportNeedsUnlockedVault() const
{
    return pick(u"加密保险库已锁定，请先解锁再导出"_s, u"The encrypted vault is locked. Unlock it before exporting."_s);
}

QString SettingsPageTexts::healthNeedsUnlockedVault() const
{
    return pick(u"加密保险库已锁定，请先解锁再体检"_s,
                u"The encrypted vault is locked. Unlock it before the health check."_s);
}

// Meant for the case where the sync stops before it starts; after a partial sync the claim that
// nothing was synced would be false.
QString SettingsPageTexts::syncSignedOutNothing() const
{
    return pick(u"尚未登录，未同步任何数据"_s, u"Not signed in: nothing was synced"_s);
}

QString SettingsPageTexts::backupExportInProgress() const
{
    return pick(u"正在加密并导出备份…"_s, u"Encrypting and exporting the backup…"_s);
}

QString SettingsPageTexts::backupRestoreInProgress() const
{
    return pick(u"正在恢复备份…"_s, u"Restoring the backup…"_s);
}

// Promises a retry at the next start, which ties this text to an update check that runs at
// start-up.
QString SettingsPageTexts::updateCheckUnreachable() const
{
    return pick(u"暂时无法检查更新 · 下次启动时再试"_s, u"Couldn't check for updates · Retries at next start"_s);
}
