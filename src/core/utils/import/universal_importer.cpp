#include "core/utils/import/universal_importer.h"

#include "core/utils/format_exception.h"
#include "core/utils/import/google_migration_parser.h"
#include "core/utils/otp_auth_parser.h"
#include "core/utils/text_utils.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr QLatin1StringView kScheme("otpauth://");
constexpr QLatin1StringView kTextMigrationScheme("otpauth-migration://");

bool endsLink(QChar c)
{
    return TextUtils::isWhitespace(c) || c.isSpace() || c == u'"' || c == u'`' || c == u'<' || c == u'>';
}

// The first header column among `aliases` (in their order of preference), or -1.
int columnOf(const QStringList &header, std::initializer_list<QLatin1StringView> aliases)
{
    for (const QLatin1StringView alias : aliases) {
        const qsizetype index = header.indexOf(alias);
        if (index >= 0) return static_cast<int>(index);
    }
    return -1;
}

QString cellAt(const QStringList &row, int column)
{
    if (column < 0 || column >= row.size()) return {};
    return TextUtils::trimmed(row.at(column));
}

// A text cell as the app's own CSV export wrote it: the "'" the export puts
// before a leading "=", "+", "-" or "@" (so that a spreadsheet shows the text
// instead of running it) is taken off again.
QString textCellAt(const QStringList &row, int column)
{
    QString cell = cellAt(row, column);
    if (cell.size() >= 2 && cell.front() == u'\'') {
        const QChar next = cell.at(1);
        if (next == u'=' || next == u'+' || next == u'-' || next == u'@') cell.remove(0, 1);
    }
    return cell;
}

// An empty cell gives `fallback`; one that is not a whole number gives 0,
// which no rule accepts, so the row is skipped rather than guessed.
qint64 numberCell(const QString &cell, qint64 fallback)
{
    if (cell.isEmpty()) return fallback;
    bool ok = false;
    const qint64 value = cell.toLongLong(&ok);
    return ok ? value : 0;
}

// The character that starts at `at` in UTF-8 text and its length in bytes; a
// byte that starts no valid sequence reads as one replacement character, and
// a character beyond the first 65,536 as a surrogate (as QString holds it).
QChar utf8CharAt(QByteArrayView text, qsizetype at, qsizetype &width)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    width = qMin(width, text.size() - at);
    if (lead < 0x80) return QChar(char16_t(lead));
    const QString decoded = QString::fromUtf8(text.sliced(at, width));
    if (decoded.size() != 1 && !(decoded.size() == 2 && decoded.at(0).isHighSurrogate())) {
        width = 1;
        return QChar(QChar::ReplacementCharacter);
    }
    return decoded.at(0);
}

bool isBlankChar(QChar c)
{
    return TextUtils::isWhitespace(c) || c.isSpace();
}

// True for a line whose first non-blank character is "#".
bool isCommentLine(QByteArrayView line)
{
    qsizetype width = 1;
    for (qsizetype i = 0; i < line.size(); i += width) {
        const QChar c = utf8CharAt(line, i, width);
        if (isBlankChar(c)) continue;
        return c == u'#';
    }
    return false;
}

// Where the link of a scheme that starts at `start` ends (first byte after it).
qsizetype linkEnd(QByteArrayView line, qsizetype start)
{
    qsizetype width = 1;
    qsizetype end = start;
    while (end < line.size() && !endsLink(utf8CharAt(line, end, width)))
        end += width;
    return end;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The first place at or after `from` where `scheme` (lower-case ASCII) stands
// in any letter case, or -1.
qsizetype indexOfScheme(QByteArrayView line, QLatin1StringView scheme, qsizetype from)
{
    const qsizetype last = line.size() - scheme.size();
    for (qsizetype i = from; i <= last; ++i) {
        qsizetype k = 0;
        while (k < scheme.size() && asciiLower(line[i + k]) == scheme[k].toLatin1())
            ++k;
        if (k == scheme.size()) return i;
    }
    return -1;
}

// Where every link of `scheme` stands in one line (start and length), left to
// right; the scheme alone is no link.
void appendLineSpans(QList<std::pair<qsizetype, qsizetype>> &spans, QByteArrayView line, QLatin1StringView scheme)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype start = indexOfScheme(line, scheme, from);
        if (start < 0) return;
        const qsizetype end = linkEnd(line, start + scheme.size());
        if (end > start + scheme.size()) spans.append({start, end - start});
        from = end;
    }
}

