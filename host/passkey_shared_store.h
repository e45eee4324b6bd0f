#pragma once

#include "passkey_host_records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

// The credential snapshot shared with an autofill extension.
struct PasskeyVaultSnapshot
{
    bool isAuthenticated = false;
    bool isOfflineMode = false;
    bool isVaultEncrypted = false;
    bool isVaultLocked = false;
    bool copyTotpOnFill = true;
    QString accountLabel;
    QList<PasskeyStoredRecord> passkeys;
    QList<PasswordStoredRecord> passwords;
    QList<PendingPasskeyEventRecord> pendingEvents;

    bool operator==(const PasskeyVaultSnapshot &) const = default;

    nlohmann::ordered_json toJson() const;
    // Throws SnapshotFormatError for a key of the wrong kind or a record that
    // does not read; absent keys take their defaults.
    static PasskeyVaultSnapshot fromJson(const nlohmann::ordered_json &json);
};

// Owns the sealed snapshot file ("passkey_vault_v1.enc", AES-256-GCM combined
// box) and its 32-byte key file (".passkey_seal_key", 0600) in one private
// directory given by the caller; there is no fallback to a shared temporary
// folder. Every load-change-save runs under one lock.
//
// A snapshot that exists but cannot be read or opened is never overwritten
// and its key is never replaced: events in it may hold the only copy of a new
// passkey's private key. Writes then fail and report it.
class PasskeySharedStore
{
public:
    enum class LoadState { Missing, Loaded, Unreadable };
    struct Loaded
    {
        PasskeyVaultSnapshot snapshot; // the default snapshot unless Loaded
        LoadState state = LoadState::Missing;
    };
    struct Stored
    {
        QList<PasskeyStoredRecord> passkeys;
        QList<PasswordStoredRecord> passwords;
    };

    explicit PasskeySharedStore(QString directory);

    static QString fileName() { return QStringLiteral("passkey_vault_v1.enc"); }
    static QString keyFileName() { return QStringLiteral(".passkey_seal_key"); }

    const QString &directory() const { return m_directory; }
    std::mutex &lock() { return m_lock; }

    // Caller holds lock().
    Loaded loadSnapshot();
    // Caller holds lock(). False when nothing was written (the previous file stays).
    bool saveSnapshot(const PasskeyVaultSnapshot &snapshot);

    // Merges the pushed lists with the pending events and stores the result;
    // none when nothing could be written (an unreadable snapshot is kept).
    std::optional<Stored> applySnapshot(const QList<PasskeyStoredRecord> &passkeys,
                                        const QList<PasswordStoredRecord> &passwords, bool isAuthenticated,
                                        bool isOfflineMode, bool isVaultEncrypted, bool isVaultLocked,
                                        bool copyTotpOnFill, const QString &accountLabel);
    // False only when events were removed but the shortened snapshot could not be written.
    bool acknowledgeEvents(const QStringList &eventIds);
    // False when a snapshot file stays behind.
    bool clearStore();

    // Saved passwords of the pending events merged into the pushed entries. A
    // saved password without a user name only updates an entry that has none.
    static QList<PasswordStoredRecord> mergePasswordEvents(QList<PasswordStoredRecord> entries,
                                                           const QList<PendingPasskeyEventRecord> &events);

private:
    enum class KeyUse { ReadOnly, CreateIfMissing };
    std::optional<QByteArray> loadOrCreateSealKey(KeyUse use);
    bool ensureDirectory() const;
    QString path(const QString &name) const;

    QString m_directory;
    std::mutex m_lock;
};
