/*
 * Turns stored records into key-value maps for autofill, and autofill events back into changed or
 * new records. Website and url-type custom fields form one address list, which the androidapp
 * prefix splits into web addresses and app packages, so a binding is simply a url field that
 * carries this prefix. The payload builders export those lists, and the two record builders search
 * through the same extraction functions, so what is exported and what is matched agree. Inputs are
 * never modified: a change comes back as a copy together with the list index it belongs to, and
 * the caller has to store it.
 */
#include "core/services/passkey/native_autofill_payload_builder.h"

#include "core/utils/text_utils.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace NativeAutofillPayloadBuilder {

namespace {

const QString kAppScheme = QStringLiteral("androidapp://");

// An "@" anywhere is enough, otherwise the whole text must be at least seven digits with an
// optional leading plus. "+15551234" passes, while "555-1234" fails because of the hyphen.
bool issuerLooksLikeAccount(const QString &issuer)
{
    // One per thread: snapshot entries are also built on workers, and a
    // shared pattern object is not documented safe to match from several.
    static thread_local const QRegularExpression phone(QStringLiteral("^\\+?\\d{7,}$"));
    return issuer.contains(QLatin1Char('@')) || phone.match(issuer).hasMatch();
}

// The website comes first, then the url fields in stored order. Both extract functions keep the
// first of several equal entries, so this order decides which spelling survives and how the
// results are sorted.
QStringList addressCandidates(const TotpRecord &record)
{
    QStringList candidates;
    if (record.websiteUrl()) candidates.append(*record.websiteUrl());
    for (const VaultCustomField &field : record.customFields()) {
        if (field.type() == VaultCustomFieldType::url) candidates.append(field.value());
    }
    return candidates;
}

bool isAppLink(const QString &candidate)
{
    return candidate.startsWith(kAppScheme, Qt::CaseInsensitive);
}

} // namespace

QString resolveUsername(const TotpRecord &record)
{
    const QString issuer = TextUtils::trimmed(record.issuer().value_or(QString()));
    const QString name = TextUtils::trimmed(record.name());
    if (issuer.isEmpty() || !issuerLooksLikeAccount(issuer)) return name;
    if (!name.isEmpty() && !name.contains(QLatin1Char('@'))) return issuer;
    return name;
}

QStringList extractUrls(const TotpRecord &record)
{
    QStringList urls;
    QSet<QString> seen;
    for (const QString &candidate : addressCandidates(record)) {
        const QString text = candidate.trimmed();
        if (text.isEmpty() || isAppLink(text)) continue;
        // The folded text serves the comparison alone. The list keeps the first spelling as typed,
        // because the path of an address can depend on case.
        const QString folded = text.toLower();
        if (seen.contains(folded)) continue;
        seen.insert(folded);
        urls.append(text);
    }
    return urls;
}

QStringList extractAndroidPackages(const TotpRecord &record)
{
    QStringList packages;
    for (const QString &candidate : addressCandidates(record)) {
        const QString text = candidate.trimmed();
        if (!isAppLink(text)) continue;
        const QString package = text.mid(kAppScheme.size()).section(QLatin1Char('/'), 0, 0).trimmed().toLower();
        if (package.isEmpty() || packages.contains(package)) continue;
        packages.append(package);
    }
    return packages;
}

std::optional<QString> extractHost(const QString &address, bool stripWww)
{
    QString text = address.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // Without a scheme QUrl would read "example.com/login" as a bare path and report no host.
    if (!text.contains(QLatin1String("://"))) text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    QString host = url.host().trimmed().toLower();
    if (stripWww && host.startsWith(QLatin1String("www."))) host = host.mid(4);
    if (host.isEmpty()) return std::nullopt;
    return host;
}

