#include "device_channel_handler.h"

#include "device_secret_box.h"
#include "private_files.h"

#include "core/utils/atomic_file.h"
#include "core/utils/format_exception.h"
#include "core/utils/strict_base64.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;

namespace {

// A text argument, or nothing when it is absent or of another type.
std::optional<QString> textArgument(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

const QString kPlaintextArgument = QStringLiteral("plaintext");
const QString kCiphertextArgument = QStringLiteral("ciphertext");

// Canonical standard Base64, or nothing for any other text.
std::optional<QByteArray> decodeStrictBase64(QStringView text)
{
    try {
        return StrictBase64::decode(text);
    } catch (const FormatException &) {
        return std::nullopt;
    }
}

} // namespace

DeviceChannelHandler::Method DeviceChannelHandler::methodOf(const QString &name)
{
    if (name == u"getDeviceUniqueId") return Method::GetDeviceUniqueId;
    if (name == u"wrapDeviceSecret") return Method::WrapDeviceSecret;
    if (name == u"unwrapDeviceSecret") return Method::UnwrapDeviceSecret;
    if (name == u"getHideToBackgroundOnClose") return Method::GetHideToBackgroundOnClose;
    if (name == u"setHideToBackgroundOnClose") return Method::SetHideToBackgroundOnClose;
    if (name == u"getDesktopAutofillCapabilities") return Method::GetDesktopAutofillCapabilities;
    if (name == u"copySensitiveClipboard") return Method::CopySensitiveClipboard;
    return Method::Other;
}

QString DeviceChannelHandler::defaultDataDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/orvane-totp"_s;
}

std::unique_ptr<QSettings> DeviceChannelHandler::defaultSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, u"orvane"_s, u"orvane-totp"_s);
}

DeviceChannelHandler::DeviceChannelHandler(QString dataDirectory, std::unique_ptr<QSettings> settings,
                                           std::shared_ptr<DeviceSealKeyStore> sealKeys, ChannelMessenger *messenger,
                                           QObject *parent)
    : QObject(parent), m_dataDirectory(std::move(dataDirectory)), m_settings(std::move(settings)),
      m_sealKeys(std::move(sealKeys)), m_messenger(messenger)
{
    MethodChannel(ChannelNames::device(), ChannelMessenger::Side::Host, messenger)
        .setMethodCallHandler(
            [self = QPointer<DeviceChannelHandler>(this)](MethodCall call) { return handle(self, std::move(call)); });
}

DeviceChannelHandler::~DeviceChannelHandler()
{
    if (m_messenger) m_messenger->setHandler(ChannelMessenger::Side::Host, ChannelNames::device(), {});
}

DeviceChannelHandler *DeviceChannelHandler::createDefault(QObject *parent)
{
    const QString directory = defaultDataDirectory();
    return new DeviceChannelHandler(directory, defaultSettings(), DeviceSealKeyStore::createDefault(directory),
                                    &ChannelMessenger::instance(), parent);
}

QCoro::Task<MethodResult> DeviceChannelHandler::handle(QPointer<DeviceChannelHandler> self, MethodCall call)
{
    // The window that owns this handler is gone: the app falls back as for a host without the channel.
    if (!self) co_return MethodResult::notImplemented();

    const Method method = methodOf(call.method);
    if (method == Method::WrapDeviceSecret || method == Method::UnwrapDeviceSecret) {
        std::shared_ptr<DeviceSealKeyStore> sealKeys = self->m_sealKeys;
        QVariant reply;
        if (method == Method::WrapDeviceSecret) {
            QVariant plaintext = call.argument(kPlaintextArgument);
            reply = co_await wrapDeviceSecret(std::move(sealKeys), std::move(plaintext));
        } else {
            QVariant wrapped = call.argument(kCiphertextArgument);
            reply = co_await unwrapDeviceSecret(std::move(sealKeys), std::move(wrapped));
        }
        co_return MethodResult::success(reply);
    }
    co_return self->handleNow(method, call);
}

MethodResult DeviceChannelHandler::handleNow(Method method, const MethodCall &call)
{
    switch (method) {
    case Method::GetDeviceUniqueId:
        return MethodResult::success(loadOrCreateDeviceId());
    case Method::GetHideToBackgroundOnClose:
        return MethodResult::success(hideToBackgroundOnClose());
    case Method::SetHideToBackgroundOnClose:
        return MethodResult::success(setHideToBackgroundOnClose(call.argument(u"enabled"_s)));
    case Method::GetDesktopAutofillCapabilities:
        return MethodResult::success(desktopAutofillCapabilities());
    case Method::CopySensitiveClipboard:
        return MethodResult::success(copySensitiveClipboard(call.argument(u"text"_s)));
    case Method::WrapDeviceSecret:
    case Method::UnwrapDeviceSecret:
    case Method::Other:
        break;
    }
    return MethodResult::notImplemented();
}