// The name of the last query parameter of `link` and how its value ends, or
// an empty name when the link has no query.
struct LastParameter
{
    QStringView name;
    QStringView value;
};

LastParameter lastParameterOf(QStringView link)
{
    const qsizetype query = link.indexOf(u'?');
    if (query < 0) return {};
    QStringView last = link.sliced(query + 1);
    if (const qsizetype amp = last.lastIndexOf(u'&'); amp >= 0) last = last.sliced(amp + 1);
    const qsizetype eq = last.indexOf(u'=');
    if (eq < 0) return {last, {}};
    return {last.first(eq), last.sliced(eq + 1)};
}

// True for a character a Base32 secret or a Base64 transfer payload may hold
// (letters in either case, digits, "=", and the few signs percent-encoded or
// URL-safe Base64 use).
bool continuesValue(QChar c, bool base64)
{
    const char16_t u = c.unicode();
    if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'=') return true;
    if (!base64) return u >= u'2' && u <= u'7';
    return (u >= u'0' && u <= u'9') || u == u'%' || u == u'+' || u == u'/' || u == u'-' || u == u'_';
}

// True when `tail`, the text that follows a link on its line up to the next
// link (from the character that ended the link), may still belong to it: a
// label cut before its query, a value cut after "&", "=" or "?", a further
// parameter the link parser would read, or more of a secret (or transfer
// payload) that the link's last parameter began. Prose after a complete link
// ("... (work)") is not.
bool tailContinuesLink(QStringView link, QStringView tail)
{
    qsizetype from = 0;
    while (from < tail.size() && isBlankChar(tail[from]))
        ++from;
    const QStringView rest = tail.sliced(from);
    if (rest.isEmpty()) return false;
    if (!link.contains(u'?')) return true;
    if (link.endsWith(u'&') || link.endsWith(u'=') || link.endsWith(u'?')) return true;
    const QChar first = rest.front();
    if (first == u'&' || first == u'=' || first == u'?' || first == u';') return true;
    for (const QLatin1StringView key :
         {QLatin1StringView("secret="), QLatin1StringView("issuer="), QLatin1StringView("digits="),
          QLatin1StringView("period="), QLatin1StringView("algorithm="), QLatin1StringView("data=")}) {
        for (qsizetype at = rest.indexOf(key); at >= 0; at = rest.indexOf(key, at + 1)) {
            if (at > 0 && (rest[at - 1] == u'&' || rest[at - 1] == u'?')) return true;
        }
    }
    const LastParameter last = lastParameterOf(link);
    const bool secret = last.name.compare(u"secret", Qt::CaseInsensitive) == 0;
    const bool payload = last.name.compare(u"data", Qt::CaseInsensitive) == 0;
    if (!secret && !payload) return false;
    // The first word after the break, when it could be more of that value: a
    // secret's letters keep their case across the break (a word of prose
    // after a link, "for" or "is", does not).
    qsizetype end = 0;
    while (end < rest.size() && !isBlankChar(rest[end]))
        ++end;
    const QStringView word = rest.first(end);
    if (!std::all_of(word.begin(), word.end(), [payload](QChar c) { return continuesValue(c, payload); })) return false;
    if (payload) return true;
    const auto hasLetter = [](QStringView text, bool upper) {
        return std::any_of(text.begin(), text.end(), [upper](QChar c) { return upper ? c.isUpper() : c.isLower(); });
    };
    const bool secretUpper = hasLetter(last.value, true);
    const bool secretLower = hasLetter(last.value, false);
    if (secretUpper && !secretLower) return !hasLetter(word, false);
    if (secretLower && !secretUpper) return !hasLetter(word, true);
    return true;
}

// True when nothing but blanks stands in `text`.
bool isBlankUtf8Span(QByteArrayView text)
{
    qsizetype width = 1;
    for (qsizetype i = 0; i < text.size(); i += width) {
        if (!isBlankChar(utf8CharAt(text, i, width))) return false;
    }
    return true;
}

// Calls `read` with every line of the text that is not a comment line, and
// its end (where the next line starts).
template <typename Read> void forEachContentLine(QByteArrayView text, Read read)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        const QByteArrayView line = text.sliced(start, end - start);
        if (!line.isEmpty() && !isCommentLine(line) && !read(line, end)) return;
        start = end + 1;
    }
}

