#pragma once

#include "core/models/totp_record.h"
#include "core/services/health/vault_health_service.h"
#include "features/account/account_dialog_kit.h"

#include <QCoroTask>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class SessionController;

// The vault health report with its score and the self-heal action. A locked
// encrypted vault has no records in memory to examine: the dialog then offers
// to unlock (and examines what the unlock opens) instead of grading an empty
// vault as healthy.
class VaultHealthDialog : public AccountDialogFrame
{
    Q_OBJECT
public:
    VaultHealthDialog(SessionController &controller, QWidget *parent = nullptr);
    ~VaultHealthDialog() override;

    static constexpr int kMaxWidth = 440;

    // Completes when the dialog closes (Close, a click beside it, Escape).
    static QCoro::Task<> show(QWidget *context, SessionController &controller);

    // The service examinations and self-heal use; none: the default one.
    static void setServiceForTesting(std::optional<VaultHealthService> service);

    // Green at 85 and above, amber from 60, red below.
    static QColor scoreColour(int score, bool dark);
    static bool needsAttention(const VaultHealthReport &report);

    bool isLoading() const { return m_loading; }
    bool isHealing() const { return m_healing; }
    bool isLockedView() const { return m_lockedView; }
    const std::optional<VaultHealthReport> &report() const { return m_report; }

    QCoro::Task<> runCheck();
    QCoro::Task<> selfHeal();
    QCoro::Task<> unlockAndCheck();

private:
    void showReport();
    // The report examined again in the language switched to: its lines
    // are worded by the examination.
    QCoro::Task<> rewordReport();
    void showLocked();
    void setHealing(bool healing);

    SessionController &m_controller;
    bool m_vaultEncrypted = false;
    QList<TotpRecord> m_records;
    bool m_loading = true;
    bool m_healing = false;
    bool m_lockedView = false;
    std::optional<VaultHealthReport> m_report;
    bool m_reportZh = false;

    QWidget *m_loadingView = nullptr;
    QWidget *m_lockedPanel = nullptr;
    QWidget *m_reportView = nullptr;
    QVBoxLayout *m_reportColumn = nullptr;
    QWidget *m_buttons = nullptr;
    QPushButton *m_selfHeal = nullptr;
    QProgressBar *m_healSpinner = nullptr;
};
