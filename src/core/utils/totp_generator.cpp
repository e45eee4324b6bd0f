#include "core/utils/totp_generator.h"

#include "core/utils/base32_codec.h"
#include "core/utils/hotp.h"

#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Secrets of ordinary length decode on the stack; longer ones go to the heap.
constexpr std::size_t kStackKey = 256;

// Compares without an early exit, so the time taken tells nothing of where two
// secrets differ. Eight bytes at a time: CRYPTO_memcmp goes byte by byte and
// would cost as much as a third of a whole code.
bool constantTimeEqual(const char16_t *a, const char16_t *b, std::size_t count)
{
    const std::size_t bytes = count * sizeof(char16_t);
    const auto *pa = reinterpret_cast<const unsigned char *>(a);
    const auto *pb = reinterpret_cast<const unsigned char *>(b);
    std::uint64_t diff = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t wa;
        std::uint64_t wb;
        std::memcpy(&wa, pa + i, 8);
        std::memcpy(&wb, pb + i, 8);
        diff |= wa ^ wb;
    }
    for (; i < bytes; ++i)
        diff |= static_cast<std::uint64_t>(pa[i] ^ pb[i]);
    return diff == 0;
}

// The secret this thread used last with one algorithm, with its pad states.
// A code is asked for again and again with the same secret (each time step,
// the detail and fullscreen views, copying), so the decoding and the keyed
// set-up are skipped while the secret text stays the same. Both the text and
// the states are wiped when another secret takes their place and when the
// thread ends.
class PreparedSecret
{
public:
    explicit PreparedSecret(TotpAlgorithm algorithm) : m_key(algorithm) {}
    ~PreparedSecret() { forget(); }
    PreparedSecret(const PreparedSecret &) = delete;
    PreparedSecret &operator=(const PreparedSecret &) = delete;

    // True when a code can be made for `secret`: it is Base32 and carries at
    // least one key byte. An empty key would still give a code, but one that no
    // server shares.
    bool prepare(QStringView secret)
    {
        if (m_key.hasKey() && holds(secret)) return true;
        forget();
        const std::size_t bound = Base32Codec::maxDecodedSize(static_cast<std::size_t>(secret.size()));
        bool keyed = false;
        if (bound <= kStackKey) {
            std::array<unsigned char, kStackKey> key;
            const auto length = Base32Codec::decodeInto(secret, key);
            if (length && *length > 0) {
                keyed = m_key.setKey(std::span<const unsigned char>(key.data(), *length));
                OPENSSL_cleanse(key.data(), *length);
            }
        } else if (auto key = Base32Codec::decode(secret)) {
            if (!key->isEmpty()) {
                keyed = m_key.setKey(std::span<const unsigned char>(
                    reinterpret_cast<const unsigned char *>(key->constData()), static_cast<std::size_t>(key->size())));
                OPENSSL_cleanse(key->data(), static_cast<std::size_t>(key->size()));
            }
        }
        if (!keyed) return false;
        m_text.assign(secret.utf16(), secret.utf16() + secret.size());
        return true;
    }

    std::optional<std::uint32_t> value(std::uint64_t counter) { return m_key.value(counter); }
    bool holdsAny() const { return m_key.hasKey() || !m_text.empty(); }

    void forget()
    {
        m_key.clear();
        if (!m_text.empty()) OPENSSL_cleanse(m_text.data(), m_text.size() * sizeof(char16_t));
        m_text.clear();
    }

private:
    bool holds(QStringView secret) const
    {
        return static_cast<std::size_t>(secret.size()) == m_text.size() &&
               constantTimeEqual(secret.utf16(), m_text.data(), m_text.size());
    }

    HotpKey m_key;
    std::vector<char16_t> m_text;
};

// One thread's prepared secrets. Every set is listed, so that a lock of the
// vault can wipe the sets of all threads, not only its own.
struct ThreadSecrets
{
    ThreadSecrets();
    ~ThreadSecrets();
    ThreadSecrets(const ThreadSecrets &) = delete;
    ThreadSecrets &operator=(const ThreadSecrets &) = delete;

    void forget()
    {
        sha1.forget();
        sha256.forget();
        sha512.forget();
    }

    // Held by the owning thread while it makes a code, and by a clear.
    std::mutex mutex;
    PreparedSecret sha1{TotpAlgorithm::sha1};
    PreparedSecret sha256{TotpAlgorithm::sha256};
    PreparedSecret sha512{TotpAlgorithm::sha512};
};

