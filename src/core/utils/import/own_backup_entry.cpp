#include "core/utils/import/own_backup_entry.h"

#include "core/utils/format_exception.h"
#include "core/utils/import/import_types.h"
#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

#include <initializer_list>

using Json = nlohmann::ordered_json;

namespace {

std::optional<qint64> ownEntryMillis(const Json &entry, const char *key)
{
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_number()) return std::nullopt;
    return JsonRead::integerPart(*it);
}

// The export writes creation and update times as millisecond numbers; keep them.
TotpRecord ownEntryWithTimes(const TotpRecord &record, const Json &entry)
{
    TotpRecordChanges changes;
    // In UTC, as the stored rows hold them: a local time asks the C library
    // for the time zone (a file check) at every conversion, and writing ten
    // thousand rows converts each time twice.
    if (const auto created = ownEntryMillis(entry, "createdAt"))
        changes.createdAt = QDateTime::fromMSecsSinceEpoch(*created, Qt::UTC);
    if (const auto updated = ownEntryMillis(entry, "updatedAt"))
        changes.updatedAt = QDateTime::fromMSecsSinceEpoch(*updated, Qt::UTC);
    return record.copyWith(changes);
}

// The entry read leniently, its code values kept as they came (as the vault
// keeps them); none when it holds no name or no secret.
std::optional<TotpRecord> ownEntryLeniently(const Json &entry)
{
    using namespace ImportRules;
    const auto textAt = [&entry](std::initializer_list<const char *> keys) {
        const Json *value = JsonRead::firstPresent(entry, keys);
        return value ? TextUtils::trimmed(JsonRead::textForm(*value)) : QString();
    };
    const QString name = textAt({"username", "name"});
    QString secret = JsonRead::textForm(entry.value("secret", Json()));
    secret.remove(u' ');
    secret = TextUtils::trimmed(secret);
    const qint64 digits = integerOr(entry, "digits", 6);
    const qint64 period = integerOr(entry, "period", 30);
    const auto password = optionalText(entry, "password");
    if (name.isEmpty() || secret.isEmpty()) return std::nullopt;

    TotpRecordChanges changes{
        .name = name, .secret = secret, .digits = static_cast<int>(digits), .period = static_cast<int>(period)};
    // An unknown hash name is kept as it came, never read as SHA-1.
    const Json *algorithm = JsonRead::firstPresent(entry, {"algorithm"});
    TotpRecord::readAlgorithmName(changes, algorithm ? std::optional<QString>(JsonRead::textForm(*algorithm))
                                                     : std::optional<QString>());
    if (const QString issuer = textAt({"serviceProvider", "issuer"}); !issuer.isEmpty()) changes.issuer = issuer;
    if (const QString icon = textAt({"icon", "iconKey"}); !icon.isEmpty()) changes.iconKey = icon;
    changes.isArchived = JsonRead::isTrue(entry, {"isArchived"}) || JsonRead::isTrue(entry, {"is_archived"});
    changes.isFavorite = JsonRead::isTrue(entry, {"isFavorite"}) || JsonRead::isTrue(entry, {"is_favorite"});
    if (password && !TextUtils::isBlank(*password)) changes.password = TextUtils::trimmed(*password);
    return ownEntryWithTimes(TotpRecord().copyWith(changes), entry);
}

// True when an entry holds a secret, a password or passkeys.
bool ownEntryHasContent(const Json &entry)
{
    for (const char *key : {"secret", "password"}) {
        const Json *value = JsonRead::firstPresent(entry, {key});
        if (value && !value->is_null() && !TextUtils::isBlank(JsonRead::textForm(*value))) return true;
    }
    const Json *passkeys = JsonRead::firstPresent(entry, {"passkeys"});
    return passkeys && passkeys->is_array() && !passkeys->empty();
}

} // namespace

OwnBackupEntry::Outcome OwnBackupEntry::read(const Json &entry) noexcept
{
    Outcome out;
    try {
        // Every value as it came: the vault keeps records whose codes it
        // cannot show (7 digits, a 5 s step, MD5) and says so, and a backup
        // gives back exactly what it holds.
        const bool fullRecord = entry.contains("name") &&
                                (entry.contains("secret") || entry.contains("password") || entry.contains("passkeys"));
        if (fullRecord) {
            try {
                out.record = ownEntryWithTimes(TotpRecord::fromJson(entry), entry);
                return out;
            } catch (const FormatException &) {
                // Read again by the tolerant path below.
            }
        }
        out.record = ownEntryLeniently(entry);
        // Left out, but never without a word.
        if (!out.record)
            out.skip = ownEntryHasContent(entry) ? ImportSkipReason::unreadableEntry : ImportSkipReason::noSecret;
    } catch (...) {
        out.failure = std::current_exception();
    }
    return out;
}

bool OwnBackupEntry::isValueFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ImportValueError &) {
        return true;
    } catch (const Json::exception &) {
        return true;
    } catch (const FormatException &) {
        return true;
    } catch (...) {
        // Not a value of the entry: the caller rethrows it.
        return false;
    }
}
