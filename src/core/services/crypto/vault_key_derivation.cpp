// The key-derivation half of VaultCryptoService: PBKDF2 on a worker thread,
// the two auth hashes, salts and recovery texts.
#include "core/services/crypto/vault_crypto_service.h"

#include "config/crypto_constants.h"
#include "core/localization/app_locale_state.h"
#include "core/services/crypto/envelope_cipher.h"
#include "core/utils/format_exception.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr QLatin1String kRecoveryAlphabet("23456789ABCDEFGHJKLMNPQRSTUVWXYZ");
// Six groups of four give 24 symbols of 5 bits each, 120 random bits in all.
constexpr int kRecoveryGroups = 6;
constexpr int kRecoveryGroupLength = 4;
constexpr qsizetype kDerivationSaltSize = 16;

static_assert(kRecoveryAlphabet.size() == 32, "one symbol per 5 bits keeps the draw uniform");

FormatException derivationFailed()
{
    return FormatException(AppLocaleState::pick(u"密钥派生失败"_s, u"Key derivation failed."_s));
}

// Runs on the worker: touches nothing but its arguments.
std::optional<SecureBytes> pbkdf2Sha256(const SecureBytes &secret, const QByteArray &salt, int iterations)
{
    SecureBytes key(EnvelopeCipher::kKeySize);
    // Writes straight into the SecureBytes buffer, so no second copy of the key is left behind.
    // OpenSSL returns 1 on success.
    const int ok = PKCS5_PBKDF2_HMAC(
        secret.constData(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
        static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(key.size()), key.bytes());
    if (ok != 1) return std::nullopt;
    return key;
}

// Starts the worker. Kept out of the coroutine: the lambda and its captures
// then never live in a coroutine frame.
QFuture<std::optional<SecureBytes>> startDerivation(SecureBytes secret, const QByteArray &salt, int iterations)
{
    // A deep copy, so the worker shares no buffer with the caller.
    QByteArray saltCopy(salt.constData(), salt.size());
    // The secret is moved into the task, not copied, so the caller's side keeps no password bytes
    // while the worker runs.
    return QtConcurrent::run([secret = std::move(secret), saltCopy = std::move(saltCopy), iterations]() {
        // The captured copy of the password wipes itself with the task.
        return pbkdf2Sha256(secret, saltCopy, iterations);
    });
}

// Takes its arguments by value because a coroutine can outlive the caller's variables. A refused
// count or a failed derivation reaches the caller as an exception from co_await.
QCoro::Task<SecureBytes> deriveOnWorker(QString text, QByteArray salt, int iterations)
{
    if (!VaultCryptoService::isAcceptedKdfIterations(iterations))
        throw FormatException(
            AppLocaleState::pick(u"密钥派生迭代次数无效"_s, u"Invalid key derivation iteration count."_s));

    QByteArray utf8 = text.toUtf8();
    QFuture<std::optional<SecureBytes>> future =
        startDerivation(SecureBytes::takeFrom(std::move(utf8)), salt, iterations);
    // Suspends without blocking the calling thread. The worker reports failure as an empty
    // optional, turned into an exception here.
    std::optional<SecureBytes> key = co_await future;
    if (!key) throw derivationFailed();
    co_return std::move(*key);
}

// SHA-256 over key, label and salt in that order, given as 64 lowercase hex digits. The label
// keeps the vault and recovery hashes apart even for equal keys and salts.
QString authHash(QByteArrayView key, std::string_view label, QByteArrayView salt)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // The chain stops at the first failed step, a null context included; EVP_MD_CTX_free accepts
    // null, so one release covers each outcome.
    const bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, key.data(), static_cast<size_t>(key.size())) == 1 &&
                    EVP_DigestUpdate(ctx, label.data(), label.size()) == 1 &&
                    EVP_DigestUpdate(ctx, salt.data(), static_cast<size_t>(salt.size())) == 1 &&
                    EVP_DigestFinal_ex(ctx, digest, nullptr) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) throw derivationFailed();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

} // namespace

bool VaultCryptoService::isAcceptedKdfIterations(qint64 count)
{
    // The default is also the lowest accepted count, so stored or received parameters cannot
    // weaken the derivation below it.
    return count >= kDefaultKdfIterations && count <= kMaxKdfIterations;
}

int VaultCryptoService::clampKdfIterations(qint64 count)
{
    // Not a clamp to the nearest bound: a count above the maximum also becomes the default. The
    // cast to int happens only after the range check.
    return isAcceptedKdfIterations(count) ? static_cast<int>(count) : kDefaultKdfIterations;
}

QCoro::Task<SecureBytes> VaultCryptoService::deriveMasterKeyAsync(QString password, QByteArray salt,
                                                                  int iterations) const
{
    return deriveOnWorker(std::move(password), std::move(salt), iterations);
}

QCoro::Task<SecureBytes> VaultCryptoService::deriveRecoveryKeyAsync(QString recoveryText, QByteArray salt,
                                                                    int iterations) const
{
    // Normalizing first lets the same key be typed in lower case or without hyphens and still
    // derive the same bytes.
    return deriveOnWorker(normalizeRecoveryKey(recoveryText), std::move(salt), iterations);
}

QString VaultCryptoService::deriveAuthHash(QByteArrayView masterKey, QByteArrayView vaultSalt) const
{
    return authHash(masterKey, CryptoConstants::kVaultAuthLabel, vaultSalt);
}

QString VaultCryptoService::deriveRecoveryAuthHash(QByteArrayView recoveryKey, QByteArrayView recoverySalt) const
{
    return authHash(recoveryKey, CryptoConstants::kRecoveryAuthLabel, recoverySalt);
}

QString VaultCryptoService::normalizeRecoveryKey(QStringView text)
{
    QString normalized;
    normalized.reserve(text.size());
    for (const QChar c : text) {
        // For example "ab2c-d3 ef" becomes "AB2CD3EF". Length and alphabet are not checked here,
        // so a mistyped symbol shows only as a different derived key.
        if (c.isSpace() || c == u'-') continue;
        normalized.append(c);
    }
    return normalized.toUpper();
}

QString VaultCryptoService::generateRecoveryKey() const
{
    // One random byte is drawn for each of the 24 symbols.
    const SecureBytes draw = SecureBytes::takeFrom(EnvelopeCipher::randomBytes(kRecoveryGroups * kRecoveryGroupLength));
    QString text;
    text.reserve(kRecoveryGroups * (kRecoveryGroupLength + 1));
    for (qsizetype i = 0; i < draw.size(); ++i) {
        // Hyphens go before symbols 4, 8, 12, 16 and 20, so the text has 29 characters and no
        // hyphen at either end. A byte of 0x25 has low bits 5 and picks "7".
        if (i > 0 && i % kRecoveryGroupLength == 0) text.append(u'-');
        // 256 is a multiple of 32, so the low five bits are uniform.
        text.append(kRecoveryAlphabet[static_cast<unsigned char>(draw.data()[i]) & 31u]);
    }
    return text;
}

QByteArray VaultCryptoService::generateSalt() const
{
    return EnvelopeCipher::randomBytes(kDerivationSaltSize);
}
