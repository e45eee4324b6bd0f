/*
 * Grades a list of records and can rewrite the rescue mirror. An examination filters the records
 * once, then feeds that same subset to the secret, mirror and password checks, whose counts become
 * a score, a list of report lines and a breadcrumb. Each outside dependency goes through the
 * environment, where an unset entry falls back to the process-wide service. No result is kept
 * between calls, so healing does not update an earlier report; a new examination is needed for
 * that.
 */
#include "core/services/health/vault_health_service.h"

#include "core/localization/app_localizations.h"
#include "core/services/crash/crash_reporter.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/utils/import/import_types.h"
#include "core/utils/platform_utils.h"
#include "core/utils/text_utils.h"

#include <QDebug>
#include <QHash>
#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace {

// Scans in two runs, key characters and then padding, and accepts only if they reach the end
// together. "ABCDEF==" passes with six letters and two pads; "AB=CDEFG" stops at index 3 and
// fails. Lowercase letters fail here, so the caller's compacted form is what gets judged.
bool isStrictBase32Key(const QString &secret)
{
    // "^[A-Z2-7]+=*$" and at least 8 characters.
    if (secret.size() < 8) return false;
    qsizetype i = 0;
    while (i < secret.size() && ((secret[i] >= u'A' && secret[i] <= u'Z') || (secret[i] >= u'2' && secret[i] <= u'7')))
        ++i;
    // Rejects text made of padding alone, such as "========", which would pass the length test and
    // the final comparison.
    if (i == 0) return false;
    while (i < secret.size() && secret[i] == u'=')
        ++i;
    return i == secret.size();
}

} // namespace

// The tests run from cheapest to broadest, and the first one that matches decides.
bool VaultHealthService::isWeakPassword(const QString &password)
{
    if (password.size() < 8) return true;
    static const QSet<QString> common{u"123456"_s, u"12345678"_s, u"123456789"_s, u"password"_s, u"qwerty"_s,
                                      u"111111"_s, u"abc123"_s,   u"admin"_s,     u"letmein"_s};
    // Lowercasing matters for "Password": it is long enough and mixes two classes, so no other
    // test here would catch it.
    if (common.contains(password.toLower())) return true;
    bool digit = false, lower = false, upper = false, other = false;
    for (const QChar c : password) {
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c >= u'a' && c <= u'z')
            lower = true;
        else if (c >= u'A' && c <= u'Z')
            upper = true;
        else
            other = true;
    }
    // "abcdefgh" has one class and is weak; "abcdefg1" has two and passes. Characters outside
    // ASCII letters and digits, accented letters included, all fall into the one "other" class.
    return int(digit) + int(lower) + int(upper) + int(other) < 2;
}

bool VaultHealthService::mirrorKept() const
{
    return m_environment.rescueMirrorKept.value_or(!PlatformUtils::isDesktop());
}