// Where every link of `scheme` stands in the text, left to right (start and
// length), up to white space, a quote, a backtick, "<" or ">". Spans rather
// than copies: a large file's links are read one at a time.
QList<std::pair<qsizetype, qsizetype>> findLinkSpans(const QString &text, QLatin1StringView scheme)
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(scheme, from, Qt::CaseInsensitive);
        if (start < 0) break;
        qsizetype end = start + scheme.size();
        while (end < text.size() && !endsLink(text.at(end)))
            ++end;
        // The scheme alone is no link; look further on.
        if (end > start + scheme.size()) spans.append({start, end - start});
        from = end;
    }
    return spans;
}

// Every link of `scheme` in the text, left to right.
QStringList findLinks(const QString &text, QLatin1StringView scheme)
{
    QStringList links;
    for (const auto &[start, length] : findLinkSpans(text, scheme))
        links << text.mid(start, length);
    return links;
}

// Reads one link of a text: a migration link's accounts, or one otpauth link's
// candidate; what gives none is counted with its reason.
void readTextLink(const QString &link, ImportParseResult &result, const AppLocalizations &texts)
{
    if (link.size() > ImportRules::kMaxLinkBytes) {
        result.skip(ImportSkipReason::linkTooLong);
        return;
    }
    if (link.startsWith(kTextMigrationScheme, Qt::CaseInsensitive)) {
        try {
            const ImportParseResult batch = GoogleMigrationParser::parse(link, texts);
            result.records.append(batch.records);
            result.mergeSkipped(batch.skipped);
        } catch (const FormatException &) {
            // A transfer link that does not decode: counted like any unreadable link.
            result.skip(ImportSkipReason::unreadableLink);
        }
        return;
    }
    const std::optional<OtpAuthData> data = UniversalImporter::readLink(link, result);
    if (!data) return;
    ImportRules::addCandidate(result, data->name, data->issuer, data->secret, data->digits, data->period,
                              data->supportedAlgorithm(), texts.textImportedNotes());
}

void addRowIfNotBlank(QList<QStringList> &rows, QStringList &row)
{
    for (const QString &cell : row) {
        if (!TextUtils::isBlank(cell)) {
            rows.append(std::move(row));
            row = QStringList();
            return;
        }
    }
    row.clear();
}

} // namespace

QList<QStringList> UniversalImporter::parseCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool inQuotes = false;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < size && text.at(i + 1) == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                cell += c;
            }
            continue;
        }
        if (c == u'"') {
            inQuotes = true;
        } else if (c == u',') {
            row.append(cell);
            cell.clear();
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n') ++i;
            row.append(cell);
            cell.clear();
            addRowIfNotBlank(rows, row);
        } else {
            cell += c;
        }
    }
    if (!cell.isEmpty() || !row.isEmpty()) {
        row.append(cell);
        addRowIfNotBlank(rows, row);
    }
    return rows;
}

