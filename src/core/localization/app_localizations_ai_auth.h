#pragma once

#include <QString>

class AppLocalizations;

// Rows of the AI authorization screens. Part of AppLocalizations.
class AiAuthLocalizationsX
{
public:
    QString aiAgentDefaultName() const;
    QString aiAgentStatusActive() const;
    QString aiAgentStatusPaused() const;
    QString aiAgentStatusRevoked() const;
    QString aiConsentSelectMatchCodeError() const;
    QString aiConsentNoMatchingRecord() const;
    QString aiConsentAuthFailed() const;
    // The owner check gave no result within its bound: nothing was shared.
    QString aiConsentCheckNoAnswer() const;
    // The service did not answer a decision within its bound: it may or may
    // not have arrived.
    QString aiConsentNoAnswer() const;
    // The request left the pending list while its sheet was open (expired,
    // or decided on another device).
    QString aiConsentRequestGone() const;
    QString listItemSeparator() const;
    QString aiPendingBannerMultiple(int count) const;
    // `agent` none or blank: aiAgentDefaultName.
    QString aiPendingBannerSingle(const QString &agent, const QString &credential) const;
    // A row of the agents screen's pending card: the agent asks for the
    // domain, with no word after it in English.
    QString aiPendingRowTitle(const QString &agent, const QString &domain) const;
    QString aiCountAgents(int count) const;
    QString aiCountRecords(int count) const;
    // Lower-case scope ids are named; anything else is shown as it is.
    QString aiScopeLabel(const QString &scope) const;
    QString aiConsentScopeLabel(const QString &scope) const;
    // Compared without regard to case; a status the app does not know is
    // shown as the service sent it, never as a made-up "Pending".
    QString aiStatusLabel(const QString &status) const;
    QString aiMetricAgentsLabel(bool running) const;
    // The action of an AI request's system notification.
    QString aiNotificationReviewAction() const;

    QString aiAgentRevoke() const;
    QString aiAuditLogsTrailing() const;
    QString aiAuthScreenTitle() const;
    QString aiBindActionShort() const;
    QString aiBindAgent() const;
    QString aiBindAgentNow() const;
    QString aiBindDialogTitle() const;
    QString aiBindNameHint() const;
    QString aiBindNameLabel() const;
    QString aiBindScopesTitle() const;
    QString aiBoundTokenHint() const;
    QString aiBtnApproveNow() const;
    // The pending row's button on the agents screen.
    QString aiBtnReview() const;
    QString aiBtnConfirmRevoke() const;
    QString aiBtnCopyToken() const;
    QString aiBtnDone() const;
    QString aiBtnGenerateToken() const;
    QString aiBtnStarting() const;
    QString aiBtnStartService() const;
    QString aiBtnStopService() const;
    QString aiConsentApproving() const;
    QString aiConsentHighRiskScopeTip() const;
    QString aiConsentMatchCodeEscalationHint() const;
    QString aiConsentMatchCodePrompt() const;
    QString aiConsentModeOnce() const;
    QString aiConsentModeTask() const;
    QString aiConsentReasonHeader() const;
    QString aiConsentReject() const;
    QString aiConsentRejectAndBlock() const;
    QString aiConsentSelectCredential() const;
    QString aiConsentSheetTitle() const;
    QString aiConsentUnlockVaultNow() const;
    QString aiConsentVaultLockedTip() const;
    QString aiConsentVerifyAndApprove() const;
    QString aiEmptyAgentsSubDisabled() const;
    QString aiEmptyAgentsSubEnabled() const;
    QString aiEmptyAgentsTitle() const;
    QString aiEmptyAuditSub() const;
    QString aiEmptyAuditTitle() const;
    QString aiGuideDesc1() const;
    QString aiGuideDesc2() const;
    QString aiGuideDesc3() const;
    QString aiGuideTitle1() const;
    QString aiGuideTitle2() const;
    QString aiGuideTitle3() const;
    QString aiLoadFailed() const;
    QString aiMetricAuditLogs() const;
    QString aiMetricChannelStatus() const;
    QString aiMetricOff() const;
    QString aiMetricRunning() const;
    QString aiRetryLoad() const;
    QString aiRevokeDialogContent() const;
    QString aiSectionAgents() const;
    QString aiSectionAuditLogs() const;
    QString aiSectionControl() const;
    QString aiSectionPending() const;
    QString aiSectionSecurity() const;
    QString aiServiceDescDisabled() const;
    QString aiServiceDescEnabled() const;
    QString aiServiceTitle() const;
    QString aiStatusDisabledPill() const;
    QString aiStatusPausedPill() const;
    QString aiStatusRunningPill() const;
    QString aiToastServiceStarted() const;
    QString aiToastServiceStopped() const;
    QString aiTokenCopied() const;
    QString aiAgentBlockedDomain(const QString &domain) const;
    QString aiBoundDialogTitle(const QString &name) const;
    QString aiConsentRequestIp(const QString &ip) const;
    QString aiConsentTargetDomain(const QString &domain) const;
    QString aiRevokeDialogTitle(const QString &name) const;
    // `agent` none or blank: aiAgentDefaultName.
    QString aiConsentAuthReason(const QString &agent, const QString &credential) const;

protected:
    AiAuthLocalizationsX() = default;

private:
    const AppLocalizations &self() const;
};
