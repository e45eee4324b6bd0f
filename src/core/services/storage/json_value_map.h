#pragma once

#include "core/services/storage/storage_backend.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// An insertion-ordered map from text keys to JSON values with typed reads: a
// get answers only when the value has the asked JSON type (a JSON integer that
// fits 64 signed bits for getInt; floating numbers are not integers here).
class JsonValueMap
{
public:
    std::optional<QString> getString(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;

    // A new key goes to the end; an existing key keeps its place.
    void set(const QString &key, nlohmann::ordered_json value);
    void remove(const QString &key);

    // The keys that start with `prefix`, in map order.
    QStringList keysWithPrefix(const QString &prefix) const;
    // Removes every key that starts with `prefix`; an empty prefix removes nothing.
    void removePrefix(const QString &prefix);
    // Applies the batch's changes in order.
    void apply(const StorageBatch &batch);

    // Copies every entry of a decoded JSON object, keeping the values as they are.
    void insertAll(const nlohmann::ordered_json &object);

    // The whole map as a JSON object.
    const nlohmann::ordered_json &object() const { return m_object; }
    bool isEmpty() const { return m_object.empty(); }

private:
    const nlohmann::ordered_json *find(const QString &key) const;

    nlohmann::ordered_json m_object = nlohmann::ordered_json::object();
};
