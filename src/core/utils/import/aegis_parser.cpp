/*
 * Reads the JSON exports of two authenticator apps into an ImportParseResult. Both parsers take
 * the same path: the text overload parses the JSON and hands it to the root overload, which throws
 * FormatException for a wrong or encrypted file and otherwise has readEachEntry run a reader on
 * the entries. A reader ends either by counting a skip reason or by passing its values to
 * addCandidate. kindOf and kindSkipReason serve both formats, so kinds are sorted out alike.
 */
#include "core/utils/import/aegis_parser.h"

#include "core/utils/format_exception.h"
#include "core/utils/text_utils.h"

using Json = nlohmann::ordered_json;
using namespace ImportRules;

namespace {

// The entry's kind; every kind but TOTP is reported, not imported.
enum class EntryKind { totp, hotp, steam, other };

// Compares exactly, so callers pass the type in upper case. An unknown text becomes `other`, which
// kindSkipReason reports as unsupported.
EntryKind kindOf(const QString &type)
{
    if (type == QLatin1StringView("TOTP")) return EntryKind::totp;
    if (type == QLatin1StringView("HOTP")) return EntryKind::hotp;
    if (type == QLatin1StringView("STEAM")) return EntryKind::steam;
    return EntryKind::other;
}

// The reason an entry of this kind is left out; none for TOTP.
std::optional<ImportSkipReason> kindSkipReason(EntryKind kind)
{
    switch (kind) {
    case EntryKind::totp:
        return std::nullopt;
    case EntryKind::hotp:
        return ImportSkipReason::hotp;
    case EntryKind::steam:
        return ImportSkipReason::steam;
    case EntryKind::other:
        break;
    }
    return ImportSkipReason::unsupportedKind;
}

void readAegisEntry(const Json &entry, ImportParseResult &result, const AppLocalizations &texts);
void readTwoFasService(const Json &service, ImportParseResult &result, const AppLocalizations &texts);

} // namespace

bool AegisParser::isAegisJson(const Json &root)
{
    const Json *db = objectAt(root, "db");
    return db && listAt(*db, "entries");
}

bool AegisParser::isEncryptedAegisJson(const Json &root)
{
    const Json *header = objectAt(root, "header");
    const Json *keySlots = header ? listAt(*header, "slots") : nullptr;
    // A header whose slot list is missing or empty does not count as encrypted.
    return keySlots && !keySlots->empty();
}

ImportParseResult AegisParser::parse(const QString &text, const AppLocalizations &texts)
{
    return parse(parseJson(text, texts), texts);
}

ImportParseResult AegisParser::parse(const Json &root, const AppLocalizations &texts)
{
    if (!root.is_object()) throw FormatException(texts.aegisRootNotObject());
    // Tested before "db": in an encrypted export that is a text, not an object, and the user would
    // be told that it is missing instead of getting the advice.
    if (isEncryptedAegisJson(root)) throw FormatException(texts.aegisEncryptedAdvice());
    const Json *db = objectAt(root, "db");
    if (!db) throw FormatException(texts.aegisMissingDb());
    const Json *entries = listAt(*db, "entries");
    if (!entries) throw FormatException(texts.aegisMissingEntries());

    ImportParseResult result;
    // One entry with an odd value is left out with its reason; it does not
    // make the whole file unreadable.
    readEachEntry(*entries, result, [&](const Json &entry) { readAegisEntry(entry, result, texts); });
    return result;
}

