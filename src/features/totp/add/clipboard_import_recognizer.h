#pragma once

#include "core/localization/app_localizations.h"
#include "core/models/totp_record.h"
#include "core/utils/import/import_types.h"

#include <QList>
#include <QString>

// What the clipboard's text turned out to hold, checked in the order the
// clipboard import tries: one otpauth link, another app's export or several
// links, a bare Base32 secret.
struct ClipboardImportMatch
{
    enum class Kind {
        empty,          // nothing but white space
        otpauthLink,    // `draft` holds the one link's account
        detectedImport, // `records`, `sourceLabel` and `skipped` go to the batch import
        onlySkipped,    // links or an export whose every entry was left out, as `skipped` says
        bareSecret,     // `draft` is an unsaved record holding the secret
        nothing,        // no recogniser accepted the text
    };
    Kind kind = Kind::nothing;
    TotpRecord draft;
    QList<TotpRecord> records;
    QString sourceLabel;
    QList<ImportSkip> skipped;
};

// Recognises pasted text for the clipboard import. Pure and synchronous; a
// recogniser that fails passes the text on to the next one, never out.
class ClipboardImportRecognizer
{
public:
    ClipboardImportRecognizer() = delete;

    static ClipboardImportMatch recognize(const QString &clipboardText,
                                          const AppLocalizations &texts = ImportBackupTexts::current());

    // An unsaved record with `secret` and the default settings (6 digits,
    // 30 s, SHA-1), no name or issuer.
    static TotpRecord bareSecretDraft(const QString &secret);

    // True for 16 to 64 characters of A-Z and 2-7 once spaces are removed and
    // letters upper-cased; `normalized` receives that form.
    static bool isBareSecret(const QString &text, QString *normalized = nullptr);
};
