/*
 * Keeps the editor's values apart from the record they came from and turns them back into a record
 * on save. The constructor flattens absent fields to empty strings; the screen then writes raw
 * text into values(), and hasChanges(), check() and buildRecord() trim it themselves, so
 * surrounding spaces neither count as an edit nor reach the record. Call check() before
 * buildRecord(), because buildRecord() does not validate the name, secret or folder.
 */
#include "features/totp/edit/record_edit_form.h"

#include "core/utils/base32_codec.h"
#include "core/utils/folder_name_rules.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

QString trimmedOrEmpty(const std::optional<QString> &value)
{
    return value ? value->trimmed() : QString();
}

// The reverse of value_or(QString()) in the constructor: an empty input becomes an absent value.
// Callers trim first, so a text of blanks is absent too.
std::optional<QString> nullWhenEmpty(QString text)
{
    if (text.isEmpty()) return std::nullopt;
    return text;
}

} // namespace

RecordEditForm::RecordEditForm(std::optional<TotpRecord> initial) : m_initial(std::move(initial))
{
    if (m_initial) {
        const TotpRecord &r = *m_initial;
        m_values.name = r.name();
        m_values.issuer = r.issuer().value_or(QString());
        m_values.websiteUrl = r.websiteUrl().value_or(QString());
        m_values.folder = r.folder().value_or(QString());
        m_values.secret = r.secret().value_or(QString());
        m_values.password = r.password().value_or(QString());
        m_values.notes = r.notes().value_or(QString());
        m_values.customFields = r.customFields();
        m_values.passkeys = r.passkeys();
        m_values.iconKey = r.iconKey().value_or(QString());
        m_values.digits = normalizedDigits(r.digits());
        m_values.period = r.period();
        m_values.algorithm = r.algorithm();
    }
    // Taken after normalising: a stored 7 is shown as 6 and remembered here as 6, so an untouched
    // form compares equal although the record itself holds 7.
    m_initialDigits = m_values.digits;
    m_initialPeriod = m_values.period;
}

QString RecordEditForm::cleanSecret(const QString &secret)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QString cleaned = secret.trimmed();
    cleaned.remove(whitespace);
    return cleaned;
}

bool RecordEditForm::isUsableSecret(const QString &secret)
{
    const QString cleaned = cleanSecret(secret);
    if (cleaned.isEmpty()) return true;
    // A successful decode may still yield no bytes, so both tests are needed. The decoded key is
    // filled with zeros before its buffer is released.
    std::optional<QByteArray> key = Base32Codec::decode(cleaned);
    const bool usable = key && !key->isEmpty();
    if (key) key->fill('\0');
    return usable;
}

int RecordEditForm::normalizedDigits(int digits)
{
    return digits == 8 ? 8 : TotpRecord::kDefaultDigits;
}

bool RecordEditForm::hasChanges() const
{
    const RecordEditValues &v = m_values;
    const QString secret = cleanSecret(v.secret);
    // Without a record the comparison is against the defaults, so a different digit count, period
    // or algorithm alone already counts as a change.
    if (!m_initial) {
        for (const QString *text : {&v.name, &v.issuer, &v.websiteUrl, &v.folder, &v.password, &v.notes}) {
            if (!text->trimmed().isEmpty()) return true;
        }
        return !secret.isEmpty() || !v.customFields.isEmpty() || !v.iconKey.trimmed().isEmpty() ||
               v.digits != TotpRecord::kDefaultDigits || v.period != TotpRecord::kDefaultPeriod ||
               v.algorithm != TotpAlgorithm::sha1;
    }
    const TotpRecord &r = *m_initial;
    // Both sides are trimmed, so a stored value with stray spaces does not make an untouched form
    // look edited.
    if (v.name.trimmed() != r.name().trimmed()) return true;
    if (v.issuer.trimmed() != trimmedOrEmpty(r.issuer())) return true;
    if (v.websiteUrl.trimmed() != trimmedOrEmpty(r.websiteUrl())) return true;
    if (v.folder.trimmed() != trimmedOrEmpty(r.folder())) return true;
    // Both sides go through cleanSecret(), so regrouping "ABCDEFGH" as "ABCD EFGH" is no change.
    if (secret != cleanSecret(r.secret().value_or(QString()))) return true;
    if (v.password.trimmed() != trimmedOrEmpty(r.password())) return true;
    if (v.notes.trimmed() != trimmedOrEmpty(r.notes())) return true;
    if (v.customFields != r.customFields()) return true;
    if (v.passkeys != r.passkeys()) return true;
    if (v.iconKey.trimmed() != trimmedOrEmpty(r.iconKey())) return true;
    if (v.digits != m_initialDigits || v.period != m_initialPeriod || v.algorithm != r.algorithm()) return true;
    // An untouched draft from a scanned code still holds something worth asking about.
    if (r.id() == 0) return !secret.isEmpty() || !v.name.trimmed().isEmpty();
    return false;
}

