/*
 * Holds the vault's master key in memory while unlocked, and seals and opens records with it. A
 * password, a biometric check or a silent restore leads to setMasterKey; lock() wipes the key
 * again. A password unlock also caches the vault's parameters and binds the key to the device
 * where the host can wrap it. If those parameters replace others, the old ones are set aside
 * first, so rows sealed under the former key can still be opened. Storage errors around caching,
 * binding and retiring are logged and do not undo an unlock.
 */
#include "core/services/crypto/vault_key_manager.h"

#include "config/crypto_constants.h"
#include "core/localization/app_locale_state.h"
#include "core/services/crypto/device_secret_wrapper.h"
#include "core/services/crypto/envelope_cipher.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/security/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/exception_text.h"
#include "core/utils/format_exception.h"
#include "core/utils/text_utils.h"
#include "core/utils/totp_generator.h"

#include <QDebug>

#include <openssl/crypto.h>

#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

void managerDebugLine(const QString &line)
{
    qDebug().noquote() << line;
}

QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Standard Base64 as the service and this app write it; throws on anything else.
QByteArray decodeSalt(const QString &base64)
{
    // With this option a stray character makes the result test false instead of being skipped, so
    // a damaged salt cannot quietly derive a different key.
    const auto decoded =
        QByteArray::fromBase64Encoding(TextUtils::trimmed(base64).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw FormatException(AppLocaleState::pick(u"保险库盐值格式无效"_s, u"Invalid vault salt format."_s));
    return *decoded;
}

// Each write is a commit to disk on the UI thread, and an unlock caches the
// same parameters twice: a value already stored is not written again.
QCoro::Task<> storeIfChanged(AppStorage &storage, QString key, QString value)
{
    const std::optional<QString> stored = storage.getStringSync(key);
    if (stored && *stored == value) co_return;
    co_await storage.setString(std::move(key), std::move(value));
}

// Compares two texts in time that does not depend on where they differ.
bool textsEqual(const QString &a, const QString &b)
{
    const QByteArray left = a.toUtf8();
    const QByteArray right = b.toUtf8();
    // The sizes must match first because CRYPTO_memcmp reads the same length from both sides. Only
    // the length can show in the timing, and a hex hash has a fixed one.
    return left.size() == right.size() &&
           CRYPTO_memcmp(left.constData(), right.constData(), static_cast<size_t>(left.size())) == 0;
}

// The key the vault used before its password was reset elsewhere, kept while
// rows sealed under it (changes not yet sent) are stored here, and what
// derives it from its password; all removed once no row needs them.
// Text, wrapped 32-byte key; text, Base64; text, lowercase hex; text, decimal.
const QLatin1String kRetiredMasterKey("qz_totp_vkey_retired_master_key");
const QLatin1String kRetiredVaultSalt("qz_totp_vkey_retired_vault_salt");
const QLatin1String kRetiredVaultAuthHash("qz_totp_vkey_retired_vault_auth_hash");
const QLatin1String kRetiredVaultKdfIterations("qz_totp_vkey_retired_vault_kdf_iterations");

// A key handed over as bytes the caller no longer needs; the copy is wiped.
SecureBytes takeKey(std::optional<QByteArray> bytes)
{
    // A missing key becomes an empty SecureBytes, which callers turn away with the same size check
    // that catches a key of the wrong length.
    if (!bytes) return {};
    return SecureBytes::takeFrom(std::move(*bytes));
}

} // namespace

VaultKeyManager &VaultKeyManager::instance()
{
    static VaultKeyManager manager(AppStorage::instance(), SecurityService::instance(), RescueBackupService::instance(),
                                   DeviceSecretWrapper::instance());
    return manager;
}

VaultKeyManager::VaultKeyManager(AppStorage &storage, SecurityService &security, RescueBackupService &rescue,
                                 DeviceSecretWrapper &wrapper)
    : m_storage(storage), m_security(security), m_rescue(rescue), m_wrapper(wrapper)
{}

VaultKeyManager::~VaultKeyManager()
{
    lock();
}

std::optional<SecureBytes> VaultKeyManager::masterKey() const
{
    // Hands out a copy, which stays usable after lock() wipes the member; the holder decides how
    // long it lives.
    if (!m_hasMasterKey) return std::nullopt;
    return SecureBytes(m_masterKey.data(), kKeySize);
}