namespace {

void readAegisEntry(const Json &entry, ImportParseResult &result, const AppLocalizations &texts)
{
    {
        // An entry that names no type is taken for TOTP.
        const EntryKind kind = kindOf(optionalText(entry, "type").value_or(QStringLiteral("totp")).toUpper());

        QString name = textOf(entry, "name");
        QString issuer = textOf(entry, "issuer");
        const QString note = TextUtils::trimmed(optionalText(entry, "note").value_or(QString()));

        QString secret;
        // These values stand when the entry has no "info" object; the reads inside "info" use the
        // same 6 and 30 as their defaults.
        qint64 digits = 6;
        qint64 period = 30;
        std::optional<QString> algorithm;
        if (const Json *info = objectAt(entry, "info")) {
            secret = textOf(*info, "secret");
            // "algo" wins; "algorithm" is consulted only when "algo" gives nothing.
            algorithm = optionalText(*info, "algo");
            if (!algorithm) algorithm = optionalText(*info, "algorithm");
            digits = integerOr(*info, "digits", 6);
            period = integerOr(*info, "period", 30);
        } else {
            secret = textOf(entry, "secret");
        }
        secret = compactSecret(secret);
        if (const auto reason = kindSkipReason(kind)) {
            result.skip(*reason);
            return;
        }
        // Counted like every entry left out: nothing vanishes without a word.
        if (secret.isEmpty()) {
            result.skip(ImportSkipReason::noSecret);
            return;
        }

        // The name is split only when there is no issuer, and at its first colon: "Shop: alice"
        // gives issuer "Shop" and name "alice". "Shop:" leaves an empty name, which the fallback
        // below fills with "Shop" again. When an issuer is given, a colon in the name stays.
        if (issuer.isEmpty()) {
            const qsizetype colon = name.indexOf(u':');
            if (colon >= 0) {
                issuer = TextUtils::trimmed(name.left(colon));
                name = TextUtils::trimmed(name.mid(colon + 1));
            }
        }
        if (name.isEmpty()) name = !issuer.isEmpty() ? issuer : texts.unnamedAccount();
        const QString notes = note.isEmpty() ? texts.aegisImportedNotes() : note;

        // Digits and period are handed on as read, without a range check at this point.
        addCandidate(result, name, issuer, secret, digits, period, algorithmOf(algorithm), notes);
    }
}

} // namespace

bool TwoFasParser::isTwoFasJson(const Json &root)
{
    if (!root.is_object()) return false;
    if (listAt(root, "services")) return true;
    // An encrypted export has no services list, so it is recognised by "schemaVersion" beside
    // either key. That lets it reach parse, which answers with the advice text.
    return root.contains("schemaVersion") && (root.contains("services") || root.contains("servicesEncrypted"));
}

ImportParseResult TwoFasParser::parse(const QString &text, const AppLocalizations &texts)
{
    return parse(parseJson(text, texts), texts);
}

ImportParseResult TwoFasParser::parse(const Json &root, const AppLocalizations &texts)
{
    if (!root.is_object()) throw FormatException(texts.twoFasRootNotObject());
    const auto services = root.find("services");
    // "servicesEncrypted" decides even beside a readable list, and a text in place of the list
    // counts as encrypted too. This has to come before the list test, which would report the
    // services as missing.
    if (root.contains("servicesEncrypted") || (services != root.end() && services->is_string()))
        throw FormatException(texts.twoFasEncryptedAdvice());
    if (services == root.end() || !services->is_array()) throw FormatException(texts.twoFasMissingServices());

    ImportParseResult result;
    readEachEntry(*services, result, [&](const Json &service) { readTwoFasService(service, result, texts); });
    return result;
}

namespace {

// Takes the secret and the service name from the service itself and the rest from its "otp"
// object. Without that object the service counts as TOTP with 6 digits, 30 seconds and no account.
void readTwoFasService(const Json &service, ImportParseResult &result, const AppLocalizations &texts)
{
    {
        const QString serviceName = textOf(service, "name");
        QString secret = textOf(service, "secret");
        qint64 digits = 6;
        qint64 period = 30;
        std::optional<QString> algorithm;
        QString account;
        EntryKind kind = EntryKind::totp;
        if (const Json *otp = objectAt(service, "otp")) {
            kind = kindOf(optionalText(*otp, "tokenType").value_or(QStringLiteral("TOTP")).toUpper());
            digits = integerOr(*otp, "digits", 6);
            period = integerOr(*otp, "period", 30);
            algorithm = optionalText(*otp, "algorithm");
            account = textOf(*otp, "account");
        }
        secret = compactSecret(secret);
        // The same order as in readAegisEntry: first the kind, then the missing secret.
        if (const auto reason = kindSkipReason(kind)) {
            result.skip(*reason);
            return;
        }
        if (secret.isEmpty()) {
            result.skip(ImportSkipReason::noSecret);
            return;
        }

        // Account "alice" of service "Shop" gives name "alice" and issuer "Shop"; without an
        // account both are "Shop". With neither, the name is the unnamed text and the issuer stays
        // empty.
        QString name = !account.isEmpty() ? account : serviceName;
        if (name.isEmpty()) name = texts.unnamedAccount();
        addCandidate(result, name, serviceName, secret, digits, period, algorithmOf(algorithm),
                     texts.twoFasImportedNotes());
    }
}

} // namespace
