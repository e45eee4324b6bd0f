/*
 * Gives the wording for the password prompt, for a passed or failed owner check and for
 * auto-type's refusals, in Chinese or English. of() takes the language once from AppLocalizations
 * and the object keeps it as a plain flag, so an instance made before a language change goes on
 * answering in the old language. Fixed rows go through pick(); rows with a name or detail in them
 * are put together on the spot. failureReason() returns a bare fragment that withReason() or
 * reasonLine() can turn into a full message.
 */
#include "core/localization/desktop_lock_texts.h"

#include "core/localization/app_localizations.h"

using namespace Qt::Literals::StringLiterals;

DesktopLockTexts DesktopLockTexts::of(const QObject *context)
{
    return DesktopLockTexts(AppLocalizations::of(context).isZh());
}

// Both texts must be null-terminated, as u"" literals are: fromUtf16() gets no length here and
// reads up to the terminator.
QString DesktopLockTexts::pick(const char16_t *zh, const char16_t *en) const
{
    return m_zh ? QString::fromUtf16(zh) : QString::fromUtf16(en);
}

QString DesktopLockTexts::promptTitle() const
{
    return pick(u"验证登录密码", u"Verify Login Password");
}

QString DesktopLockTexts::promptPasswordHint() const
{
    return pick(u"%1 的电脑登录密码", u"Computer login password of %1");
}

QString DesktopLockTexts::promptConfirm() const
{
    return pick(u"确定", u"OK");
}

QString DesktopLockTexts::promptCancel() const
{
    return pick(u"取消", u"Cancel");
}

QString DesktopLockTexts::enableLockReason() const
{
    return pick(u"输入电脑登录密码以开启安全锁，之后解锁也使用此密码",
                u"Enter your computer login password to turn on the lock; unlocking will ask for it too");
}

namespace {

// Tests one UTF-16 unit. The last range takes in full-width punctuation such as ： (U+FF1A); a
// character outside the basic plane arrives as a surrogate (0xD800 to 0xDFFF) and counts as not
// Chinese.
bool isCjk(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF);
}

// The pieces one after the other, a space between two only where a Chinese
// character meets another script.
QString joinedForChinese(std::initializer_list<QString> pieces)
{
    QString text;
    for (const QString &piece : pieces) {
        // Has to come before the spacing test, since front() may not be called on an empty string.
        // With an empty name, 使用 and 解锁 join directly as 使用解锁.
        if (piece.isEmpty()) continue;
        if (!text.isEmpty() && !(isCjk(text.back()) && isCjk(piece.front()))) text += u' ';
        text += piece;
    }
    return text;
}

} // namespace

QString DesktopLockTexts::unlockWith(const QString &name) const
{
    return m_zh ? joinedForChinese({u"使用"_s, name, u"解锁"_s}) : u"Unlock with "_s + name;
}

QString DesktopLockTexts::vaultUnlockedWith(const QString &name) const
{
    return m_zh ? joinedForChinese({u"保险库已通过"_s, name, u"解锁"_s}) : u"Vault unlocked with "_s + name;
}

// Codes are matched exactly, case included, and an unknown one ends in the last return. `detail`
// is the account's name for NoPassword and the text in brackets in that last return; the other
// codes ignore it.
QString DesktopLockTexts::failureReason(const QString &code, const QString &detail) const
{
    if (code == u"Refused") return pick(u"登录密码不正确或已取消", u"wrong login password, or cancelled");
    if (code == u"Busy") return pick(u"另一个验证窗口已打开", u"another verification is already open");
    if (code == u"NoPassword") {
        return m_zh ? u"账户 "_s + detail + u" 没有可验证的登录密码（请先用 passwd 设置密码）"_s
                    : u"the account "_s + detail + u" has no login password to check (set one with passwd first)"_s;
    }
    if (code == u"NotAvailable")
        return pick(u"无法确定当前用户账户", u"the current user account could not be determined");
    return m_zh ? u"系统无法验证登录密码（"_s + detail + u"）"_s
                : u"the system could not check the login password ("_s + detail + u")"_s;
}

QString DesktopLockTexts::withReason(const QString &text, const QString &reason) const
{
    return m_zh ? text + u"："_s + reason : text + u": "_s + reason;
}

QString DesktopLockTexts::reasonLine(const QString &reason) const
{
    return m_zh ? u"原因："_s + reason : u"Reason: "_s + reason;
}

QString DesktopLockTexts::autoTypeModifiersHeld() const
{
    return pick(u"未键入：请先松开 Ctrl、Shift、Alt 等按键再试",
                u"Nothing typed: release Ctrl, Shift and Alt, then try again");
}

QString DesktopLockTexts::autoTypeOwnWindow() const
{
    return pick(u"不会键入到 Orvane 自己的窗口：请先切换到要填写的窗口，再按 Ctrl+Shift+L",
                u"Orvane won't type into its own window: switch to the window to fill, then press Ctrl+Shift+L");
}

QString DesktopLockTexts::autoTypeNoTarget() const
{
    return pick(u"未键入：请在要填写的窗口中按 Ctrl+Shift+L，再按 Ctrl+T",
                u"Nothing typed: press Ctrl+Shift+L in the window to fill, then Ctrl+T");
}

QString DesktopLockTexts::autoTypeFocusMoved() const
{
    return pick(u"未键入：要填写的窗口已不在前台", u"Nothing typed: the window to fill no longer has the focus");
}

QString DesktopLockTexts::autoTypeInterrupted() const
{
    return pick(u"键入中途停止：目标窗口失去焦点或无响应，请检查已填内容",
                u"Typing stopped part-way: the window lost the focus or stopped responding. Check the field");
}
