#pragma once

#include "core/utils/import/import_types.h"
#include "core/utils/otp_auth_parser.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// Loosely structured input: a CSV table whose columns are found by their
// header names, and free text with otpauth links scattered in it. Static,
// synchronous and stateless; safe on any thread when `texts` is given.
class UniversalImporter
{
public:
    UniversalImporter() = delete;

    // Candidates of every data row with a usable secret, in row order; HOTP
    // links are counted as skipped. Throws FormatException when the table has
    // fewer than two non-blank rows or its header names no secret column.
    static ImportParseResult parseGenericCsv(const QString &text,
                                             const AppLocalizations &texts = ImportBackupTexts::current());

    // The rows of a CSV text (RFC 4180 quoting, "\r\n", "\n" or "\r" row ends,
    // blank rows dropped); cells are not trimmed. Never fails.
    static QList<QStringList> parseCsv(const QString &text);

    // Candidates of every otpauth and otpauth-migration link in the text, in
    // text order; lines end at "\r\n", "\n" or "\r". Lines whose first
    // non-blank character is "#" are comments and read as nothing. A link
    // ends at white space, a quote, a backtick, "<" or ">", unless what
    // follows on its line may still belong to it (a label cut before its
    // query, a further parameter, more of its secret): then a line holding
    // that link alone is read whole, exactly as the same text alone on the
    // clipboard or in a QR code, and amid other text the link is counted as
    // unreadable, never read cut short. Every link that gives no candidate is
    // counted with its reason (counter-based, Steam, unreadable, a code the
    // app cannot show). Never fails.
    static ImportParseResult extractFromText(const QString &text,
                                             const AppLocalizations &texts = ImportBackupTexts::current());
    // The same on UTF-8 text (a file as read), a line at a time. `progress`,
    // when set, hears the share of the text read so far (0..100) about every
    // hundredth of it.
    static ImportParseResult extractFromUtf8(QByteArrayView text, const AppLocalizations &texts,
                                             const ImportProgress &progress = {});

    // The values of one otpauth link, or none after counting why it is left
    // out (counter-based, Steam, or a link that does not parse). The values
    // are not judged yet: pass them to ImportRules::addCandidate.
    static std::optional<OtpAuthData> readLink(const QString &link, ImportParseResult &result);

    // True when an otpauth or otpauth-migration link (any letter case) occurs
    // anywhere in the text outside comment lines.
    static bool containsOtpAuthLinks(const QString &text);
    static bool containsOtpAuthLinks(QByteArrayView utf8);

    // Every otpauth link in the text, left to right: "otpauth://" in any case
    // and what follows up to white space, a quote, a backtick, "<" or ">".
    static QStringList findOtpAuthLinks(const QString &text);

    // How many otpauth and otpauth-migration links stand in the text (any
    // letter case, comment lines included), counting up to `upTo`.
    static int countLinks(QByteArrayView utf8, int upTo = 2);

    // True for a link of the counter-based kind ("otpauth://hotp", any case).
    static bool isHotpLink(const QString &link);
};
