/*
 * Runs the updater as a chain of coroutines around one status value. A check asks the service,
 * publishes the answer and stops at noUpdate, at readyToRestart when a matching installer already
 * lies on disk, or goes on to a silent download. The download writes to a temporary file, compares
 * its SHA-256 with the announced digest and only then moves it to its final name.
 * restartAndInstall works from the path kept in m_updateInfo and hashes the file again before
 * opening it. The setters emit the change signals, so the order in which they are called decides
 * what a listener sees.
 */
#include "core/services/auto_update/update_service.h"

#include "config/app_config.h"
#include "core/api/api_client.h"
#include "core/localization/app_locale_state.h"
#include "core/utils/json_depth.h"
#include "core/utils/json_read.h"
#include "core/utils/platform_utils.h"
#include "core/utils/text_utils.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroProcess>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

void updateDebugLine(const QString &text)
{
    qDebug().noquote() << u"[UpdateService] "_s + text;
}

// SHA-256 of a file read as a stream, as lower-case hex; none when unreadable.
std::optional<QString> sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<std::optional<QString>> sha256OnWorker(QString path)
{
    // Hashing a large installer would stall the UI thread, so it runs in the thread pool while the
    // coroutine is suspended. The path is taken by value because a reference might not outlive
    // that suspension.
    QFuture<std::optional<QString>> future = QtConcurrent::run([path] { return sha256OfFile(path); });
    co_return co_await future;
}

QString expectedDigest(const UpdateInfo &info)
{
    // sha256OfFile yields lower-case hex, so the announced digest is trimmed and lowered to
    // compare equal. A missing digest becomes an empty string, which is why the code that compares
    // file hashes calls isValidSha256Hex first.
    return TextUtils::trimmed(info.sha256.value_or(QString())).toLower();
}

QString fallbackExtension()
{
    if (PlatformUtils::isWindows()) return u".exe"_s;
    if (PlatformUtils::isMacOS()) return u".pkg"_s;
    if (PlatformUtils::isAndroid()) return u".apk"_s;
    // A Debian package is what the system's opener on this desktop installs.
    return u".deb"_s;
}

QString originOf(const QUrl &url)
{
    // Writes the port out even when the address leaves it to the default, so an https address
    // without a port and the same host with :443 give the same text. Scheme and host are lowered
    // because their case carries no meaning.
    return url.scheme().toLower() + u"://"_s + url.host().toLower() + u':' +
           QString::number(url.port(url.scheme().toLower() == u"https"_s ? 443 : 80));
}

} // namespace

bool UpdatePolicy::isInAppUpdateEnabled()
{
    const QString os = PlatformUtils::operatingSystem();
    // Lists the systems that are off, so a system not named here counts as on.
    return !(PlatformUtils::isAndroid() || os == u"ios"_s || PlatformUtils::isOhos() || os == u"macos"_s);
}

UpdateService &UpdateService::instance()
{
    // Created on first use and not deleted, so no destructor runs during static teardown, when the
    // Qt application object may already be gone.
    static auto *service = new UpdateService();
    return *service;
}

UpdateService::UpdateService() : UpdateService(Options()) {}

UpdateService::UpdateService(Options options, QObject *parent) : QObject(parent), m_options(std::move(options)) {}

bool UpdateService::policyOn() const
{
    return m_options.policy ? m_options.policy() : UpdatePolicy::isInAppUpdateEnabled();
}

QString UpdateService::updatesDirectory() const
{
    if (!m_options.updatesDirectory.isEmpty()) return m_options.updatesDirectory;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(u"updates"_s);
}

void UpdateService::setStatus(UpdateStatus status)
{
    if (m_status == status) return;
    m_status = status;
    emit statusChanged(status);
}

void UpdateService::setProgress(double progress)
{
    if (m_downloadProgress == progress) return;
    m_downloadProgress = progress;
    emit downloadProgressChanged(progress);
}

void UpdateService::setInfo(std::optional<UpdateInfo> info)
{
    // Signals on each call, unlike the other setters: UpdateInfo has no equality operator to
    // detect an unchanged value with.
    m_updateInfo = std::move(info);
    emit updateInfoChanged();
}

