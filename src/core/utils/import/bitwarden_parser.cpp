/*
 * Turns Bitwarden exports, JSON or CSV, into vault records. For JSON, the folders are read first,
 * then readBitwardenItem gathers what all items share in an ItemBase and passes it to a builder
 * for the item's type. The CSV path fills the same ItemBase from columns found by their header
 * names. Both send 2FA texts through convertTotp; when that gives no record, the item is still
 * imported as a plain login with the text kept in a field. A skip in the result therefore need not
 * mean a lost item.
 */
#include "core/utils/import/bitwarden_parser.h"

#include "core/utils/folder_name_rules.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/universal_importer.h"
#include "core/utils/json_read.h"
#include "core/utils/otp_auth_parser.h"
#include "core/utils/text_utils.h"

#include <QHash>
#include <QRegularExpression>

using Json = nlohmann::ordered_json;
using namespace ImportRules;
using namespace Qt::Literals::StringLiterals;

namespace {

// The numbers are the "type" values of the JSON items and must not be renumbered. The enum is
// unscoped so that the switch can compare it with the integer read from the file.
enum ItemType { login = 1, secureNote = 2, card = 3, identity = 4 };

// What an item carries beside its kind-specific values.
struct ItemBase
{
    QString name;
    std::optional<QString> notes;
    // Holds the cleaned name, not the export's folder id; none means no folder.
    std::optional<QString> folder;
    // Builders append to this list, and several ids are made from its current size, so the order
    // of appending decides the ids.
    QList<VaultCustomField> fields;
    bool favorite = false;
};

// Turns an empty text into "no value", the form in which records take optional entries.
std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<QString> trimmedNotes(const std::optional<QString> &notes)
{
    return TextUtils::blankToNull(notes);
}

// Builds a record from the shared values only. Password and website are not set here; callers that
// have them add them with a further copyWith.
TotpRecord record(const ItemBase &base, const QString &name, const std::optional<QString> &issuer)
{
    TotpRecordChanges changes{.name = name,
                              .issuer = issuer,
                              .isFavorite = base.favorite,
                              .notes = base.notes,
                              .folder = base.folder,
                              .customFields = base.fields};
    return TotpRecord().copyWith(changes);
}

// The TOTP record of a login, or none when its TOTP text gives no code this
// app can show exactly (counter-based, Steam, not Base32, a code length or time
// step out of range, an unreadable link): that is counted with its reason and
// the caller imports the item as a plain login.
std::optional<TotpRecord> convertTotp(const ItemBase &base, const QString &totp, const QString &userName,
                                      const std::optional<QString> &password, const std::optional<QString> &website,
                                      ImportParseResult &result, const AppLocalizations &texts)
{
    std::optional<TotpRecord> converted;
    // The text takes one of three ways: an otpauth link, a steam link, which is refused, or else a
    // bare secret.
    if (totp.toLower().startsWith(u"otpauth://"_s)) {
        // No skip is counted in this function when the link cannot be read; `result` goes to
        // readLink for that.
        const std::optional<OtpAuthData> link = UniversalImporter::readLink(totp, result);
        if (!link) return std::nullopt;
        // The issuer the link names, else the item's name.
        const QString issuer = !link->issuer.isEmpty() ? link->issuer : base.name;
        // The check gets the issuer that the link itself names, not the item name that may stand
        // in for it in `issuer`.
        if (const auto reason =
                skipReasonOf(link->issuer, link->secret, link->digits, link->period, link->supportedAlgorithm())) {
            result.skip(*reason);
            return std::nullopt;
        }
        // The first text that is not empty wins: the link's account, the login's user name, the
        // issuer, then the unnamed text. A link without an account in an item with user name
        // "alice" becomes "alice".
        QString name = link->name;
        if (name.isEmpty()) name = userName;
        if (name.isEmpty()) name = issuer;
        if (name.isEmpty()) name = texts.unnamedAccount();
        converted = candidate(name, issuer, link->secret, link->digits, link->period, link->algorithm, QString());
    } else if (totp.startsWith(u"steam://"_s, Qt::CaseInsensitive)) {
        result.skip(ImportSkipReason::steam);
        return std::nullopt;
    } else {
        const QString secret = compactSecret(totp);
        // A bare secret says nothing about digits or period, so 6 and 30 are assumed for the check
        // and for the record below. Whatever unusableReason finds is counted as invalidSecret.
        if (!isBase32Text(secret) || unusableReason(secret, 6, 30)) {
            result.skip(ImportSkipReason::invalidSecret);
            return std::nullopt;
        }
        // A bare secret does not show its kind either, so the item's name is the only hint that it
        // belongs to Steam.
        if (isSteamIssuer(base.name)) {
            result.skip(ImportSkipReason::steam);
            return std::nullopt;
        }
        // The user name comes before the item's name, which is used as the issuer anyway.
        QString name = !userName.isEmpty() ? userName : base.name;
        if (name.isEmpty()) name = texts.bitwardenDefaultAccount();
        converted = candidate(name, base.name, secret, 6, 30, TotpAlgorithm::sha1, QString());
    }
    // Adds what `candidate` was not given. Name, issuer, secret and code settings are left out
    // here, so the values chosen above remain.
    TotpRecordChanges extra{.isFavorite = base.favorite,
                            .password = password,
                            .websiteUrl = website,
                            .notes = base.notes,
                            .folder = base.folder,
                            .customFields = base.fields};
    return converted->copyWith(extra);
}

VaultCustomFieldType fieldType(qint64 bitwardenType)
{
    if (bitwardenType == 1) return VaultCustomFieldType::hidden;
    if (bitwardenType == 3) return VaultCustomFieldType::url;
    // Types without a line of their own end up as text, among them 0, the default that itemFields
    // uses.
    return VaultCustomFieldType::text;
}

// Maps folder ids to cleaned names. A folder whose name has no usable character gets no entry, so
// its items are imported without a folder. If an id occurs twice, the later folder replaces the
// earlier one.
QHash<QString, QString> folderMap(const Json &root)
{
    QHash<QString, QString> folders;
    const Json *list = listAt(root, "folders");
    if (!list) return folders;
    for (const Json &folder : *list) {
        if (!folder.is_object()) continue;
        const QString id = textOf(folder, "id");
        const auto name = FolderUtils::sanitizeFolderName(textOf(folder, "name"));
        // Leaving out empty ids matters for the lookup: an item without a folder id searches for
        // the empty text and must not find anything.
        if (!id.isEmpty() && name) folders.insert(id, *name);
    }
    return folders;
}

QList<VaultCustomField> itemFields(const Json &item, const AppLocalizations &texts)
{
    QList<VaultCustomField> fields;
    const Json *list = listAt(item, "fields");
    if (!list) return fields;
    for (const Json &field : *list) {
        if (!field.is_object()) continue;
        const QString name = textOf(field, "name");
        const QString value = textOf(field, "value");
        const qint64 type = integerOr(field, "type", 0);
        // Only a field with neither name nor value is dropped; a value without a name gets the
        // default name below.
        if (name.isEmpty() && value.isEmpty()) continue;
        // The number is the count of fields kept so far, so skipped ones leave no gap: if the
        // second of three is empty, the ids end in 0 and 1.
        fields.append(VaultCustomField(u"bw_field_"_s + QString::number(fields.size()),
                                       name.isEmpty() ? texts.customFieldDefaultName() : name, value, fieldType(type)));
    }
    return fields;
}

// The item's notes followed by a "[Password History]" block with one "- "
// line per old password (its date first when it has one); none when both
// are empty.
std::optional<QString> enrichedNotes(const std::optional<QString> &notes, const Json &item,
                                     const AppLocalizations &texts)
{
    QStringList history;
    if (const Json *list = listAt(item, "passwordHistory")) {
        for (const Json &entry : *list) {
            if (!entry.is_object()) continue;
            const QString password = textOf(entry, "password");
            if (password.isEmpty()) continue;
            QString date = textOf(entry, "lastUsedDate");
            // The revision date stands in only when the entry has no date of last use.
            if (date.isEmpty()) date = textOf(entry, "revisionDate");
            history << (date.isEmpty() ? password : date + u": "_s + password);
        }
    }
    // The notes end with one line break and the history adds a second, which makes a blank line
    // between them. The final trim removes the break after the last line, or after notes that have
    // no history.
    QString text;
    if (notes && !TextUtils::isBlank(*notes)) text = TextUtils::trimmed(*notes) + u'\n';
    if (!history.isEmpty()) {
        if (!text.isEmpty()) text += u'\n';
        text += u'[' + texts.passwordHistory() + u"]\n"_s;
        for (const QString &line : history)
            text += u"- "_s + line + u'\n';
    }
    return nonEmpty(TextUtils::trimmed(text));
}

// Appends the label and value pairs that have a value. `hidden` runs parallel to `values` and is
// read by the same index, so both lists must have the same length: a new pair needs its flag at
// the same place.
void appendValues(QList<VaultCustomField> &fields, const QString &prefix,
                  const QList<std::pair<QString, QString>> &values, const QList<bool> &hidden)
{
    int n = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
        // `n` moves on only for kept values, so the ids have no gaps: a card without a holder has
        // its brand as number 0, not 1.
        if (values[i].second.isEmpty()) continue;
        fields.append(VaultCustomField(prefix + QString::number(n++), values[i].first, values[i].second,
                                       hidden[i] ? VaultCustomFieldType::hidden : VaultCustomFieldType::text));
    }
}

