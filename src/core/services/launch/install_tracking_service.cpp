/*
 * Builds and sends the launch report, and decides when one is due. reportLaunchIfNeeded wraps
 * report, which checks the privacy agreement, asks the host for install facts, settles the channel
 * and the device id, compares the moment with what the last report stored, and posts. The stored
 * time, version, day and sign-in state form the memory between runs; they are written after the
 * post, so an exception on the way leaves them as they were. notifyAuthChanged is the second way
 * in, for a sign-in while the app runs. The environment passed to the constructor replaces the
 * clock, host, agreement, channel override and system version text.
 */
#include "core/services/launch/install_tracking_service.h"

#include "core/utils/detached_task.h"

#include "config/app_config.h"
#include "config/build_settings.h"
#include "core/api/api_client.h"
#include "core/platform/device_channel.h"
#include "core/services/security/privacy_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/json_read.h"
#include "core/utils/platform_utils.h"
#include "core/utils/text_utils.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QSysInfo>
#include <QTimeZone>

#include <chrono>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Sent as "versionCode" when the host gave none.
constexpr qint64 kFallbackVersionCode = 65;
const QString kLaunchPath = u"/api/stats/app-launch"_s;

// An absent number becomes JSON null, so its key stays in the body.
Json integerJsonOrNull(const std::optional<qint64> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

// Platforms whose host is asked for AppInstallInfo. Elsewhere report() works with an empty info
// and its fallbacks.
bool hasInstallInfo()
{
    return PlatformUtils::isAndroid() || PlatformUtils::isIOS() || PlatformUtils::isOhos();
}

// Wider than hasInstallInfo(): the desktop hosts can be asked for a device id although they are
// not asked for install info.
bool asksHostForDeviceId()
{
    return PlatformUtils::isMacOS() || PlatformUtils::isWindows() || PlatformUtils::isLinux() ||
           PlatformUtils::isAndroid() || PlatformUtils::isIOS() || PlatformUtils::isOhos();
}

} // namespace

// Built on the first call with an empty environment, so it takes the default for every setting.
InstallTrackingService &InstallTrackingService::instance()
{
    static InstallTrackingService service;
    return service;
}

InstallTrackingService::InstallTrackingService(InstallTrackingEnvironment environment)
    : m_environment(std::move(environment))
{}

qint64 InstallTrackingService::nowMicros() const
{
    if (m_environment.nowMicros) return m_environment.nowMicros();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The fixed offset of 8 * 3600 seconds makes the day independent of the device's own time zone.
// 57,599,999 ms gives "1970-01-01"; one millisecond more is midnight in UTC+8 and gives
// "1970-01-02".
QString InstallTrackingService::dayKey(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, QTimeZone(8 * 3600)).toString(u"yyyy-MM-dd"_s);
}

std::optional<QString> InstallTrackingService::getLastChannel() const
{
    return AppStorage::instance().getStringSync(StorageKeys::analyticsLastChannel);
}