void UpdateService::setError(std::optional<QString> message)
{
    if (m_errorMessage == message) return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

void UpdateService::init(ApiClient *client)
{
    if (m_started) return;
    m_started = true;
    // The client may be destroyed during the start delay. The guarded pointer then turns null, and
    // checkForUpdates ends in failed instead of touching a dead object. With this as the timer's
    // context, the callback is dropped if the service itself goes first.
    QPointer<ApiClient> guard(client);
    QTimer::singleShot(m_options.startDelay, this, [this, guard] {
        if (policyOn())
            checkForUpdates(guard.data());
        else
            cleanupStaleUpdateFiles();
    });
}

void UpdateService::cleanupStaleUpdateFiles()
{
    // Removes the folder with everything in it, which includes rejected_update.json as well as
    // finished and partial downloads.
    QDir dir(updatesDirectory());
    if (dir.exists() && !dir.removeRecursively())
        updateDebugLine(u"Cleanup stale update files failed: "_s + dir.path());
}

QString UpdateService::resolveVerifiedDownloadUrl(const QString &raw, const std::optional<QString> &baseUrl)
{
    QString address = TextUtils::trimmed(raw);
    if (address.isEmpty()) throw UpdateStateError("Download URL is empty");
    // Anything without an http or https prefix is taken as a path below the base address. Slashes
    // are stripped on both sides of the joint, so a base ending in "/api/" and a path
    // "/files/a.exe" join as "/api/files/a.exe". Plain http is let through here only to be refused
    // below with its own message, and a relative path on an http base meets the same refusal.
    if (!address.startsWith(u"http://"_s) && !address.startsWith(u"https://"_s)) {
        QString base = baseUrl.value_or(AppConfig::apiBaseUrl());
        while (base.endsWith(u'/'))
            base.chop(1);
        while (address.startsWith(u'/'))
            address.remove(0, 1);
        address = base + u'/' + address;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
        if (url.scheme() == u"https"_s) return url.toString();
        throw UpdateStateError("Insecure non-HTTPS update URL rejected");
    }
    throw UpdateStateError("Invalid update URL");
}

QString UpdateService::sanitizeInstallerFileName(const QString &fileName, qint64 versionCode)
{
    // Used whenever the announced name is refused: version code 66 gives "update_66.deb" on Linux.
    // The name is the same on each call, so findExistingReadyFile finds what startSilentDownload
    // stored.
    const QString fallback = u"update_"_s + QString::number(versionCode) + fallbackExtension();
    static const QRegularExpression safe(u"^[A-Za-z0-9._-]+$"_s);
    const QString name = TextUtils::trimmed(fileName);
    // The name comes from the service and is joined to the updates folder, so it must not be able
    // to leave it. The character set already excludes both slashes; the ".." test still matters,
    // since "a..b.exe" would pass the pattern. A leading dot is refused too, which rules out
    // hidden files and a bare ".exe".
    if (name.isEmpty() || name.contains(u".."_s) || name.contains(u'/') || name.contains(u'\\') ||
        !safe.match(name).hasMatch() || name.startsWith(u'.'))
        return fallback;
    // Only the comparison is lowered: "Setup.EXE" is accepted and keeps its spelling, while
    // "notes.txt" falls through to the fallback name.
    const QString lower = name.toLower();
    for (const char *ext : {".apk", ".dmg", ".pkg", ".exe", ".msix", ".zip", ".deb", ".tar.gz", ".tgz"})
        if (lower.endsWith(QLatin1StringView(ext))) return name;
    return fallback;
}

bool UpdateService::isValidSha256Hex(const std::optional<QString> &text)
{
    static const QRegularExpression hex(u"^[0-9a-fA-F]{64}$"_s);
    return text && hex.match(TextUtils::trimmed(*text)).hasMatch();
}

bool UpdateService::isRejected(const UpdateInfo &info) const
{
    QFile file(QDir(updatesDirectory()).filePath(u"rejected_update.json"_s));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const Json json = JsonDepth::parseOrDiscarded(file.readAll());
    if (!json.is_object()) return false;
    const auto code = json.find("versionCode");
    const auto digest = json.find("sha256");
    // Both the version code and the digest must match, so a rebuilt package with the same version
    // code but another digest is offered again. A record that is absent, unreadable or of the
    // wrong shape rejects nothing.
    return code != json.end() && code->is_number_integer() && code->get<qint64>() == info.latestVersionCode &&
           digest != json.end() && digest->is_string() &&
           JsonRead::toQString(digest->get<std::string>()) == expectedDigest(info);
}

std::optional<QString> UpdateService::findExistingReadyFile(const UpdateInfo &info) const
{
    // Without a valid digest a file on disk cannot be proven, so it does not count as ready. An
    // empty, unreadable or differing file gives the same result, and the caller then downloads
    // anew.
    if (!isValidSha256Hex(info.sha256)) return std::nullopt;
    const QString path =
        QDir(updatesDirectory()).filePath(sanitizeInstallerFileName(info.fileName, info.latestVersionCode));
    const QFileInfo file(path);
    if (!file.exists() || file.size() <= 0) return std::nullopt;
    if (sha256OfFile(path) != expectedDigest(info)) return std::nullopt;
    return path;
}

QCoro::Task<> UpdateService::checkForUpdates(ApiClient *client)
{
    if (!policyOn()) co_return;
    // A running download must not be started twice on the same temporary file, and a verified
    // installer must not be lost from the state by a repeated check.
    if (m_status == UpdateStatus::downloading || m_status == UpdateStatus::readyToRestart) co_return;
    // Cleared before the status changes, so that a listener of statusChanged does not read the
    // flag of the previous check.
    m_couldNotCheck = false;
    setStatus(UpdateStatus::checking);
    setError(std::nullopt);
    QPointer<ApiClient> guard(client);
    try {
        if (!guard) throw std::runtime_error("no client");
        QUrlQuery query;
        query.addQueryItem(u"platform"_s, PlatformUtils::platformName());
        query.addQueryItem(u"versionName"_s, QString::fromLatin1(kVersionName));
        query.addQueryItem(u"versionCode"_s, QString::number(kVersionCode));
        query.addQueryItem(u"channel"_s, QString::fromLatin1(kChannel));
        const QNetworkRequest request = guard->newRequest(u"/api/app/check-update"_s, query);
        std::unique_ptr<QNetworkReply> reply(guard->engine()->get(request));
        co_await reply.get();
        const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || httpStatus < 200 || httpStatus > 299)
            throw std::runtime_error(reply->errorString().toStdString());
        const Json body = JsonDepth::parseOrDiscarded(reply->readAll());
        // An answer with a 2xx status but without success or data means noUpdate, not failed. A
        // body that is not an object yields the end iterator, and the is_object test comes first
        // below so that nothing is looked up in it.
        const auto data = body.is_object() ? body.find("data") : body.end();
        if (!body.is_object() || !JsonRead::isTrue(body, {"success"}) || data == body.end() || data->is_null()) {
            setStatus(UpdateStatus::noUpdate);
            co_return;
        }
        const UpdateInfo info = UpdateInfo::fromJson(*data);
        // Published before the filters below, so updateInfo() holds the service's answer even
        // where the status ends as noUpdate. In this function noUpdate also covers store builds,
        // rejected packages and updates not meant for silent download.
        setInfo(info);
        if (!info.hasUpdate || info.isStoreChannel) {
            setStatus(UpdateStatus::noUpdate);
            co_return;
        }
        if (isRejected(info)) {
            updateDebugLine(u"Skip rejected update package v"_s + QString::number(info.latestVersionCode));
            setStatus(UpdateStatus::noUpdate);
            co_return;
        }
        if (!info.silentDownload || !info.downloadUrl || info.downloadUrl->isEmpty()) {
            setStatus(UpdateStatus::noUpdate);
            co_return;
        }
        if (const auto ready = findExistingReadyFile(info)) {
            // The info with the file path goes first: whoever reacts to readyToRestart and calls
            // restartAndInstall needs localFilePath to be set.
            setInfo(info.copyWith(*ready));
            setStatus(UpdateStatus::readyToRestart);
            co_return;
        }
        co_await startSilentDownload(info, guard);
    } catch (const std::exception &e) {
        updateDebugLine(u"Check update error: "_s + QString::fromUtf8(e.what()));
        // A download or an installation ends in its own states inside the
        // try; what lands here is the check that found no answer.
        m_couldNotCheck = m_status == UpdateStatus::checking;
        setError(QString::fromUtf8(e.what()));
        setStatus(UpdateStatus::failed);
    }
}

