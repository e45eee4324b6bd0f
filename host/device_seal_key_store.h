#pragma once

#include "device_seal_key.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

// What a look for the seal key in one place found.
struct SealKeyRead
{
    enum class Status {
        Found,      // `key` holds the key
        Missing,    // the place answers and holds no key
        Unreadable, // a key may be there but cannot be read or used right now
        NoStore,    // the place does not exist on this system (no keyring answers)
        Damaged,    // the place holds something that is not a key (a file of another length)
    };
    Status status = Status::Missing;
    std::optional<DeviceSealKey> key;
};

// One place where the device seal key can live. Implementations never throw.
class SealKeyBackend
{
public:
    virtual ~SealKeyBackend() = default;
    virtual QCoro::Task<SealKeyRead> read() = 0;
    // Stores `key`, which the caller keeps alive until the task ends; true on success.
    virtual QCoro::Task<bool> write(const DeviceSealKey &key) = 0;
};

// The key as exactly 32 raw bytes in the 0600 file ".vault_seal_key" inside the
// host's 0700 data folder. A regular file of any other length, or something
// else in its place, is Damaged; one that cannot be read now is Unreadable;
// neither is ever Missing.
class FileSealKeyBackend final : public SealKeyBackend
{
public:
    explicit FileSealKeyBackend(QString dataDirectory);

    static QString fileName() { return QStringLiteral(".vault_seal_key"); }
    QString path() const;

    SealKeyRead readNow() const;
    bool writeNow(const DeviceSealKey &key) const;

    QCoro::Task<SealKeyRead> read() override;
    QCoro::Task<bool> write(const DeviceSealKey &key) override;

private:
    QString m_directory;
};

// What a look for the key to open a sealed value found (loadExistingChecked).
struct SealKeyLoad
{
    enum class Problem {
        None,        // `key` holds the key
        Unavailable, // it may come back by itself (a locked keyring, a file that cannot be read now)
        Missing,     // the key file is gone: waiting cannot bring it back
        Damaged,     // the key file holds something that is not a key
    };
    std::optional<DeviceSealKey> key;
    Problem problem = Problem::Unavailable;
    // The key file the problem is about.
    QString path;
};

// Where the device seal key is kept.
enum class SealKeyPlace {
    Keyring, // apart from the user's files, unlocked with the login
    File,    // beside the data it protects: a copy of the folder carries it along
};

// Finds the device seal key, or makes one when, and only when, none exists.
//
// The key lives in the keyring when one answers, else in the key file. A key
// that exists but cannot be read right now (locked or refusing keyring, damaged
// or unreadable file, keyring that held the key but is not running) is never
// replaced: replacing it would make every secret wrapped under it unreadable
// for good. The caller gets nothing and may try again later.
//
// A marker file beside the key file records that the key went to the keyring,
// so that a keyring that is absent, or answers "no such entry", on a later start
// reads as Unreadable rather than as a reason to make a second key. While a
// write to the keyring is unconfirmed the marker says so, and a new key may
// still be made.
class DeviceSealKeyStore : public QObject
{
    Q_OBJECT
public:
    // `keyring` may be null: the system has no keyring and the file is used.
    DeviceSealKeyStore(QString dataDirectory, std::unique_ptr<SealKeyBackend> keyring, QObject *parent = nullptr);
    ~DeviceSealKeyStore() override;

    // The store of this system: the Secret Service through QtKeychain, else the file.
    static std::shared_ptr<DeviceSealKeyStore> createDefault(const QString &dataDirectory);

    static QString keyringMarkerFileName() { return QStringLiteral(".vault_seal_key_in_keyring"); }

    // The key, or nothing when it is unavailable now (a keyring that held the
    // key and now answers "no such entry", as a locked one with a dismissed
    // prompt does, counts as unavailable). Calls are served one after
    // the other, so two first uses never make two different keys. The store must
    // outlive the returned task.
    QCoro::Task<std::optional<DeviceSealKey>> loadOrCreate();

    // The key to open a value sealed earlier. A sealed value in hand proves
    // that a key was made, whatever the marker beside the key file says (it
    // may be gone, or an older copy of the folder restored): a keyring that
    // answers "no such entry" makes no new key then, and the marker is put
    // back, so that no later loadOrCreate() replaces the key while the keyring
    // is locked. Otherwise as loadOrCreate().
    QCoro::Task<std::optional<DeviceSealKey>> loadExisting();
    // loadExisting(), telling why there is no key. A key file that is gone
    // while a sealed value asks for it is remembered (a mark beside it), so
    // that no later start makes a new key over the values sealed under the
    // old one; putting the file back lifts the mark.
    QCoro::Task<SealKeyLoad> loadExistingChecked();

    static QString lostKeyMarkerFileName() { return QStringLiteral(".vault_seal_key_lost"); }

    // Where the key that loadOrCreate() answers lives, or nothing while no key
    // is available. Makes the key when none exists, as the next wrap would.
    QCoro::Task<std::optional<SealKeyPlace>> keyPlace();

Q_SIGNALS:
    // Emitted when a loadOrCreate() has finished; wakes the next waiting call.
    void released();

private:
    QCoro::Task<SealKeyLoad> load(bool mayCreate);
    QCoro::Task<SealKeyLoad> loadOrCreateNow(bool mayCreate);
    QString lostMarkerPath() const;
    QString markerPath() const;
    bool markerMayExist() const;
    // The marker exists and does not say that the keyring write is still pending.
    bool markerSaysStored() const;
    bool writeMarker(QByteArrayView content) const;

    QString m_directory;
    std::unique_ptr<SealKeyBackend> m_keyring;
    FileSealKeyBackend m_file;
    bool m_busy = false;
    SealKeyPlace m_place = SealKeyPlace::File;
};
