/*
 * Turns each method of the device channel into one call to the host and reads the loosely typed
 * answer into a typed reply. A method hands its name, its arguments and a reader function to
 * `call`, which awaits the channel and fills in the outcome, the value or the error. The readers
 * check the type a QVariant really holds before they convert it, so an answer of the wrong type
 * reads as false or none instead of being coerced. The methods share only `m_channel` and keep
 * nothing between calls, so this class asks for no order among them.
 */
#include "core/platform/device_channel.h"

#include "core/utils/strict_base64.h"
#include "core/utils/text_utils.h"

#include <QVariantMap>

#include <cmath>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs one call and reads the answer with `read`; anything but an answer
// leaves the fallback that `T{}` stands for.
template <typename T, typename Read>
QCoro::Task<DeviceReply<T>> call(MethodChannel channel, QString method, QVariant arguments, Read read)
{
    // The parameters are taken by value so that they live in the coroutine frame: the method that
    // built the arguments has usually returned by the time the answer arrives.
    const MethodResult result = co_await channel.invokeMethod(std::move(method), std::move(arguments));
    DeviceReply<T> reply;
    if (result.isSuccess()) {
        reply.outcome = DeviceReply<T>::Outcome::Answered;
        // Answered says only that the host replied with success. The reader may still turn the
        // value down, so Answered together with none or false is a normal result.
        reply.value = read(result.value());
    } else if (result.isError()) {
        // The code can come from the messenger as well as from the host's handler: "codec" for a
        // value that cannot be copied, "exception" for a handler that threw. A not-implemented
        // result matches neither branch and keeps the initial Unavailable.
        reply.outcome = DeviceReply<T>::Outcome::Failed;
        reply.errorCode = result.errorCode();
        reply.errorMessage = result.errorMessage();
    }
    co_return reply;
}

