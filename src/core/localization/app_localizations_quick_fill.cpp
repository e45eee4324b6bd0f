/*
 * Supplies the quick-fill palette's text in Chinese or English. Each getter passes both versions,
 * Chinese first, to pick() on the enclosing AppLocalizations object, which self() reaches by a
 * downcast, so the language choice is kept there and not in this class. No getter stores anything,
 * so a caller that wants the text in another language has to call the getter again. Shortcuts and
 * product details are written into the strings, and nothing here checks them against the code that
 * handles the keys.
 */
#include "core/localization/app_localizations_quick_fill.h"

#include "core/localization/app_localizations.h"

using namespace Qt::Literals::StringLiterals;

const AppLocalizations &QuickFillTexts::self() const
{
    // A static_cast does no runtime check. It is valid only because this object is the base part
    // of an AppLocalizations; on a separate QuickFillTexts, such as a sliced copy, using the
    // result would be undefined behaviour. The cast also needs the full definition of
    // AppLocalizations, hence its include above.
    return static_cast<const AppLocalizations &>(*this);
}

QString QuickFillTexts::quickFillSearchHint() const
{
    return self().pick(u"搜索站点、账号或名称（Enter 复制密码）"_s,
                       u"Search site, username or label (Enter to copy password)"_s);
}

QString QuickFillTexts::quickFillClose() const
{
    return self().pick(u"关闭 (Esc)"_s, u"Close (Esc)"_s);
}

QString QuickFillTexts::quickFillVaultLocked() const
{
    return self().pick(u"保险库已锁定"_s, u"Vault Locked"_s);
}

QString QuickFillTexts::quickFillVaultLockedBody() const
{
    return self().pick(u"解锁端到端加密保险库后即可快速检索并复制凭据。"_s,
                       u"Unlock your E2EE vault to search and copy credentials."_s);
}

QString QuickFillTexts::quickFillUnlockVault() const
{
    return self().pick(u"立即解锁"_s, u"Unlock Vault"_s);
}

QString QuickFillTexts::quickFillNoMatch() const
{
    return self().pick(u"没有找到匹配的凭据"_s, u"No matching credentials found"_s);
}

QString QuickFillTexts::quickFillFooter() const
{
    // Ctrl+1/2/3 stand for username, password and OTP in that order. If the key handling is
    // reordered, both languages need the same change.
    return self().pick(u"↑↓ 选择 · Enter 复制密码 · Ctrl+1/2/3 账号/密码/OTP"_s,
                       u"↑↓ Select · Enter Copy Password · Ctrl+1/2/3 User/Pass/OTP"_s);
}

// Starts with its own separator, so it can be appended directly to quickFillFooter(). Shown alone,
// it would begin with a stray dot.
QString QuickFillTexts::quickFillFooterAutoType() const
{
    return self().pick(u" · Ctrl+T 键入"_s, u" · Ctrl+T Type"_s);
}

QString QuickFillTexts::quickFillPillUser() const
{
    return self().pick(u"账号"_s, u"User"_s);
}

QString QuickFillTexts::quickFillPillPass() const
{
    return self().pick(u"密码"_s, u"Pass"_s);
}

QString QuickFillTexts::quickFillPillOtp() const
{
    // Both languages read the same, yet the row still goes through pick() like its neighbours, so
    // one side can change later without touching callers.
    return self().pick(u"OTP"_s, u"OTP"_s);
}

QString QuickFillTexts::quickFillPillType() const
{
    return self().pick(u"键入"_s, u"Type"_s);
}

QString QuickFillTexts::quickFillNoUsername() const
{
    return self().pick(u"该凭据未设置账号"_s, u"No username on this item"_s);
}

QString QuickFillTexts::quickFillUsernameCopied() const
{
    return self().pick(u"已复制账号"_s, u"Username copied"_s);
}

