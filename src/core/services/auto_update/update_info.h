#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The state of the in-app updater, in this order.
enum class UpdateStatus { idle, checking, noUpdate, downloading, readyToRestart, installing, failed };

// "UpdateStatus." followed by the value's name.
QString updateStatusText(UpdateStatus status);

// One answer of the update check. An immutable value.
class UpdateInfo
{
public:
    // Throws JsonTypeError when a text key holds a non-text or a number key a
    // non-number (or `map` is not an object); absent or null keys take defaults.
    static UpdateInfo fromJson(const nlohmann::ordered_json &map);
    // A copy that names the verified installer on disk.
    UpdateInfo copyWith(const QString &localFilePath) const;

    bool hasUpdate = false;
    QString latestVersionName = QStringLiteral("1.0.0");
    qint64 latestVersionCode = 0;
    QString currentVersionName = QStringLiteral("1.0.0");
    qint64 currentVersionCode = 0;
    QString releaseNotes;
    bool forceUpdate = false;
    bool silentDownload = false;
    bool isStoreChannel = false;
    std::optional<QString> downloadUrl;
    QString fileName;
    std::optional<QString> sha256;
    qint64 sizeBytes = 0;
    std::optional<QString> storeUrl;
    std::optional<QString> releaseDate;
    std::optional<QString> localFilePath;
};
