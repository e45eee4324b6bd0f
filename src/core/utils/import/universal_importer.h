#pragma once

#include "core/utils/import/import_types.h"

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

    // Candidates of every otpauth link in the text that parses, in text order;
    // "otpauth://hotp" links are counted as skipped. Never fails.
    static ImportParseResult extractFromText(const QString &text,
                                             const AppLocalizations &texts = ImportBackupTexts::current());

    // True when an otpauth link (any letter case) occurs anywhere in the text.
    static bool containsOtpAuthLinks(const QString &text);

    // Every otpauth link in the text, left to right: "otpauth://" in any case
    // and what follows up to white space, a quote, a backtick, "<" or ">".
    static QStringList findOtpAuthLinks(const QString &text);

    // True for a link of the counter-based kind ("otpauth://hotp", any case).
    static bool isHotpLink(const QString &link);
};