TotpRecord loginItem(const Json &item, ItemBase base, ImportParseResult &result, const AppLocalizations &texts)
{
    // Stands in for a missing "login" object, so the reads below need no null checks and find
    // nothing. It is static, so the reference bound to it stays valid.
    static const Json empty = Json::object();
    const Json *loginObject = objectAt(item, "login");
    const Json &loginMap = loginObject ? *loginObject : empty;

    std::optional<QString> website;
    if (const Json *uris = listAt(loginMap, "uris")) {
        for (const Json &uri : *uris) {
            const QString address = textOf(uri, "uri");
            if (address.isEmpty()) continue;
            // The first address that is not empty becomes the record's website; the others are
            // kept as fields. Their ids go on from the fields already there: after two custom
            // fields, the first extra address is bw_uri_2.
            if (!website) {
                website = address;
            } else {
                base.fields.append(VaultCustomField(u"bw_uri_"_s + QString::number(base.fields.size()),
                                                    texts.alternativeUrl(), address, VaultCustomFieldType::url));
            }
        }
    }
    // Done before the 2FA text is looked at, so that the password history reaches the record
    // whether or not convertTotp succeeds.
    base.notes = enrichedNotes(base.notes, item, texts);

    const QString totp = textOf(loginMap, "totp");
    const QString userName = textOf(loginMap, "username");
    const std::optional<QString> password =
        nonEmpty(TextUtils::trimmed(optionalText(loginMap, "password").value_or(QString())));
    if (!totp.isEmpty()) {
        // convertTotp does not change `base`, so after a failure the plain login below still has
        // everything. Its skip is already counted by then, so one item can add both a skip and a
        // record.
        if (auto converted = convertTotp(base, totp, userName, password, website, result, texts)) return *converted;
        // A 2FA text the app cannot show stays with the item, hidden.
        base.fields.append(keptTotpField(totp, texts));
    }
    // The user name becomes the record's name and the item's name its issuer: item "Shop" with
    // user "alice" gives "alice" under "Shop". Without a user name both are "Shop".
    QString name = !userName.isEmpty() ? userName : base.name;
    if (name.isEmpty()) name = texts.unnamedAccount();
    return record(base, name, nonEmpty(base.name)).copyWith({.password = password, .websiteUrl = website});
}

