#pragma once

#include <QString>

#include <optional>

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
};
