/*
 * Supplies the wording for one situation: the vault password was changed on another device while
 * changes made here are still sealed with the old one. The rows cover the user's way through it,
 * from the banner to the prompt, the wait, a refused or failed attempt and the closing message.
 * of() fixes the language when the object is made. Where a count matters, English uses the
 * singular for exactly 1, and Chinese has one form for all counts.
 */
#include "core/localization/previous_password_texts.h"

#include "core/localization/app_localizations.h"

using namespace Qt::Literals::StringLiterals;

PreviousPasswordTexts PreviousPasswordTexts::of(const QObject *context)
{
    return PreviousPasswordTexts(AppLocalizations::of(context).isZh());
}

// A count of 0 takes the plural, "0 changes made on this device are waiting"; there is no empty
// result for it, so the caller decides whether a banner is due.
QString PreviousPasswordTexts::bannerTitle(int count) const
{
    const QString n = QString::number(count);
    if (m_zh) return u"本设备上有 "_s + n + u" 项更改等待同步"_s;
    return count == 1 ? u"1 change made on this device is waiting"_s
                      : QString(n + u" changes made on this device are waiting"_s);
}

// The number itself is not shown here; the count only chooses between "this change stays" and
// "these changes stay".
QString PreviousPasswordTexts::bannerBody(int count) const
{
    if (m_zh)
        return u"保险库密码已在其他设备上更改。输入之前的主密码前，这些更改只保存在本设备上，不会同步；在此期间不会丢失任何数据。"_s;
    return count == 1 ? u"The vault password was changed on another device. Until you enter the previous master "
                        u"password, this change stays on this device only and is not synced. Nothing is lost "
                        u"meanwhile."_s
                      : u"The vault password was changed on another device. Until you enter the previous master "
                        u"password, these changes stay on this device only and are not synced. Nothing is lost "
                        u"meanwhile."_s;
}

QString PreviousPasswordTexts::bannerAction() const
{
    return pick(u"输入之前的主密码"_s, u"Enter Previous Password"_s);
}

QString PreviousPasswordTexts::promptTitle() const
{
    return pick(u"之前的主密码"_s, u"Previous Master Password"_s);
}

QString PreviousPasswordTexts::promptBody(int count) const
{
    const QString n = QString::number(count);
    if (m_zh)
        return u"保险库密码已在其他设备上更改。本设备上的 "_s + n +
               u" 项更改仍由更改前的主密码加密。输入之前的主密码，即可改用现在的密码加密并同步这些更改；保险库继续使用新密码。"_s;
    // The brackets around the choice are needed: + binds tighter than ?:, so without them the
    // closing sentence would be joined to the plural text only, and a count of 1 would lose the
    // request to enter the password.
    return (count == 1 ? u"The vault password was changed on another device. 1 change made on this device is still "
                         u"sealed with the master password the vault had before."_s
                       : QString(u"The vault password was changed on another device. "_s + n +
                                 u" changes made on this device are still sealed with the master password the vault "
                                 u"had before."_s)) +
           u" Enter that previous password to seal them with the current one and sync them; the vault keeps its new "
           u"password."_s;
}

QString PreviousPasswordTexts::passwordLabel() const
{
    return pick(u"之前的主密码"_s, u"Previous master password"_s);
}

QString PreviousPasswordTexts::passwordHint() const
{
    return pick(u"更改前保险库使用的主密码"_s, u"The master password before the change"_s);
}

QString PreviousPasswordTexts::showPassword() const
{
    return pick(u"显示或隐藏密码"_s, u"Show or hide the password"_s);
}

QString PreviousPasswordTexts::confirm() const
{
    return pick(u"打开并同步"_s, u"Open and Sync"_s);
}

QString PreviousPasswordTexts::working() const
{
    return pick(u"正在打开并同步这些更改…"_s, u"Opening and syncing the changes…"_s);
}

QString PreviousPasswordTexts::enterPassword() const
{
    return pick(u"请输入之前的主密码"_s, u"Please enter the previous master password"_s);
}

// The English "them" means the changes named in promptBody(), so this row makes sense only
// together with that text.
QString PreviousPasswordTexts::wrongPassword() const
{
    return pick(u"此密码无法打开这些更改。请输入保险库在更改前使用的主密码。"_s,
                u"This password does not open them. Enter the master password the vault had before it was "
                u"changed."_s);
}

// States that nothing was changed, so it fits only a failure that left the sealed changes as they
// were.
QString PreviousPasswordTexts::failed() const
{
    return pick(u"无法打开这些更改，数据未做任何改动。请重试。"_s,
                u"The changes could not be opened; nothing was changed. Please try again."_s);
}

QString PreviousPasswordTexts::synced(int count) const
{
    const QString n = QString::number(count);
    if (m_zh) return u"本设备上的 "_s + n + u" 项更改已同步"_s;
    return count == 1 ? u"1 change made on this device is synced"_s
                      : QString(n + u" changes made on this device are synced"_s);
}

// The counterpart of synced() for changes that the previous password has opened but that have not
// reached the server yet; the two must not be swapped, as this one tells the user that a sync is
// still to come.
QString PreviousPasswordTexts::waitingForService(int count) const
{
    const QString n = QString::number(count);
    if (m_zh) return u"本设备上的 "_s + n + u" 项更改已打开，将在连接到服务器后同步"_s;
    return count == 1 ? u"1 change made on this device is open again and is synced once the server can be reached"_s
                      : QString(n + u" changes made on this device are open again and are synced once the server "
                                    u"can be reached"_s);
}