TotpRecord cardItem(const Json &item, ItemBase base, const AppLocalizations &texts)
{
    const Json *cardObject = objectAt(item, "card");
    const Json empty = Json::object();
    const Json &cardMap = cardObject ? *cardObject : empty;
    const QString holder = textOf(cardMap, "cardholderName");
    const QString brand = textOf(cardMap, "brand");
    const QString number = textOf(cardMap, "number");
    const QString month = textOf(cardMap, "expMonth");
    const QString year = textOf(cardMap, "expYear");
    const QString code = textOf(cardMap, "code");
    // Empty only when both parts are missing, so that appendValues drops the line instead of
    // keeping a lone slash. Month 4 and year 2030 give "4/2030".
    const QString expires = month.isEmpty() && year.isEmpty() ? QString() : month + u'/' + year;

    // The number is also the record's password; it and the code stay hidden.
    appendValues(base.fields, u"bw_card_"_s,
                 {{texts.cardholder(), holder},
                  {texts.cardBrand(), brand},
                  {texts.cardNumber(), number},
                  {texts.cardExpires(), expires},
                  {texts.cardCvv(), code}},
                 {false, false, true, false, true});

    // A number shorter than four characters is used whole; "12345678" gives "5678".
    const QString lastDigits = number.size() < 4 ? number : number.right(4);
    QString name;
    // With a holder, the record is named after the holder, plus the last digits when there is a
    // number. Without one, the item's name or the general card text serves.
    if (holder.isEmpty()) {
        name = !base.name.isEmpty() ? base.name : texts.bankCardName();
    } else {
        name = number.isEmpty() ? holder : texts.cardNameWithLastDigits(holder, lastDigits);
    }
    // The issuer falls back from the item's name to the brand and then to a general text, so it is
    // filled even for a card without either.
    QString issuer = !base.name.isEmpty() ? base.name : brand;
    if (issuer.isEmpty()) issuer = texts.bankCardIssuer();
    return record(base, name, issuer).copyWith({.password = nonEmpty(number)});
}

