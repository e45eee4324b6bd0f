/*
 * Builds the messages shown after a sync and when the server ends the session. Count rows put the
 * bare number into the Chinese string and leave the English singular or plural to englishCount(),
 * or spell out both sentences where more than the noun changes. Three methods extend a message the
 * caller already has, joining it to a note with a semicolon, so outcomes can be chained by passing
 * one result into the next. That works because the result rows meant as input carry no final full
 * stop.
 */
#include "core/localization/app_localizations_sync.h"

#include "core/localization/app_localizations.h"
#include "core/localization/english_count.h"

using namespace Qt::Literals::StringLiterals;

const AppLocalizations &SyncResultTexts::self() const
{
    // Valid only while this object is the base part of an AppLocalizations, since static_cast
    // checks nothing at run time.
    return static_cast<const AppLocalizations &>(*this);
}

QString SyncResultTexts::syncUpdatedCount(qint64 count) const
{
    // QString::number() ignores the locale and adds no grouping, so 1234 appears as "1234" in the
    // Chinese string.
    const QString n = QString::number(count);
    return self().pick(u"已同步更新 "_s + n + u" 条凭据"_s,
                       u"Updated "_s + englishCount(count, u"credential", u"credentials"));
}

QString SyncResultTexts::syncCloudLatest(qint64 count) const
{
    const QString n = QString::number(count);
    return self().pick(u"已同步云端最新数据（共 "_s + n + u" 个令牌）"_s,
                       u"Synced latest cloud data ("_s + englishCount(count, u"token", u"tokens") + u")"_s);
}

QString SyncResultTexts::syncFirstBackedUp(qint64 count) const
{
    const QString n = QString::number(count);
    return self().pick(u"🎉 首次同步成功，已自动备份 "_s + n + u" 个本地令牌至云端"_s,
                       u"🎉 First sync successful, backed up "_s + englishCount(count, u"token", u"tokens") +
                           u" to cloud"_s);
}

QString SyncResultTexts::syncTwoWayComplete(qint64 count) const
{
    const QString n = QString::number(count);
    return self().pick(u"双向同步完成，当前共 "_s + n + u" 个令牌"_s,
                       u"Two-way sync complete, total "_s + englishCount(count, u"token", u"tokens"));
}

// Puts the note after the message. In Chinese, the message "已同步更新 5 条凭据" with a count of 3 gives
// "已同步更新 5 条凭据；3 条凭据未能同步，将在下次同步时重试". The count is not checked, so a caller with nothing left over
// should skip this call, or the text will report 0 items.
QString SyncResultTexts::syncWithNotSynced(const std::optional<QString> &message, qint64 count) const
{
    const QString n = QString::number(count);
    const QString note =
        self().pick(n + u" 条凭据未能同步，将在下次同步时重试"_s,
                    englishCount(count, u"credential", u"credentials") + u" not synced, will retry on the next sync"_s);
    // No message and an empty one are treated alike; otherwise the result would start with a bare
    // semicolon.
    if (!message || message->isEmpty()) return note;
    return *message + self().pick(u"；"_s, u"; "_s) + note;
}

QString SyncResultTexts::syncWithConflicts(const std::optional<QString> &message, qint64 count) const
{
    const QString n = QString::number(count);
    const QString note = self().pick(
        n + u" 条凭据在两台设备上都被修改，较早的版本已保存为归档的冲突副本"_s,
        count == 1
            ? u"1 credential was changed on two devices; the older version was kept as an archived conflict copy"_s
            : QString(n + u" credentials were changed on two devices; the older versions were kept as archived "
                          u"conflict copies"_s));
    if (!message || message->isEmpty()) return note;
    return *message + self().pick(u"；"_s, u"; "_s) + note;
}

QString SyncResultTexts::syncChangesWaiting(qint64 count) const
{
    const QString n = QString::number(count);
    return self().pick(u"没有新数据；"_s + n + u" 项本地更改尚未同步，将在下次同步时重试"_s,
                       u"Nothing new; "_s + englishCount(count, u"local change", u"local changes") +
                           u" not synced yet, will retry on the next sync"_s);
}

// States that local data is untouched, so it suits only a reply rejected before any of it was
// applied.
QString SyncResultTexts::syncMalformedReply() const
{
    return self().pick(u"同步失败：服务器返回的数据无法识别，本地数据未做更改"_s,
                       u"Sync failed: the server's reply could not be read; nothing was changed here"_s);
}

// The English suffix brings its own leading space and the Chinese one needs none, so append it
// directly to a name.
QString SyncResultTexts::syncConflictCopySuffix() const
{
    return self().pick(u"（冲突副本）"_s, u" (conflict copy)"_s);
}

QString SyncResultTexts::syncUnsentChangesWarning(qint64 count) const
{
    const QString n = QString::number(count);
    return self().pick(
        u"有 "_s + n + u" 项更改尚未同步到服务器，继续将丢失这些更改。是否继续？"_s,
        count == 1 ? u"1 change has not reached the server and will be lost if you continue. Continue anyway?"_s
                   : QString(n + u" changes have not reached the server and will be lost if you continue. Continue "
                                 u"anyway?"_s));
}

// Unlike the two methods above that take a message, this one puts its note first and the message
// after it.
QString SyncResultTexts::syncMergedLocal(const std::optional<QString> &message, qint64 count) const
{
    const QString n = QString::number(count);
    const QString note =
        self().pick(u"已将本机的 "_s + n + u" 个令牌合并到此账号"_s,
                    u"Merged "_s + englishCount(count, u"local token", u"local tokens") + u" into this account"_s);
    if (!message || message->isEmpty()) return note;
    return note + self().pick(u"；"_s, u"; "_s) + *message;
}

QString SyncResultTexts::sessionEndedTitle() const
{
    return self().pick(u"登录已失效"_s, u"Signed Out"_s);
}

// The opening part has no final punctuation, because the end depends on waitingChanges: zero or
// less closes it with a full stop, more adds a clause about unsent changes. In Chinese, 3 records
// and 2 changes end in "本机的 3 个令牌仍保留在此设备上，其中 2 项更改尚未同步，重新登录后将继续同步。"
QString SyncResultTexts::sessionEndedMessage(qint64 records, qint64 waitingChanges) const
{
    const QString n = QString::number(records);
    const QString lead = self().pick(
        u"服务器不再接受本设备的登录：账号可能已被注销，或已在其他设备上退出登录。本机的 "_s + n +
            u" 个令牌仍保留在此设备上"_s,
        u"The server no longer accepts this device's sign-in: the account may have been deleted, or signed out on "
        u"another device. The "_s +
            englishCount(records, u"token", u"tokens") + u" on this device "_s + englishFor(records, u"is", u"are") +
            u" kept"_s);
    if (waitingChanges <= 0) return lead + self().pick(u"。"_s, u"."_s);
    const QString m = QString::number(waitingChanges);
    return lead + self().pick(u"，其中 "_s + m + u" 项更改尚未同步，重新登录后将继续同步。"_s,
                              u", and "_s + englishCount(waitingChanges, u"change", u"changes") +
                                  u" not yet synced will be sent after you sign in again."_s);
}

QString SyncResultTexts::sessionEndedSignInAgain() const
{
    return self().pick(u"重新登录"_s, u"Sign In Again"_s);
}

QString SyncResultTexts::sessionEndedLater() const
{
    return self().pick(u"稍后"_s, u"Later"_s);
}