// The three arguments matter on Android alone; the other platforms return a fixed channel before
// they are looked at. The first rule that matches wins, so a known store beats the maker of the
// device.
QString InstallTrackingService::resolveChannel(const std::optional<QString> &brand,
                                               const std::optional<QString> &installerPackage,
                                               const std::optional<QString> &manufacturer) const
{
    // An override in the environment hides the build setting even when it is blank; a blank result
    // then falls through to the platform rules.
    const QString override = m_environment.channelOverride.value_or(QString::fromUtf8(BuildSettings::kChannelOverride));
    if (!TextUtils::isBlank(override)) return TextUtils::trimmed(override).toLower();

    if (PlatformUtils::isIOS()) return u"app_store"_s;
    if (PlatformUtils::isMacOS()) return u"macos_app"_s;
    if (PlatformUtils::isLinux()) return u"linux_desktop"_s;
    if (PlatformUtils::isWindows()) return u"windows_desktop"_s;
    if (PlatformUtils::isOhos()) return u"huawei_appgallery"_s;
    if (!PlatformUtils::isAndroid()) return u"direct_install"_s;

    struct Store
    {
        const char *package;
        const char *channel;
    };
    static constexpr Store stores[] = {
        {"com.android.vending", "google_play"}, {"com.xiaomi.market", "xiaomi"},
        {"com.bbk.appstore", "vivo"},           {"com.vivo.appstore", "vivo"},
        {"com.heytap.market", "oppo"},          {"com.oppo.market", "oppo"},
        {"com.nearme.gamecenter", "oppo"},      {"com.huawei.appmarket", "huawei"},
        {"com.hihonor.appmarket", "honor"},     {"com.tencent.android.qqdownloader", "myapp"},
        {"com.coolapk.market", "coolapk"},      {"com.sec.android.app.samsungapps", "samsung"},
    };
    // The table holds lower-case package names and is compared for equality, hence the trimming
    // and lowering here. A missing installer becomes an empty string, which matches no row.
    const QString installer = TextUtils::trimmed(installerPackage.value_or(QString())).toLower();
    for (const Store &store : stores)
        if (installer == QLatin1String(store.package)) return QString::fromLatin1(store.channel);

    struct Maker
    {
        std::initializer_list<const char *> names;
        const char *channel;
    };
    static const Maker makers[] = {
        {{"xiaomi", "redmi"}, "xiaomi_sideload"},
        {{"vivo", "iqoo"}, "vivo_sideload"},
        {{"oppo", "oneplus", "realme"}, "oppo_sideload"},
        {{"huawei"}, "huawei_sideload"},
        {{"honor"}, "honor_sideload"},
    };
    // The manufacturer is read only when the brand is blank; a brand that matches no row does not
    // fall back to it. Names are searched as substrings, so brand "Redmi" becomes "redmi" and
    // gives "xiaomi_sideload", while brand "Acme" ends at "direct_install" whatever the
    // manufacturer is.
    const QString maker = (!TextUtils::isBlank(brand) ? *brand : manufacturer.value_or(QString())).toLower();
    for (const Maker &entry : makers)
        for (const char *name : entry.names)
            if (maker.contains(QLatin1String(name))) return QString::fromLatin1(entry.channel);
    return u"direct_install"_s;
}

// A stored id wins, so the host is asked and an id made up only while storage holds none or an
// empty one. Whichever id is found is stored before it is returned, which keeps later reports
// under the same id.
QCoro::Task<QString> InstallTrackingService::getOrCreateDeviceId()
{
    AppStorage &storage = AppStorage::instance();
    const std::optional<QString> stored = co_await storage.getString(StorageKeys::analyticsDeviceUniqueId);
    if (stored && !stored->isEmpty()) co_return *stored;

    QString id;
    if (asksHostForDeviceId()) {
        const DeviceReply<std::optional<QString>> reply =
            co_await DeviceChannel(m_environment.messenger ? m_environment.messenger : &ChannelMessenger::instance())
                .getDeviceUniqueId();
        // An unanswered call, an empty text and the placeholder "default_device_id" count as no
        // id; accepting the placeholder would give many devices the same one.
        if (reply.answered() && reply.value && !reply.value->isEmpty() && *reply.value != "default_device_id"_L1)
            id = *reply.value;
    }
    if (id.isEmpty()) {
        const qint64 micros = nowMicros();
        // Milliseconds, then the microseconds left over, moved into 1000..1999 so that the suffix
        // has four digits. 1,700,000,000,123,456 µs gives "dev_1700000000123_1456".
        id = u"dev_%1_%2"_s.arg(micros / 1000).arg(1000 + micros % 1000);
    }
    co_await storage.setString(StorageKeys::analyticsDeviceUniqueId, id);
    co_return id;
}

// Acts on the change from signed out to signed in; a repeated true or a sign-out just updates the
// remembered state. That state serves to spot the change, while report() judges sign-in by the
// client's token, so the token should be set before this is called.
void InstallTrackingService::notifyAuthChanged(ApiClient *api, bool signedIn)
{
    const bool wasSignedIn = m_signedIn;
    m_signedIn = signedIn;
    if (!wasSignedIn && signedIn) startDetached(reportLaunchIfNeeded(api), "launch report");
}

// Catches whatever report() throws. The task may run detached, with no caller waiting to handle an
// exception.
QCoro::Task<> InstallTrackingService::reportLaunchIfNeeded(ApiClient *api)
{
    try {
        co_await report(api);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"[InstallTracking] Silent report skipped: "_s + QString::fromUtf8(error.what());
    } catch (...) {
        qWarning().noquote() << u"[InstallTracking] Silent report skipped: unknown error"_s;
    }
}