// The type is tested first because QVariant::toBool would also take the number 1 or the text
// "true" as true. A key absent from a map arrives as a null QVariant and gives false.
bool isExactlyTrue(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// QVariant::toString would turn the number 42 into "42"; here a non-text gives none. An empty text
// passes as a present value.
std::optional<QString> channelText(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

// For answers where surrounding blanks carry no meaning: " abc " gives "abc", and a text of blanks
// alone gives none.
std::optional<QString> channelTrimmedText(const QVariant &value)
{
    std::optional<QString> raw = channelText(value);
    if (!raw) return std::nullopt;
    const QString trimmed = TextUtils::trimmed(*raw);
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

// Unlike channelTrimmedText, this hands the text back unaltered, so blanks at either end survive
// and a text of blanks alone still counts.
std::optional<QString> nonEmptyText(const QVariant &value)
{
    std::optional<QString> raw = channelText(value);
    if (!raw || raw->isEmpty()) return std::nullopt;
    return raw;
}

// Takes whole numbers only, never text. The messenger already widens int and unsigned int to 64
// bits.
std::optional<qint64> integer(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double d = value.toDouble();
        // The bound lies just under 2^53, where a double still holds every integer exactly, and it
        // keeps the cast within range. So 34.0 gives 34, while 34.5, 1e16 and NaN give none.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return static_cast<qint64>(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Needed before toMap, which returns an empty map for a text or a number; the caller would then
// get a record of blank fields instead of none.
bool isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

// A repeated key keeps its last value. Methods without arguments pass a null QVariant rather than
// an empty map.
QVariantMap args(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap map;
    for (const auto &[key, value] : entries)
        map.insert(key, value);
    return map;
}

} // namespace

// Speaking as the App side sends each call to the handler the Host side registered under the same
// channel name.
DeviceChannel::DeviceChannel(ChannelMessenger *messenger)
    : m_channel(ChannelNames::device(), ChannelMessenger::Side::App, messenger)
{}

QCoro::Task<DeviceReply<bool>> DeviceChannel::openAppSettings() const
{
    return call<bool>(m_channel, u"openAppSettings"_s, {}, isExactlyTrue);
}

QCoro::Task<DeviceReply<std::optional<QString>>> DeviceChannel::getDeviceUniqueId() const
{
    return call<std::optional<QString>>(m_channel, u"getDeviceUniqueId"_s, {}, channelTrimmedText);
}

QCoro::Task<DeviceReply<std::optional<QString>>> DeviceChannel::wrapDeviceSecret(const QByteArray &plaintext) const
{
    // Encoded straight into the text: no unwiped byte copy of the secret.
    const QString encoded = StrictBase64::encode(plaintext);
    return call<std::optional<QString>>(m_channel, u"wrapDeviceSecret"_s, args({{u"plaintext"_s, encoded}}),
                                        channelTrimmedText);
}

QCoro::Task<DeviceReply<std::optional<QByteArray>>> DeviceChannel::unwrapDeviceSecret(const QString &wrapped) const
{
    return call<std::optional<QByteArray>>(m_channel, u"unwrapDeviceSecret"_s, args({{u"ciphertext"_s, wrapped}}),
                                           [](const QVariant &value) -> std::optional<QByteArray> {
                                               // Trimmed before decoding, since the strict decoder
                                               // below would reject a trailing line break.
                                               const std::optional<QString> encoded = channelTrimmedText(value);
                                               if (!encoded) return std::nullopt;
                                               // With the abort option a foreign character fails
                                               // the whole decode instead of being skipped. "AQI="
                                               // gives the bytes 1 and 2. Characters outside
                                               // Latin-1 become "?", which is not in the alphabet,
                                               // so they fail as well.
                                               const auto decoded = QByteArray::fromBase64Encoding(
                                                   encoded->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                                               if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
                                               return decoded.decoded;
                                           });
}

QCoro::Task<DeviceReply<bool>> DeviceChannel::writeRescueToMediaStore(const QString &content) const
{
    // The reader ignores the answer, so a null success counts as true; isExactlyTrue would report
    // such a write as false. Errors and an absent method never reach the reader and stay false.
    return call<bool>(m_channel, u"writeRescueToMediaStore"_s, args({{u"content"_s, content}}),
                      [](const QVariant &) { return true; });
}

QCoro::Task<DeviceReply<std::optional<QString>>> DeviceChannel::readRescueFromMediaStore() const
{
    return call<std::optional<QString>>(m_channel, u"readRescueFromMediaStore"_s, {}, nonEmptyText);
}

QCoro::Task<DeviceReply<bool>> DeviceChannel::deleteRescueFromMediaStore() const
{
    return call<bool>(m_channel, u"deleteRescueFromMediaStore"_s, {}, [](const QVariant &) { return true; });
}

// False also covers an error and a host without the method, so check the outcome before concluding
// that no backup exists.
QCoro::Task<DeviceReply<bool>> DeviceChannel::checkRescueBackupExists() const
{
    return call<bool>(m_channel, u"checkRescueBackupExists"_s, {}, isExactlyTrue);
}

QCoro::Task<DeviceReply<std::optional<QString>>> DeviceChannel::pickRescueFile() const
{
    return call<std::optional<QString>>(m_channel, u"pickRescueFile"_s, {}, nonEmptyText);
}

QCoro::Task<DeviceReply<std::optional<AppInstallInfo>>> DeviceChannel::getAppInstallInfo() const
{
    return call<std::optional<AppInstallInfo>>(
        m_channel, u"getAppInstallInfo"_s, {}, [](const QVariant &value) -> std::optional<AppInstallInfo> {
            if (!isMap(value)) return std::nullopt;
            const QVariantMap map = value.toMap();
            AppInstallInfo info;
            // Each field is read on its own: an absent or mistyped entry leaves just that field
            // none and the rest of the record stands.
            info.versionName = channelText(map.value(u"versionName"_s));
            info.versionCode = integer(map.value(u"versionCode"_s));
            info.installerPackage = channelText(map.value(u"installerPackage"_s));
            info.brand = channelText(map.value(u"brand"_s));
            info.manufacturer = channelText(map.value(u"manufacturer"_s));
            info.model = channelText(map.value(u"model"_s));
            info.osVersion = channelText(map.value(u"osVersion"_s));
            info.sdkInt = integer(map.value(u"sdkInt"_s));
            return info;
        });
}

QCoro::Task<DeviceReply<std::optional<QString>>> DeviceChannel::openCaptchaDialog(const QString &url) const
{
    return call<std::optional<QString>>(m_channel, u"openCaptchaDialog"_s, args({{u"url"_s, url}}), channelTrimmedText);
}

QCoro::Task<DeviceReply<bool>> DeviceChannel::copySensitiveClipboard(const QString &text) const
{
    return call<bool>(m_channel, u"copySensitiveClipboard"_s, args({{u"text"_s, text}}), isExactlyTrue);
}

QCoro::Task<DeviceReply<bool>> DeviceChannel::clearSensitiveClipboard() const
{
    return call<bool>(m_channel, u"clearSensitiveClipboard"_s, {}, isExactlyTrue);
}

QCoro::Task<DeviceReply<bool>> DeviceChannel::setHideToBackgroundOnClose(bool enabled) const
{
    return call<bool>(m_channel, u"setHideToBackgroundOnClose"_s, args({{u"enabled"_s, enabled}}), isExactlyTrue);
}

QCoro::Task<DeviceReply<bool>> DeviceChannel::authenticateBiometric(const QString &reason, bool biometricOnly) const
{
    return call<bool>(m_channel, u"authenticateBiometric"_s,
                      args({{u"reason"_s, reason}, {u"biometricOnly"_s, biometricOnly}}), isExactlyTrue);
}

QCoro::Task<DeviceReply<std::optional<BiometricSupport>>> DeviceChannel::checkBiometricSupport() const
{
    return call<std::optional<BiometricSupport>>(
        m_channel, u"checkBiometricSupport"_s, {}, [](const QVariant &value) -> std::optional<BiometricSupport> {
            if (!isMap(value)) return std::nullopt;
            const QVariantMap map = value.toMap();
            BiometricSupport support;
            support.isSupported = isExactlyTrue(map.value(u"isSupported"_s));
            support.hasEnrolled = isExactlyTrue(map.value(u"hasEnrolled"_s));
            // An absent list reads as empty, and elements that are not text are dropped:
            // "fingerprint", 3, "face" keeps two names.
            for (const QVariant &type : map.value(u"enrolledTypes"_s).toList()) {
                if (const auto name = channelText(type)) support.enrolledTypes.append(*name);
            }
            return support;
        });
}

QCoro::Task<DeviceReply<bool>> DeviceChannel::checkCameraPermission() const
{
    return call<bool>(m_channel, u"checkCameraPermission"_s, {}, isExactlyTrue);
}

QCoro::Task<DeviceReply<bool>> DeviceChannel::requestCameraPermission() const
{
    return call<bool>(m_channel, u"requestCameraPermission"_s, {}, isExactlyTrue);
}

QCoro::Task<DeviceReply<std::optional<QString>>> DeviceChannel::scanBarcode() const
{
    // Read with channelText, so the scanned text keeps its blanks, and even an empty text counts
    // as a result.
    return call<std::optional<QString>>(m_channel, u"scanBarcode"_s, {}, channelText);
}

QCoro::Task<DeviceReply<bool>> DeviceChannel::installApk(const QString &filePath) const
{
    return call<bool>(m_channel, u"installApk"_s, args({{u"filePath"_s, filePath}}), isExactlyTrue);
}

QCoro::Task<DeviceReply<std::optional<ApkArchiveInfo>>> DeviceChannel::getApkArchiveInfo(const QString &filePath) const
{
    return call<std::optional<ApkArchiveInfo>>(m_channel, u"getApkArchiveInfo"_s, args({{u"filePath"_s, filePath}}),
                                               [](const QVariant &value) -> std::optional<ApkArchiveInfo> {
                                                   if (!isMap(value)) return std::nullopt;
                                                   const QVariantMap map = value.toMap();
                                                   ApkArchiveInfo info;
                                                   // An absent or non-boolean flag reads as false, so a
                                                   // match is reported only when the host states it.
                                                   info.isSamePackage = isExactlyTrue(map.value(u"isSamePackage"_s));
                                                   // The field is not optional, so an empty name stands
                                                   // for an absent or mistyped entry, while
                                                   // `versionCode` can say none.
                                                   info.packageName =
                                                       channelText(map.value(u"packageName"_s)).value_or(QString());
                                                   info.versionCode = integer(map.value(u"versionCode"_s));
                                                   return info;
                                               });
}
