/*
 * Words the state of a sync that failed, stopped partway or left changes waiting. The failed texts
 * give a cause and end in the same clause saying that nothing was changed. failedAfterProgress
 * swaps that clause for what was done before the stop, and previousPasswordChangesWaiting and
 * withSent append a note to an earlier message. No state is kept; texts that get combined must be
 * in the same language.
 */
#include "core/localization/sync_status_texts.h"

#include "core/localization/english_count.h"

using namespace Qt::Literals::StringLiterals;

namespace SyncStatusTexts {

namespace {
QString pickStatusText(bool zh, const QString &chinese, const QString &english)
{
    return zh ? chinese : english;
}
} // namespace

// The closing clause of this and the other failed texts must match `nothing` in
// failedAfterProgress character for character, punctuation included. If one is reworded alone, its
// clause is no longer cut off and the message claims both that nothing changed and that something
// did.
QString failedUnreachable(bool zh)
{
    return pickStatusText(zh, u"同步失败：无法连接到服务器，本地数据未做更改"_s,
                          u"Sync failed: the server could not be reached; nothing was changed here"_s);
}

QString failedConnectionCut(bool zh)
{
    return pickStatusText(
        zh, u"同步失败：连接在服务器回复前中断，本地数据未做更改"_s,
        u"Sync failed: the connection was cut before the server's reply came; nothing was changed here"_s);
}

QString failedTimedOut(bool zh)
{
    return pickStatusText(zh, u"同步失败：服务器长时间没有回复，本地数据未做更改"_s,
                          u"Sync failed: the server did not answer in time; nothing was changed here"_s);
}

QString failedCertificate(bool zh)
{
    return pickStatusText(zh, u"同步失败：服务器的安全证书未通过验证，本地数据未做更改"_s,
                          u"Sync failed: the server's certificate was not accepted; nothing was changed here"_s);
}

QString failedServerError(bool zh, int status)
{
    const QString code = QString::number(status);
    return zh ? QString(u"同步失败：服务器返回错误 ("_s + code + u")，本地数据未做更改"_s)
              : QString(u"Sync failed: the server answered with an error ("_s + code +
                        u"); nothing was changed here"_s);
}

QString failedOther(bool zh)
{
    return pickStatusText(zh, u"同步失败，本地数据未做更改"_s, u"Sync failed; nothing was changed here"_s);
}

QString lockedChangesWaiting(bool zh, qint64 count)
{
    const QString n = QString::number(count);
    return zh ? QString(n + u" 项本地更改等待解锁保险库后同步"_s)
              : QString(englishCount(count, u"local change waits", u"local changes wait") +
                        u" for the vault to be unlocked"_s);
}

QString lockedByResetElsewhere(bool zh, qint64 waiting)
{
    // With no waiting changes the text leaves out the count and only asks for the new password.
    if (waiting < 1)
        return pickStatusText(zh, u"保险库已锁定：主密码已在其他设备上更改，请使用新密码解锁"_s,
                              u"The vault was locked: its master password was changed on another device. Unlock "
                              u"it with the new password"_s);
    const QString n = QString::number(waiting);
    return zh ? QString(u"保险库已锁定：主密码已在其他设备上更改。"_s + n + u" 项本地更改等待使用新密码解锁后同步"_s)
              : QString(u"The vault was locked: its master password was changed on another device. "_s + n +
                        u" local changes wait for it to be unlocked with the new password"_s);
}

// Example: the cause "Sync failed; nothing was changed here" with sent 2 and updated 0 becomes
// "Sync failed; 2 local changes were sent before that".
QString failedAfterProgress(bool zh, const QString &cause, qint64 sent, qint64 updated)
{
    // The cause without its "nothing was changed here": something was.
    QString head = cause;
    const QString nothing = pickStatusText(zh, u"，本地数据未做更改"_s, u"; nothing was changed here"_s);
    // A cause without this ending, such as one in the other language, is kept whole.
    if (head.endsWith(nothing)) head.chop(nothing.size());
    // Without progress the clause goes back on, so a failed text comes out as it went in. Past
    // this line at least one count is 1 or more, which is why the last else of each chain below
    // can speak of updates without testing for them.
    if (sent < 1 && updated < 1) return head + nothing;
    const QString s = QString::number(sent);
    // `u` on its own is this count; `u` directly before a quote is the prefix of a UTF-16 literal.
    // The lines below use both side by side.
    const QString u = QString::number(updated);
    QString done;
    if (zh) {
        if (sent >= 1 && updated >= 1)
            done = u"此前已上传 "_s + s + u" 项本地更改并在本地更新 "_s + u + u" 条凭据"_s;
        else if (sent >= 1)
            done = u"此前已上传 "_s + s + u" 项本地更改"_s;
        else
            done = u"此前已在本地更新 "_s + u + u" 条凭据"_s;
        return head + u"；"_s + done;
    }
    if (sent >= 1 && updated >= 1)
        done = s + u" local changes were sent and "_s + u + u" credentials updated here before that"_s;
    else if (sent >= 1)
        done = s + u" local changes were sent before that"_s;
    else
        done = u + u" credentials were updated here before that"_s;
    return head + u"; "_s + done;
}

QString previousPasswordChangesWaiting(bool zh, const std::optional<QString> &message, qint64 count)
{
    const QString n = QString::number(count);
    const QString note = zh ? QString(n + u" 项本地更改等待输入保险库之前的主密码"_s)
                            : QString(englishCount(count, u"local change waits", u"local changes wait") +
                                      u" for the vault's previous master password"_s);
    // An absent and an empty message are treated alike, so the note never starts with a stray
    // separator.
    if (!message || message->isEmpty()) return note;
    return *message + pickStatusText(zh, u"；"_s, u"; "_s) + note;
}

// A count of 0 is not filtered out, so the caller decides whether there is anything to tell.
// Example: message "A" and count 3 in Chinese give "A；已上传 3 项本地更改".
QString withSent(bool zh, const std::optional<QString> &message, qint64 count)
{
    const QString n = QString::number(count);
    const QString note = zh ? QString(u"已上传 "_s + n + u" 项本地更改"_s)
                            : QString(u"Sent "_s + englishCount(count, u"local change", u"local changes"));
    if (!message || message->isEmpty()) return note;
    return *message + pickStatusText(zh, u"；"_s, u"; "_s) + note;
}

} // namespace SyncStatusTexts
