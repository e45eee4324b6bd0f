#pragma once

#include "core/models/ai_auth_request_info.h"
#include "core/models/totp_record.h"
#include "core/services/app/service_timer.h"

#include <QList>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class AiAuthPushListener;
class AppLocalizations;
struct AppColors;
class ApiClient;
class QButtonGroup;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SecurityService;
class SessionController;

// The one place where the user decides on an AI agent's credential request:
// who asks for what and why, which record to share, the agent's two-digit
// match code and how long the grant lasts. Approving asks for the
// device-owner check and seals the record for the agent's key; rejecting may
// block the site for that agent. Every text from the agent is plain text.
class AiConsentSheet : public QWidget
{
    Q_OBJECT
public:
    // Runs the caller's vault unlock; the records to match after a successful
    // unlock, none while the vault stays locked.
    using UnlockCallback = std::function<QCoro::Task<std::optional<QList<TotpRecord>>>()>;

    AiConsentSheet(AiAuthRequestInfo request, QList<TotpRecord> records, ApiClient *client, bool vaultLocked,
                   UnlockCallback unlock, SecurityService *security = nullptr, QWidget *parent = nullptr);
    ~AiConsentSheet() override;

    static constexpr int kMaxWidth = 520;

    // The unlock every road to the sheet uses: the vault dialog over
    // `context`, then the controller's freshly opened records.
    static UnlockCallback unlockThroughVaultDialog(QWidget *context, SessionController &controller);

    // Opens the sheet over `context`'s overlay layer; the request as the
    // service returned it after a decision, none when closed without one.
    // With `listener`, the sheet follows its pending list (followPendingList).
    static QCoro::Task<std::optional<AiAuthRequestInfo>>
    show(QWidget *context, AiAuthRequestInfo request, QList<TotpRecord> records, ApiClient *client, bool vaultLocked,
         UnlockCallback unlock, SecurityService *security = nullptr, AiAuthPushListener *listener = nullptr);

    // How long an approval waits before the sheet gives up and says so: the
    // owner check's prompt (a person typing), the check once the prompt was
    // answered, and the service's answer to a decision. An answer that comes
    // later is dropped: nothing is shared without a new press.
    static constexpr std::chrono::milliseconds kPromptBound{180000};
    static constexpr std::chrono::milliseconds kCheckBound{20000};
    static constexpr std::chrono::milliseconds kDecisionBound{30000};
    // The timers those bounds run on (QTimer by default); tests pass a virtual clock.
    void setTimers(TimerFactory timers);

    // A request that leaves `listener`'s pending list (it expired, or was
    // decided on another device) can no longer be decided here: the sheet
    // disables its decisions and says so. Its close button still closes it.
    void followPendingList(AiAuthPushListener &listener);
    void markRequestGone();
    bool isRequestGone() const { return m_requestGone; }

    // The chips to offer: the service's own options as sent, else the known
    // code mixed with two decoys, sorted.
    static QStringList resolveMatchCodeOptions(const AiAuthRequestInfo &request);
    static QString formatLocalHms(const QDateTime &time);

    const AiAuthRequestInfo &request() const { return m_request; }
    const QList<TotpRecord> &matchedRecords() const { return m_matched; }
    std::optional<qint64> selectedRecordId() const { return m_selectedId; }
    const QStringList &matchCodeOptions() const { return m_matchCodeOptions; }
    const std::optional<QString> &selectedMatchCode() const { return m_selectedMatchCode; }
    const QString &grantMode() const { return m_grantMode; }
    bool isVaultLocked() const { return m_vaultLocked; }
    bool isBusy() const { return m_busy; }
    // The error line, in the sheet's language; none while it is empty.
    std::optional<QString> errorText() const;

    // The actions behind the buttons (tests await them).
    QCoro::Task<> approve();
    QCoro::Task<> reject(bool block);
    QCoro::Task<> unlockVault();
    void selectRecord(qint64 id);
    void toggleMatchCode(const QString &code);
    void setGrantMode(const QString &mode);

    // The overlay sizes the sheet from this: the whole body, so that the
    // actions show without scrolling whenever the window is tall enough (a
    // scroll area's own hint stops at a few lines). No height-for-width (the
    // wrapped error line would give the outer layout one): the overlay would
    // then ask that layout, which knows only the scroll area's short hint.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    using ConsentText = std::function<QString(const AppLocalizations &)>;
    using ConsentStyle = std::function<QString(const AppColors &)>;
    using ConsentLive = std::function<void(const AppLocalizations &, const AppColors &)>;

    void buildUi();
    void recomputeMatches();
    void rebuildCandidates();
    void refreshState();
    void setBusy(bool busy);
    void setError(std::optional<QString> text);
    // A row of the tables, read again when the language changes; empty clears.
    void setErrorText(ConsentText text);
    void closeWith(const AiAuthRequestInfo &decided);
    static QString failureText(const std::exception &error);

    AiAuthRequestInfo m_request;
    QList<TotpRecord> m_records;
    ApiClient *m_client;
    bool m_vaultLocked;
    UnlockCallback m_unlock;
    SecurityService *m_security;
    QStringList m_matchCodeOptions;
    QList<TotpRecord> m_matched;
    std::optional<qint64> m_selectedId;
    QString m_grantMode = QStringLiteral("once");
    std::optional<QString> m_selectedMatchCode;
    bool m_busy = false;
    bool m_requestGone = false;
    ConsentText m_error;
    // What buildUi made that the language or the theme changes.
    QList<ConsentLive> m_live;
    TimerFactory m_timers;

    QWidget *m_body = nullptr;
    QWidget *m_footer = nullptr;
    QWidget *m_lockedBlock = nullptr;
    QPushButton *m_unlockButton = nullptr;
    QWidget *m_candidatesBlock = nullptr;
    QVBoxLayout *m_candidatesLayout = nullptr;
    QWidget *m_noMatchBlock = nullptr;
    QList<QPushButton *> m_candidateButtons;
    QList<QPushButton *> m_codeChips;
    QPushButton *m_modeOnce = nullptr;
    QPushButton *m_modeTask = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_rejectAndBlock = nullptr;
    QPushButton *m_reject = nullptr;
    QPushButton *m_approve = nullptr;
};