QVariantList buildPasswordPayloads(const QList<TotpRecord> &records)
{
    QVariantList entries;
    for (const TotpRecord &record : records) {
        // A password or a TOTP secret alone is enough for an entry; the missing one is sent as an
        // empty string, so each map has the same keys.
        if (record.isArchived() || (!record.hasPassword() && !record.hasTotp())) continue;
        const QString username = resolveUsername(record);
        const QString title = record.displayTitle();
        QVariantMap entry;
        entry.insert(QStringLiteral("recordId"), record.id());
        entry.insert(QStringLiteral("title"), title.isEmpty() ? username : title);
        entry.insert(QStringLiteral("username"), username);
        // Kept exactly as saved: a password with edge spaces fills as typed.
        entry.insert(QStringLiteral("password"), record.hasPassword() ? *record.password() : QString());
        entry.insert(QStringLiteral("urls"), extractUrls(record));
        entry.insert(QStringLiteral("androidPackages"), extractAndroidPackages(record));
        entry.insert(QStringLiteral("issuer"), TextUtils::trimmed(record.issuer().value_or(QString())));
        // Secrets are often written in groups, so "ABCD EFGH" goes out as "ABCDEFGH". The password
        // above gets no such treatment, as its spaces count.
        entry.insert(QStringLiteral("totpSecret"),
                     record.secret() ? TextUtils::removeAllWhitespace(*record.secret()).trimmed() : QString());
        entry.insert(QStringLiteral("totpDigits"), record.digits());
        entry.insert(QStringLiteral("totpPeriod"), record.period());
        entry.insert(QStringLiteral("totpAlgorithm"), totpAlgorithmWireName(record.algorithm()));
        entry.insert(QStringLiteral("isFavorite"), record.isFavorite());
        entries.append(entry);
    }
    return entries;
}

// Flattens the records: one with three usable passkeys gives three entries, each repeating the
// record's id and title so that it can be traced back.
QVariantList buildPasskeyPayloads(const QList<TotpRecord> &records)
{
    QVariantList entries;
    for (const TotpRecord &record : records) {
        if (record.isArchived()) continue;
        for (const PasskeyCredential &passkey : record.passkeys()) {
            // A passkey cannot sign without its private key nor be requested without its id, so
            // one lacking either is left out rather than offered.
            if (passkey.credentialId().isEmpty() || passkey.privateKey().isEmpty()) continue;
            QVariantMap entry;
            entry.insert(QStringLiteral("credentialId"), passkey.credentialId());
            entry.insert(QStringLiteral("rpId"), passkey.rpId());
            entry.insert(QStringLiteral("rpName"), passkey.rpName());
            entry.insert(QStringLiteral("userHandle"), passkey.userHandle());
            entry.insert(QStringLiteral("userName"), passkey.userName());
            entry.insert(QStringLiteral("userDisplayName"), passkey.userDisplayName());
            entry.insert(QStringLiteral("keyAlgorithm"), passkey.keyAlgorithm());
            entry.insert(QStringLiteral("privateKey"), passkey.privateKey());
            entry.insert(QStringLiteral("signCount"), passkey.signCount());
            entry.insert(QStringLiteral("discoverable"), passkey.discoverable());
            entry.insert(QStringLiteral("createdAt"), passkey.createdAt());
            // A passkey that was never used keeps the key with an invalid QVariant, which stays
            // distinct from a real time.
            entry.insert(QStringLiteral("lastUsedAt"),
                         passkey.lastUsedAt() ? QVariant(*passkey.lastUsedAt()) : QVariant());
            entry.insert(QStringLiteral("recordId"), record.id());
            entry.insert(QStringLiteral("recordTitle"), record.displayTitle());
            entries.append(entry);
        }
    }
    return entries;
}

// Returns a copy with the binding added at the end. It does not look for an existing binding, so
// both callers test extractAndroidPackages first. The package is expected in lower case:
// "com.example.app" gives the id "app_com_example_app", whereas a capital letter would turn into
// an underscore.
QList<VaultCustomField> appendAndroidBindingField(const QList<VaultCustomField> &fields, const QString &package)
{
    QString id = QStringLiteral("app_");
    for (const QChar c : package) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
        id.append(plain ? c : QChar(u'_'));
    }
    QList<VaultCustomField> result = fields;
    // The url type is essential, since addressCandidates ignores other custom fields and the
    // binding would not be found again.
    result.append(VaultCustomField(id, QStringLiteral("Android App"), kAppScheme + package, VaultCustomFieldType::url));
    return result;
}