QCoro::Task<> UpdateService::startSilentDownload(UpdateInfo info, QPointer<ApiClient> client)
{
    // Checked before any request, because without a digest the finished file could not be proven
    // and the transfer would be wasted.
    if (!isValidSha256Hex(info.sha256)) {
        updateDebugLine(u"Missing or invalid SHA256 for silent update; aborting."_s);
        setStatus(UpdateStatus::failed);
        setError(AppLocaleState::pick(u"更新包缺少有效的完整性校验摘要，已拒绝下载"_s,
                                      u"Update package is missing a valid SHA-256 digest."_s));
        co_return;
    }
    setStatus(UpdateStatus::downloading);
    setProgress(0.0);
    const QDir dir(updatesDirectory());
    const QString finalPath = dir.filePath(sanitizeInstallerFileName(info.fileName, info.latestVersionCode));
    // Lies in the same folder as the final file, so the later move is a plain rename. A
    // half-written package thus never bears the name that findExistingReadyFile looks for.
    const QString tmpPath = finalPath + u".tmp"_s;
    try {
        if (!QDir().mkpath(dir.path())) throw std::runtime_error("cannot create the updates folder");
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A download that failed midway leaves its temporary file behind; it is cleared here at
        // the next try.
        QFile::remove(tmpPath);
        if (!info.downloadUrl || info.downloadUrl->isEmpty()) throw UpdateStateError("Download URL is empty");
        const QString base = client && !client->baseUrl().isEmpty() ? client->baseUrl() : AppConfig::apiBaseUrl();
        const QUrl url(resolveVerifiedDownloadUrl(*info.downloadUrl, base));

        // A manager of its own: no cookie jar, and the session token only for
        // the service's own origin.
        // A manager of its own: no cookie jar, and the session token only for
        // the service's own origin, also across redirects, which are followed
        // here one hop at a time for that reason.
        QNetworkAccessManager network;
        network.setCookieJar(nullptr);
        QFile out(tmpPath);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write the download");
        QUrl current = url;
        // Declared after the manager and the file, so it is destroyed before them. The manager is
        // the parent of its replies and would otherwise delete this one a second time, and the
        // readyRead handler writes to the file.
        std::unique_ptr<QNetworkReply> reply;
        bool writeFailed = false;
        // The hop counter starts at 0 and a redirect at hop 5 is refused, so at most five
        // redirects are followed in six requests.
        for (int hop = 0;; ++hop) {
            QNetworkRequest request(current);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            // Tested anew on each hop, as the client can disappear while the coroutine waits. The
            // download then goes on without its TLS settings and token.
            if (client) {
                request.setSslConfiguration(client->sslConfiguration());
                if (originOf(current) == originOf(QUrl(client->baseUrl())) && client->token() &&
                    !client->token()->isEmpty())
                    request.setRawHeader("Authorization", "Bearer " + client->token()->toUtf8());
            }
            // The body of a redirect answer is also written by the readyRead handler, so each hop
            // starts again from an empty file. Otherwise those bytes would precede the installer
            // and spoil its digest.
            out.resize(0);
            out.seek(0);
            writeFailed = false;
            reply.reset(network.get(request));
            connect(reply.get(), &QNetworkReply::readyRead, this, [&] {
                // Writing pieces as they arrive keeps a large package out of memory. A short write
                // cannot be thrown from a signal handler, so it is only noted and raised after the
                // file is closed.
                const QByteArray chunk = reply->readAll();
                if (out.write(chunk) != chunk.size()) writeFailed = true;
            });
            connect(reply.get(), &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
                // The total is -1 when the server does not announce a length; the progress then
                // stays put until the final 1.0. With 5 of 20 MB received it is 0.25.
                if (total > 0) setProgress(qBound(0.0, double(received) / double(total), 1.0));
            });
            co_await reply.get();
            const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (httpStatus >= 300 && httpStatus < 400) {
                // A redirect target may be relative, so it is resolved against the current address
                // before its scheme and host are checked.
                const QUrl next =
                    current.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
                if (hop >= 5 || next.scheme() != u"https"_s || next.host().isEmpty())
                    throw UpdateStateError("Insecure non-HTTPS update URL rejected");
                current = next;
                continue;
            }
            // Fetches what is still buffered when the reply finishes, before the error check and
            // the end of the loop.
            const QByteArray rest = reply->readAll();
            if (out.write(rest) != rest.size()) writeFailed = true;
            if (reply->error() != QNetworkReply::NoError || httpStatus < 200 || httpStatus > 299)
                throw std::runtime_error(reply->errorString().toStdString());
            break;
        }
        // Closing flushes buffered bytes; the worker opens the file by its path and would
        // otherwise hash an incomplete one.
        out.close();
        if (writeFailed) throw std::runtime_error("cannot write the download");

        const QString expected = expectedDigest(info);
        const std::optional<QString> actual = co_await sha256OnWorker(tmpPath);
        // An unreadable file gives no digest, which also differs from the expected one, so it is
        // dropped like a wrong one.
        if (actual != expected) {
            updateDebugLine(u"SHA256 mismatch! Expected: "_s + expected + u", actual: "_s + actual.value_or(QString()));
            QFile::remove(tmpPath);
            setStatus(UpdateStatus::failed);
            setError(AppLocaleState::pick(u"更新包哈希完整性校验失败，已自动废弃重试"_s,
                                          u"Update package checksum verification failed. Please retry."_s));
            co_return;
        }
        // QFile::rename does not overwrite an existing file, so an older one of the same name has
        // to go first.
        QFile::remove(finalPath);
        if (!QFile::rename(tmpPath, finalPath)) throw std::runtime_error("cannot move the download into place");
        setInfo(info.copyWith(finalPath));
        setStatus(UpdateStatus::readyToRestart);
        setProgress(1.0);
    } catch (const std::exception &e) {
        updateDebugLine(u"Download failed: "_s + QString::fromUtf8(e.what()));
        setStatus(UpdateStatus::failed);
        setError(QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> UpdateService::restartAndInstall()
{
    // A copy, because m_updateInfo can be replaced while the hash is computed. The path and digest
    // checked here stay those of one answer.
    const std::optional<UpdateInfo> info = m_updateInfo;
    const std::optional<QString> path = info ? info->localFilePath : std::nullopt;
    if (info && path) {
        if (!QFile::exists(*path)) {
            setStatus(UpdateStatus::failed);
            co_return;
        }
        if (!isValidSha256Hex(info->sha256)) {
            QFile::remove(*path);
            setStatus(UpdateStatus::failed);
            co_return;
        }
        // The file may have lain on disk for a long time since its download, so it is proven again
        // right before it is opened. On a mismatch it is deleted, and a later check cannot pick it
        // up.
        const std::optional<QString> actual = co_await sha256OnWorker(*path);
        if (actual != expectedDigest(*info)) {
            QFile::remove(*path);
            setStatus(UpdateStatus::failed);
            setError(
                AppLocaleState::pick(u"本地安装包完整性校验失败，请重新检查更新"_s,
                                     u"Local installer integrity check failed. Please check for updates again."_s));
            co_return;
        }
    }
    setStatus(UpdateStatus::installing);
    // Without a stored path the checks above are skipped, and the call ends here in failed.
    if (!path || !PlatformUtils::isLinux()) {
        // Other systems' installers are not handed over from this build.
        setStatus(UpdateStatus::failed);
        co_return;
    }
    // A missing opener would only time out waiting for its start.
    const QString program = QStandardPaths::findExecutable(m_options.opener);
    QProcess process;
    process.setProgram(program.isEmpty() ? m_options.opener : program);
    process.setArguments({*path});
    auto coProcess = qCoro(process);
    bool started = false;
    if (!program.isEmpty()) started = co_await coProcess.start(QIODevice::ReadWrite, std::chrono::seconds(10));
    // Starts as false when the program did not start, which skips the wait for its end. The opener
    // gets 10 seconds to start and 60 to finish, and only a normal exit with code 0 counts as
    // handed over.
    bool finished = started;
    if (started) finished = co_await coProcess.waitForFinished(std::chrono::seconds(60));
    if (!started || !finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString detail = program.isEmpty() ? m_options.opener + u" not found"_s
                               : !started        ? process.errorString()
                                                 : u"exit code "_s + QString::number(process.exitCode());
        updateDebugLine(u"Restart and install error: "_s + detail);
        setStatus(UpdateStatus::failed);
        setError(AppLocaleState::pick(u"无法打开安装包："_s, u"Could not open the installer: "_s) + detail);
        co_return;
    }
    // Reached only after the opener reported success; the status stays at installing while the app
    // ends.
    if (m_options.quit)
        m_options.quit();
    else
        PlatformUtils::exitApp();
}