QString DeviceChannelHandler::loadOrCreateDeviceId()
{
    const QVariant stored = m_settings->value(deviceIdSettingsKey());
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty()) return stored.toString();

    const QString filePath = m_dataDirectory + u'/' + deviceIdFileName();
    QFile file(filePath);
    if (file.open(QIODevice::ReadOnly)) {
        const QString kept = QString::fromUtf8(file.readAll()).trimmed();
        file.close();
        if (!kept.isEmpty()) {
            m_settings->setValue(deviceIdSettingsKey(), kept);
            m_settings->sync();
            return kept;
        }
    }

    const QString created = QUuid::createUuid().toString(QUuid::Id128);
    m_settings->setValue(deviceIdSettingsKey(), created);
    m_settings->sync();
    // The settings already hold the id; a failure to keep the file copy only costs the backup.
    if (PrivateFiles::ensurePrivateDirectory(m_dataDirectory)) AtomicFile::write(filePath, created.toUtf8());
    return created;
}

QCoro::Task<QVariant> DeviceChannelHandler::wrapDeviceSecret(std::shared_ptr<DeviceSealKeyStore> sealKeys,
                                                             QVariant plaintext)
{
    const auto text = textArgument(plaintext);
    if (!text) co_return QVariant();
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) co_return QVariant();

    auto secret = decodeStrictBase64(trimmed);
    if (!secret || secret->isEmpty()) co_return QVariant();

    const auto key = co_await sealKeys->loadOrCreate();
    std::optional<QByteArray> box;
    if (key) box = DeviceSecretBox::seal(*key, *secret);
    SecureBytes::wipe(*secret);
    if (!box) co_return QVariant();
    co_return QVariant(wrapPrefix() + StrictBase64::encode(*box));
}

QCoro::Task<QVariant> DeviceChannelHandler::unwrapDeviceSecret(std::shared_ptr<DeviceSealKeyStore> sealKeys,
                                                               QVariant wrapped)
{
    const auto text = textArgument(wrapped);
    if (!text) co_return QVariant();
    const QString trimmed = text->trimmed();
    if (!trimmed.startsWith(wrapPrefix(), Qt::CaseSensitive)) co_return QVariant();

    const auto box = decodeStrictBase64(QStringView(trimmed).mid(wrapPrefix().size()));
    if (!box || box->size() < DeviceSecretBox::kNonceSize + DeviceSecretBox::kTagSize) co_return QVariant();

    const auto key = co_await sealKeys->loadOrCreate();
    if (!key) co_return QVariant();
    auto secret = DeviceSecretBox::open(*key, *box);
    if (!secret) co_return QVariant();
    const QString answer = StrictBase64::encode(*secret);
    SecureBytes::wipe(*secret);
    co_return QVariant(answer);
}

bool DeviceChannelHandler::hideToBackgroundOnClose() const
{
    const QVariant stored = m_settings->value(hideToBackgroundSettingsKey());
    if (stored.typeId() == QMetaType::Bool) return stored.toBool();
    // The settings file gives a stored boolean back as its text.
    if (stored.typeId() == QMetaType::QString && stored.toString() == u"false") return false;
    return true;
}

bool DeviceChannelHandler::setHideToBackgroundOnClose(const QVariant &enabled)
{
    bool value = true;
    switch (enabled.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        value = enabled.toBool();
        break;
    default:
        break;
    }
    m_settings->setValue(hideToBackgroundSettingsKey(), value);
    m_settings->sync();
    return true;
}

bool DeviceChannelHandler::copySensitiveClipboard(const QVariant &text)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (app == nullptr) return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;

    const QString value = textArgument(text).value_or(QString());
    if (value.isEmpty()) {
        clipboard->clear(QClipboard::Clipboard);
        return true;
    }
    auto *mime = new QMimeData();
    mime->setText(value);
    // Clipboard managers that honour this hint keep the entry out of their history.
    mime->setData(u"x-kde-passwordManagerHint"_s, QByteArrayLiteral("secret"));
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    return true;
}

QVariantMap DeviceChannelHandler::desktopAutofillCapabilities()
{
    return QVariantMap{
        {u"globalHotkeySupported"_s, false},   {u"globalHotkeyRegistered"_s, false},
        {u"autoTypeSupported"_s, false},       {u"sensitiveClipboardSupported"_s, true},
        {u"hotkeyLabel"_s, u"Ctrl+Shift+L"_s},
    };
}