QString QuickFillTexts::quickFillPasswordCopied() const
{
    return self().pick(u"已安全复制密码（30s 自动清空）"_s, u"Password copied safely"_s);
}

QString QuickFillTexts::quickFillNoPassword() const
{
    return self().pick(u"该凭据未设置密码"_s, u"No password on this item"_s);
}

// The code is appended unchanged: "123456" gives "Copied OTP: 123456". The result therefore
// contains the code itself and should be kept out of logs.
QString QuickFillTexts::quickFillOtpCopied(const QString &code) const
{
    return self().pick(u"已安全复制验证码："_s + code, u"Copied OTP: "_s + code);
}

QString QuickFillTexts::quickFillNoTotp() const
{
    return self().pick(u"该凭据未启用动态验证码"_s, u"No TOTP code configured"_s);
}

QString QuickFillTexts::quickFillNothingToType() const
{
    return self().pick(u"无可键入的账号或密码"_s, u"No username or password to type"_s);
}

QString QuickFillTexts::quickFillAutoTypeUnavailable() const
{
    return self().pick(u"当前无法触发模拟键入"_s, u"Auto-Type is unavailable here"_s);
}

QString QuickFillTexts::quickFillOptionsTitle() const
{
    return self().pick(u"桌面端快捷填充配置"_s, u"Desktop Quick Fill Options"_s);
}

// The label goes between the brackets as given, so "Ctrl+Alt+K" yields "Global Hotkey
// (Ctrl+Alt+K)" and an empty label leaves "()".
QString QuickFillTexts::quickFillGlobalHotkey(const QString &label) const
{
    return self().pick(u"全局呼出热键 ("_s + label + u")"_s, u"Global Hotkey ("_s + label + u")"_s);
}

QString QuickFillTexts::quickFillGlobalHotkeySub() const
{
    return self().pick(u"在任意软件中一键唤醒快捷填充面板"_s, u"Summon Quick Fill from any app"_s);
}

QString QuickFillTexts::quickFillGlobalHotkeyUnavailable() const
{
    // Unlike the label in quickFillGlobalHotkey(), the in-app shortcut is fixed text here and has
    // to follow any change of that key binding.
    return self().pick(u"当前桌面会话不支持全局热键（可在应用内按 Ctrl+Shift+L）"_s,
                       u"Global hotkey unavailable in this desktop session (Ctrl+Shift+L works inside the app)"_s);
}

QString QuickFillTexts::quickFillAutoType() const
{
    return self().pick(u"模拟键入 (Opt-in Auto-Type)"_s, u"Simulated Auto-Type (Opt-in)"_s);
}

QString QuickFillTexts::quickFillAutoTypeSub() const
{
    return self().pick(u"开启后可在快捷填充面板按 Ctrl+T 向先前焦点窗口键入账号与密码"_s,
                       u"Allow Ctrl+T in Quick Fill to type username + password"_s);
}

QString QuickFillTexts::quickFillAutoTypeCopyOnly() const
{
    return self().pick(u"当前桌面会话仅支持安全剪贴板复制（Linux Wayland 或缺少 xdotool）"_s,
                       u"Copy-only in current desktop session (Wayland or missing xdotool)"_s);
}

QString QuickFillTexts::quickFillExtensionNote() const
{
    return self().pick(u"浏览器网页推荐安装 Orvane Chrome / Edge 扩展，支持页面内联直接填表。"_s,
                       u"Install the Orvane Chrome / Edge extension for seamless browser inline autofill."_s);
}

QString QuickFillTexts::quickFillOpen() const
{
    return self().pick(u"打开快捷填充 (Ctrl+Shift+L)"_s, u"Open Quick Fill"_s);
}

QString QuickFillTexts::quickFillDone() const
{
    return self().pick(u"完成"_s, u"Done"_s);
}

QString QuickFillTexts::passkeySignatureBadge() const
{
    return self().pick(u"ES256"_s, u"ES256"_s);
}