ImportParseResult UniversalImporter::parseGenericCsv(const QString &text, const AppLocalizations &texts)
{
    const QList<QStringList> rows = parseCsv(text);
    if (rows.size() < 2) throw FormatException(texts.csvTooFewRows());

    QStringList header;
    for (const QString &cell : rows.first())
        header << TextUtils::trimmed(cell).toLower();
    using L = QLatin1StringView;
    const int secretColumn =
        columnOf(header, {L("secret"), L("secret_key"), L("totp"), L("login_totp"), L("otpauth"), L("key")});
    if (secretColumn < 0) throw FormatException(texts.csvMissingSecretColumn());
    const int nameColumn = columnOf(header, {L("name"), L("username"), L("account"), L("title"), L("login_username")});
    const int issuerColumn = columnOf(header, {L("issuer"), L("service"), L("provider"), L("folder")});
    const int digitsColumn = columnOf(header, {L("digits"), L("length")});
    const int periodColumn = columnOf(header, {L("period"), L("interval"), L("step")});
    const int algorithmColumn = columnOf(header, {L("algorithm"), L("algo")});
    const int notesColumn = columnOf(header, {L("notes"), L("note")});
    const int websiteColumn =
        columnOf(header, {L("websiteurl"), L("website_url"), L("website"), L("url"), L("login_uri")});
    // With a notes column a row's own (maybe empty) notes stand; without one
    // the candidate says where it came from.
    const auto notesOf = [&](const QStringList &row) -> QString {
        return notesColumn < 0 ? texts.csvImportedNotes() : textCellAt(row, notesColumn);
    };
    ImportParseResult result;
    // A row's candidate, its website riding along (kept whole then).
    const auto add = [&result](const QString &name, const QString &issuer, const QString &secret, qint64 digits,
                               qint64 period, std::optional<TotpAlgorithm> algorithm, const QString &notes,
                               const QString &website) {
        if (website.isEmpty() || ImportRules::skipReasonOf(issuer, secret, digits, period, algorithm)) {
            ImportRules::addCandidate(result, name, issuer, secret, digits, period, algorithm, notes);
            return;
        }
        result.records.append(ImportRules::candidate(name, issuer, secret, int(digits), int(period), *algorithm, notes)
                                  .copyWith({.websiteUrl = website}));
    };

    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList &row = rows.at(r);
        const QString secretCell = textCellAt(row, secretColumn);
        const QString website = textCellAt(row, websiteColumn);

        if (secretCell.isEmpty()) {
            // A record without a code (a password or note the export wrote):
            // read back with what the row holds.
            const QString nameCell = textCellAt(row, nameColumn);
            const QString issuerCell = textCellAt(row, issuerColumn);
            TotpRecordChanges changes{.name = !nameCell.isEmpty() ? nameCell : issuerCell};
            if (changes.name->isEmpty()) changes.name = texts.csvDefaultName();
            if (!issuerCell.isEmpty()) changes.issuer = issuerCell;
            if (const QString notes = notesOf(row); !notes.isEmpty()) changes.notes = notes;
            if (!website.isEmpty()) changes.websiteUrl = website;
            result.records.append(TotpRecord().copyWith(changes));
            continue;
        }

        if (secretCell.toLower().startsWith(kScheme)) {
            const std::optional<OtpAuthData> link = readLink(secretCell, result);
            if (!link) continue;
            QString name = link->name;
            if (name.isEmpty()) name = textCellAt(row, nameColumn);
            if (name.isEmpty()) name = texts.unnamedAccount();
            const QString issuer = !link->issuer.isEmpty() ? link->issuer : textCellAt(row, issuerColumn);
            add(name, issuer, link->secret, link->digits, link->period, link->supportedAlgorithm(), notesOf(row),
                website);
        } else {
            const QString secret = ImportRules::compactSecret(secretCell);
            if (!ImportRules::isBase32Text(secret)) {
                result.skip(ImportSkipReason::invalidSecret);
                continue;
            }

            const QString nameCell = textCellAt(row, nameColumn);
            const QString issuerCell = textCellAt(row, issuerColumn);
            QString name = !nameCell.isEmpty() ? nameCell : issuerCell;
            if (name.isEmpty()) name = texts.csvDefaultName();

            const qint64 digits = numberCell(cellAt(row, digitsColumn), TotpRecord::kDefaultDigits);
            const qint64 period = numberCell(cellAt(row, periodColumn), TotpRecord::kDefaultPeriod);
            const std::optional<QString> algorithmText =
                algorithmColumn < 0 ? std::nullopt : std::optional<QString>(cellAt(row, algorithmColumn));

            add(name, issuerCell, secret, digits, period, ImportRules::algorithmOf(algorithmText), notesOf(row),
                website);
        }
    }
    return result;
}

QStringList UniversalImporter::findOtpAuthLinks(const QString &text)
{
    return findLinks(text, kScheme);
}

bool UniversalImporter::containsOtpAuthLinks(const QString &text)
{
    return containsOtpAuthLinks(QByteArrayView(text.toUtf8()));
}

bool UniversalImporter::containsOtpAuthLinks(QByteArrayView text)
{
    bool found = false;
    forEachContentLine(text, [&found](QByteArrayView line, qsizetype) {
        for (const QLatin1StringView scheme : {kScheme, kTextMigrationScheme}) {
            qsizetype from = 0;
            while (true) {
                const qsizetype start = indexOfScheme(line, scheme, from);
                if (start < 0) break;
                const qsizetype next = start + scheme.size();
                qsizetype width = 1;
                if (next < line.size() && !endsLink(utf8CharAt(line, next, width))) {
                    found = true;
                    return false;
                }
                from = next;
            }
        }
        return true;
    });
    return found;
}

