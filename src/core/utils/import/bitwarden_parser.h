#pragma once

#include "core/utils/import/import_types.h"

#include <QList>
#include <QString>

// The unencrypted JSON and CSV vault exports of the Bitwarden password
// manager. Every item becomes one record: logins (with or without a TOTP
// secret), secure notes, cards and identities, with notes, folder and extra
// values as custom fields. Values that were hidden in Bitwarden (hidden
// fields, card number and code, identity numbers, password history) become
// hidden custom fields. Static and synchronous.
class BitwardenParser
{
public:
    BitwardenParser() = delete;

    // One candidate per object item, in file order. Throws FormatException for
    // text that is not JSON, a root that is not an object, an encrypted export
    // (advice text) or a missing "items" list; ImportValueError for a value of
    // the wrong kind inside an item.
    static ImportParseResult parseJson(const QString &text,
                                       const AppLocalizations &texts = ImportBackupTexts::current());
    static ImportParseResult parseJson(const nlohmann::ordered_json &root,
                                       const AppLocalizations &texts = ImportBackupTexts::current());

    // One candidate per non-blank data row. Throws FormatException when the
    // text holds no row at all.
    static ImportParseResult parseCsv(const QString &text,
                                      const AppLocalizations &texts = ImportBackupTexts::current());

    // True when the first CSV row names a "login_totp" column: the shape of a
    // Bitwarden CSV export, as opposed to any text that mentions the word.
    static bool looksLikeBitwardenCsv(const QString &text);
};
