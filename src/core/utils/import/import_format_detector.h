#pragma once

#include "core/utils/import/import_types.h"

#include <QString>

// The one entry point that turns a picked file's or the clipboard's text into
// records to import. Tries, in a fixed order: a JSON export (Aegis, 2FAS,
// Bitwarden, the app's own plaintext payload), the app's own encrypted backup
// (recognised only, never opened here), a Bitwarden CSV export, free text with
// otpauth links and a generic CSV table. Pure and synchronous: safe on a
// worker thread when `texts` is taken on the UI thread.
class ImportFormatDetector
{
public:
    ImportFormatDetector() = delete;

    // Throws FormatException (user text) for empty text, JSON that does not
    // decode, a recognised export its parser refuses (an encrypted export gets
    // advice) and text that no reader understands. `fileName` only names the
    // source in the text and CSV labels.
    static DetectedImportResult detectAndParse(const QString &text, const QString &fileName = QString(),
                                               const AppLocalizations &texts = ImportBackupTexts::current());

    // The same for a file's bytes as read (UTF-8, a byte-order mark allowed).
    // A file of otpauth links is read from the bytes a line at a time and
    // never converted whole, so a 20 MB file is held once; `progress` hears
    // how far it is (see UniversalImporter::extractFromUtf8). Every other
    // file is converted to text and read as detectAndParse() reads it.
    static DetectedImportResult detectAndParseUtf8(const QByteArray &utf8, const QString &fileName,
                                                   const AppLocalizations &texts, const ImportProgress &progress = {});

    // True for one line in a form the app's backups and rescue mirror use:
    // "v3:" and four Base64 fields, "r3:" and a sealed text, or the legacy
    // three-part (salt, IV, ciphertext) and two-part (IV, ciphertext) forms,
    // each field canonical Base64 with a 16-byte IV and whole cipher blocks.
    static bool isOwnEncryptedBackup(const QString &trimmedText);

    // The candidates of the app's own payload handed over in the clear: its
    // records exactly as a restore of the backup gives them (ids 0).
    static ImportParseResult parsePlainPayload(const nlohmann::ordered_json &root);
};
