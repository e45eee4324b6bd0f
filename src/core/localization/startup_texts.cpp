/*
 * Builds the texts of the start-up failure page in Chinese or English. The language is fixed when
 * a StartupTexts is made, either directly or through of(), and every row reads it from m_zh. Fixed
 * rows go through pick; rows that name a file branch on m_zh themselves and join the path into the
 * sentence.
 */
#include "core/localization/startup_texts.h"

#include "core/localization/app_localizations.h"

using namespace Qt::Literals::StringLiterals;

// Reads the language once: the returned value keeps it, so a later language change needs a new
// call to of().
StartupTexts StartupTexts::of(const QObject *context)
{
    return StartupTexts(AppLocalizations::of(context).isZh());
}

// The cause is meant to follow directly, so the English ends in a space; the full-width Chinese
// colon needs none.
QString StartupTexts::failed() const
{
    return pick(u"初始化失败："_s, u"Initialization failed: "_s);
}

QString StartupTexts::storeDamaged() const
{
    return pick(u"数据文件已损坏。"_s, u"The data file is damaged."_s);
}

QString StartupTexts::storeDiskFull() const
{
    return pick(u"磁盘空间不足。"_s, u"The disk is full."_s);
}

QString StartupTexts::storeReadOnly() const
{
    return pick(u"数据所在的磁盘是只读的。"_s, u"The disk that holds the data is read-only."_s);
}

QString StartupTexts::storePermissionDenied() const
{
    return pick(u"数据文件夹的权限不允许本应用读写。"_s,
                u"The data folder's permissions do not let the app read and write it."_s);
}

QString StartupTexts::storeCannotOpen() const
{
    return pick(u"无法打开数据文件。"_s, u"The data file cannot be opened."_s);
}

QString StartupTexts::storeInUse() const
{
    return pick(u"另一个正在运行的本应用占用着数据，但没有响应。请先关闭它，再启动本应用。"_s,
                u"Another running copy of the app holds the data but does not answer. Close it, then start the "
                u"app again."_s);
}

// Tells the user to try again later, so it fits only a key that may become readable again. A key
// that stays unreadable belongs to deviceKeyDamaged, which points to restoring a copy instead.
QString StartupTexts::deviceKeyUnavailable() const
{
    return pick(u"本地设备密钥暂时无法读取，请稍后重试。"_s,
                u"The local device key cannot be read right now. Please try again later."_s);
}

QString StartupTexts::deviceKeyDamaged() const
{
    return pick(u"本地设备密钥已损坏，无法读取。可以恢复上一份完好的数据副本。"_s,
                u"The stored local device key is damaged and cannot be read. The last good copy of the data can "
                u"be restored."_s);
}

// Differs from sealKeyDamaged in the first remedy: here the file is put back, there it is replaced
// by an intact backup. The line break sets the advice apart from the path.
QString StartupTexts::sealKeyMissing(const QString &path) const
{
    // Branching here instead of calling pick builds only the sentence that is returned; pick would
    // need both, each with the path joined in.
    if (m_zh)
        return u"保护本机数据的密钥文件不见了："_s + path +
               u"\n等待无济于事。请把该文件放回原处后重新启动；或恢复一份能打开的数据副本；"
               u"或者先导出仍能读取的内容，再移走数据文件夹，从头开始。"_s;
    return u"The key file that protects this device's data is missing: "_s + path +
           u"\nWaiting will not help. Put the file back and start the app again, restore a copy of the data "
           u"that opens, or export what can still be read and then move the data folder aside to start over."_s;
}

QString StartupTexts::sealKeyDamaged(const QString &path) const
{
    if (m_zh)
        return u"保护本机数据的密钥文件已损坏："_s + path +
               u"\n等待无济于事。请用完好的备份替换该文件后重新启动；或恢复一份能打开的数据副本；"
               u"或者先导出仍能读取的内容，再移走数据文件夹，从头开始。"_s;
    return u"The key file that protects this device's data is damaged: "_s + path +
           u"\nWaiting will not help. Replace the file with an intact backup and start the app again, restore "
           u"a copy of the data that opens, or export what can still be read and then move the data folder "
           u"aside to start over."_s;
}

QString StartupTexts::lockFileIsFolder(const QString &path) const
{
    if (m_zh)
        return u"锁文件 "_s + path +
               u" 是一个文件夹，本应用无法确认只有自己在使用数据。请把该文件夹移走，再启动本应用。"_s;
    return u"The lock file "_s + path +
           u" is a folder, so the app cannot make sure that it alone uses its data. Move the folder aside, then "
           u"start the app again."_s;
}

QString StartupTexts::lockFileIsLink(const QString &path) const
{
    if (m_zh) return u"锁文件 "_s + path + u" 是一个符号链接，本应用不会跟随它。请删除该链接，再启动本应用。"_s;
    return u"The lock file "_s + path +
           u" is a symbolic link, which the app does not follow. Remove the link, then start the app again."_s;
}

QString StartupTexts::lockFileUnusable(const QString &path, int code) const
{
    // The call to arg binds tighter than +, so it fills %1 in the last literal alone and never
    // scans the path. With path "/a/%1/lock" and code 13 the folder name stays as it is and the
    // sentence ends in "(system error 13)". Calling arg on the joined text would put the code into
    // the path.
    if (m_zh) return u"锁文件 "_s + path + u" 无法使用（系统错误 %1）。请把它移走，再启动本应用。"_s.arg(code);
    return u"The lock file "_s + path +
           u" cannot be used (system error %1). Move it aside, then start the app again."_s.arg(code);
}
