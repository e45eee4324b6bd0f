#include "core/services/crypto/local_device_key_service.h"

#include "config/crypto_constants.h"
#include "core/localization/app_locale_state.h"
#include "core/services/crypto/device_secret_wrapper.h"
#include "core/services/crypto/envelope_cipher.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/exception_text.h"
#include "core/utils/strict_base64.h"
#include "core/utils/text_utils.h"

#include <QDebug>

using namespace Qt::Literals::StringLiterals;

namespace {

void keyDebugLine(const QString &line)
{
    qDebug().noquote() << line;
}

} // namespace

LocalDeviceKeyUnavailable::LocalDeviceKeyUnavailable()
    : FormatException(AppLocaleState::pick(u"本地设备密钥暂时无法读取，请稍后重试"_s,
                                           u"The local device key cannot be read right now. Please try again later."_s))
{}

LocalDeviceKeyUnavailable::LocalDeviceKeyUnavailable(Reason reason, QString hostKeyPath)
    : LocalDeviceKeyUnavailable(
          AppLocaleState::pick(u"保护本机数据的密钥文件不见了或已损坏："_s + hostKeyPath,
                               u"The key file that protects this device's data is missing or damaged: "_s +
                                   hostKeyPath),
          reason)
{
    m_hostKeyPath = std::move(hostKeyPath);
}

LocalDeviceKeyDamaged::LocalDeviceKeyDamaged()
    : LocalDeviceKeyUnavailable(
          AppLocaleState::pick(u"本地设备密钥已损坏，无法读取。可以恢复上一份完好的数据副本。"_s,
                               u"The stored local device key is damaged and cannot be read. The last good copy of "
                               u"the data can be restored."_s),
          Reason::damaged)
{}

LocalDeviceKeyService &LocalDeviceKeyService::instance()
{
    static LocalDeviceKeyService service(AppStorage::instance(), DeviceSecretWrapper::instance(),
                                         RescueBackupService::instance());
    return service;
}

LocalDeviceKeyService::LocalDeviceKeyService(AppStorage &storage, DeviceSecretWrapper &wrapper,
                                             RescueBackupService &rescue, QObject *parent)
    : QObject(parent), m_storage(storage), m_wrapper(wrapper), m_rescue(rescue)
{}

LocalDeviceKeyService::~LocalDeviceKeyService() = default;

QCoro::Task<SecureBytes> LocalDeviceKeyService::getOrCreateKey()
{
    // Copies: QCoro moves from a member handed to co_return as it stands.
    if (m_cachedKey.size() == kKeySize) co_return SecureBytes(m_cachedKey);
    // Two first calls that both found no stored key would each make one, and
    // rows sealed under the first would be lost when the second is stored.
    while (m_busy)
        co_await m_settleWaiters.wait();
    if (m_cachedKey.size() == kKeySize) co_return SecureBytes(m_cachedKey);

    m_busy = true;
    struct Release
    {
        LocalDeviceKeyService *service;
        ~Release()
        {
            service->m_busy = false;
            service->m_settleWaiters.wakeAll();
            emit service->settled();
        }
    } release{this};
    co_return co_await loadOrCreate();
}

QCoro::Task<SecureBytes> LocalDeviceKeyService::rowWrappingKey() const
{
    const QString deviceId = co_await m_rescue.getDeviceUniqueId();
    const std::string_view label = CryptoConstants::kRowKeyDeviceBindingLabel;
    co_return RescueBackupService::deriveKey(
        QString(QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size())) + deviceId));
}

