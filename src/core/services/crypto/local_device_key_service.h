#pragma once

#include "core/services/storage/lmdb_store_copies.h"
#include "core/utils/format_exception.h"
#include "core/utils/secure_bytes.h"

#include <QObject>

#include <optional>

#include "core/utils/coro_waiters.h"

#include <QCoroTask>

class AppStorage;
class DeviceSecretWrapper;
class RescueBackupService;

// A local device key is stored but cannot be opened right now (the host cannot
// unwrap it, the device identifier changed, the stored text is damaged). The
// stored key is kept: the rows sealed under it open again once it does.
class LocalDeviceKeyUnavailable : public FormatException
{
public:
    // Why, so that the start-up page can say what the user can do.
    enum class Reason {
        notNow,         // it may open later (a locked key store, a store that cannot be read)
        damaged,        // the stored text is provably damaged (LocalDeviceKeyDamaged)
        hostKeyMissing, // the host's seal-key file is gone
        hostKeyDamaged, // the host's seal-key file is not a key
    };

    LocalDeviceKeyUnavailable();
    // The host's seal-key file at `hostKeyPath` is gone or is not a key.
    LocalDeviceKeyUnavailable(Reason reason, QString hostKeyPath);

    Reason reason() const noexcept { return m_reason; }
    const QString &hostKeyPath() const noexcept { return m_hostKeyPath; }

protected:
    LocalDeviceKeyUnavailable(QString message, Reason reason) : FormatException(std::move(message)), m_reason(reason) {}

private:
    Reason m_reason = Reason::notNow;
    QString m_hostKeyPath;
};

// The stored local device key is provably damaged: its text does not have
// the form of a wrapped or sealed key (a locked key store never gives this).
// Waiting cannot help; a kept copy of the store that holds the intact text
// can (copyWithIntactKey()).
class LocalDeviceKeyDamaged : public LocalDeviceKeyUnavailable
{
public:
    LocalDeviceKeyDamaged();
};

// Keeps the 32-byte local device key, one per installation, which seals the
// rows of a vault without end-to-end encryption.
//
// The key is stored wrapped by the host. Only when the host cannot wrap it is
// it stored sealed under the local-row wrapping key (derived from the device
// identifier), and the next opening moves it under the host's wrap once the
// host can. A stored key is never replaced by a new one. Use from the UI thread.
class LocalDeviceKeyService : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kKeySize = 32;

    // The process's service over the process's storage, wrapper and rescue
    // service (created on first use).
    static LocalDeviceKeyService &instance();

    // All three must outlive the service.
    LocalDeviceKeyService(AppStorage &storage, DeviceSecretWrapper &wrapper, RescueBackupService &rescue,
                          QObject *parent = nullptr);
    ~LocalDeviceKeyService() override;

    // The local device key: the cached one, else the stored one, else a new one
    // that is stored before it is returned. Calls that overlap wait for each
    // other, so one installation never makes two keys. Throws
    // LocalDeviceKeyUnavailable when the store cannot be read, a stored key
    // does not open, or a new key could not be stored (nothing is cached
    // then; a later call tries again).
    QCoro::Task<SecureBytes> getOrCreateKey();

    // The newest kept copy of the store (one that passes the store's check)
    // whose stored key text is there and has the form of a key; none when no
    // copy has one. Never throws.
    QCoro::Task<std::optional<LmdbStoreCopies::Copy>> copyWithIntactKey() const;

    // The newest kept copy of the store (one that passes the store's check)
    // whose stored key text differs from the one stored now and opens with
    // the keys the host holds now; none when no copy's does. For a key text
    // that does not open while nothing proves it damaged (one changed byte
    // that keeps its form): waiting cannot mend it either. Never throws.
    QCoro::Task<std::optional<LmdbStoreCopies::Copy>> copyWithKeyThatOpens() const;

    // Whether `text`, a stored key that is not host-wrapped, has the form of a
    // sealed key ("v2:" texts are taken as they are; only opening tells).
    static bool isWellFormedSealedText(const QString &text);

signals:
    // A call of getOrCreateKey ended; a waiting call goes on.
    void settled();

private:
    QCoro::Task<SecureBytes> loadOrCreate();
    // Whether a stored key text is provably damaged (asks the host about a
    // wrapped one). Never throws.
    QCoro::Task<bool> isDamaged(QString text) const;
    QCoro::Task<SecureBytes> rowWrappingKey() const;
    // Replaces a sealed stored key by the host's wrap of it when the host can
    // wrap now. Never throws.
    QCoro::Task<> moveUnderHostWrap(const SecureBytes &key);
    // Stores `key` host-wrapped, else sealed under the local-row wrapping key;
    // throws when the stored text cannot be read back.
    QCoro::Task<> persist(const SecureBytes &key);

    AppStorage &m_storage;
    DeviceSecretWrapper &m_wrapper;
    RescueBackupService &m_rescue;
    SecureBytes m_cachedKey;
    bool m_busy = false;
    // Callers waiting for the key being made or read (coro_waiters.h).
    CoroWaiters m_settleWaiters{this};
};