TotpRecord identityItem(const Json &item, ItemBase base, const AppLocalizations &texts)
{
    const Json *identityObject = objectAt(item, "identity");
    const Json empty = Json::object();
    const Json &map = identityObject ? *identityObject : empty;

    QStringList parts;
    // Chinese names are written family name first and without a space; title and middle name are
    // not used in that form.
    if (texts.isZh()) {
        parts << textOf(map, "lastName") << textOf(map, "firstName");
    } else {
        parts << textOf(map, "title") << textOf(map, "firstName") << textOf(map, "middleName")
              << textOf(map, "lastName");
    }
    // Empty parts would leave extra separators: first name "Ann" and last name "Lee" alone give
    // "Ann Lee", with no space for the missing title or middle name.
    parts.removeAll(QString());
    const QString fullName = parts.join(texts.isZh() ? QString() : u" "_s);

    QString idNumber;
    QString idKey;
    // The first of the three keys that is present and not null supplies the ID number, even if its
    // text is empty. An empty "ssn" beside a passport number thus gives no ID field, while the
    // passport keeps its own field below.
    for (const char *key : {"ssn", "passportNumber", "licenseNumber"}) {
        // contains() has to come first: `map` is const, and operator[] on a const JSON object is
        // undefined for a key that does not exist.
        if (map.contains(key) && !map[key].is_null()) {
            idNumber = textOf(map, key);
            idKey = QString::fromLatin1(key);
            break;
        }
    }
    // The passport and licence numbers the ID did not take are kept beside it.
    const QString passport = idKey == u"passportNumber"_s ? QString() : textOf(map, "passportNumber");
    const QString license = idKey == u"licenseNumber"_s ? QString() : textOf(map, "licenseNumber");
    QStringList addressParts;
    for (const char *key : {"address1", "address2", "address3"})
        addressParts << textOf(map, key);
    // Postal code and city form one part. The trim removes the space that the join leaves when
    // only one of them is there: "12345" and no city give "12345".
    addressParts << QStringList{textOf(map, "postalCode"), textOf(map, "city")}.join(u' ').trimmed()
                 << textOf(map, "state") << textOf(map, "country");
    // Removes missing parts, so the address has no doubled commas.
    addressParts.removeAll(QString());
    // The three flags that are true belong to the ID number, the passport and the licence. Empty
    // values are dropped, among them whichever of the last two already serves as the ID number.
    appendValues(base.fields, u"bw_id_"_s,
                 {{texts.identityFullName(), fullName},
                  {texts.identityEmail(), textOf(map, "email")},
                  {texts.identityPhone(), textOf(map, "phone")},
                  {texts.identityCompany(), textOf(map, "company")},
                  {texts.identityNumber(), idNumber},
                  {texts.identityUserName(), textOf(map, "username")},
                  {texts.identityAddress(), addressParts.join(u", "_s)},
                  {texts.identityPassport(), passport},
                  {texts.identityLicense(), license}},
                 {false, false, false, false, true, false, false, true, true});

    // The person's full name comes first and the item's own name goes to the issuer; the general
    // identity text fills either one when it is empty.
    QString name = !fullName.isEmpty() ? fullName : base.name;
    if (name.isEmpty()) name = texts.identityDefault();
    const QString issuer = !base.name.isEmpty() ? base.name : texts.identityDefault();
    return record(base, name, issuer);
}

