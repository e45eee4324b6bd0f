/*
 * Keeps the display order of folders as a JSON array in AppStorage and applies it to a list of
 * names. saveFolderOrder cleans the names and writes them, and getSavedFolderOrder reads them
 * back, taking unreadable content for an empty order. sortFolders asks for the saved order anew on
 * each call and puts the names it does not find there behind it.
 */
#include "core/utils/folder_utils.h"

#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace FolderUtils {

namespace {

// Trimmed, without empty names and repeats; the first occurrence counts.
QStringList distinctTrimmed(const QStringList &names)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString &name : names) {
        QString trimmed = TextUtils::trimmed(name);
        if (trimmed.isEmpty() || seen.contains(trimmed)) continue;
        seen.insert(trimmed);
        result.append(std::move(trimmed));
    }
    return result;
}

} // namespace

QStringList sortFolders(const QStringList &names)
{
    const QStringList given = distinctTrimmed(names);
    QSet<QString> remaining(given.begin(), given.end());

    QStringList ordered;
    ordered.reserve(given.size());
    // remove() succeeds once per name, so repeats in the saved order and names not given fall
    // away: saved B, A, B, X with given C, A, B yields B, A and leaves C for the sorted rest.
    for (const QString &saved : getSavedFolderOrder()) {
        if (remaining.remove(saved)) ordered.append(saved);
    }

    QStringList rest;
    for (const QString &name : given) {
        if (remaining.contains(name)) rest.append(name);
    }
    std::sort(rest.begin(), rest.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    ordered.append(rest);
    return ordered;
}

QStringList getSavedFolderOrder()
{
    const std::optional<QString> stored = AppStorage::instance().getStringSync(StorageKeys::folderCustomDisplayOrder);
    if (TextUtils::isBlank(stored)) return {};

    // Malformed text gives a discarded value instead of an exception, and the array test below
    // turns that into an empty order.
    const auto json = nlohmann::ordered_json::parse(JsonRead::toUtf8(*stored), nullptr, /*allow_exceptions=*/false);
    if (!json.is_array()) return {};

    QStringList order;
    for (const auto &element : json) {
        QString name = TextUtils::trimmed(JsonRead::textForm(element));
        if (!name.isEmpty()) order.append(std::move(name));
    }
    return order;
}

// An empty list is stored as "[]". The `replace` handler makes dump() substitute invalid UTF-8,
// where the default would throw.
void saveFolderOrder(const QStringList &names)
{
    auto json = nlohmann::ordered_json::array();
    for (const QString &name : distinctTrimmed(names))
        json.push_back(JsonRead::toUtf8(name));
    // dump() writes non-ASCII characters as they are.
    AppStorage::instance().setStringSync(
        StorageKeys::folderCustomDisplayOrder,
        JsonRead::toQString(json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
}

} // namespace FolderUtils
