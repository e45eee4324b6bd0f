#pragma once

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
        enum class Kind { SetString, SetInt, Remove, RemovePrefix };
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
    void remove(const QString &key) { m_changes.append({Change::Kind::Remove, key, {}}); }
    // Removes every key that starts with `prefix` (an empty prefix is ignored).
    void removePrefix(const QString &prefix) { m_changes.append({Change::Kind::RemovePrefix, prefix, {}}); }

    const QList<Change> &changes() const { return m_changes; }
    bool isEmpty() const { return m_changes.isEmpty(); }

private:
    QList<Change> m_changes;
};

// One place where AppStorage keeps its values. Keys are texts; each key holds a
// text, a 64-bit integer or a boolean. A get answers none both when the key is
// absent and when it holds a value of another type. Operations never throw: a
// failure to persist is written to the debug log by the backend.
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
};
