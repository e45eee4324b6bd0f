/*
 * Keeps the credential snapshot as one sealed JSON file, with the key that seals it in a second
 * file of the same directory. Changes follow one path: load and unseal, alter the snapshot in
 * memory, then seal and rewrite the whole file. The load and save steps take no lock, so
 * applySnapshot and acknowledgeEvents hold m_lock across both, and an outside caller of
 * loadSnapshot must hold it too. Events queued in the file survive each sync and are merged again
 * into the pushed lists until they are acknowledged. Buffers holding the key or the plain JSON are
 * overwritten after use.
 */
#include "passkey_shared_store.h"

#include "device_seal_key.h"
#include "device_secret_box.h"
#include "host_domain_rules.h"
#include "private_files.h"

#include "core/utils/atomic_file.h"
#include "core/utils/json_depth.h"
#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>

#include <openssl/crypto.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;
using JsonRead::toQString;
using JsonRead::toUtf8;

namespace {

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to be
// freed. data() detaches a shared QByteArray, so the buffer must have a single owner; otherwise a
// fresh copy is overwritten and the original stays in memory.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// Absent and null both mean the fallback, so a file without the key still loads. A value of
// another kind throws, which makes loadSnapshot treat the whole file as unreadable.
bool flag(const Json &json, const char *key, bool fallback)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) throw SnapshotFormatError(std::string("snapshot: bad key ") + key);
    return it->get<bool>();
}

// One element that fails in T::fromJson ends the whole load; a shortened list is not returned,
// since a later save would then drop the missing records for good.
template <typename T> QList<T> records(const Json &json, const char *key)
{
    QList<T> out;
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return out;
    if (!it->is_array()) throw SnapshotFormatError(std::string("snapshot: bad key ") + key);
    for (const Json &element : *it)
        out.append(T::fromJson(element));
    return out;
}

std::optional<DeviceSealKey> keyOf(QByteArray &bytes)
{
    auto key =
        DeviceSealKey::fromBytes(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()));
    return key;
}

} // namespace

Json PasskeyVaultSnapshot::toJson() const
{
    Json j = Json::object();
    j["isAuthenticated"] = isAuthenticated;
    j["isOfflineMode"] = isOfflineMode;
    j["isVaultEncrypted"] = isVaultEncrypted;
    j["isVaultLocked"] = isVaultLocked;
    j["copyTotpOnFill"] = copyTotpOnFill;
    j["accountLabel"] = toUtf8(accountLabel);
    Json p = Json::array();
    for (const auto &r : passkeys)
        p.push_back(r.toJson());
    Json w = Json::array();
    for (const auto &r : passwords)
        w.push_back(r.toJson());
    Json e = Json::array();
    for (const auto &r : pendingEvents)
        e.push_back(r.toJson());
    j["passkeys"] = p;
    j["passwords"] = w;
    j["pendingEvents"] = e;
    return j;
}

// Absent keys take defaults while wrong kinds throw. copyTotpOnFill is the one flag that defaults
// to true, matching the bridge's fallback for the same key.
PasskeyVaultSnapshot PasskeyVaultSnapshot::fromJson(const Json &json)
{
    if (!json.is_object()) throw SnapshotFormatError("snapshot: not an object");
    PasskeyVaultSnapshot s;
    s.isAuthenticated = flag(json, "isAuthenticated", false);
    s.isOfflineMode = flag(json, "isOfflineMode", false);
    s.isVaultEncrypted = flag(json, "isVaultEncrypted", false);
    s.isVaultLocked = flag(json, "isVaultLocked", false);
    s.copyTotpOnFill = flag(json, "copyTotpOnFill", true);
    const auto label = json.find("accountLabel");
    if (label != json.end() && !label->is_null()) {
        if (!label->is_string()) throw SnapshotFormatError("snapshot: bad key accountLabel");
        s.accountLabel = toQString(label->get<std::string>());
    }
    s.passkeys = records<PasskeyStoredRecord>(json, "passkeys");
    s.passwords = records<PasswordStoredRecord>(json, "passwords");
    s.pendingEvents = records<PendingPasskeyEventRecord>(json, "pendingEvents");
    return s;
}

PasskeySharedStore::PasskeySharedStore(QString directory) : m_directory(std::move(directory)) {}

QString PasskeySharedStore::path(const QString &name) const
{
    return QDir(m_directory).filePath(name);
}

bool PasskeySharedStore::ensureDirectory() const
{
    // An empty directory must be refused here, because QDir treats an empty path as the current
    // directory and the files would land there.
    return !m_directory.isEmpty() && PrivateFiles::ensurePrivateDirectory(m_directory);
}