// Takes the first active record whose user name and place both match, and otherwise builds a new
// one. Earlier records in the list therefore win over later ones.
std::optional<std::pair<int, TotpRecord>>
buildRecordForPasswordSaved(const std::optional<QString> &androidPackage, const QDateTime &now, const QString &password,
                            const std::optional<QString> &title, const QString &username,
                            const std::optional<QString> &websiteUrl, const QList<TotpRecord> &records)
{
    const QString user = username.trimmed();
    const QString site = websiteUrl.value_or(QString()).trimmed();
    const QString package = androidPackage.value_or(QString()).trimmed().toLower();
    const std::optional<QString> eventHost = extractHost(site, true);

    // The app binding is tried first, as it needs no host. Hosts match when equal or when one is a
    // subdomain of the other, in either direction: "login.example.com" and "example.com" match,
    // but the dot in the suffix keeps "myexample.com" apart from "example.com".
    const auto matchesPlace = [&](const TotpRecord &record) {
        if (!package.isEmpty() && extractAndroidPackages(record).contains(package)) return true;
        if (!eventHost) return false;
        for (const QString &url : extractUrls(record)) {
            const auto host = extractHost(url, true);
            if (!host) continue;
            if (*host == *eventHost || host->endsWith(QLatin1Char('.') + *eventHost) ||
                eventHost->endsWith(QLatin1Char('.') + *host))
                return true;
        }
        return false;
    };

    for (int i = 0; i < records.size(); ++i) {
        const TotpRecord &record = records.at(i);
        if (record.isArchived()) continue;
        // An empty user name matches only a record without one: it must never
        // replace the password of some other account on the same site.
        if (resolveUsername(record).compare(user, Qt::CaseInsensitive) != 0) continue;
        if (!matchesPlace(record)) continue;
        // Ends the whole search, so an already known password produces neither a change nor a
        // second record.
        if (record.password() && *record.password() == password) return std::nullopt;
        TotpRecordChanges changes;
        QList<VaultCustomField> fields = record.customFields();
        // Reached without a binding when the record matched by its site; adding it lets the app
        // match directly next time.
        if (!package.isEmpty() && !extractAndroidPackages(record).contains(package))
            fields = appendAndroidBindingField(fields, package);
        changes.customFields = fields;
        // Fills gaps only: a name or website already on the record is not overwritten by the
        // event.
        if (TextUtils::isBlank(record.name())) changes.name = user;
        changes.password = password;
        if (!record.hasWebsiteUrl() && !site.isEmpty()) changes.websiteUrl = site;
        changes.updatedAt = now;
        return std::make_pair(i, record.copyWith(changes));
    }

    TotpRecordChanges changes;
    changes.id = 0;
    changes.name = user;
    if (title && !TextUtils::isBlank(*title))
        changes.issuer = title->trimmed();
    else if (eventHost)
        changes.issuer = *eventHost;
    else if (!package.isEmpty())
        changes.issuer = package;
    else
        changes.issuer = user;
    changes.password = password;
    if (!site.isEmpty())
        changes.websiteUrl = site;
    else if (!package.isEmpty())
        changes.websiteUrl = kAppScheme + package;
    if (!package.isEmpty() && site.isEmpty()) changes.customFields = appendAndroidBindingField({}, package);
    changes.syncVersion = 0;
    changes.createdAt = now;
    changes.updatedAt = now;
    // Index -1 tells the caller that the record has no place in the list yet.
    return std::make_pair(-1, TotpRecord().copyWith(changes));
}

std::optional<std::pair<int, TotpRecord>> buildRecordForAppBinding(const QString &androidPackage, const QDateTime &now,
                                                                   qint64 recordId, const QList<TotpRecord> &records)
{
    const QString package = androidPackage.trimmed().toLower();
    if (package.isEmpty()) return std::nullopt;
    // Looks for the record by id. An archived one is passed over, so binding to it gives none,
    // just like an unknown id or a package already bound.
    for (int i = 0; i < records.size(); ++i) {
        const TotpRecord &record = records.at(i);
        if (record.isArchived() || record.id() != recordId) continue;
        if (extractAndroidPackages(record).contains(package)) return std::nullopt;
        return std::make_pair(
            i, record.copyWith(
                   {.customFields = appendAndroidBindingField(record.customFields(), package), .updatedAt = now}));
    }
    return std::nullopt;
}

} // namespace NativeAutofillPayloadBuilder
