#pragma once

#include "core/localization/app_localizations.h"
#include "core/models/totp_record.h"
#include "core/utils/import/import_types.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

#include <QCoroTask>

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
        refused,        // a recognised text the app cannot read, `message` says why (an
                        // encrypted export: export it unencrypted; values nested too deeply)
        nothing,        // no recogniser accepted the text
    };
    Kind kind = Kind::nothing;
    TotpRecord draft;
    ImportCandidates records;
    QString sourceLabel;
    QList<ImportSkip> skipped;
    QString message;
};

// Recognises pasted text for the clipboard import. Pure and synchronous; a
// recogniser that fails passes the text on to the next one, never out.
class ClipboardImportRecognizer
{
public:
    ClipboardImportRecognizer() = delete;

    static ClipboardImportMatch recognize(const QString &clipboardText,
                                          const AppLocalizations &texts = ImportBackupTexts::current());

    // The same for the clipboard's text as UTF-8 bytes, the form a large paste
    // is held in: a text of links is read from the bytes a line at a time
    // (no copy of the whole text), and `progress` hears how far (0..100).
    // Safe on a worker when `texts` is taken on the UI thread.
    static ClipboardImportMatch recognizeUtf8(const QByteArray &utf8, const AppLocalizations &texts,
                                              const ImportProgress &progress = {});

    // recognizeUtf8 on a worker; the bytes are moved there and freed there.
    // `onProgress` hears, on the caller's thread, how far the text is read.
    static QCoro::Task<ClipboardImportMatch> recognizeOnWorker(QByteArray utf8, AppLocalizations texts,
                                                               std::function<void(int)> onProgress = {});

    // An unsaved record with `secret` and the default settings (6 digits,
    // 30 s, SHA-1), no name or issuer.
    static TotpRecord bareSecretDraft(const QString &secret);

    // True for 16 to 64 characters of A-Z and 2-7 once spaces are removed and
    // letters upper-cased; `normalized` receives that form.
    static bool isBareSecret(const QString &text, QString *normalized = nullptr);
};