struct Registry
{
    std::mutex mutex;
    std::vector<ThreadSecrets *> sets;
};

Registry &keyCacheRegistry()
{
    // Never destroyed: threads may end after static destruction has begun.
    static Registry *instance = new Registry();
    return *instance;
}

ThreadSecrets::ThreadSecrets()
{
    Registry &r = keyCacheRegistry();
    const std::lock_guard guard(r.mutex);
    r.sets.push_back(this);
}

ThreadSecrets::~ThreadSecrets()
{
    Registry &r = keyCacheRegistry();
    const std::lock_guard guard(r.mutex);
    std::erase(r.sets, this);
    forget();
}

ThreadSecrets &threadSecrets()
{
    thread_local ThreadSecrets secrets;
    return secrets;
}

PreparedSecret &preparedFor(ThreadSecrets &secrets, TotpAlgorithm algorithm)
{
    switch (algorithm) {
    case TotpAlgorithm::sha256:
        return secrets.sha256;
    case TotpAlgorithm::sha512:
        return secrets.sha512;
    case TotpAlgorithm::sha1:
        break;
    }
    return secrets.sha1;
}

} // namespace

void clearTotpKeyCaches()
{
    Registry &r = keyCacheRegistry();
    const std::lock_guard guard(r.mutex);
    for (ThreadSecrets *secrets : r.sets) {
        const std::lock_guard inner(secrets->mutex);
        secrets->forget();
    }
}

std::size_t cachedTotpSecretCount()
{
    Registry &r = keyCacheRegistry();
    const std::lock_guard guard(r.mutex);
    std::size_t count = 0;
    for (ThreadSecrets *secrets : r.sets) {
        const std::lock_guard inner(secrets->mutex);
        count += secrets->sha1.holdsAny() + secrets->sha256.holdsAny() + secrets->sha512.holdsAny();
    }
    return count;
}

QString totpPlaceholder(int digits)
{
    return digits > 0 ? QString(digits, QLatin1Char('-')) : QString();
}

QString generateTotpCode(QStringView secret, TotpAlgorithm algorithm, int digits, int period, qint64 unixMillis)
{
    if (period < 1 || digits < 1) return totpPlaceholder(digits);
    // Both divisions round toward zero, also before the epoch.
    const qint64 counter = unixMillis / 1000 / period;
    ThreadSecrets &secrets = threadSecrets();
    std::optional<std::uint32_t> value;
    {
        // Uncontended but for a clear running on another thread.
        const std::lock_guard guard(secrets.mutex);
        PreparedSecret &prepared = preparedFor(secrets, algorithm);
        if (!prepared.prepare(secret)) return totpPlaceholder(digits);
        value = prepared.value(static_cast<std::uint64_t>(counter));
    }
    if (!value) return totpPlaceholder(digits);

    // The value has at most 10 decimal digits, so beyond that the code is only padded.
    std::uint32_t code = *value;
    if (digits < 10) {
        std::uint32_t modulus = 1;
        for (int i = 0; i < digits; ++i)
            modulus *= 10;
        code %= modulus;
    }
    QString text(digits, QLatin1Char('0'));
    QChar *out = text.data();
    for (qsizetype i = digits - 1; i >= 0 && code != 0; --i) {
        out[i] = QLatin1Char(static_cast<char>('0' + code % 10));
        code /= 10;
    }
    return text;
}

QString generateTotpCode(const TotpRecord &record, const QDateTime &now)
{
    // A record the app cannot compute exactly gets no code at all: a code of
    // another length, step or hash would be wrong every time.
    if (!now.isValid() || !record.codeShownHere()) return totpPlaceholder(record.digits());
    const std::optional<QString> &secret = record.secret();
    return generateTotpCode(secret ? QStringView(*secret) : QStringView(), record.algorithm(), record.digits(),
                            record.period(), now.toMSecsSinceEpoch());
}

QString generateTotpCode(const TotpRecord &record)
{
    return generateTotpCode(record, QDateTime::currentDateTimeUtc());
}

int remainingSecondsForPeriod(int period, const QDateTime &now)
{
    const qint64 p = period < 1 ? 30 : period;
    const qint64 millis = now.isValid() ? now.toMSecsSinceEpoch() : 0;
    // Whole seconds rounded down, then a modulo that stays non-negative before the epoch.
    qint64 seconds = millis / 1000;
    if (millis % 1000 < 0) --seconds;
    qint64 into = seconds % p;
    if (into < 0) into += p;
    return static_cast<int>(p - into);
}
