#pragma once

#include <QString>

class AppLocalizations;
class QObject;

// Rows of the account and vault dialogs opened from the settings page, and of
// the review prompt. Kept beside AppLocalizations rather than mixed into it,
// so that these rows do not rebuild every view; the language is the one
// AppLocalizations chose for the view tree.
class AccountDialogTexts
{
public:
    explicit AccountDialogTexts(const AppLocalizations &texts);
    // The rows for the view tree of `context` (Chinese when none is installed).
    static AccountDialogTexts of(const QObject *context);

    bool isZh() const { return m_zh; }

    QString vaultSetupTitle() const;
    QString vaultSetupStep1() const;
    QString vaultSetupInfo() const;
    QString vaultSetupPasswordLabel() const;
    QString vaultSetupPasswordHint() const;
    QString vaultSetupConfirmLabel() const;
    QString vaultSetupConfirmHint() const;
    QString vaultSetupNext() const;
    QString vaultSetupTooShort() const;
    QString vaultSetupKeyTitle() const;
    QString vaultSetupKeySub() const;
    QString vaultSetupCopyKey() const;
    QString vaultSetupKeyWarning() const;
    QString vaultSetupAcknowledge() const;
    QString vaultSetupFinish() const;
    QString vaultSetupKeyCopied() const;
    QString vaultSetupEnabled() const;
    QString vaultSetupAcknowledgeFirst() const;
    QString vaultSetupQuitTitle() const;
    QString vaultSetupQuitBody() const;
    QString vaultSetupQuitStay() const;
    QString vaultSetupQuitAnyway() const;
    QString vaultDisablePasswordLabel() const;
    QString vaultDisableRecoveryLabel() const;
    QString vaultDisablePasswordHint() const;
    QString vaultDisableUseRecoveryKey() const;
    QString vaultDisableUsePassword() const;
    QString vaultDisableEnterRecoveryKey() const;
    QString vaultDisableEnterPassword() const;
    QString vaultHealthTitle() const;
    QString vaultHealthSub() const;
    QString vaultHealthAttention() const;
    QString vaultHealthOptimal() const;
    QString vaultHealthSelfHeal() const;
    QString vaultHealthHealing() const;
    QString vaultHealthSelfHealDone() const;
    QString vaultHealthLocked() const;
    QString reviewPromptTitle() const;
    QString reviewPromptPositive() const;
    QString reviewPromptFeedback() const;
    QString reviewPromptLater() const;
    QString reviewPromptThanks() const;
    QString reviewPromptOpenFailed() const;
    QString vaultHealthProtected(int count) const;
    QString reviewPromptBody(int count) const;
    QString aboutVersionPill(const QString &version, const QString &toolkit) const;

private:
    QString pick(const QString &zh, const QString &en) const { return m_zh ? zh : en; }

    bool m_zh = true;
};