// Returns the raw key bytes, which the caller must wipe. ReadOnly never writes, so a load cannot
// create a key; CreateIfMissing may generate one, but not while a snapshot exists beside a key of
// the wrong length.
std::optional<QByteArray> PasskeySharedStore::loadOrCreateSealKey(KeyUse use)
{
    const QString keyPath = path(keyFileName());
    QFile file(keyPath);
    if (file.exists()) {
        // An existing key that cannot be read or has the wrong length is kept:
        // replacing it would make the snapshot under it unreadable for good.
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        QByteArray bytes = file.readAll();
        if (bytes.size() == qsizetype(DeviceSealKey::kSize)) return bytes;
        wipe(bytes);
        if (QFile::exists(path(fileName()))) return std::nullopt;
        // No snapshot depends on a damaged key: a new one harms nothing.
    }
    if (use == KeyUse::ReadOnly) return std::nullopt;
    if (!ensureDirectory()) return std::nullopt;
    auto key = DeviceSealKey::generate();
    if (!key) return std::nullopt;
    QByteArray bytes(reinterpret_cast<const char *>(key->data()), qsizetype(key->size()));
    // The key goes to disk before it is returned, so no snapshot is sealed under a key that was
    // not stored.
    if (!AtomicFile::write(keyPath, bytes)) {
        wipe(bytes);
        return std::nullopt;
    }
    return bytes;
}

PasskeySharedStore::Loaded PasskeySharedStore::loadSnapshot()
{
    Loaded result;
    QFile file(path(fileName()));
    if (!file.exists()) return result;
    // Set ahead of the steps that can fail, so each early return below reports Unreadable. A
    // missing file has already returned with the initial state, which lets applySnapshot tell
    // "nothing stored yet" from "stored but not readable".
    result.state = LoadState::Unreadable;
    if (!file.open(QIODevice::ReadOnly)) return result;
    const QByteArray box = file.readAll();
    std::optional<QByteArray> keyBytes = loadOrCreateSealKey(KeyUse::ReadOnly);
    if (!keyBytes) return result;
    const auto key = keyOf(*keyBytes);
    // Wiped before the key is checked, so the raw bytes are gone on the failure path as well.
    wipe(*keyBytes);
    if (!key) return result;
    std::optional<QByteArray> plain = DeviceSecretBox::open(*key, box);
    if (!plain) return result;
    // Excess depth, a parse error and a SnapshotFormatError all end in the catch below, leaving
    // the state Unreadable and the snapshot empty. As the exception goes no further, the wipe
    // after the block runs in either case.
    try {
        // A damaged snapshot nested this deep would exhaust the stack.
        if (JsonDepth::exceeds(*plain)) throw std::invalid_argument("nested too deeply");
        const Json json = Json::parse(plain->constBegin(), plain->constEnd());
        result.snapshot = PasskeyVaultSnapshot::fromJson(json);
        result.state = LoadState::Loaded;
    } catch (const std::exception &) {
        // No cause: the parser would quote the decrypted bytes.
        qWarning().noquote() << QStringLiteral("通行密钥快照无法解析");
        result.snapshot = PasskeyVaultSnapshot();
    }
    wipe(*plain);
    return result;
}

bool PasskeySharedStore::saveSnapshot(const PasskeyVaultSnapshot &snapshot)
{
    if (!ensureDirectory()) return false;
    std::optional<QByteArray> keyBytes = loadOrCreateSealKey(KeyUse::CreateIfMissing);
    if (!keyBytes) return false;
    const auto key = keyOf(*keyBytes);
    wipe(*keyBytes);
    if (!key) return false;
    std::string json = snapshot.toJson().dump();
    QByteArray plain(json.data(), qsizetype(json.size()));
    // The JSON text now exists twice; this copy is overwritten at once and the QByteArray right
    // after sealing, before the result is checked.
    OPENSSL_cleanse(json.data(), json.size());
    const std::optional<QByteArray> box = DeviceSecretBox::seal(*key, plain);
    wipe(plain);
    if (!box) return false;
    return AtomicFile::write(path(fileName()), *box);
}

std::optional<PasskeySharedStore::Stored> PasskeySharedStore::applySnapshot(
    const QList<PasskeyStoredRecord> &passkeys, const QList<PasswordStoredRecord> &passwords, bool isAuthenticated,
    bool isOfflineMode, bool isVaultEncrypted, bool isVaultLocked, bool copyTotpOnFill, const QString &accountLabel)
{
    std::lock_guard guard(m_lock);
    const Loaded stored = loadSnapshot();
    // Overwriting an unreadable file would lose events in it that the app has not seen, so the
    // sync is refused and the bridge registers nothing.
    if (stored.state == LoadState::Unreadable) {
        qDebug().noquote() << u"[PasskeySharedStore] stored snapshot unreadable; kept as it is"_s;
        return std::nullopt;
    }
    const QList<PendingPasskeyEventRecord> &events = stored.snapshot.pendingEvents;

    Stored result;
    // While the vault is locked, both lists stay empty and the file is written without
    // credentials. The events are still carried over, so the first sync after unlocking merges
    // them.
    if (!isVaultLocked) {
        QHash<QString, PasskeyStoredRecord> byId;
        QStringList order;
        // The first sighting of an id fixes its position and the last one fixes its value. With A
        // and B pushed and "created" events for B and C, the order is A, B, C, and B holds the
        // event's data.
        const auto put = [&](const PasskeyStoredRecord &passkey) {
            if (!byId.contains(passkey.credentialId)) order.append(passkey.credentialId);
            byId.insert(passkey.credentialId, passkey);
        };
        for (const PasskeyStoredRecord &passkey : passkeys)
            put(passkey);
        for (const PendingPasskeyEventRecord &event : events)
            if (event.type == u"created"_s && event.credential) put(*event.credential);
        for (const QString &id : std::as_const(order))
            result.passkeys.append(byId.value(id));
        result.passwords = mergePasswordEvents(passwords, events);
    }

    PasskeyVaultSnapshot next;
    next.isAuthenticated = isAuthenticated;
    next.isOfflineMode = isOfflineMode;
    next.isVaultEncrypted = isVaultEncrypted;
    next.isVaultLocked = isVaultLocked;
    next.copyTotpOnFill = copyTotpOnFill;
    next.accountLabel = accountLabel;
    next.passkeys = result.passkeys;
    next.passwords = result.passwords;
    // Events are kept although their content has just been merged: the next push may come from an
    // app that has not drained them yet, and would otherwise lose those credentials.
    next.pendingEvents = events;
    if (!saveSnapshot(next)) return std::nullopt;
    return result;
}

