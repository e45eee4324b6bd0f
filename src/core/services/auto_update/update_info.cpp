/*
 * Turns the parsed answer of an update check into an UpdateInfo value, derives from it a copy that
 * carries the installer's path, and gives each updater state its printable name.
 */
#include "core/services/auto_update/update_info.h"

#include "core/utils/json_read.h"

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

QString updateStatusText(UpdateStatus status)
{
    // Indexed by the enum's numeric value, so the names must stand in the order of UpdateStatus:
    // readyToRestart is 4 and picks the fifth entry. A new state needs its name at the same
    // position here, or the lookup runs wrong or past the end.
    static const char *const names[] = {"idle",           "checking",   "noUpdate", "downloading",
                                        "readyToRestart", "installing", "failed"};
    return u"UpdateStatus."_s + QString::fromLatin1(names[int(status)]);
}

UpdateInfo UpdateInfo::fromJson(const Json &map)
{
    JsonRead::requireObject(map, u"data"_s);
    const auto integer = [&](const char *key) -> qint64 {
        // A missing number and one without a usable integer part both end as 0, so callers cannot
        // tell them from a real 0.
        const Json *n = JsonRead::number(map, {key});
        return n ? JsonRead::integerPart(*n).value_or(0) : 0;
    };
    UpdateInfo info;
    info.hasUpdate = JsonRead::isTrue(map, {"hasUpdate"});
    info.latestVersionName = JsonRead::text(map, {"latestVersionName"}).value_or(u"1.0.0"_s);
    info.latestVersionCode = integer("latestVersionCode");
    info.currentVersionName = JsonRead::text(map, {"currentVersionName"}).value_or(u"1.0.0"_s);
    info.currentVersionCode = integer("currentVersionCode");
    info.releaseNotes = JsonRead::text(map, {"releaseNotes"}).value_or(QString());
    info.forceUpdate = JsonRead::isTrue(map, {"forceUpdate"});
    info.silentDownload = JsonRead::isTrue(map, {"silentDownload"});
    info.isStoreChannel = JsonRead::isTrue(map, {"isStoreChannel"});
    info.downloadUrl = JsonRead::text(map, {"downloadUrl"});
    info.fileName = JsonRead::text(map, {"fileName"}).value_or(QString());
    info.sha256 = JsonRead::text(map, {"sha256"});
    info.sizeBytes = integer("sizeBytes");
    info.storeUrl = JsonRead::text(map, {"storeUrl"});
    info.releaseDate = JsonRead::text(map, {"releaseDate"});
    return info;
}

UpdateInfo UpdateInfo::copyWith(const QString &path) const
{
    UpdateInfo copy = *this;
    copy.localFilePath = path;
    return copy;
}
