/*
 * Words the outcome of a restore of the data store. A success is told by a main sentence, to which
 * rowsRestored and storeRestored append a shared one about records that stay damaged. A failure
 * goes through restoreFailed, which maps an error code to one of five fixed texts. Nothing is kept
 * between calls, and the caller passes the language each time.
 */
#include "core/localization/store_restore_texts.h"

#include <lmdb.h>

#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace StoreRestoreTexts {

namespace {

QString pick(bool zh, const QString &chinese, const QString &english)
{
    return zh ? chinese : english;
}

// " N records are still damaged…", or nothing.
QString stillDamagedSentence(bool zh, int stillDamaged)
{
    // Zero or less adds nothing, so callers can append the result unconditionally. The sentences
    // below start with a space because they follow another sentence.
    if (stillDamaged <= 0) return {};
    if (zh) return u" 仍有 %1 条记录已损坏，没有能打开它们的保留副本。"_s.arg(stillDamaged);
    return stillDamaged == 1
               ? u" 1 record is still damaged: no kept copy holds it so that it opens."_s
               : u" %1 records are still damaged: no kept copy holds them so that they open."_s.arg(stillDamaged);
}

} // namespace

// Example in English: restored 1 and stillDamaged 2 give "1 damaged record was restored from a
// kept copy. 2 records are still damaged: no kept copy holds them so that they open."
QString rowsRestored(bool zh, int restored, int stillDamaged)
{
    QString text;
    if (zh)
        text = u"已从保留副本恢复 %1 条损坏的记录。"_s.arg(restored);
    else
        text = restored == 1 ? u"1 damaged record was restored from a kept copy."_s
                             : u"%1 damaged records were restored from a kept copy."_s.arg(restored);
    return text + stillDamagedSentence(zh, stillDamaged);
}

QString storeRestored(bool zh, int keptSince, int stillDamaged)
{
    QString text;
    if (zh) {
        text = u"已恢复上一份完好的数据。"_s;
        // The sentence about newer records is left out when none were kept. Chinese needs one form
        // for every count, while the English below words 1 on its own: keptSince 3 gives "3
        // records added or changed since then were kept."
        if (keptSince > 0) text += u"此后新增或修改的 %1 条记录已保留。"_s.arg(keptSince);
    } else {
        text = u"The last good copy of the data was restored."_s;
        if (keptSince == 1)
            text += u" 1 record added or changed since then was kept."_s;
        else if (keptSince > 1)
            text += u" %1 records added or changed since then were kept."_s.arg(keptSince);
    }
    return text + stillDamagedSentence(zh, stillDamaged);
}

// `what` lands in the middle of the sentence, after "The" in English, so it must be a bare
// lower-case noun, as deviceKeySetting returns: "The local device key was restored from a kept
// copy; ...".
QString settingRestored(bool zh, const QString &what)
{
    return zh ? u"已从保留副本恢复%1，其余数据保持不变。"_s.arg(what)
              : u"The %1 was restored from a kept copy; everything else stays as it was."_s.arg(what);
}

QString deviceKeySetting(bool zh)
{
    return pick(zh, u"本地设备密钥"_s, u"local device key"_s);
}

QString restoreFailedDiskFull(bool zh)
{
    return pick(zh, u"无法恢复上一份完好的数据：磁盘空间不足。数据未被改动。请腾出空间后重试。"_s,
                u"The last good copy could not be restored: the disk is full. Nothing was changed. Free some "
                u"space and try again."_s);
}

QString restoreFailedReadOnly(bool zh)
{
    return pick(zh, u"无法恢复上一份完好的数据：数据所在的磁盘是只读的。数据未被改动。"_s,
                u"The last good copy could not be restored: the disk that holds the data is read-only. Nothing "
                u"was changed."_s);
}

QString restoreFailedPermission(bool zh)
{
    return pick(zh, u"无法恢复上一份完好的数据：数据文件夹的权限不允许写入。数据未被改动。"_s,
                u"The last good copy could not be restored: the data folder's permissions do not allow it. "
                u"Nothing was changed."_s);
}

QString restoreFailedNoGoodCopy(bool zh)
{
    return pick(zh, u"无法恢复上一份完好的数据：没有一份保留副本通过检查。数据未被改动。"_s,
                u"The last good copy could not be restored: no kept copy passes the check. Nothing was "
                u"changed."_s);
}

QString restoreFailedOther(bool zh)
{
    return pick(zh, u"无法恢复上一份完好的数据。数据未被改动。"_s,
                u"The last good copy could not be restored. Nothing was changed."_s);
}

// Each text it can return says that nothing was changed, so call it only when the failed restore
// left the data as it was.
QString restoreFailed(bool zh, int code)
{
    // LMDB's own codes are negative and errno values positive, so both can share one switch
    // without clashing.
    switch (code) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: // a file-size limit: no more room, as on a full disk
    case MDB_MAP_FULL:
        return restoreFailedDiskFull(zh);
    case EROFS:
        return restoreFailedReadOnly(zh);
    case EACCES:
    case EPERM:
    case EISDIR:
        return restoreFailedPermission(zh);
    // ENOENT is worded as "no kept copy passes the check", not as a missing file, so a caller that
    // passes this code for another reason would show the wrong cause.
    case ENOENT:
        return restoreFailedNoGoodCopy(zh);
    default:
        return restoreFailedOther(zh);
    }
}

} // namespace StoreRestoreTexts
