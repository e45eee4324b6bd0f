#include "device_channel_handler.h"

#include "device_secret_box.h"
#include "quick_fill_host.h"

#include "core/services/crypto/device_secret_wrapper.h"
#include "core/utils/format_exception.h"
#include "core/utils/strict_base64.h"
#include "features/import/file_dialogs.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// A text argument, or nothing when it is absent or of another type.
std::optional<QString> textArgument(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

// A rescue file is a few kilobytes per record; anything far larger is not one.
constexpr qint64 kMaxRescueFileBytes = 20LL * 1024 * 1024;

// The text of the rescue file the user picks in the desktop's open-file
// dialog over `window`; null when cancelled, unreadable or too large.
QCoro::Task<QVariant> pickRescueFileText(QPointer<QWidget> window)
{
    const std::optional<QString> path = co_await FileDialogs::pickOpenFile(window.data());
    if (!path) co_return QVariant();
    QFile file(*path);
    if (file.size() > kMaxRescueFileBytes || !file.open(QIODevice::ReadOnly)) co_return QVariant();
    const QByteArray bytes = file.read(kMaxRescueFileBytes + 1);
    if (bytes.isEmpty() || bytes.size() > kMaxRescueFileBytes) co_return QVariant();
    co_return QVariant(QString::fromUtf8(bytes));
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

// A wrapped text of this host's kind whose body cannot be a box: damage the
// app can act on, unlike a box that does not open (the key may only be
// unreachable now).
bool malformedWrap(const QVariant &wrapped)
{
    const auto text = textArgument(wrapped);
    if (!text) return false;
    const QString trimmed = text->trimmed();
    if (!trimmed.startsWith(DeviceChannelHandler::wrapPrefix(), Qt::CaseSensitive)) return false;
    const auto box = decodeStrictBase64(QStringView(trimmed).mid(DeviceChannelHandler::wrapPrefix().size()));
    return !box || box->size() < DeviceSecretBox::kNonceSize + DeviceSecretBox::kTagSize;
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
    if (name == u"getDeviceKeyStorage") return Method::GetDeviceKeyStorage;
    if (name == u"setGlobalQuickFillHotkeyEnabled") return Method::SetGlobalQuickFillHotkeyEnabled;
    if (name == u"performAutoType") return Method::PerformAutoType;
    if (name == u"pickRescueFile") return Method::PickRescueFile;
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
    : QObject(parent), m_dataDirectory(std::move(dataDirectory)),
      m_ids(std::make_shared<DeviceIdStore>(m_dataDirectory, std::shared_ptr<QSettings>(std::move(settings)))),
      m_sealKeys(std::move(sealKeys)), m_messenger(messenger)
{
    // Earlier builds left the settings, which hold the device id, readable by all.
    m_ids->syncSettings();
    MethodChannel(ChannelNames::device(), ChannelMessenger::Side::Host, messenger)
        .setMethodCallHandler([self = QPointer<DeviceChannelHandler>(this), ids = m_ids](MethodCall call) {
            return handle(self, ids, std::move(call));
        });
}

DeviceChannelHandler::~DeviceChannelHandler()
{
    // The app may still ask for the device id while the window goes away; what
    // needs the window answers as a host without the channel.
    if (m_messenger)
        m_messenger->setHandler(ChannelMessenger::Side::Host, ChannelNames::device(),
                                [ids = m_ids](MethodCall call) { return handle(nullptr, ids, std::move(call)); });
}

DeviceChannelHandler *DeviceChannelHandler::createDefault(QObject *parent)
{
    const QString directory = defaultDataDirectory();
    return new DeviceChannelHandler(directory, defaultSettings(), DeviceSealKeyStore::createDefault(directory),
                                    &ChannelMessenger::instance(), parent);
}

QCoro::Task<MethodResult> DeviceChannelHandler::handle(QPointer<DeviceChannelHandler> self,
                                                       std::shared_ptr<DeviceIdStore> ids, MethodCall call)
{
    const Method method = methodOf(call.method);
    // The id outlives the window: answered from the stored copy during teardown
    // too, else the app would fall back to the identifier shared by every install.
    if (method == Method::GetDeviceUniqueId) co_return MethodResult::success(ids->loadOrCreate());
    // The window that owns this handler is gone: the app falls back as for a host without the channel.
    if (!self) co_return MethodResult::notImplemented();

    if (method == Method::GetDeviceKeyStorage) {
        std::shared_ptr<DeviceSealKeyStore> sealKeys = self->m_sealKeys;
        const QVariant reply = co_await deviceKeyStorage(std::move(sealKeys));
        co_return MethodResult::success(reply);
    }
    if (method == Method::WrapDeviceSecret || method == Method::UnwrapDeviceSecret) {
        std::shared_ptr<DeviceSealKeyStore> sealKeys = self->m_sealKeys;
        QVariant reply;
        if (method == Method::WrapDeviceSecret) {
            QVariant plaintext = call.argument(kPlaintextArgument);
            reply = co_await wrapDeviceSecret(std::move(sealKeys), std::move(plaintext));
        } else {
            QVariant wrapped = call.argument(kCiphertextArgument);
            if (malformedWrap(wrapped))
                co_return MethodResult::error(DeviceSecretWrapper::kMalformedErrorCode,
                                              u"the wrapped text is damaged"_s);
            MethodResult unwrapped = co_await unwrapDeviceSecret(std::move(sealKeys), std::move(wrapped));
            co_return unwrapped;
        }
        co_return MethodResult::success(reply);
    }
    if (method == Method::PerformAutoType) {
        QPointer<QuickFillHost> quickFill = self->m_quickFill;
        if (!quickFill) co_return MethodResult::notImplemented();
        const QString username = textArgument(call.argument(u"username"_s)).value_or(QString());
        const QString password = textArgument(call.argument(u"password"_s)).value_or(QString());
        const QuickFillHost::AutoType typed = co_await quickFill->performAutoType(username, password);
        if (typed == QuickFillHost::AutoType::typed) co_return MethodResult::success(true);
        // A refusal the user can act on carries its reason; the message is
        // for the log only (it names no secret).
        const QString code = QuickFillHost::errorCode(typed);
        if (!code.isEmpty()) co_return MethodResult::error(code, u"auto-type: "_s + code);
        co_return MethodResult::success(false);
    }
    if (method == Method::PickRescueFile) {
        // The empty vault's "restore from offline backup": the desktop's
        // open-file dialog over the window stands in for the phone's picker.
        QPointer<QWidget> window(qobject_cast<QWidget *>(self->parent()));
        const QVariant text = co_await pickRescueFileText(window);
        co_return MethodResult::success(text);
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
        return MethodResult::success(m_quickFill ? m_quickFill->capabilities() : desktopAutofillCapabilities());
    case Method::SetGlobalQuickFillHotkeyEnabled: {
        const QVariant enabled = call.argument(u"enabled"_s);
        if (!m_quickFill) return MethodResult::notImplemented();
        if (enabled.typeId() != QMetaType::Bool) return MethodResult::success(false);
        return MethodResult::success(m_quickFill->setHotkeyEnabled(enabled.toBool()));
    }
    case Method::CopySensitiveClipboard:
        return MethodResult::success(copySensitiveClipboard(call.argument(u"text"_s)));
    case Method::WrapDeviceSecret:
    case Method::UnwrapDeviceSecret:
    case Method::GetDeviceKeyStorage:
    case Method::PerformAutoType:
    case Method::PickRescueFile:
    case Method::Other:
        break;
    }
    return MethodResult::notImplemented();
}

QString DeviceChannelHandler::loadOrCreateDeviceId()
{
    return m_ids->loadOrCreate();
}

QCoro::Task<QVariant> DeviceChannelHandler::deviceKeyStorage(std::shared_ptr<DeviceSealKeyStore> sealKeys)
{
    const std::optional<SealKeyPlace> place = co_await sealKeys->keyPlace();
    if (!place) co_return QVariant();
    co_return QVariant(*place == SealKeyPlace::Keyring ? keyStorageKeyring() : keyStorageFile());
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

QCoro::Task<MethodResult> DeviceChannelHandler::unwrapDeviceSecret(std::shared_ptr<DeviceSealKeyStore> sealKeys,
                                                                   QVariant wrapped)
{
    const auto text = textArgument(wrapped);
    if (!text) co_return MethodResult::success(QVariant());
    const QString trimmed = text->trimmed();
    if (!trimmed.startsWith(wrapPrefix(), Qt::CaseSensitive)) co_return MethodResult::success(QVariant());

    const auto box = decodeStrictBase64(QStringView(trimmed).mid(wrapPrefix().size()));
    if (!box || box->size() < DeviceSecretBox::kNonceSize + DeviceSecretBox::kTagSize)
        co_return MethodResult::success(QVariant());

    // A key made now could never open what was sealed before.
    const SealKeyLoad loaded = co_await sealKeys->loadExistingChecked();
    if (!loaded.key) {
        // The key file is gone or is not a key: the app says what the user
        // can do, since waiting will not bring it back. Anything else may.
        if (loaded.problem == SealKeyLoad::Problem::Missing)
            co_return MethodResult::error(DeviceSecretWrapper::kSealKeyMissingErrorCode,
                                          u"the seal key file is missing"_s, QVariant(loaded.path));
        if (loaded.problem == SealKeyLoad::Problem::Damaged)
            co_return MethodResult::error(DeviceSecretWrapper::kSealKeyDamagedErrorCode,
                                          u"the seal key file is damaged"_s, QVariant(loaded.path));
        co_return MethodResult::success(QVariant());
    }
    auto secret = DeviceSecretBox::open(*loaded.key, *box);
    if (!secret) co_return MethodResult::success(QVariant());
    const QString answer = StrictBase64::encode(*secret);
    SecureBytes::wipe(*secret);
    co_return MethodResult::success(QVariant(answer));
}

bool DeviceChannelHandler::hideToBackgroundOnClose() const
{
    const QVariant stored = m_ids->settings().value(hideToBackgroundSettingsKey());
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
    m_ids->settings().setValue(hideToBackgroundSettingsKey(), value);
    m_ids->syncSettings();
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

void DeviceChannelHandler::setQuickFillHost(QuickFillHost *host)
{
    m_quickFill = host;
}

QVariantMap DeviceChannelHandler::desktopAutofillCapabilities()
{
    return QVariantMap{
        {u"globalHotkeySupported"_s, false},   {u"globalHotkeyRegistered"_s, false},
        {u"autoTypeSupported"_s, false},       {u"sensitiveClipboardSupported"_s, true},
        {u"hotkeyLabel"_s, u"Ctrl+Shift+L"_s},
    };
}
