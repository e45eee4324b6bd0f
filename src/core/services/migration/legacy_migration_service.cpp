/*
 * Carries accounts, settings and the app lock choice from the older store into this app.
 * migrateIfNeeded leads: it checks the flag, parses the account list, drops accounts the vault
 * already has, hands the rest to the target, then migrates settings and lock, and sets the flag
 * last. An exception that reaches it leaves the flag unset, so a later call starts again; the
 * duplicate check keeps that second run from adding the same accounts twice. Damage is contained
 * at the smallest level: one account, the settings or the lock.
 */
#include "core/services/migration/legacy_migration_service.h"

#include "core/repositories/settings_repository.h"
#include "core/services/security/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/lmdb_environment.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/json_depth.h"
#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>

#include <algorithm>
#include <cmath>

using Json = nlohmann::ordered_json;

namespace {

// None stands both for text that is not JSON and for text nested too deeply; callers need not tell
// them apart.
std::optional<Json> parseLegacyJson(const QString &text)
{
    try {
        const QByteArray utf8 = text.toUtf8();
        // Damaged data nested this deep would exhaust the stack: unreadable.
        if (JsonDepth::exceeds(utf8)) return std::nullopt;
        return Json::parse(utf8.cbegin(), utf8.cend());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Takes the first of the keys that is present, so their order is a preference. Without any, the
// text is empty.
QString legacyTextOf(const Json &map, JsonRead::Keys keys)
{
    const Json *value = JsonRead::firstPresent(map, keys);
    return value ? JsonRead::textForm(*value) : QString();
}

// A present number, else none; a present value of another kind throws.
std::optional<double> numberOf(const Json &map, const char *key)
{
    const Json *value = JsonRead::number(map, {key});
    if (!value) return std::nullopt;
    return value->get<double>();
}

// A missing, infinite or invalid time gives none, and readEntry puts the current time in its
// place. A value that is not a number throws through numberOf and costs the whole account.
std::optional<QDateTime> timeOf(const Json &map, const char *key)
{
    const auto ms = numberOf(map, key);
    if (!ms || !std::isfinite(*ms)) return std::nullopt;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64(*ms)).toLocalTime();
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

// Turns one old account into a record, accepting two spellings for several keys. It does not check
// for an empty name or secret; parseLegacyEntriesJson does that afterwards.
TotpRecord readEntry(const Json &entry, qint64 id, const QDateTime &now)
{
    TotpRecordChanges changes;
    changes.id = id;
    changes.name = legacyTextOf(entry, {"username", "name"}).trimmed();
    const QString issuer = legacyTextOf(entry, {"serviceProvider", "issuer"}).trimmed();
    if (!issuer.isEmpty()) changes.issuer = issuer;
    // Secrets are often written in groups: "abcd efgh" becomes "abcdefgh".
    changes.secret = legacyTextOf(entry, {"secret"}).remove(QLatin1Char(' ')).trimmed();
    const auto digits = numberOf(entry, "digits");
    // Eight is kept; any other number, or none, becomes 6.
    changes.digits = digits && *digits == 8 ? 8 : 6;
    const auto period = numberOf(entry, "period");
    double seconds = period && std::isfinite(*period) ? std::trunc(*period) : 30;
    // Truncated and clamped while still a double, because converting a huge value to int first
    // would be undefined. 45.9 is cut to 45 before the limits apply; a missing or non-finite
    // period starts from 30.
    changes.period = int(std::clamp(seconds, double(TotpRecord::kMinPeriod), double(TotpRecord::kMaxPeriod)));
    changes.algorithm = parseTotpAlgorithm(legacyTextOf(entry, {"algorithm"}).trimmed().toUpper());
    const QString icon = legacyTextOf(entry, {"icon", "iconKey"}).trimmed();
    if (!icon.isEmpty()) changes.iconKey = icon;
    changes.isArchived = JsonRead::isTrue(entry, {"isArchived", "is_archived"});
    changes.createdAt = timeOf(entry, "createdAt").value_or(now);
    changes.updatedAt = timeOf(entry, "updatedAt").value_or(now);
    changes.syncVersion = 0;
    return TotpRecord().copyWith(changes);
}

// Two accounts are the same when secret and name agree, ignoring case and blanks in the secret and
// case and outer blanks in the name. "abcd efgh" with " Bob " gives "ABCDEFGH", a line feed,
// "bob". Issuer, digits and period play no part, so one secret under two names stays two accounts.
QString duplicateKey(const TotpRecord &record)
{
    return record.secret().value_or(QString()).remove(QLatin1Char(' ')).toUpper() + QChar(u'\n') +
           record.name().trimmed().toLower();
}

} // namespace

// Fills in the functions the caller left empty. The defaults look the database up on each call
// instead of holding it, and without MMKV they report that no older store exists.
LegacyMigrationService::LegacyMigrationService(AppStorage &storage, Environment environment)
    : m_storage(storage), m_env(std::move(environment))
{
    if (!m_env.readLegacy || !m_env.legacyStoreExists) {
        const auto database = []() -> std::optional<LmdbDatabase> {
            if (!AppStorage::usingMmkv()) return std::nullopt;
            return AppStorage::mmkvEnvironment()->existingDatabase(kLegacyStoreId);
        };
        if (!m_env.legacyStoreExists) m_env.legacyStoreExists = [database] { return database().has_value(); };
        if (!m_env.readLegacy) {
            m_env.readLegacy = [database](const QString &key) -> std::optional<QString> {
                const auto store = database();
                const auto bytes = store ? store->get(key) : std::nullopt;
                if (!bytes) return std::nullopt;
                // Tagged values are tried first; decoding fails for a plain text, which is then
                // taken as UTF-8.
                if (const auto text = LmdbValue::decodeString(*bytes)) return text;
                return QString::fromUtf8(*bytes); // an untagged text of the older layout
            };
        }
    }
    if (!m_env.nowMicros) m_env.nowMicros = [] { return QDateTime::currentMSecsSinceEpoch() * 1000; };
}

// A blank value counts as missing, which lets the caller go on to another key.
std::optional<QString> LegacyMigrationService::read(const QString &key) const
{
    const auto value = m_env.readLegacy(key);
    if (!value || TextUtils::isBlank(*value)) return std::nullopt;
    return value;
}

// Blank text is a readable list without accounts, whereas text that is not a JSON array clears
// listReadable. That difference decides whether migrateIfNeeded sets its flag.
LegacyEntriesParse LegacyMigrationService::parseLegacyEntriesJson(const QString &text, qint64 nowMicros)
{
    LegacyEntriesParse result;
    if (TextUtils::isBlank(text)) return result;
    const auto json = parseLegacyJson(text);
    if (!json || !json->is_array()) {
        result.listReadable = false;
        qWarning().noquote() << QStringLiteral("解析 1.x 遗留数据失败: 不是 JSON 列表");
        return result;
    }
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMicros / 1000);
    int index = 0;
    for (const Json &element : *json) {
        // Raised before any skip, so the warning gives the element's position in the list, counted
        // from 1.
        ++index;
        if (!element.is_object()) {
            ++result.skipped;
            continue;
        }
        try {
            // The id grows with the records kept, not with the elements read. From 5,000,000, a
            // good, a damaged and a good account get the ids 5,000,000 and 5,000,001.
            TotpRecord record = readEntry(element, nowMicros + result.records.size(), now);
            if (record.name().isEmpty() || record.secret().value_or(QString()).isEmpty()) {
                ++result.skipped;
                continue;
            }
            result.records.append(std::move(record));
        } catch (const std::exception &) {
            // One damaged account must not cost the user all the others.
            ++result.skipped;
            qWarning().noquote() << QStringLiteral("解析 1.x 遗留数据失败: 第 %1 条格式错误，已跳过").arg(index);
        }
    }
    return result;
}

// The caller gets success with a count of 0 both when the flag is already set and when no older
// store exists. Failures come back in the result, not as exceptions.
QCoro::Task<MigrationResult> LegacyMigrationService::migrateIfNeeded(SettingsRepository &settings,
                                                                     LegacyMigrationTarget target)
{
    MigrationResult result;
    const QString flagKey = QString(StorageKeys::migratedFromV1);
    if (m_storage.getBoolSync(flagKey).value_or(false)) co_return result;
    try {
        if (!m_env.legacyStoreExists()) {
            // With nothing to migrate the work is done for good, so later starts stop at the flag.
            m_storage.setBoolSync(flagKey, true);
            co_return result;
        }
        qDebug().noquote() << QStringLiteral("发现 1.x 遗留存储 ") + kLegacyStoreId + QStringLiteral("，开始静默迁移");

        // Stays false when there is no list at all or when single accounts were skipped; neither
        // holds the flag back.
        bool listFailed = false;
        auto entries = read(QStringLiteral("@totp_entries"));
        // The second key is tried when the first is missing or blank, not when its text is
        // unreadable.
        if (!entries) entries = read(QStringLiteral("totp_entries"));
        if (entries) {
            const LegacyEntriesParse parsed = parseLegacyEntriesJson(*entries, m_env.nowMicros());
            listFailed = !parsed.listReadable;
            if (parsed.skipped > 0)
                qWarning().noquote() << QStringLiteral("1.x 遗留数据中 %1 条无法迁移，已跳过").arg(parsed.skipped);
            QSet<QString> known;
            if (!parsed.records.isEmpty() && target.existingRecords) {
                QCoro::Task<QList<TotpRecord>> reading = target.existingRecords();
                const QList<TotpRecord> existing = co_await reading;
                for (const TotpRecord &record : existing)
                    known.insert(duplicateKey(record));
            }
            QList<TotpRecord> fresh;
            for (const TotpRecord &record : parsed.records) {
                const QString key = duplicateKey(record);
                if (known.contains(key)) continue;
                // New keys join the known ones, so an account listed twice in the old data is
                // stored once, in its first form.
                known.insert(key);
                fresh.append(record);
            }
            if (!fresh.isEmpty()) {
                // Thrown into the handler below: the settings are not touched and the flag stays
                // unset, so the accounts remain due for migration.
                if (!target.storeRecords) throw std::runtime_error("no vault to migrate into");
                QCoro::Task<> storing = target.storeRecords(fresh);
                co_await storing;
                // Counted after the await, so the number covers accounts whose storing has
                // finished.
                result.migratedCount = int(fresh.size());
                qDebug().noquote()
                    << QStringLiteral("成功自动迁移 %1 条 1.x TOTP 记录至本地离线保险库！").arg(result.migratedCount);
            }
        }
        // False here does not stop the run or hold back the flag, so unreadable settings are not
        // tried again.
        result.settingsMigrated = co_await migrateSettings(settings);
        co_await migrateAppLock();
        // A list that could not be read at all is tried again by a later
        // version that may read it; the flag stays unset for it.
        if (!listFailed) m_storage.setBoolSync(flagKey, true);
        co_return result;
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("执行 1.x 遗留数据迁移异常 (非阻断): ") +
                                    QString::fromUtf8(error.what());
        result.success = false;
        result.error = QString::fromUtf8(error.what());
    }
    co_return result;
}

// Returns false when the settings are missing or unreadable, or when a step fails. Values saved
// before the failing step stay saved.
QCoro::Task<bool> LegacyMigrationService::migrateSettings(SettingsRepository &settings)
{
    const auto text = read(QStringLiteral("@totp_settings"));
    const auto json = text ? parseLegacyJson(*text) : std::nullopt;
    if (!json || !json->is_object()) co_return false;
    try {
        const QString theme = legacyTextOf(*json, {"theme"});
        if (theme == QLatin1String("light") || theme == QLatin1String("dark") || theme == QLatin1String("system"))
            co_await settings.saveThemeMode(theme);
        // Matches by prefix, so "zh-CN" is saved as "zh" and "en-US" as "en". Another language
        // leaves the current setting alone.
        const QString language = legacyTextOf(*json, {"language"}).trimmed();
        if (language.startsWith(QLatin1String("zh")))
            co_await settings.saveLocale(QStringLiteral("zh"));
        else if (language.startsWith(QLatin1String("en")))
            co_await settings.saveLocale(QStringLiteral("en"));
        const Json *timeout = JsonRead::number(*json, {"autoLockTimeout"});
        if (timeout) {
            SecurityService &security = m_env.security ? *m_env.security : SecurityService::instance();
            const double seconds = timeout->get<double>();
            // Infinity and NaN have no int value, so they must be turned away before the
            // conversion.
            if (!std::isfinite(seconds)) co_return false;
            co_await security.setAutoLockTimeoutSeconds(int(std::trunc(seconds)));
        }
    } catch (const std::exception &) {
        co_return false;
    }
    co_return true;
}

// Can turn the biometric lock on but not off: a missing or false value leaves the present choice.
// Exceptions are caught here so that a lock problem does not make the finished account migration
// count as failed.
QCoro::Task<> LegacyMigrationService::migrateAppLock()
{
    try {
        const auto text = read(QStringLiteral("@totp_auth_state"));
        const auto json = text ? parseLegacyJson(*text) : std::nullopt;
        if (json && json->is_object() && JsonRead::isTrue(*json, {"isBiometricEnabled"})) {
            SecurityService &security = m_env.security ? *m_env.security : SecurityService::instance();
            co_await security.setBiometricEnabled(true);
        }
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("迁移旧版安全锁设置失败: ") + QString::fromUtf8(caught.what());
    }
}