// Applies the events in order to its own copy of the list. Entries added for one event are
// searched for the next, so a later save can update an entry that an earlier one created. Events
// of another type, or with an empty password, change nothing.
QList<PasswordStoredRecord> PasskeySharedStore::mergePasswordEvents(QList<PasswordStoredRecord> entries,
                                                                    const QList<PendingPasskeyEventRecord> &events)
{
    for (const PendingPasskeyEventRecord &event : events) {
        if (event.type != u"password_saved"_s || !event.password || event.password->isEmpty()) continue;
        const QString user = TextUtils::trimmed(event.username.value_or(QString()));
        const QString address = TextUtils::trimmed(event.websiteUrl.value_or(QString()));
        const QString host = HostDomainRules::normalizedHost(address);

        // The pointer refers into entries and is reset for each event. It must not be used after
        // the append below, which may move the elements.
        PasswordStoredRecord *match = nullptr;
        // Without a host there is no site to compare, so such a save always becomes a new entry.
        if (!host.isEmpty()) {
            for (PasswordStoredRecord &entry : entries) {
                // Without a user name the save can only be the entry that has
                // none either; any other account's password must survive.
                if (user.isEmpty() ? !entry.username.isEmpty() : entry.username.compare(user, Qt::CaseInsensitive) != 0)
                    continue;
                bool sameSite = false;
                // One matching address is enough, and the first entry that fits both user and site
                // wins. For example, a save for "Ann" passes over an entry of "bob" and can update
                // one of "ann", since case is ignored.
                for (const QString &url : std::as_const(entry.urls))
                    if (HostDomainRules::urlMatchScore(address, url) >= 70) {
                        sameSite = true;
                        break;
                    }
                if (sameSite) {
                    match = &entry;
                    break;
                }
            }
        }
        if (match) {
            match->password = *event.password;
            bool listed = false;
            for (const QString &url : std::as_const(match->urls))
                if (url.compare(address, Qt::CaseInsensitive) == 0) listed = true;
            // The saved address is added when the entry does not list it yet, so a replayed event
            // does not append it twice.
            if (!address.isEmpty() && !listed) match->urls.append(address);
            continue;
        }
        // A new entry keeps recordId 0 and the other defaults. Its title falls back from the
        // event's own title to the host, then the user name, then a fixed text, so it is not
        // empty.
        PasswordStoredRecord added;
        if (event.title && !event.title->isEmpty())
            added.title = *event.title;
        else if (!host.isEmpty())
            added.title = host;
        else if (!user.isEmpty())
            added.title = user;
        else
            added.title = u"Orvane"_s;
        added.username = user;
        added.password = *event.password;
        if (!address.isEmpty()) added.urls = {address};
        entries.append(added);
    }
    return entries;
}

bool PasskeySharedStore::acknowledgeEvents(const QStringList &eventIds)
{
    if (eventIds.isEmpty()) return true;
    std::lock_guard guard(m_lock);
    Loaded stored = loadSnapshot();
    // A missing or unreadable file offers no events to remove; this reports success and leaves the
    // file untouched.
    if (stored.state != LoadState::Loaded) return true;
    const qsizetype before = stored.snapshot.pendingEvents.size();
    stored.snapshot.pendingEvents.removeIf(
        [&](const PendingPasskeyEventRecord &event) { return eventIds.contains(event.eventId); });
    // Ids that match nothing, as when an acknowledgement is repeated, cause no rewrite. With
    // events a, b, c and ids b, x, the count drops from 3 to 2 and the file is saved.
    if (stored.snapshot.pendingEvents.size() == before) return true;
    return saveSnapshot(stored.snapshot);
}

// Deletes the snapshot together with the pending events inside it. The key file stays, and the
// next save uses it again. A file that is already absent counts as cleared.
bool PasskeySharedStore::clearStore()
{
    std::lock_guard guard(m_lock);
    QFile file(path(fileName()));
    if (!file.exists()) return true;
    return file.remove();
}