QCoro::Task<> InstallTrackingService::report(ApiClient *apiClient)
{
    // The awaits below give control back to the event loop, where the client may be destroyed.
    // QPointer then turns null, which is checked before the client is used.
    const QPointer<ApiClient> api(apiClient);
    const bool accepted = m_environment.privacyAccepted ? co_await m_environment.privacyAccepted()
                                                        : co_await PrivacyService::hasAcceptedPrivacyAgreement();
    // Leaving here comes before any host call or write, so without consent no device id is created
    // or stored.
    if (!accepted) co_return;

    AppInstallInfo info;
    if (hasInstallInfo()) {
        const DeviceReply<std::optional<AppInstallInfo>> reply =
            co_await DeviceChannel(m_environment.messenger ? m_environment.messenger : &ChannelMessenger::instance())
                .getAppInstallInfo();
        // A failed call is not fatal: info stays empty and the report goes on with the fallback
        // version, code and system text.
        if (reply.failed())
            qDebug().noquote() << u"[InstallTracking] Native info error: "_s + reply.errorCode + u' ' +
                                      reply.errorMessage;
        else if (reply.value)
            info = *reply.value;
    }

    AppStorage &storage = AppStorage::instance();
    const QString channel = resolveChannel(info.brand, info.installerPackage, info.manufacturer);
    // Stored before the check for a due report, so getLastChannel() is current even when nothing
    // is sent.
    co_await storage.setString(StorageKeys::analyticsLastChannel, channel);

    const QString deviceId = co_await getOrCreateDeviceId();
    const qint64 lastTime = (co_await storage.getInt(StorageKeys::analyticsLastReportedTime)).value_or(0);
    const std::optional<QString> lastVersion = co_await storage.getString(StorageKeys::analyticsLastReportedVersion);
    const std::optional<QString> lastDay = co_await storage.getString(StorageKeys::analyticsLastReportedDay);
    const bool lastAuth = (co_await storage.getBool(StorageKeys::analyticsLastReportedAuth)).value_or(false);

    // Ends up as the warning in reportLaunchIfNeeded.
    if (!api) throw std::runtime_error("no API client");
    const bool signedIn = !TextUtils::isBlank(api->token());
    const QString versionName = info.versionName.value_or(AppConfig::clientVersion());
    const qint64 nowMs = nowMicros() / 1000;
    const QString today = dayKey(nowMs);
    // Compared with the state in the last report sent, not with the last sign-out. Signing out and
    // in again with no report between does not count as new.
    const bool newlySignedIn = signedIn && !lastAuth;
    // All four conditions must hold to skip. With the same version, day and sign-in state, a
    // report sent 5 hours ago (18,000,000 ms) blocks this one, and one sent 6 hours ago
    // (21,600,000 ms) does not. On a first run no version is stored, so the comparison fails and
    // the report goes out.
    if (lastVersion == versionName && lastDay == today && !newlySignedIn && nowMs - lastTime < kReportIntervalMs)
        co_return;

    QString osVersion;
    if (info.osVersion)
        osVersion = *info.osVersion;
    else if (PlatformUtils::isOhos())
        osVersion = u"OpenHarmony"_s;
    else
        osVersion = m_environment.systemOsVersion ? m_environment.systemOsVersion() : QSysInfo::prettyProductName();

    Json body = Json::object();
    body["deviceId"] = deviceId.toStdString();
    body["channel"] = channel.toStdString();
    body["installerPackage"] = JsonRead::textOrNull(info.installerPackage);
    body["versionName"] = versionName.toStdString();
    body["versionCode"] = info.versionCode.value_or(kFallbackVersionCode);
    body["os"] = PlatformUtils::operatingSystem().toStdString();
    body["osVersion"] = osVersion.toStdString();
    body["sdkInt"] = integerJsonOrNull(info.sdkInt);
    body["deviceModel"] = JsonRead::textOrNull(info.model);
    body["deviceBrand"] = JsonRead::textOrNull(info.brand ? info.brand : info.manufacturer);

    co_await api->post(kLaunchPath, body);

    // Reached when the post did not throw. nowMs and today were taken before the post, so the
    // interval counts from the decision to send, not from the reply.
    co_await storage.setInt(StorageKeys::analyticsLastReportedTime, nowMs);
    co_await storage.setString(StorageKeys::analyticsLastReportedVersion, versionName);
    co_await storage.setString(StorageKeys::analyticsLastReportedDay, today);
    co_await storage.setBool(StorageKeys::analyticsLastReportedAuth, signedIn);
}
