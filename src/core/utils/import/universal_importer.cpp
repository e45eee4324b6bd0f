#include "core/utils/import/universal_importer.h"

#include "core/utils/format_exception.h"
#include "core/utils/otp_auth_parser.h"
#include "core/utils/text_utils.h"

#include <initializer_list>

namespace {

constexpr QLatin1StringView kScheme("otpauth://");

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

    ImportParseResult result;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList &row = rows.at(r);
        if (row.size() <= secretColumn) continue;
        const QString secretCell = cellAt(row, secretColumn);
        if (secretCell.isEmpty()) continue;

        if (secretCell.toLower().startsWith(kScheme)) {
            if (isHotpLink(secretCell)) {
                result.skip(ImportSkipReason::hotp);
                continue;
            }
            try {
                const OtpAuthData link = parseOtpAuthUrl(secretCell);
                QString name = link.name;
                if (name.isEmpty()) name = cellAt(row, nameColumn);
                if (name.isEmpty()) name = texts.unnamedAccount();
                const QString issuer = !link.issuer.isEmpty() ? link.issuer : cellAt(row, issuerColumn);
                result.records.append(ImportRules::candidate(name, issuer, link.secret, link.digits, link.period,
                                                             link.algorithm, texts.csvImportedNotes()));
                continue;
            } catch (const FormatException &) {
                // Falls back to the raw-secret test below, which a link never passes.
            }
        }

        const QString secret = ImportRules::compactSecret(secretCell);
        if (!ImportRules::isBase32Text(secret)) continue;

        const QString nameCell = cellAt(row, nameColumn);
        const QString issuerCell = cellAt(row, issuerColumn);
        QString name = !nameCell.isEmpty() ? nameCell : issuerCell;
        if (name.isEmpty()) name = texts.csvDefaultName();

        bool ok = false;
        const int digitsValue = cellAt(row, digitsColumn).toInt(&ok);
        const int digits = ok ? ImportRules::digits(digitsValue) : TotpRecord::kDefaultDigits;
        const qint64 periodValue = cellAt(row, periodColumn).toLongLong(&ok);
        const int period = ok ? ImportRules::period(periodValue) : TotpRecord::kDefaultPeriod;
        const QString algorithmText = algorithmColumn < 0 ? QStringLiteral("SHA1") : cellAt(row, algorithmColumn);

        result.records.append(ImportRules::candidate(name, issuerCell, secret, digits, period,
                                                     parseTotpAlgorithm(algorithmText), texts.csvImportedNotes()));
    }
    return result;
}

QStringList UniversalImporter::findOtpAuthLinks(const QString &text)
{
    QStringList links;
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(kScheme, from, Qt::CaseInsensitive);
        if (start < 0) break;
        qsizetype end = start + kScheme.size();
        while (end < text.size() && !endsLink(text.at(end)))
            ++end;
        if (end == start + kScheme.size()) {
            // The scheme alone is no link; look further on.
            from = end;
            continue;
        }
        links << text.mid(start, end - start);
        from = end;
    }
    return links;
}

bool UniversalImporter::containsOtpAuthLinks(const QString &text)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(kScheme, from, Qt::CaseInsensitive);
        if (start < 0) return false;
        const qsizetype next = start + kScheme.size();
        if (next < text.size() && !endsLink(text.at(next))) return true;
        from = next;
    }
}

bool UniversalImporter::isHotpLink(const QString &link)
{
    return TextUtils::trimmed(link).startsWith(QLatin1StringView("otpauth://hotp"), Qt::CaseInsensitive);
}

ImportParseResult UniversalImporter::extractFromText(const QString &text, const AppLocalizations &texts)
{
    ImportParseResult result;
    const QStringList links = findOtpAuthLinks(text);
    for (const QString &link : links) {
        if (isHotpLink(link)) {
            result.skip(ImportSkipReason::hotp);
            continue;
        }
        try {
            const OtpAuthData data = parseOtpAuthUrl(link);
            result.records.append(ImportRules::candidate(data.name, data.issuer, data.secret, data.digits, data.period,
                                                         data.algorithm, texts.textImportedNotes()));
        } catch (const FormatException &) {
            // A link that does not parse is left out without a message.
        }
    }
    return result;
}