void VaultKeyManager::setMasterKey(QByteArrayView key)
{
    // Checked before the old key is wiped: a key of the wrong length throws and leaves the current
    // one in place.
    EnvelopeCipher::requireKey(key);
    OPENSSL_cleanse(m_masterKey.data(), m_masterKey.size());
    std::memcpy(m_masterKey.data(), key.data(), m_masterKey.size());
    m_hasMasterKey = true;
    // Goes up even when the same key is set again, so an unchanged number means that no unlock or
    // lock came between.
    ++m_keyGeneration;
}

void VaultKeyManager::lock()
{
    OPENSSL_cleanse(m_masterKey.data(), m_masterKey.size());
    // Locking an already locked vault leaves the generation as it is, so repeated calls do not
    // look like a key change.
    if (m_hasMasterKey) ++m_keyGeneration;
    m_hasMasterKey = false;
    // The code caches hold the last secrets shown, which a locked vault must not keep.
    clearTotpKeyCaches();
}

// --- Unlocking ---

QCoro::Task<bool> VaultKeyManager::unlockWithPassword(QString vaultAuthHash, qint64 iterations, QString password,
                                                      std::optional<SecureBytes> derivedKey, QString vaultSaltBase64)
{
    // A std::exception in this block ends as false, so the caller gets the same answer for a wrong
    // password and for an unreadable salt; only the log tells them apart.
    try {
        const QByteArray salt = decodeSalt(vaultSaltBase64);
        // A count outside the accepted range becomes the default here, so the range check in the
        // derivation does not throw for it.
        const int count = VaultCryptoService::clampKdfIterations(iterations);
        const VaultCryptoService &crypto = VaultCryptoService::instance();
        SecureBytes key;
        // A caller that has already derived the key saves the slow PBKDF2 run, but its key must
        // still pass the length and hash checks below.
        if (derivedKey)
            key = std::move(*derivedKey);
        else
            key = co_await crypto.deriveMasterKeyAsync(std::move(password), salt, count);
        EnvelopeCipher::requireKey(key);
        // The proof that the password is right. Until this passes neither the live key nor storage
        // has been touched, so a failed attempt leaves an unlocked vault as it was.
        if (!textsEqual(crypto.deriveAuthHash(key, salt), vaultAuthHash)) co_return false;

        // Parameters other than the cached ones: the password was reset
        // elsewhere, and changes made here may be sealed under the key the
        // cached ones derive. Kept before the new ones take their place.
        co_await retireReplacedParams(vaultAuthHash, vaultSaltBase64);
        // From here the vault is open. The two storing steps below catch their own errors, so a
        // full disk costs the cache or the device binding but not the unlock.
        setMasterKey(key);
        setManualLock(false);
        co_await cacheVaultParams(vaultAuthHash, count, vaultSaltBase64);
        // Comes last because it takes the key over; setMasterKey has its own copy by then.
        co_await persistMasterKeyForBiometrics(std::move(key));
        co_return true;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"密码解锁失败: "_s + exceptionText(error);
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> VaultKeyManager::readBoundKey() const
{
    std::optional<QString> stored = co_await m_storage.getString(StorageKeys::vkeyEncMasterKey);
    // A blank entry counts as none, so callers need to test only for nullopt.
    if (TextUtils::isBlank(stored)) co_return std::nullopt;
    co_return stored;
}

QCoro::Task<bool> VaultKeyManager::unlockWithBiometrics()
{
    try {
        // Looked up before the prompt, so the user is not asked to authenticate when there is no
        // key to restore.
        const std::optional<QString> stored = co_await readBoundKey();
        if (!stored) co_return false;
        if (!co_await m_security.authenticate()) co_return false;
        const std::optional<SecureBytes> key = co_await openDeviceBoundKey(*stored);
        if (!key) co_return false;
        setMasterKey(*key);
        // An unlock the user took part in ends the manual lock. restoreMasterKeyFromDevice does
        // not do this, as it runs without the user.
        setManualLock(false);
        co_return true;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"生物识别恢复 Master Key 失败: "_s + exceptionText(error);
    }
    co_return false;
}

void VaultKeyManager::setManualLock(bool locked)
{
    try {
        // Stored as true or not at all: unlocking removes the entry instead of writing false, and
        // skips the removal when there is nothing to remove. The synchronous calls let the flag be
        // settled before the method returns.
        if (locked)
            m_storage.setBoolSync(QString(StorageKeys::vkeyManualLock), true);
        else if (m_storage.getBoolSync(QString(StorageKeys::vkeyManualLock)).has_value())
            m_storage.removeSync(QString(StorageKeys::vkeyManualLock));
    } catch (const std::exception &error) {
        qWarning().noquote() << u"记录手动锁定状态失败: "_s + exceptionText(error);
    }
}

bool VaultKeyManager::isManuallyLocked() const
{
    try {
        return m_storage.getBoolSync(QString(StorageKeys::vkeyManualLock)).value_or(false);
    } catch (const std::exception &) {
        // Unreadable: err on the side of asking.
        return true;
    }
}

QCoro::Task<bool> VaultKeyManager::restoreMasterKeyFromDevice()
{
    // After a manual lock the key must not come back silently, even though the bound copy is still
    // stored. A password or biometric unlock clears the flag.
    if (isManuallyLocked()) co_return false;
    try {
        const std::optional<QString> stored = co_await readBoundKey();
        if (!stored) co_return false;
        const std::optional<SecureBytes> key = co_await openDeviceBoundKey(*stored);
        if (!key) co_return false;
        setMasterKey(*key);
        co_return true;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"设备硬件恢复 Master Key 失败: "_s + exceptionText(error);
    }
    co_return false;
}

QCoro::Task<SecureBytes> VaultKeyManager::deviceProtectionKey() const
{
    // Built only from a fixed label and the device identifier, so the same key comes out on each
    // run and can open a text sealed earlier.
    const QString deviceId = co_await m_rescue.getDeviceUniqueId();
    co_return RescueBackupService::deriveKey(QString(latin1(CryptoConstants::kVaultDeviceBindingLabel) + deviceId));
}

// Opens either stored form, the host's wrap or the older sealed text, and may rewrite or remove
// the stored entry on the way. The key is returned in both cases, so the current unlock goes on
// even if the entry is gone afterwards.
QCoro::Task<std::optional<SecureBytes>> VaultKeyManager::openDeviceBoundKey(QString stored)
{
    const QString text = TextUtils::trimmed(stored);
    if (DeviceSecretWrapper::isNativeWrapped(text)) {
        // Taken before the first co_await. A different value later means
        // clearPersistedBiometricKey ran meanwhile, and storage is then left alone.
        const quint64 generation = m_bindingGeneration;
        SecureBytes key = takeKey(co_await m_wrapper.unwrapSecret(text));
        // Covers both a failed unwrap, which arrives as an empty key, and a secret of the wrong
        // length.
        if (key.size() != kKeySize) co_return std::nullopt;
        // Bound while the host still kept its key in a file beside the data:
        // opened this once, then it leaves the device.
        if (!co_await m_wrapper.canBindToDevice() && generation == m_bindingGeneration) {
            co_await m_storage.remove(StorageKeys::vkeyEncMasterKey);
            managerDebugLine(u"设备密封密钥与数据存放在同一目录，已移除设备绑定的 Master Key"_s);
        }
        co_return key;
    }

    // Earlier builds sealed the key under a key derived from the device
    // identifier when the host could not wrap it. Such a text opens once more
    // and then either moves under the host's wrap or leaves the device: anyone
    // who can read the user's files could open it.
    const quint64 generation = m_bindingGeneration;
    const SecureBytes protectionKey = co_await deviceProtectionKey();
    SecureBytes key = VaultCryptoService::instance().decryptBytes(text, protectionKey);
    if (key.size() != kKeySize) co_return std::nullopt;
    try {
        // Moving the key to the host's wrap is a bonus on top of opening it: a failure is logged
        // and the opened key is still returned.
        co_await bindToDevice(key, generation);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"静默升级设备封装密钥失败（已忽略）: "_s + exceptionText(error);
    }
    co_return key;
}

QCoro::Task<> VaultKeyManager::persistMasterKeyForBiometrics(SecureBytes masterKey)
{
    try {
        EnvelopeCipher::requireKey(masterKey);
        // Read just before binding starts, so a removal during the host's wrapping is noticed in
        // bindToDevice.
        const quint64 generation = m_bindingGeneration;
        co_await bindToDevice(masterKey, generation);
        masterKey.clear();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"保存生物识别硬件凭据失败: "_s + exceptionText(error);
    }
}

// Ends in one of three ways: the wrapped key is stored, the stored entry is removed because the
// host gave no usable wrap, or nothing is touched because the binding was cleared in the meantime.
// The caller passes the generation it read before its own waiting began.
QCoro::Task<> VaultKeyManager::bindToDevice(const SecureBytes &masterKey, quint64 generation)
{
    // Only a host whose key lives apart from the user's files may bind: a key
    // kept in a file beside the data would let a copy of that folder open the
    // vault without its password.
    std::optional<QString> wrapped;
    if (co_await m_wrapper.canBindToDevice()) {
        // The wrapper takes a plain QByteArray, which does not wipe itself, so this copy is wiped
        // by hand right after use.
        QByteArray plain = masterKey.toByteArray();
        wrapped = co_await m_wrapper.wrapSecret(plain);
        SecureBytes::wipe(plain);
    }
    // Removed while the host was wrapping (sign-out, stale key): stay removed.
    if (generation != m_bindingGeneration) co_return;
    if (wrapped && !TextUtils::isBlank(*wrapped)) {
        co_await m_storage.setString(StorageKeys::vkeyEncMasterKey, *wrapped);
        co_return;
    }
    // Without the host's wrap the key is not kept at all: sealed under a key
    // derived from the device identifier and built-in constants it would be
    // open to anyone who can read the user's files. The password unlocks it
    // again, and that unlock binds it anew.
    co_await m_storage.remove(StorageKeys::vkeyEncMasterKey);
    managerDebugLine(u"设备硬件封装不可用，Master Key 不保存在本设备，下次启动需输入密码"_s);
}

QCoro::Task<> VaultKeyManager::clearPersistedBiometricKey()
{
    // Raised before the removal so that a bind still waiting on the host gives up. If it started
    // at generation 3 and this makes it 4, bindToDevice sees the mismatch and returns without
    // writing the key back.
    ++m_bindingGeneration;
    setManualLock(false);
    try {
        co_await m_storage.remove(StorageKeys::vkeyEncMasterKey);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"清除设备绑定 Master Key 失败: "_s + exceptionText(error);
    }
}

// --- Cached vault parameters ---

QCoro::Task<> VaultKeyManager::cacheVaultParams(QString vaultAuthHash, qint64 iterations, QString vaultSaltBase64,
                                                std::optional<QString> recoverySaltBase64,
                                                std::optional<QString> recoveryEncryptedKey)
{
    // A recovery value passed as nullopt leaves the stored one as it is, which is how a password
    // unlock refreshes the rest without losing it. The writes are separate, so an error partway
    // keeps those already made and skips those after it.
    try {
        co_await storeIfChanged(m_storage, QString(StorageKeys::vkeyCachedVaultSalt), vaultSaltBase64);
        co_await storeIfChanged(m_storage, QString(StorageKeys::vkeyCachedVaultAuthHash), vaultAuthHash);
        if (recoverySaltBase64)
            co_await storeIfChanged(m_storage, QString(StorageKeys::vkeyCachedRecoverySalt), *recoverySaltBase64);
        if (recoveryEncryptedKey)
            co_await storeIfChanged(m_storage, QString(StorageKeys::vkeyCachedRecoveryEncKey), *recoveryEncryptedKey);
        // Clamped before it is stored, so the cache holds a count that the derivation accepts.
        co_await storeIfChanged(m_storage, QString(StorageKeys::vkeyCachedVaultKdfIterations),
                                QString::number(VaultCryptoService::clampKdfIterations(iterations)));
    } catch (const std::exception &error) {
        qWarning().noquote() << u"缓存保险库参数失败: "_s + exceptionText(error);
    }
}

QCoro::Task<CachedVaultParams> VaultKeyManager::getCachedVaultParams() const
{
    // Returns the texts as stored, neither trimmed nor checked; an absent entry stays nullopt.
    // Code that compares or decodes them does its own trimming.
    CachedVaultParams params;
    params.vaultSalt = co_await m_storage.getString(StorageKeys::vkeyCachedVaultSalt);
    params.vaultAuthHash = co_await m_storage.getString(StorageKeys::vkeyCachedVaultAuthHash);
    params.recoverySalt = co_await m_storage.getString(StorageKeys::vkeyCachedRecoverySalt);
    params.recoveryEncryptedKey = co_await m_storage.getString(StorageKeys::vkeyCachedRecoveryEncKey);
    params.vaultKdfIterations = co_await m_storage.getString(StorageKeys::vkeyCachedVaultKdfIterations);
    co_return params;
}

QCoro::Task<int> VaultKeyManager::getCachedVaultKdfIterations() const
{
    const std::optional<QString> stored = co_await m_storage.getString(StorageKeys::vkeyCachedVaultKdfIterations);
    if (!stored) co_return VaultCryptoService::kDefaultKdfIterations;
    // Surrounding spaces are tolerated, but "-5" and "1e6" fail the digit test and give the
    // default. Ten digits reach at most 9999999999, which fits in 64 bits, and the clamp then
    // rejects what is too large.
    const QString text = TextUtils::trimmed(*stored);
    // Digits only, and few enough that the value cannot overflow.
    const bool decimal = !text.isEmpty() && text.size() <= 10 &&
                         std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!decimal) co_return VaultCryptoService::kDefaultKdfIterations;
    co_return VaultCryptoService::clampKdfIterations(text.toLongLong());
}

QCoro::Task<> VaultKeyManager::clearCachedVaultParams()
{
    try {
        co_await m_storage.remove(StorageKeys::vkeyCachedVaultSalt);
        co_await m_storage.remove(StorageKeys::vkeyCachedVaultAuthHash);
        co_await m_storage.remove(StorageKeys::vkeyCachedRecoverySalt);
        co_await m_storage.remove(StorageKeys::vkeyCachedRecoveryEncKey);
        co_await m_storage.remove(StorageKeys::vkeyCachedVaultKdfIterations);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"清除保险库参数缓存失败: "_s + exceptionText(error);
    }
}

// --- The key before a password reset ---

QCoro::Task<> VaultKeyManager::retireMasterKey()
{
    // Keeps the current key as the retired one, for a caller that still has it open.
    // retireCachedParams does the same job from storage alone.
    if (!m_hasMasterKey) co_return;
    try {
        // Copied before the first co_await, because lock() or a new unlock may change the member
        // while this coroutine is suspended.
        SecureBytes key(m_masterKey.data(), kKeySize);
        // The parameters go with it only when they derive this very key: an
        // unlock under the new password may have cached the new ones already.
        const CachedVaultParams params = co_await getCachedVaultParams();
        if (params.vaultSalt && params.vaultAuthHash) {
            const QByteArray salt = decodeSalt(*params.vaultSalt);
            // Hashing the key with the cached salt must give the cached hash. If it does not, the
            // parameters belong to another key and are left out, while the key itself is still
            // kept below.
            if (textsEqual(VaultCryptoService::instance().deriveAuthHash(key, salt),
                           TextUtils::trimmed(*params.vaultAuthHash).toLower())) {
                co_await m_storage.setString(QString(kRetiredVaultSalt), *params.vaultSalt);
                co_await m_storage.setString(QString(kRetiredVaultAuthHash), *params.vaultAuthHash);
                // A vault cached without a count is recorded with the default, the same value
                // getCachedVaultKdfIterations assumes for a missing entry.
                co_await m_storage.setString(
                    QString(kRetiredVaultKdfIterations),
                    params.vaultKdfIterations.value_or(QString::number(VaultCryptoService::kDefaultKdfIterations)));
            }
        }
        std::optional<QString> wrapped;
        if (co_await m_wrapper.canBindToDevice()) {
            QByteArray plain = key.toByteArray();
            wrapped = co_await m_wrapper.wrapSecret(plain);
            SecureBytes::wipe(plain);
        }
        // Once the wrapped form is stored, the copy in memory is dropped, and retiredMasterKey()
        // unwraps the stored one when asked.
        if (wrapped && !TextUtils::isBlank(*wrapped)) {
            co_await m_storage.setString(QString(kRetiredMasterKey), *wrapped);
            m_retiredKey.reset();
        } else {
            // Never kept in a form anyone who reads the user's files could
            // open: for this run only, then its password opens it again.
            m_retiredKey = std::move(key);
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"保留旧 Master Key 失败: "_s + exceptionText(error);
    }
}

// Decides whether the parameters of this unlock differ from the cached ones, and retires the
// cached ones only then. It must run before cacheVaultParams, which would overwrite what is
// compared here.
QCoro::Task<> VaultKeyManager::retireReplacedParams(QString vaultAuthHash, QString vaultSaltBase64)
{
    try {
        const CachedVaultParams cached = co_await getCachedVaultParams();
        // On a first unlock nothing is cached, so there is no former key to keep.
        if (TextUtils::isBlank(cached.vaultSalt) || TextUtils::isBlank(cached.vaultAuthHash)) co_return;
        const bool sameSalt = TextUtils::trimmed(*cached.vaultSalt) == TextUtils::trimmed(vaultSaltBase64);
        const bool sameHash = textsEqual(TextUtils::trimmed(*cached.vaultAuthHash).toLower(),
                                         TextUtils::trimmed(vaultAuthHash).toLower());
        // Both must match to count as unchanged. Case and outer spaces in the hash are ignored, so
        // a mere difference in writing does not retire a key still in use.
        if (sameSalt && sameHash) co_return;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"保留旧保险库参数失败: "_s + exceptionText(error);
        co_return;
    }
    co_await retireCachedParams();
}

QCoro::Task<> VaultKeyManager::retireCachedParams()
{
    try {
        // Works without opening any key: it copies the cached parameters and, where possible, the
        // bound key to the retired entries. The current entries are not removed here.
        const CachedVaultParams cached = co_await getCachedVaultParams();
        if (TextUtils::isBlank(cached.vaultSalt) || TextUtils::isBlank(cached.vaultAuthHash)) co_return;
        // An earlier previous key may still be waited for by rows of its own;
        // the one kept stays until no row needs it.
        if (keepsRetiredKey() || co_await hasRetiredVaultParams()) co_return;
        // The parameters are written before the key. If the copy of the key then fails, the old
        // password can still derive it through openRetiredKeyWithPassword.
        co_await m_storage.setString(QString(kRetiredVaultSalt), *cached.vaultSalt);
        co_await m_storage.setString(QString(kRetiredVaultAuthHash), *cached.vaultAuthHash);
        co_await m_storage.setString(
            QString(kRetiredVaultKdfIterations),
            cached.vaultKdfIterations.value_or(QString::number(VaultCryptoService::kDefaultKdfIterations)));
        // The key bound here is the one those parameters derive (an unlock
        // caches both): moved over as it is, never opened for that.
        const std::optional<QString> bound = co_await readBoundKey();
        // Only a host-wrapped text is carried over. With the older form, or no bound key at all,
        // the former key comes back through its password alone.
        if (bound && DeviceSecretWrapper::isNativeWrapped(TextUtils::trimmed(*bound)))
            co_await m_storage.setString(QString(kRetiredMasterKey), TextUtils::trimmed(*bound));
    } catch (const std::exception &error) {
        qWarning().noquote() << u"保留旧保险库参数失败: "_s + exceptionText(error);
    }
}

QCoro::Task<std::optional<SecureBytes>> VaultKeyManager::retiredMasterKey()
{
    // The copy in memory is preferred: it needs no unwrap and may be the only one when the host
    // cannot bind.
    if (m_retiredKey) co_return m_retiredKey;
    try {
        const std::optional<QString> stored = co_await m_storage.getString(kRetiredMasterKey);
        if (TextUtils::isBlank(stored) || !DeviceSecretWrapper::isNativeWrapped(TextUtils::trimmed(*stored)))
            co_return std::nullopt;
        // A host that can no longer unwrap the text leads to nullopt, not an error, and the stored
        // entry stays for a later try.
        SecureBytes key = takeKey(co_await m_wrapper.unwrapSecret(TextUtils::trimmed(*stored)));
        if (key.size() != kKeySize) co_return std::nullopt;
        co_return key;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"读取旧 Master Key 失败: "_s + exceptionText(error);
    }
    co_return std::nullopt;
}

// Tells whether a retired key is held, not whether it opens: a stored text counts even if its
// unwrap would fail. A storage error is logged and counts as none.
bool VaultKeyManager::keepsRetiredKey() const
{
    if (m_retiredKey) return true;
    try {
        return m_storage.getStringSync(QString(kRetiredMasterKey)).has_value();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"读取旧 Master Key 失败: "_s + exceptionText(error);
    }
    return false;
}

QCoro::Task<bool> VaultKeyManager::hasRetiredVaultParams() const
{
    const std::optional<QString> salt = co_await m_storage.getString(kRetiredVaultSalt);
    const std::optional<QString> hash = co_await m_storage.getString(kRetiredVaultAuthHash);
    // The iteration count is not asked for, since a missing one has a default; without the salt or
    // the hash a password could be neither derived nor checked.
    co_return !TextUtils::isBlank(salt) && !TextUtils::isBlank(hash);
}

QCoro::Task<std::optional<SecureBytes>> VaultKeyManager::openRetiredKeyWithPassword(QString password)
{
    try {
        const std::optional<QString> salt = co_await m_storage.getString(kRetiredVaultSalt);
        const std::optional<QString> hash = co_await m_storage.getString(kRetiredVaultAuthHash);
        const std::optional<QString> count = co_await m_storage.getString(kRetiredVaultKdfIterations);
        if (TextUtils::isBlank(salt) || TextUtils::isBlank(hash)) co_return std::nullopt;
        const QByteArray saltBytes = decodeSalt(*salt);
        // Text that is not a number parses as 0, which the clamp replaces with the default count.
        const int iterations = VaultCryptoService::clampKdfIterations(
            count ? TextUtils::trimmed(*count).toLongLong() : VaultCryptoService::kDefaultKdfIterations);
        const VaultCryptoService &crypto = VaultCryptoService::instance();
        SecureBytes key = co_await crypto.deriveMasterKeyAsync(std::move(password), saltBytes, iterations);
        // The same proof as in unlockWithPassword, against the retired hash: a wrong password
        // gives nullopt and leaves the kept state unchanged.
        if (!textsEqual(crypto.deriveAuthHash(key, saltBytes), TextUtils::trimmed(*hash).toLower()))
            co_return std::nullopt;
        // Held in memory only, so later calls to retiredMasterKey() succeed without asking for the
        // old password again during this run.
        m_retiredKey = key;
        co_return key;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"以旧密码打开旧 Master Key 失败: "_s + exceptionText(error);
    }
    co_return std::nullopt;
}

QCoro::Task<> VaultKeyManager::forgetRetiredKey()
{
    // Dropped first, so the copy in memory is gone even when removing the stored entries fails.
    m_retiredKey.reset();
    try {
        co_await m_storage.remove(kRetiredMasterKey);
        co_await m_storage.remove(kRetiredVaultSalt);
        co_await m_storage.remove(kRetiredVaultAuthHash);
        co_await m_storage.remove(kRetiredVaultKdfIterations);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"清除旧 Master Key 失败: "_s + exceptionText(error);
    }
}

// --- Sealing and opening ---

std::optional<TotpRecord> VaultKeyManager::encryptRecord(const TotpRecord &record) const
{
    if (!m_hasMasterKey) return std::nullopt;
    // A view of the member, not a copy, so no further key bytes need wiping. This works because
    // the method is synchronous and the key cannot change while it runs.
    const QByteArrayView key(m_masterKey.data(), kKeySize);
    TotpRecordChanges changes;
    // Sealed from the untouched record; the lines below empty the plain fields only in the copy
    // that is returned. A sensitive field added to the record needs its own line here, or it would
    // travel beside the sealed payload in plain form.
    changes.encryptedPayload = VaultCryptoService::instance().encryptRecord(record, key);
    changes.name = QString();
    changes.isArchived = false;
    changes.isFavorite = false;
    changes.customFields = QList<VaultCustomField>();
    changes.passkeys = QList<PasskeyCredential>();
    changes.unknownEnvelopeFields = nlohmann::ordered_json::object();
    changes.clearIssuer = true;
    changes.clearSecret = true;
    changes.clearIconKey = true;
    changes.clearPassword = true;
    changes.clearWebsiteUrl = true;
    changes.clearNotes = true;
    changes.clearFolder = true;
    return record.copyWith(changes);
}

std::optional<EncryptedVaultRow> VaultKeyManager::encryptLocalRow(const TotpRecord &record, QByteArrayView deviceKey,
                                                                  bool useMasterKey, std::optional<qint64> syncVersion,
                                                                  std::optional<qint64> baseSyncVersion, bool dirty,
                                                                  std::optional<VaultPendingOp> pendingOp) const
{
    QByteArrayView key = deviceKey;
    if (useMasterKey) {
        // Gives nullopt instead of falling back to the device key, so a row meant for the master
        // key is never sealed under the wrong one.
        if (!m_hasMasterKey) return std::nullopt;
        key = QByteArrayView(m_masterKey.data(), kKeySize);
    }
    // Mainly guards the device key, whose length comes from the caller; the master key always has
    // this size.
    if (key.size() != kKeySize) return std::nullopt;

    // Both versions default to the record's own. For a record at version 7, passing only
    // syncVersion 8 yields a row at 8 with base 7, while passing neither yields 7 for both.
    return EncryptedVaultRow(record.id(), syncVersion.value_or(record.syncVersion()),
                             baseSyncVersion.value_or(record.syncVersion()), record.createdAt(), record.updatedAt(),
                             useMasterKey ? VaultRowEncryptionMode::master : VaultRowEncryptionMode::device,
                             VaultCryptoService::instance().encryptRecord(record, key), dirty, pendingOp);
}

LocalRowDecryptResult VaultKeyManager::decryptLocalRow(const EncryptedVaultRow &row, QByteArrayView deviceKey) const
{
    // A locked vault passes an empty view, which fails the size check in openLocalRow for master
    // rows, while device rows still open.
    const QByteArrayView masterKey = m_hasMasterKey ? QByteArrayView(m_masterKey.data(), kKeySize) : QByteArrayView();
    return openLocalRow(row, deviceKey, masterKey);
}

LocalRowDecryptResult VaultKeyManager::openLocalRow(const EncryptedVaultRow &row, QByteArrayView deviceKey,
                                                    QByteArrayView masterKey)
{
    // Built from the row without any key, so a caller gets a record to work with even when opening
    // fails.
    const TotpRecord shell = RescueBackupService::recordFromRow(row);
    // The row's own mode picks the key. There is no second try with the other one, so a row marked
    // with the wrong mode fails to open.
    const QByteArrayView key = row.encryptionMode() == VaultRowEncryptionMode::master ? masterKey : deviceKey;
    if (key.size() != kKeySize) return {false, shell};

    RecordDecryptResult opened = VaultCryptoService::instance().decryptRecordWithStatus(shell, key);
    if (!opened.success) return {false, shell};
    // Version and times are taken from the row and override what the opened record carries. The
    // sealed payload is dropped, so the result is a plain record that no longer looks encrypted.
    TotpRecordChanges changes;
    changes.syncVersion = row.syncVersion();
    changes.createdAt = row.createdAt();
    changes.updatedAt = row.updatedAt();
    changes.clearEncryptedPayload = true;
    return {true, opened.record.copyWith(changes)};
}

RecordsDecryptResult VaultKeyManager::decryptRecordsWithStatus(const QList<TotpRecord> &records) const
{
    RecordsDecryptResult result;
    result.records = records;
    // A locked vault returns the records still sealed and counts those that would need the key: of
    // five records with three payloads, failureCount is 3 and vaultLocked is set.
    if (!m_hasMasterKey) {
        result.vaultLocked = true;
        result.failureCount = static_cast<int>(std::count_if(records.begin(), records.end(), [](const TotpRecord &r) {
            return r.encryptedPayload() && !r.encryptedPayload()->isEmpty();
        }));
        return result;
    }
    return openRecords(std::move(result.records), QByteArrayView(m_masterKey.data(), kKeySize));
}

RecordsDecryptResult VaultKeyManager::openRecords(QList<TotpRecord> records, QByteArrayView masterKey)
{
    RecordsDecryptResult result;
    result.records = std::move(records);
    for (TotpRecord &record : result.records) {
        // A record without a payload is already plain; it passes through unchanged and does not
        // count as a failure.
        if (!record.encryptedPayload() || record.encryptedPayload()->isEmpty()) continue;
        // On failure the sealed record keeps its place, so the list has the same length and order
        // as the input and one damaged record does not hide the others.
        RecordDecryptResult opened = VaultCryptoService::instance().decryptRecordWithStatus(record, masterKey);
        if (opened.success)
            record = std::move(opened.record);
        else
            ++result.failureCount;
    }
    return result;
}

std::optional<QList<TotpRecord>> VaultKeyManager::decryptRecords(const QList<TotpRecord> &records) const
{
    RecordsDecryptResult result = decryptRecordsWithStatus(records);
    // Only a locked vault gives nullopt. Records that failed to open are still in the list,
    // sealed; callers that need to know how many should use decryptRecordsWithStatus.
    if (result.vaultLocked) return std::nullopt;
    // The move is spelled out because returning a member of a local variable would otherwise copy
    // it.
    return std::move(result.records);
}
