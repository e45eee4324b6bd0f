/*
 * Gives typed access by text key to one JSON object held in memory. The typed reads share one
 * lookup and answer empty both for a missing key and for a value of another JSON type, so a caller
 * cannot tell the two apart. A batch is replayed through the same single-key and prefix
 * operations.
 */
#include "core/services/storage/json_value_map.h"

#include <limits>

// The pointer aims into the map's own storage, so use it before the next change: adding or erasing
// a key can move the entries.
const nlohmann::ordered_json *JsonValueMap::find(const QString &key) const
{
    const auto it = m_object.find(key.toStdString());
    return it == m_object.end() ? nullptr : &*it;
}

std::optional<QString> JsonValueMap::getString(const QString &key) const
{
    const auto *value = find(key);
    if (!value || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string &>());
}

std::optional<qint64> JsonValueMap::getInt(const QString &key) const
{
    const auto *value = find(key);
    if (!value) return std::nullopt;
    // Unsigned comes first because is_number_integer() is true for unsigned values too.
    // 9223372036854775808, one above the qint64 maximum, gives nullopt here instead of wrapping to
    // a negative number.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(number);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return std::nullopt;
}

std::optional<bool> JsonValueMap::getBool(const QString &key) const
{
    const auto *value = find(key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

void JsonValueMap::set(const QString &key, nlohmann::ordered_json value)
{
    m_object[key.toStdString()] = std::move(value);
}

void JsonValueMap::remove(const QString &key)
{
    m_object.erase(key.toStdString());
}

QStringList JsonValueMap::keysWithPrefix(const QString &prefix) const
{
    const std::string start = prefix.toStdString();
    QStringList keys;
    for (auto it = m_object.begin(); it != m_object.end(); ++it) {
        if (it.key().starts_with(start)) keys.append(QString::fromStdString(it.key()));
    }
    return keys;
}

void JsonValueMap::removePrefix(const QString &prefix)
{
    // Every key starts with the empty text, so without this return the whole map would go.
    if (prefix.isEmpty()) return;
    const std::string start = prefix.toStdString();
    // One pass: erasing key by key would search the ordered map once per key.
    nlohmann::ordered_json kept = nlohmann::ordered_json::object();
    for (auto it = m_object.begin(); it != m_object.end(); ++it) {
        if (!it.key().starts_with(start)) kept[it.key()] = std::move(it.value());
    }
    m_object = std::move(kept);
}

void JsonValueMap::apply(const StorageBatch &batch)
{
    // Order matters: RemovePrefix "a/" and then SetInt "a/b" leaves "a/b", while the reverse
    // removes it.
    for (const auto &change : batch.changes()) {
        switch (change.kind) {
        case StorageBatch::Change::Kind::SetString:
            set(change.key, change.text.toStdString());
            break;
        case StorageBatch::Change::Kind::SetInt:
            set(change.key, change.number);
            break;
        case StorageBatch::Change::Kind::SetBool:
            set(change.key, change.number != 0);
            break;
        case StorageBatch::Change::Kind::Remove:
            remove(change.key);
            break;
        case StorageBatch::Change::Kind::RemovePrefix:
            removePrefix(change.key);
            break;
        }
    }
}

void JsonValueMap::insertAll(const nlohmann::ordered_json &object)
{
    // A key already in the map takes the new value in its old place; keys absent from `object`
    // stay.
    for (auto it = object.begin(); it != object.end(); ++it)
        m_object[it.key()] = it.value();
}
