#pragma once

#include "core/services/auto_update/update_info.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

class ApiClient;

// A download address that cannot be used ("Download URL is empty", "Insecure
// non-HTTPS update URL rejected", "Invalid update URL").
class UpdateStateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Whether this build updates itself: off on macOS, Android, iOS and
// HarmonyOS, on for Windows and Linux.
class UpdatePolicy
{
public:
    static bool isInAppUpdateEnabled();
};

// The in-app updater of the desktop builds: asks the service for a newer
// build, downloads the installer into a private folder, proves it by its
// SHA-256 digest and, on request, hands it to the system's opener. The session
// token and cookies go only to the service's own origin, never to a download
// host on another origin. Every failure ends in a state, never in an error
// for the caller. Use on the UI thread.
class UpdateService : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // The folder of downloaded installers; default "updates" in the app's data folder.
        QString updatesDirectory;
        // The program that opens a downloaded package (Linux), run with one argument.
        QString opener = QStringLiteral("xdg-open");
        // Replaces UpdatePolicy::isInAppUpdateEnabled (tests).
        std::function<bool()> policy;
        // Ends the app once the installer has been handed over.
        std::function<void()> quit;
        std::chrono::milliseconds startDelay{3000};
    };

    static UpdateService &instance();
    UpdateService();
    explicit UpdateService(Options options, QObject *parent = nullptr);

    UpdateStatus status() const { return m_status; }
    double downloadProgress() const { return m_downloadProgress; }
    const std::optional<UpdateInfo> &updateInfo() const { return m_updateInfo; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // Whether the last failure was the check itself (offline, or the service
    // did not answer) rather than a download or an installation: nothing is
    // wrong with the app, it only could not ask. Cleared by the next check.
    bool couldNotCheck() const { return m_couldNotCheck; }

    // Once per process: after the start delay, a check (policy on) or the
    // removal of the updates folder (policy off).
    void init(ApiClient *client);
    QCoro::Task<> checkForUpdates(ApiClient *client);
    // Checks the installer again and hands it to the opener; quits only when
    // the opener succeeded. A failing opener ends in `failed` with a message.
    QCoro::Task<> restartAndInstall();

    static QString resolveVerifiedDownloadUrl(const QString &raw, const std::optional<QString> &baseUrl = {});
    static QString sanitizeInstallerFileName(const QString &fileName, qint64 versionCode);
    static bool isValidSha256Hex(const std::optional<QString> &text);

    static constexpr const char *kVersionName = "3.3.0";
    static constexpr int kVersionCode = 65;
    static constexpr const char *kChannel = "official";

signals:
    void statusChanged(UpdateStatus status);
    void downloadProgressChanged(double progress);
    void updateInfoChanged();
    void errorMessageChanged();

private:
    void setStatus(UpdateStatus status);
    void setProgress(double progress);
    void setInfo(std::optional<UpdateInfo> info);
    void setError(std::optional<QString> message);
    bool policyOn() const;
    QString updatesDirectory() const;
    QCoro::Task<> startSilentDownload(UpdateInfo info, QPointer<ApiClient> client);
    std::optional<QString> findExistingReadyFile(const UpdateInfo &info) const;
    bool isRejected(const UpdateInfo &info) const;
    void cleanupStaleUpdateFiles();

    Options m_options;
    UpdateStatus m_status = UpdateStatus::idle;
    double m_downloadProgress = 0.0;
    std::optional<UpdateInfo> m_updateInfo;
    std::optional<QString> m_errorMessage;
    bool m_started = false;
    bool m_couldNotCheck = false;
};