void readBitwardenItem(const Json &item, const QHash<QString, QString> &folders, ImportParseResult &result,
                       const AppLocalizations &texts);

QStringList splitFieldLines(const QString &cell)
{
    // A run of CR and LF counts as one break, so Windows line ends do not produce empty lines.
    // Static, so the pattern is built once.
    static const QRegularExpression lineBreaks(u"[\\r\\n]+"_s);
    return cell.split(lineBreaks, Qt::SkipEmptyParts);
}

} // namespace

ImportParseResult BitwardenParser::parseJson(const QString &text, const AppLocalizations &texts)
{
    // Needs the namespace name: inside this class a plain parseJson would find the members and
    // hide the ImportRules function.
    return parseJson(ImportRules::parseJson(text, texts), texts);
}

ImportParseResult BitwardenParser::parseJson(const Json &root, const AppLocalizations &texts)
{
    if (!root.is_object()) throw FormatException(texts.bitwardenRootNotObject());
    // Only a boolean true counts as encrypted; false or a value of another kind lets the import go
    // on. The test comes before the items are looked for, so an encrypted file gets the advice and
    // not the message about missing items.
    if (const auto encrypted = root.find("encrypted");
        encrypted != root.end() && encrypted->is_boolean() && encrypted->get<bool>())
        throw FormatException(texts.bitwardenEncryptedAdvice());
    // Read before the items, because these name their folder only by id.
    const QHash<QString, QString> folders = folderMap(root);
    const Json *items = listAt(root, "items");
    if (!items) throw FormatException(texts.bitwardenMissingItems());

    ImportParseResult result;
    // An item with an odd value is left out with its reason, not the file.
    readEachEntry(*items, result, [&](const Json &item) { readBitwardenItem(item, folders, result, texts); });
    return result;
}

namespace {

// Builds one record and appends it only when the builder has returned, so an exception in between
// leaves no half-filled record in the result.
void readBitwardenItem(const Json &item, const QHash<QString, QString> &folders, ImportParseResult &result,
                       const AppLocalizations &texts)
{
    {
        // An item without a type is read as a login.
        const qint64 type = integerOr(item, "type", login);
        ItemBase base;
        base.name = textOf(item, "name");
        base.notes = trimmedNotes(optionalText(item, "notes"));
        const QString folderId = textOf(item, "folderId");
        // An id that folderMap left out gives no folder; the item itself is still imported.
        if (folders.contains(folderId)) base.folder = folders.value(folderId);
        base.fields = itemFields(item, texts);
        base.favorite = JsonRead::isTrue(item, {"favorite"});

        switch (type) {
        case login:
            // The login builder alone gets `result`, because a 2FA text that cannot be used has to
            // be counted as a skip.
            result.records.append(loginItem(item, std::move(base), result, texts));
            break;
        case secureNote:
            result.records.append(record(base, !base.name.isEmpty() ? base.name : texts.secureNote(), std::nullopt));
            break;
        case card:
            result.records.append(cardItem(item, std::move(base), texts));
            break;
        case identity:
            result.records.append(identityItem(item, std::move(base), texts));
            break;
        // Unknown types are kept too, with their name, notes, folder and fields, but without
        // values of their kind.
        default:
            result.records.append(record(base, !base.name.isEmpty() ? base.name : texts.otherItem(), std::nullopt));
            break;
        }
    }
}

} // namespace

bool BitwardenParser::looksLikeBitwardenCsv(const QString &text)
{
    // Only the header row matters; reading it alone keeps the test cheap.
    qsizetype end = 0;
    bool inQuotes = false;
    for (; end < text.size(); ++end) {
        const QChar c = text.at(end);
        // A doubled quote inside a quoted cell flips the state twice and so changes nothing.
        if (c == u'"') inQuotes = !inQuotes;
        // A line break inside quotes belongs to the cell and does not end the header.
        if (!inQuotes && (c == u'\n' || c == u'\r')) {
            // Blank lines ahead of the header are passed over: the loop stops at the first line
            // end that has some text before it, or at the end of the text.
            if (!TextUtils::isBlank(QStringView(text).left(end))) break;
        }
    }
    const QList<QStringList> rows = UniversalImporter::parseCsv(text.left(end));
    if (rows.isEmpty()) return false;
    for (const QString &cell : rows.first()) {
        // Only "login_totp" identifies the format. parseCsv also reads a column named "totp", but
        // that name alone is not taken as a sign of Bitwarden.
        if (TextUtils::trimmed(cell).toLower() == u"login_totp"_s) return true;
    }
    return false;
}