RecordEditForm::Problem RecordEditForm::check() const
{
    if (m_values.name.trimmed().isEmpty()) return Problem::emptyName;
    if (!isUsableSecret(m_values.secret)) return Problem::invalidSecret;
    // Having no folder is allowed; only a name that remains after trimming is checked.
    const QString folder = m_values.folder.trimmed();
    if (!folder.isEmpty() && !FolderUtils::isValidFolderName(folder)) return Problem::invalidFolder;
    return Problem::none;
}

TotpRecord RecordEditForm::buildRecord() const
{
    const RecordEditValues &v = m_values;
    TotpRecordChanges changes;
    changes.id = m_initial ? m_initial->id() : 0;
    changes.name = v.name.trimmed();
    changes.issuer = nullWhenEmpty(v.issuer.trimmed());
    // Each optional text is paired with a clear flag that is set exactly when the value is absent,
    // so an emptied input is passed on as a removal.
    changes.clearIssuer = !changes.issuer;
    changes.secret = nullWhenEmpty(cleanSecret(v.secret));
    changes.clearSecret = !changes.secret;
    changes.digits = normalizedDigits(v.digits);
    // The clamp matters for new or changed code settings; the block below puts the record's own
    // period back when all three settings are untouched.
    changes.period = std::clamp(v.period, TotpRecord::kMinPeriod, TotpRecord::kMaxPeriod);
    changes.algorithm = v.algorithm;
    // Values another client chose that the form cannot show (7 digits, a
    // 5 s step, an unknown hash) stay as they came unless the user picked
    // new ones: an edit of the notes must not change the codes.
    if (m_initial && v.digits == m_initialDigits && v.period == m_initialPeriod &&
        v.algorithm == m_initial->algorithm()) {
        changes.digits = m_initial->digits();
        changes.period = m_initial->period();
        changes.unsupportedAlgorithm = m_initial->unsupportedAlgorithm();
    }
    changes.iconKey = nullWhenEmpty(v.iconKey.trimmed());
    changes.clearIconKey = !changes.iconKey;
    // A blank form has no flags to carry over, so both become false.
    changes.isArchived = m_initial && m_initial->isArchived();
    changes.isFavorite = m_initial && m_initial->isFavorite();
    changes.password = nullWhenEmpty(v.password.trimmed());
    changes.clearPassword = !changes.password;
    changes.clientVersion = TotpRecord::defaultClientVersion();
    changes.websiteUrl = nullWhenEmpty(v.websiteUrl.trimmed());
    changes.clearWebsiteUrl = !changes.websiteUrl;
    changes.notes = nullWhenEmpty(v.notes.trimmed());
    changes.clearNotes = !changes.notes;
    changes.folder = nullWhenEmpty(v.folder.trimmed());
    changes.clearFolder = !changes.folder;
    changes.customFields = v.customFields;
    changes.passkeys = v.passkeys;
    changes.unknownEnvelopeFields = m_initial ? m_initial->unknownEnvelopeFields() : nlohmann::ordered_json::object();
    changes.syncVersion = 0;
    // The creation time of an edited record is part of its history and stays;
    // the save stamps the update time.
    if (m_initial) changes.createdAt = m_initial->createdAt();
    return TotpRecord().copyWith(changes);
}

void RecordEditForm::deleteCustomField(std::optional<qsizetype> index)
{
    // A missing or out-of-range index leaves the list as it is, whereas saveCustomField() appends
    // in that case.
    if (index && *index >= 0 && *index < m_values.customFields.size()) m_values.customFields.removeAt(*index);
}

void RecordEditForm::saveCustomField(std::optional<qsizetype> index, const VaultCustomField &field)
{
    if (index && *index >= 0 && *index < m_values.customFields.size()) {
        m_values.customFields[*index] = field;
    } else {
        m_values.customFields.append(field);
    }
}

void RecordEditForm::removePasskey(const QString &credentialId)
{
    m_values.passkeys.removeIf(
        [&credentialId](const PasskeyCredential &passkey) { return passkey.credentialId() == credentialId; });
}
