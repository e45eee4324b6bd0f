#pragma once

#include "core/utils/import/import_types.h"

// Plaintext JSON exports of Aegis Authenticator ("db" object with "entries").
// Static and synchronous.
class AegisParser
{
public:
    AegisParser() = delete;

    // True when `root` has a "db" object holding an "entries" list.
    static bool isAegisJson(const nlohmann::ordered_json &root);

    // True for the encrypted export: a header listing key slots. Its "db" is
    // then a sealed text, which isAegisJson does not accept.
    static bool isEncryptedAegisJson(const nlohmann::ordered_json &root);

    // TOTP candidates in entry order; HOTP entries are counted as skipped,
    // entries of other kinds (Steam) and without a secret are left out.
    // Throws FormatException for text that is not JSON, an encrypted export
    // (advice text) or a missing "db"/"entries"; ImportValueError for a value
    // of the wrong kind.
    static ImportParseResult parse(const QString &text, const AppLocalizations &texts = ImportBackupTexts::current());
    static ImportParseResult parse(const nlohmann::ordered_json &root,
                                   const AppLocalizations &texts = ImportBackupTexts::current());
};

// Exports of 2FAS Authenticator (".2fas": a "services" list). Static and synchronous.
class TwoFasParser
{
public:
    TwoFasParser() = delete;

    // True when "services" holds a list, or "schemaVersion" comes with
    // "services" (of any kind) or "servicesEncrypted".
    static bool isTwoFasJson(const nlohmann::ordered_json &root);

    // TOTP candidates in service order; HOTP services are counted as skipped,
    // other token types (Steam) and services without a secret are left out.
    // Throws FormatException for text that is not JSON, an encrypted export
    // (advice text) or a missing "services" list; ImportValueError as above.
    static ImportParseResult parse(const QString &text, const AppLocalizations &texts = ImportBackupTexts::current());
    static ImportParseResult parse(const nlohmann::ordered_json &root,
                                   const AppLocalizations &texts = ImportBackupTexts::current());
};