QCoro::Task<SecureBytes> LocalDeviceKeyService::loadOrCreate()
{
    const StorageRead<QString> read = m_storage.readStringSync(StorageKeys::localDeviceKeyV1);
    // A store that cannot be read says nothing about whether a key exists: a
    // new key stored now would replace one that only could not be read.
    if (read.failed()) {
        keyDebugLine(u"读取本地设备行加密密钥失败: "_s + read.error());
        throw LocalDeviceKeyUnavailable();
    }
    const std::optional<QString> &stored = read.toOptional();
    if (!TextUtils::isBlank(stored)) {
        const QString text = TextUtils::trimmed(*stored);
        // A text that cannot be a key never opens, whatever the key store's
        // state: say so, so that the kept copy can be offered. Anything
        // else that does not open stays "not now".
        bool damaged = false;
        DeviceSecretWrapper::Unwrapped::HostKey hostKey = DeviceSecretWrapper::Unwrapped::HostKey::present;
        QString hostKeyPath;
        SecureBytes key;
        QString failure = u"设备封装暂不可用"_s;
        try {
            if (DeviceSecretWrapper::isNativeWrapped(text)) {
                DeviceSecretWrapper::Unwrapped opened = co_await m_wrapper.unwrapSecretChecked(text);
                damaged = opened.malformed;
                hostKey = opened.hostKey;
                hostKeyPath = opened.hostKeyPath;
                if (opened.secret) key = SecureBytes::takeFrom(std::move(*opened.secret));
            } else if (!isWellFormedSealedText(text)) {
                damaged = true;
            } else {
                const SecureBytes wrappingKey = co_await rowWrappingKey();
                key = VaultCryptoService::instance().decryptBytes(text, wrappingKey);
            }
        } catch (const std::exception &error) {
            failure = exceptionText(error);
            key.clear();
        }
        if (damaged) {
            keyDebugLine(u"本地设备行加密密钥的存储文本已损坏"_s);
            throw LocalDeviceKeyDamaged();
        }
        if (hostKey != DeviceSecretWrapper::Unwrapped::HostKey::present) {
            // Only the file can bring the key back; a new one would never
            // open what was sealed under the old.
            keyDebugLine(u"主机的设备密封密钥文件不见了或已损坏"_s);
            throw LocalDeviceKeyUnavailable(hostKey == DeviceSecretWrapper::Unwrapped::HostKey::missing
                                                ? LocalDeviceKeyUnavailable::Reason::hostKeyMissing
                                                : LocalDeviceKeyUnavailable::Reason::hostKeyDamaged,
                                            hostKeyPath);
        }
        // Replacing a key that does not open now would make every row sealed
        // under it unreadable for good; report and let a later call try again.
        if (key.size() != kKeySize) {
            keyDebugLine(u"解封本地设备行加密密钥失败: "_s + failure);
            throw LocalDeviceKeyUnavailable();
        }
        if (!DeviceSecretWrapper::isNativeWrapped(text)) co_await moveUnderHostWrap(key);
        m_cachedKey = key;
        co_return key;
    }

    // No key stored, while a kept copy of the store holds one: the setting
    // was lost (its name damaged, say), and the rows sealed under that key
    // are still here. A new key would never open them; the copy's key can
    // be put back.
    const std::optional<LmdbStoreCopies::Copy> keptKey = co_await copyWithIntactKey();
    if (keptKey) {
        keyDebugLine(u"本地设备行加密密钥不见了，而保留副本中有它"_s);
        qWarning().noquote() << QStringLiteral("本地设备密钥的设置丢失，保留副本中有完好的密钥: ") + keptKey->path;
        throw LocalDeviceKeyDamaged();
    }
    SecureBytes key = SecureBytes::takeFrom(EnvelopeCipher::randomBytes(kKeySize));
    co_await persist(key);
    m_cachedKey = key;
    co_return key;
}

bool LocalDeviceKeyService::isWellFormedSealedText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(u"v2:"_s)) return true;
    const QList<QStringView> parts = QStringView(trimmed).split(u':');
    if (parts.size() != 3) return false;
    try {
        const QByteArray iv = StrictBase64::decode(parts[0]);
        const QByteArray mac = StrictBase64::decode(parts[1]);
        const QByteArray ciphertext = StrictBase64::decode(parts[2]);
        // AES-CBC of a 32-byte key: whole blocks, at least the key's own.
        return iv.size() == EnvelopeCipher::kIvSize && mac.size() == EnvelopeCipher::kMacSize &&
               ciphertext.size() >= kKeySize && ciphertext.size() % 16 == 0;
    } catch (const std::exception &) {
        return false;
    }
}

QCoro::Task<bool> LocalDeviceKeyService::isDamaged(QString text) const
{
    if (!DeviceSecretWrapper::isNativeWrapped(text)) co_return !isWellFormedSealedText(text);
    // Only the host knows the form of its own texts.
    const DeviceSecretWrapper::Unwrapped unwrapped = co_await m_wrapper.unwrapSecretChecked(text);
    co_return unwrapped.malformed;
}