void VaultHealthService::leaveBreadcrumb(SentryBreadcrumb breadcrumb) const
{
    try {
        if (m_environment.breadcrumb) {
            m_environment.breadcrumb(std::move(breadcrumb));
        } else {
            CrashReporter::instance().addBreadcrumb(std::move(breadcrumb));
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("记录健康检查面包屑失败");
        // A breadcrumb is never worth failing the examination for.
    }
}

// The list is taken by value because the coroutine may suspend while reading the mirror, and the
// records must outlive that wait.
QCoro::Task<VaultHealthReport> VaultHealthService::examine(bool vaultEncrypted, bool zh,
                                                           QList<TotpRecord> records) const
{
    const AppLocalizations texts = AppLocalizations::forLanguage(zh);
    VaultHealthReport report;

    QList<TotpRecord> examined;
    // Records dropped here count nowhere, neither in the total nor in the size the mirror is
    // compared with.
    for (const TotpRecord &record : records) {
        if (record.isValid()) examined.append(record);
    }
    report.totalCount = static_cast<int>(examined.size());

    QHash<QString, int> secrets;
    for (const TotpRecord &record : examined) {
        const QString secret = ImportRules::compactSecret(record.secret().value_or(QString()));
        // Entries without a secret are skipped, otherwise several password-only entries would form
        // a duplicate group and count as malformed.
        if (secret.isEmpty()) continue;
        ++secrets[secret];
        // Malformed secrets count per record, duplicates per group: three records sharing one
        // malformed secret give a weak count of 3 but one duplicate group.
        if (!isStrictBase32Key(secret)) ++report.weakKeyCount;
    }
    // The const view keeps the range loop from detaching the Qt container.
    for (const int count : std::as_const(secrets)) {
        if (count > 1) ++report.duplicateGroups;
    }

    // Starts true so that a platform without a mirror loses no points and is not offered healing.
    bool rescueOk = true;
    if (mirrorKept()) {
        std::optional<QList<TotpRecord>> mirror;
        try {
            if (m_environment.readMirror) {
                mirror = co_await m_environment.readMirror();
            } else {
                mirror = co_await RescueBackupService::instance().restoreFromRescueBackup();
            }
        } catch (...) {
            qWarning().noquote() << QStringLiteral("读取防卸载镜像失败");
            // A failed read is treated like an absent mirror, so the examination goes on and
            // reports the mirror as behind unless there was nothing to examine.
            mirror.reset();
        }
        // Only sizes are compared, not contents: with 5 examined records a mirror of 4 is behind,
        // while one of 5 or 6 is accepted.
        rescueOk = examined.isEmpty() || (mirror && mirror->size() >= examined.size());
    }
    report.rescueSynced = rescueOk;
    report.canSelfHeal = mirrorKept() && !rescueOk;

    const bool hasKey =
        m_environment.hasMasterKey ? m_environment.hasMasterKey() : VaultKeyManager::instance().hasMasterKey();
    // A missing key matters only for an encrypted vault; an unencrypted one passes either way.
    const bool encryptionOk = !vaultEncrypted || hasKey;

    QHash<QString, int> passwords;
    int passwordRecords = 0;
    for (const TotpRecord &record : examined) {
        // Archived records are left out of the password checks, although their secrets were
        // counted above. The password test also guards the dereference below.
        if (record.isArchived() || !record.hasPassword()) continue;
        ++passwordRecords;
        const QString password = *record.password();
        if (isWeakPassword(password)) ++report.weakPasswordCount;
        ++passwords[password];
        if (TextUtils::isBlank(record.secret())) ++report.passwordOnlyCount;
    }
    for (const int count : std::as_const(passwords)) {
        if (count > 1) ++report.reusedPasswordGroups;
    }

    // One duplicate group and one weak password, with all else in order, give 100 - 15 - 12 = 73.
    // The penalties have no cap of their own: seven duplicate groups already cost 105, hence the
    // clamp to 0.
    const int score = 100 - 15 * report.duplicateGroups - 15 * report.weakKeyCount - (rescueOk ? 0 : 10) -
                      (encryptionOk ? 0 : 15) - 12 * report.weakPasswordCount - 10 * report.reusedPasswordGroups -
                      5 * report.passwordOnlyCount;
    report.score = qBound(0, score, 100);

    const auto item = [](QString title, bool ok, QString passed, QString failed) {
        return VaultHealthItem{std::move(title), ok ? std::move(passed) : std::move(failed), ok};
    };
    report.items << item(texts.healthDuplicateTitle(), report.duplicateGroups == 0, texts.healthDuplicateOk(),
                         texts.healthDuplicateFailed(report.duplicateGroups));
    report.items << item(texts.healthBase32Title(), report.weakKeyCount == 0, texts.healthBase32Ok(),
                         texts.healthBase32Failed(report.weakKeyCount));
    if (mirrorKept()) {
        report.items << item(texts.healthRescueTitle(), rescueOk, texts.healthRescueOk(), texts.healthRescueFailed());
    }
    report.items << item(texts.healthEncryptionTitle(), encryptionOk, texts.healthEncryptionOk(),
                         texts.healthEncryptionFailed());
    // Without an active record that has a password these three lines would pass trivially, so they
    // are omitted.
    if (passwordRecords > 0) {
        report.items << item(texts.healthWeakPasswordTitle(), report.weakPasswordCount == 0,
                             texts.healthWeakPasswordOk(), texts.healthWeakPasswordFailed(report.weakPasswordCount));
        report.items << item(texts.healthReuseTitle(), report.reusedPasswordGroups == 0, texts.healthReuseOk(),
                             texts.healthReuseFailed(report.reusedPasswordGroups));
        report.items << item(texts.healthCoverageTitle(), report.passwordOnlyCount == 0, texts.healthCoverageOk(),
                             texts.healthCoverageFailed(report.passwordOnlyCount));
    }

    const bool findings = report.duplicateGroups > 0 || report.weakKeyCount > 0 || report.weakPasswordCount > 0 ||
                          report.reusedPasswordGroups > 0 || report.passwordOnlyCount > 0;
    const bool perfect = !findings && rescueOk;
    SentryBreadcrumb crumb;
    crumb.timestamp = QDateTime::currentDateTimeUtc();
    crumb.message = u"Vault health examined: total="_s + QString::number(report.totalCount) + u", perfect="_s +
                    (perfect ? u"true"_s : u"false"_s);
    crumb.category = u"vault.health_check"_s;
    crumb.level = perfect ? SentryLevel::Info : SentryLevel::Warning;
    // Only counts and a flag go into the breadcrumb, no titles, secrets or passwords.
    crumb.data = nlohmann::ordered_json{
        {"duplicates", report.duplicateGroups}, {"weak_keys", report.weakKeyCount}, {"rescue_sync", rescueOk}};
    leaveBreadcrumb(std::move(crumb));
    co_return report;
}

QCoro::Task<bool> VaultHealthService::selfHeal(QList<TotpRecord> records) const
{
    if (!mirrorKept()) co_return false;
    bool result = false;
    try {
        if (m_environment.writeMirror) {
            result = co_await m_environment.writeMirror(std::move(records));
        } else {
            result = co_await RescueBackupService::instance().syncRescueBackup(std::move(records));
        }
    } catch (...) {
        // A throwing write ends here without a breadcrumb; a write that merely answers false is
        // still recorded below.
        co_return false;
    }
    SentryBreadcrumb crumb;
    crumb.timestamp = QDateTime::currentDateTimeUtc();
    crumb.message = u"Self-heal triggered: syncRescueBackup result="_s + (result ? u"true"_s : u"false"_s);
    crumb.category = u"vault.self_heal"_s;
    crumb.level = SentryLevel::Info;
    leaveBreadcrumb(std::move(crumb));
    co_return result;
}
