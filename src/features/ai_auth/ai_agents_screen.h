#pragma once

#include "core/models/ai_auth_request_info.h"
#include "features/ai_auth/ai_consent_sheet.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

class AiAuthPushListener;
class ApiClient;
class QVBoxLayout;
class SecurityService;
class SessionController;

// Opens the AI agents screen over the window of `parent` for the signed-in
// user of `controller` (the settings page calls it). Returns at once.
void showAiAgentsScreen(QWidget *parent, SessionController &controller);

// The management page of AI credential authorization: the service switch,
// binding and revoking agents, lifting a domain block, the pending requests
// and the recent audit log. Holds the request listener while open. Every
// text from the service or an agent is plain text.
class AiAgentsScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 760;
    static constexpr int kPageHeight = 2000;

    AiAgentsScreen(ApiClient *client, QList<TotpRecord> records, bool vaultLocked,
                   AiConsentSheet::UnlockCallback unlock, QWidget *parent = nullptr,
                   AiAuthPushListener *listener = nullptr, SecurityService *security = nullptr);
    ~AiAgentsScreen() override;

    // A full page: the overlay gives it all the height it allows, before and
    // after the lists arrive, so the sheet never jumps. No height-for-width
    // (a wrapped label would give the outer layout one): the overlay would
    // then ask that layout, which knows only the scroll area's short hint.
    QSize sizeHint() const override { return {kMaxWidth, kPageHeight}; }
    bool hasHeightForWidth() const override { return false; }

    bool isLoading() const { return m_loading; }
    bool isFrozen() const { return m_frozen; }
    bool isServiceEnabled() const { return m_serviceEnabled; }
    bool isToggling() const { return m_toggling; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const QList<AiAgentInfo> &agents() const { return m_agents; }
    const QList<AiAuthRequestInfo> &pending() const { return m_pending; }
    const QList<AiAuthRequestInfo> &auditLogs() const { return m_auditLogs; }

    // The four lists together; only the latest load started is applied, so
    // an older answer never shows over a newer one.
    QCoro::Task<> loadAll(bool silent = false);
    QCoro::Task<> setServiceEnabled(bool enabled);
    QCoro::Task<> revokeAgent(AiAgentInfo agent);
    QCoro::Task<> unblockDomain(qint64 agentId, QString domain);
    QCoro::Task<> showCreateAgentDialog();
    QCoro::Task<> openConsentSheet(AiAuthRequestInfo request);

signals:
    // A load was applied (tests wait for it).
    void loaded();

private:
    void rebuild();
    QWidget *buildControlCard();
    QWidget *buildPendingCard();
    QWidget *buildAgentsCard();
    QWidget *buildAuditCard();
    QWidget *buildGuideCard();
    QWidget *sectionHeader(const QString &title, std::optional<int> count, const QString &trailing,
                           QWidget *action = nullptr);
    void onPendingChanged(const QList<AiAuthRequestInfo> &pending);
    void onApplicationStateChanged(Qt::ApplicationState state);
    // An overlay opened from this screen (an agent's binding, its token, a
    // request's review) closes when the screen goes (its session ended).
    void closeWithThisScreen(QWidget *content);

    ApiClient *m_client;
    QList<TotpRecord> m_records;
    bool m_vaultLocked;
    AiConsentSheet::UnlockCallback m_unlock;
    AiAuthPushListener &m_listener;
    SecurityService *m_security;

    bool m_loading = true;
    bool m_frozen = false;
    bool m_serviceEnabled = false;
    bool m_enabledByUser = false;
    bool m_toggling = false;
    std::optional<QString> m_loadError;
    QList<AiAgentInfo> m_agents;
    QList<AiAuthRequestInfo> m_pending;
    QList<AiAuthRequestInfo> m_auditLogs;
    quint64 m_loadGeneration = 0;

    QVBoxLayout *m_column = nullptr;
    QWidget *m_body = nullptr;
};
