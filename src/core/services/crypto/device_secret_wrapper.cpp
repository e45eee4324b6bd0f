/*
 * Passes small secrets to the host over the device method channel and checks every answer before
 * using it. Wrapping sends the secret as Base64 text and accepts only a reply with a known prefix;
 * unwrapping takes only such a text and decodes the Base64 reply. Host errors, odd replies and
 * exceptions end as an empty result, and unwrapSecretChecked() also reports what the host said
 * about the text or its key.
 */
#include "core/services/crypto/device_secret_wrapper.h"

#include "core/utils/secure_bytes.h"
#include "core/utils/strict_base64.h"

#include <QDebug>
#include <QVariantMap>

#include <array>
#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace {

// Tested in this order; every host of every platform writes one of them.
constexpr std::array<QLatin1StringView, 6> kWrapPrefixes = {
    QLatin1StringView("ak1:"), QLatin1StringView("ik1:"), QLatin1StringView("dp1:"),
    QLatin1StringView("ls1:"), QLatin1StringView("hk1:"), QLatin1StringView("mc1:"),
};

// Overwrites a text that held a secret, when no one else shares it.
void wipeText(QString &text)
{
    // On a shared text data() would first make a private copy, and the wipe would hit that copy
    // only. So a shared text is just let go.
    if (!text.isDetached()) {
        text.clear();
        return;
    }
    // The size counts two-byte characters: a text of 44 characters takes 88 bytes. OPENSSL_cleanse
    // is not optimised away, as a plain memset before a release can be.
    OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

} // namespace

DeviceSecretWrapper &DeviceSecretWrapper::instance()
{
    static DeviceSecretWrapper *wrapper = new DeviceSecretWrapper();
    return *wrapper;
}

DeviceSecretWrapper::DeviceSecretWrapper(ChannelMessenger *messenger)
    : m_channel(ChannelNames::device(), ChannelMessenger::Side::App, messenger)
{}

// Case-sensitive and at the very start, so " ak1:x" is refused; both callers here trim first.
// Nothing after the prefix is checked.
bool DeviceSecretWrapper::isNativeWrapped(const QString &text)
{
    for (const QLatin1StringView prefix : kWrapPrefixes)
        if (text.startsWith(prefix)) return true;
    return false;
}

QCoro::Task<std::optional<QString>> DeviceSecretWrapper::wrapSecret(QByteArray secret) const
{
    if (secret.isEmpty()) co_return std::nullopt;
    try {
        // Encoded straight into one text that is wiped after the call; toBase64()
        // would leave two more copies of the secret behind in freed memory.
        QString encoded = StrictBase64::encode(secret);
        SecureBytes::wipe(secret);
        QVariantMap arguments;
        arguments.insert(u"plaintext"_s, encoded);
        QString method = u"wrapDeviceSecret"_s;
        QVariant argument(std::move(arguments));
        const MethodResult result = co_await m_channel.invokeMethod(std::move(method), std::move(argument));
        // wipeText() overwrites only an unshared buffer, so a reference still held by the map has
        // to go first.
        arguments.clear();
        wipeText(encoded);
        if (result.isNotImplemented()) co_return std::nullopt;
        if (result.isError()) {
            qDebug().noquote() << u"原生设备密钥封装不可用: "_s + result.errorCode();
            co_return std::nullopt;
        }
        if (result.value().typeId() != QMetaType::QString) co_return std::nullopt;
        const QString wrapped = result.value().toString().trimmed();
        // unwrapSecretChecked() would turn away a text without a known prefix, so such an answer
        // counts as a failed wrap now, while the caller still knows the secret.
        if (wrapped.isEmpty() || !isNativeWrapped(wrapped)) co_return std::nullopt;
        co_return wrapped;
    } catch (const std::exception &e) {
        qWarning().noquote() << u"原生设备密钥封装异常: "_s + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << u"原生设备密钥封装异常: unknown"_s;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> DeviceSecretWrapper::canBindToDevice() const
{
    try {
        QString method = u"getDeviceKeyStorage"_s;
        QVariant argument;
        const MethodResult result = co_await m_channel.invokeMethod(std::move(method), std::move(argument));
        // Only a successful answer of exactly "file" gives false; an error, a missing method or
        // another type gives true.
        co_return !(result.isSuccess() && result.value().typeId() == QMetaType::QString &&
                    result.value().toString() == u"file");
    } catch (...) {
        co_return true;
    }
}

QCoro::Task<std::optional<QByteArray>> DeviceSecretWrapper::unwrapSecret(QString wrapped) const
{
    // Drops the reason for a failure; callers that must tell a damaged text from a locked key
    // store need the checked form.
    Unwrapped unwrapped = co_await unwrapSecretChecked(std::move(wrapped));
    co_return std::move(unwrapped.secret);
}

QCoro::Task<DeviceSecretWrapper::Unwrapped> DeviceSecretWrapper::unwrapSecretChecked(QString wrapped) const
{
    const QString text = wrapped.trimmed();
    if (text.isEmpty() || !isNativeWrapped(text)) co_return Unwrapped{};
    try {
        QVariantMap arguments;
        arguments.insert(u"ciphertext"_s, text);
        QString method = u"unwrapDeviceSecret"_s;
        QVariant argument(arguments);
        const MethodResult result = co_await m_channel.invokeMethod(std::move(method), std::move(argument));
        if (result.isNotImplemented()) co_return Unwrapped{};
        if (result.isError()) {
            qDebug().noquote() << u"原生设备密钥解封失败: "_s + result.errorCode();
            // Any other error code leaves `malformed` false, so the caller must not take the
            // stored text for damaged.
            Unwrapped failed{std::nullopt, result.errorCode() == kMalformedErrorCode};
            // For other errors `hostKey` stays `present`, which then means only that the host did
            // not report its key as missing or damaged.
            if (result.errorCode() == kSealKeyMissingErrorCode || result.errorCode() == kSealKeyDamagedErrorCode) {
                failed.hostKey = result.errorCode() == kSealKeyMissingErrorCode ? Unwrapped::HostKey::missing
                                                                                : Unwrapped::HostKey::damaged;
                if (result.errorDetails().typeId() == QMetaType::QString)
                    failed.hostKeyPath = result.errorDetails().toString();
            }
            co_return failed;
        }
        if (result.value().typeId() != QMetaType::QString) co_return Unwrapped{};
        const QString reply = result.value().toString().trimmed();
        if (reply.isEmpty()) co_return Unwrapped{};
        // toLatin1() turns characters outside Latin-1 into "?", which is not in the Base64
        // alphabet, so the strict decoder refuses them as well. A bad reply says nothing of the
        // wrapped text, hence `malformed` stays false.
        auto decoded = QByteArray::fromBase64Encoding(reply.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            qDebug().noquote() << u"原生设备密钥解封异常: invalid Base64"_s;
            co_return Unwrapped{};
        }
        if (decoded.decoded.isEmpty()) co_return Unwrapped{};
        co_return Unwrapped{std::move(decoded.decoded), false};
    } catch (const std::exception &e) {
        qWarning().noquote() << u"原生设备密钥解封异常: "_s + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << u"原生设备密钥解封异常: unknown"_s;
    }
    co_return Unwrapped{};
}