int UniversalImporter::countLinks(QByteArrayView utf8, int upTo)
{
    int count = 0;
    for (const QLatin1StringView scheme : {kScheme, kTextMigrationScheme}) {
        for (qsizetype at = indexOfScheme(utf8, scheme, 0); at >= 0 && count < upTo;
             at = indexOfScheme(utf8, scheme, at + scheme.size()))
            ++count;
    }
    return count;
}

bool UniversalImporter::isHotpLink(const QString &link)
{
    return TextUtils::trimmed(link).startsWith(QLatin1StringView("otpauth://hotp"), Qt::CaseInsensitive);
}

std::optional<OtpAuthData> UniversalImporter::readLink(const QString &link, ImportParseResult &result)
{
    if (link.size() > ImportRules::kMaxLinkBytes) {
        result.skip(ImportSkipReason::linkTooLong);
        return std::nullopt;
    }
    if (isHotpLink(link)) {
        result.skip(ImportSkipReason::hotp);
        return std::nullopt;
    }
    if (ImportRules::isSteamLink(link)) {
        result.skip(ImportSkipReason::steam);
        return std::nullopt;
    }
    std::optional<OtpAuthData> data;
    try {
        data = readOtpAuthUrl(link);
    } catch (const FormatException &) {
        result.skip(ImportSkipReason::unreadableLink);
        return std::nullopt;
    }
    if (data->isSteam()) {
        result.skip(ImportSkipReason::steam);
        return std::nullopt;
    }
    return data;
}

ImportParseResult UniversalImporter::extractFromText(const QString &text, const AppLocalizations &texts)
{
    return extractFromUtf8(QByteArrayView(text.toUtf8()), texts);
}

ImportParseResult UniversalImporter::extractFromUtf8(QByteArrayView text, const AppLocalizations &texts,
                                                     const ImportProgress &progress)
{
    ImportParseResult result;
    // A line at a time, and a link at a time within it: a large file's text is
    // never copied whole. Links end at white space, so none crosses a line.
    const qsizetype step = qMax<qsizetype>(text.size() / 100, 1);
    qsizetype reportAt = step;
    QList<std::pair<qsizetype, qsizetype>> links;
    forEachContentLine(text, [&](QByteArrayView line, qsizetype lineEnd) {
        links.clear();
        // Both kinds in text order: the position of each link decides.
        appendLineSpans(links, line, kScheme);
        const qsizetype plain = links.size();
        appendLineSpans(links, line, kTextMigrationScheme);
        if (plain > 0 && links.size() > plain)
            std::stable_sort(links.begin(), links.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
        for (qsizetype k = 0; k < links.size(); ++k) {
            const qsizetype start = links.at(k).first;
            const qsizetype end = start + links.at(k).second;
            // What follows the link on its line, up to the next link: a blank
            // or a quote may stand inside the link rather than end it.
            const qsizetype next = k + 1 < links.size() ? links.at(k + 1).first : line.size();
            const QByteArrayView tail = line.sliced(end, next - end);
            // Far longer than any account's link: left out before it is
            // decoded (a link read costs many times its length).
            if (end - start > ImportRules::kMaxLinkBytes) {
                result.skip(ImportSkipReason::linkTooLong);
                continue;
            }
            const QString link = QString::fromUtf8(line.sliced(start, end - start));
            // Only the start of a long tail can tell whether it goes on.
            const QByteArrayView tailStart = tail.first(qMin(tail.size(), ImportRules::kMaxLinkBytes));
            if (isBlankUtf8Span(tail) || !tailContinuesLink(link, QString::fromUtf8(tailStart))) {
                readTextLink(link, result, texts);
                continue;
            }
            // One link alone on its line (nothing but blanks before it) is
            // read whole, exactly as the same text alone on the clipboard or
            // in a QR code is read.
            if (links.size() == 1 && isBlankUtf8Span(line.first(start))) {
                if (line.size() - start > ImportRules::kMaxLinkBytes)
                    result.skip(ImportSkipReason::linkTooLong);
                else
                    readTextLink(QString::fromUtf8(line.sliced(start)), result, texts);
                continue;
            }
            // Amid other text, where the link ends cannot be told: a link cut
            // short would give wrong codes, so it is refused.
            result.skip(ImportSkipReason::unreadableLink);
        }
        if (progress && lineEnd >= reportAt) {
            progress(int(lineEnd * 100 / text.size()));
            reportAt = lineEnd + step;
        }
        return true;
    });
    if (progress) progress(100);
    return result;
}