// Reads the first row as the header and makes one record of each later row. A row whose type is
// "note" becomes a secure note; every other type is handled as a login.
ImportParseResult BitwardenParser::parseCsv(const QString &text, const AppLocalizations &texts)
{
    const QList<QStringList> rows = UniversalImporter::parseCsv(text);
    if (rows.isEmpty()) throw FormatException(texts.bitwardenCsvEmpty());

    QStringList header;
    // Trimmed and in lower case, so the lookups below match however the header is capitalised.
    for (const QString &cell : rows.first())
        header << TextUtils::trimmed(cell).toLower();
    // Gives -1 for a column that does not exist. `cell` turns that, like a row that is too short,
    // into an empty text, so a missing column reads the same as an empty cell.
    const auto column = [&header](const QString &name) { return static_cast<int>(header.indexOf(name)); };
    const int folderColumn = column(u"folder"_s);
    const int typeColumn = column(u"type"_s);
    const int nameColumn = column(u"name"_s);
    const int totpColumn = header.contains(u"login_totp"_s) ? column(u"login_totp"_s) : column(u"totp"_s);
    const int userColumn = column(u"login_username"_s);
    const int passwordColumn = column(u"login_password"_s);
    const int uriColumn = column(u"login_uri"_s);
    const int notesColumn = column(u"notes"_s);
    const int fieldsColumn = column(u"fields"_s);
    const auto cell = [](const QStringList &row, int index) {
        return index >= 0 && index < row.size() ? TextUtils::trimmed(row.at(index)) : QString();
    };

    ImportParseResult result;
    // Row 0 is the header.
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList &row = rows.at(r);
        ItemBase base;
        base.name = cell(row, nameColumn);
        base.notes = nonEmpty(cell(row, notesColumn));
        // The CSV holds the folder's name itself, so it is cleaned here without an id lookup.
        base.folder = FolderUtils::sanitizeFolderName(cell(row, folderColumn));
        for (const QString &line : splitFieldLines(cell(row, fieldsColumn))) {
            if (TextUtils::isBlank(line)) continue;
            // Splits at the first colon only: "Opens: 12:30" gives name "Opens" and value "12:30".
            // A line without a colon becomes a name with an empty value, and one that starts with
            // a colon gets the default name.
            const qsizetype colon = line.indexOf(u':');
            const QString name = TextUtils::trimmed(colon < 0 ? line : line.left(colon));
            const QString value = colon < 0 ? QString() : TextUtils::trimmed(line.mid(colon + 1));
            base.fields.append(VaultCustomField(u"bw_csv_"_s + QString::number(base.fields.size()),
                                                name.isEmpty() ? texts.customFieldDefaultName() : name, value));
        }

        // Tested before the login columns are read, so a note's user name, password, address or
        // 2FA text is not taken over.
        if (cell(row, typeColumn).toLower() == u"note"_s) {
            result.records.append(record(base, !base.name.isEmpty() ? base.name : texts.secureNote(), std::nullopt));
            continue;
        }
        const QString userName = cell(row, userColumn);
        const std::optional<QString> password = nonEmpty(cell(row, passwordColumn));
        const std::optional<QString> website = nonEmpty(cell(row, uriColumn));
        const QString totp = cell(row, totpColumn);
        if (!totp.isEmpty()) {
            // The same rule as in loginItem: a 2FA text that can be used gives the finished
            // record, otherwise the text is kept as a field and the row goes on as a plain login.
            if (auto converted = convertTotp(base, totp, userName, password, website, result, texts)) {
                result.records.append(*converted);
                continue;
            }
            base.fields.append(keptTotpField(totp, texts));
        }
        // Named as in loginItem: the user name first, then the item's name, which is also the
        // issuer when it is not empty.
        QString name = !userName.isEmpty() ? userName : base.name;
        if (name.isEmpty()) name = texts.unnamedAccount();
        result.records.append(
            record(base, name, nonEmpty(base.name)).copyWith({.password = password, .websiteUrl = website}));
    }
    return result;
}