QCoro::Task<std::optional<LmdbStoreCopies::Copy>> LocalDeviceKeyService::copyWithIntactKey() const
{
    try {
        for (const LmdbStoreCopies::Copy &copy : AppStorage::checkedStoreCopies()) {
            const std::optional<QString> stored = AppStorage::stringInStoreCopy(copy, StorageKeys::localDeviceKeyV1);
            if (TextUtils::isBlank(stored)) continue;
            const bool damaged = co_await isDamaged(TextUtils::trimmed(*stored));
            if (!damaged) co_return copy;
        }
    } catch (const std::exception &error) {
        keyDebugLine(u"查找保留副本中的本地设备密钥失败: "_s + exceptionText(error));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<LmdbStoreCopies::Copy>> LocalDeviceKeyService::copyWithKeyThatOpens() const
{
    try {
        const StorageRead<QString> now = m_storage.readStringSync(StorageKeys::localDeviceKeyV1);
        const QString current = TextUtils::trimmed(now.toOptional().value_or(QString()));
        for (const LmdbStoreCopies::Copy &copy : AppStorage::checkedStoreCopies()) {
            const std::optional<QString> stored = AppStorage::stringInStoreCopy(copy, StorageKeys::localDeviceKeyV1);
            if (TextUtils::isBlank(stored)) continue;
            const QString text = TextUtils::trimmed(*stored);
            // The same text as now does not open either.
            if (text == current) continue;
            SecureBytes key;
            if (DeviceSecretWrapper::isNativeWrapped(text)) {
                DeviceSecretWrapper::Unwrapped opened = co_await m_wrapper.unwrapSecretChecked(text);
                if (opened.secret) key = SecureBytes::takeFrom(std::move(*opened.secret));
            } else if (isWellFormedSealedText(text)) {
                const SecureBytes wrappingKey = co_await rowWrappingKey();
                try {
                    key = VaultCryptoService::instance().decryptBytes(text, wrappingKey);
                } catch (const std::exception &) {
                    // The probe's expected answer for a copy whose key does not open.
                    key.clear();
                }
            }
            if (key.size() == kKeySize) co_return copy;
        }
    } catch (const std::exception &error) {
        keyDebugLine(u"查找保留副本中能打开的本地设备密钥失败: "_s + exceptionText(error));
    }
    co_return std::nullopt;
}

QCoro::Task<> LocalDeviceKeyService::moveUnderHostWrap(const SecureBytes &key)
{
    // Kept under the device-derived key because the host could not wrap it
    // then; once it can, the wrapped text replaces the sealed one. A failure
    // here leaves the sealed text, which still opens.
    try {
        QByteArray plain = key.toByteArray();
        const std::optional<QString> wrapped = co_await m_wrapper.wrapSecret(plain);
        SecureBytes::wipe(plain);
        if (wrapped && !TextUtils::isBlank(*wrapped)) {
            const StorageStatus status = m_storage.setStringSync(StorageKeys::localDeviceKeyV1, *wrapped);
            if (!status) keyDebugLine(u"静默升级本地设备密钥封装失败（已忽略）: "_s + status.error());
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"静默升级本地设备密钥封装失败（已忽略）: "_s + exceptionText(error);
    }
}

QCoro::Task<> LocalDeviceKeyService::persist(const SecureBytes &key)
{
    QString text;
    QByteArray plain = key.toByteArray();
    const std::optional<QString> wrapped = co_await m_wrapper.wrapSecret(plain);
    SecureBytes::wipe(plain);
    if (wrapped && !TextUtils::isBlank(*wrapped)) {
        text = *wrapped;
    } else {
        // Without the host's wrap, a key that exists only in memory would cost
        // every row sealed under it at the next start, so the vault could keep
        // nothing. It is sealed under the device-derived key until the host can
        // wrap it (the next opening moves it there).
        keyDebugLine(u"设备硬件封装不可用，本地设备密钥暂以设备派生密钥封存"_s);
        const SecureBytes wrappingKey = co_await rowWrappingKey();
        text = VaultCryptoService::instance().encryptBytes(key, wrappingKey);
    }
    // A key that did not reach the store must not seal rows that would then
    // be lost at the next start: nothing is cached, a later call tries again.
    const StorageStatus status = m_storage.setStringSync(StorageKeys::localDeviceKeyV1, text);
    const StorageRead<QString> stored = m_storage.readStringSync(StorageKeys::localDeviceKeyV1);
    if (!status || stored.failed() || stored.toOptional() != text) {
        keyDebugLine(u"保存本地设备行加密密钥失败: "_s + (status ? stored.error() : status.error()));
        throw LocalDeviceKeyUnavailable();
    }
}
