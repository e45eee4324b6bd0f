#pragma once

#include "core/models/totp_record.h"

#include <QList>
#include <QString>

#include <optional>

// What the edit screen's inputs hold, untrimmed, as the user typed them.
struct RecordEditValues
{
    QString name;
    QString issuer;
    QString websiteUrl;
    QString folder;
    QString secret;
    QString password;
    QString notes;
    QList<VaultCustomField> customFields;
    QList<PasskeyCredential> passkeys;
    QString iconKey; // empty: the automatic icon
    int digits = TotpRecord::kDefaultDigits;
    int period = TotpRecord::kDefaultPeriod;
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;
};

// The record editor's state without widgets: the values it starts from, the
// close guard, the checks on save and the record it hands back.
class RecordEditForm
{
public:
    // Why a save is refused before any dialog is asked.
    enum class Problem { none, emptyName, invalidSecret, invalidFolder };

    // Starts from `initial` (a stored record or a draft of id 0), or from a
    // blank form. Digits other than 6 and 8 are read as the stored form reads
    // them (8 stays 8, anything else is 6), so what the advanced dialog shows
    // is what is saved.
    explicit RecordEditForm(std::optional<TotpRecord> initial = std::nullopt);

    const std::optional<TotpRecord> &initialRecord() const { return m_initial; }
    // Editing whenever a record was given, a draft included.
    // A record that is not stored yet (a draft from a link, a QR code or the
    // clipboard) is a new account, not an edit.
    bool isEditing() const { return m_initial.has_value() && m_initial->id() != 0; }

    RecordEditValues &values() { return m_values; }
    const RecordEditValues &values() const { return m_values; }

    // Whether closing would lose something (the close guard).
    bool hasChanges() const;

    // The first reason the current values cannot be saved, in the order the
    // screen reports them: empty name, a secret that yields no key, an invalid
    // folder. The website URL is the screen's own question.
    Problem check() const;

    // The record a save hands back. Keeps the edited record's id, flags,
    // unknown envelope fields and creation time; leaves the update time, sync
    // version and payload empty for the save to fill.
    TotpRecord buildRecord() const;

    // Applies what the custom field dialog answered for the field at `index`
    // (none: a new field). Delete removes that index; save replaces the field
    // there or, without a valid index, appends it.
    void deleteCustomField(std::optional<qsizetype> index);
    void saveCustomField(std::optional<qsizetype> index, const VaultCustomField &field);

    // Drops every passkey with this credential id.
    void removePasskey(const QString &credentialId);

    // Trimmed, with every run of white space inside removed.
    static QString cleanSecret(const QString &secret);
    // True when the cleaned secret is empty or decodes as Base32 to at least
    // one key byte: anything else would show dashes instead of codes.
    static bool isUsableSecret(const QString &secret);
    static int normalizedDigits(int digits);

private:
    std::optional<TotpRecord> m_initial;
    RecordEditValues m_values;
    // The code parameters as the form showed them at the start.
    int m_initialDigits;
    int m_initialPeriod;
};
