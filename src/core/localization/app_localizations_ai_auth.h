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
    QString listItemSeparator() const;
    QString aiPendingBannerMultiple(int count) const;
    // `agent` none or blank: aiAgentDefaultName.
    QString aiPendingBannerSingle(const QString &agent, const QString &credential) const;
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

protected:
    AiAuthLocalizationsX() = default;

private:
    const AppLocalizations &self() const;
};
