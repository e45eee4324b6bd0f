#pragma once

#include "core/models/totp_record.h"
#include "core/services/crash/sentry_event.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

// One line of the health report.
struct VaultHealthItem
{
    QString title;
    QString detail;
    bool ok = true;
};

// The examination of a vault: counts, the check lines and a score of 0..100.
struct VaultHealthReport
{
    int totalCount = 0;
    int duplicateGroups = 0;
    int weakKeyCount = 0;
    // True when the mirror holds every examined record, or when this platform
    // keeps no mirror (nothing to synchronise).
    bool rescueSynced = true;
    QList<VaultHealthItem> items;
    int weakPasswordCount = 0;
    int reusedPasswordGroups = 0;
    int passwordOnlyCount = 0;
    int score = 100;
    // Whether rewriting the rescue mirror is worth offering: only where a
    // mirror is kept and it is behind.
    bool canSelfHeal = false;
};

// Grades the vault: duplicated and malformed TOTP secrets, the rescue mirror
// (only where the platform keeps one; desktop systems do not, so there the
// check, its penalty and self-heal are left out), the end-to-end key, weak
// and reused passwords and password-only entries. Stateless.
class VaultHealthService
{
public:
    struct Environment
    {
        // Whether this platform keeps a rescue mirror; default: not on desktop.
        std::optional<bool> rescueMirrorKept;
        // Reads the mirror (default: RescueBackupService).
        std::function<QCoro::Task<std::optional<QList<TotpRecord>>>()> readMirror;
        // Rewrites the mirror (default: RescueBackupService).
        std::function<QCoro::Task<bool>(QList<TotpRecord>)> writeMirror;
        // Whether the vault's master key is in memory (default: VaultKeyManager).
        std::function<bool()> hasMasterKey;
        // Where breadcrumbs go (default: CrashReporter).
        std::function<void(SentryBreadcrumb)> breadcrumb;
    };

    VaultHealthService() = default;
    explicit VaultHealthService(Environment environment) : m_environment(std::move(environment)) {}

    // Examines the records that hold any content (archived ones too); texts
    // in Chinese when `zh`. Never fails.
    QCoro::Task<VaultHealthReport> examine(bool vaultEncrypted, bool zh, QList<TotpRecord> records) const;

    // Rewrites the rescue mirror; false where no mirror is kept or on failure.
    QCoro::Task<bool> selfHeal(QList<TotpRecord> records) const;

    // Shorter than 8 characters, a common password (ignoring case), or only
    // one class of characters (digits, lower, upper, other).
    static bool isWeakPassword(const QString &password);

private:
    bool mirrorKept() const;
    void leaveBreadcrumb(SentryBreadcrumb breadcrumb) const;

    Environment m_environment;
};
