#pragma once

#include "core/services/storage/storage_result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Changes that StorageBackend::apply makes in the order they were added.
class StorageBatch
{
public:
    struct Change
    {
        enum class Kind { SetString, SetInt, Remove, RemovePrefix, SetBool };
        Kind kind;
        QString key; // the prefix for RemovePrefix
        QString text;
        qint64 number = 0;
    };

    void setString(const QString &key, const QString &value)
    {
        m_changes.append({Change::Kind::SetString, key, value});
    }
    void setInt(const QString &key, qint64 value) { m_changes.append({Change::Kind::SetInt, key, {}, value}); }
    // The boolean travels in `number` (0 or 1).
    void setBool(const QString &key, bool value) { m_changes.append({Change::Kind::SetBool, key, {}, value ? 1 : 0}); }
    void remove(const QString &key) { m_changes.append({Change::Kind::Remove, key, {}}); }
    // Removes every key that starts with `prefix` (an empty prefix is ignored).
    void removePrefix(const QString &prefix) { m_changes.append({Change::Kind::RemovePrefix, prefix, {}}); }

    // Adds the changes of `other` after these.
    void append(const StorageBatch &other) { m_changes.append(other.m_changes); }

    const QList<Change> &changes() const { return m_changes; }
    bool isEmpty() const { return m_changes.isEmpty(); }

private:
    QList<Change> m_changes;
};

// One place where AppStorage keeps its values. Keys are texts; each key holds a
// text, a 64-bit integer or a boolean.
//
// Two sets of operations. The checked ones (read*, listKeys, commit) tell a
// failure from absence and report a write that did not reach the store; the
// app's backends implement them. The plain ones (get*, set*, remove, apply)
// answer none both when the key is absent and when it holds a value of another
// type or cannot be read, and only log a failed write: they serve the settings
// whose absence falls back to a harmless default. The defaults below map each
// set onto the other, so a backend implements one of them.
class StorageBackend
{
public:
    virtual ~StorageBackend() = default;

    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual void setString(const QString &key, const QString &value) = 0;
    virtual std::optional<qint64> getInt(const QString &key) const = 0;
    virtual void setInt(const QString &key, qint64 value) = 0;
    virtual std::optional<bool> getBool(const QString &key) const = 0;
    virtual void setBool(const QString &key, bool value) = 0;
    virtual void remove(const QString &key) = 0;

    // The keys that start with `prefix`. A backend that cannot list its keys
    // answers none, and then a RemovePrefix change removes nothing.
    virtual QStringList keysWithPrefix(const QString &prefix) const;

    // Applies the batch. The backends of the app make it one write (one LMDB
    // transaction, one rewrite of the JSON file), so that related keys never
    // disagree after a crash; this default applies the changes one by one.
    virtual void apply(const StorageBatch &batch);

    // A value of the asked type, absent, or an error when the store could not
    // be read. The defaults never report an error.
    virtual StorageRead<QString> readString(const QString &key) const;
    virtual StorageRead<qint64> readInt(const QString &key) const;
    virtual StorageRead<bool> readBool(const QString &key) const;
    // The keys that start with `prefix`, or an error when they cannot be listed.
    virtual StorageRead<QStringList> listKeys(const QString &prefix) const;
    // Applies the batch as apply() does and tells whether it reached the store:
    // on failure nothing of the batch is visible afterwards. The default
    // applies it and reports success.
    virtual StorageStatus commit(const StorageBatch &batch);
};
