#pragma once

#include <QString>
#include <QStringList>

class AppLocalizations;

// Rows of the app shell (start-up, privacy-agreement gate, legal dialogs, vault
// unlock, sync) and the shared words that screens of several areas use. Part
// of AppLocalizations.
class ShellTexts
{
public:
    QString account() const;
    QString agreeAndAuthorize() const;
    QString agreeAndContinue() const;
    QString agreementCopied() const;
    QString agreementVersionEffectiveDate() const;
    QString all() const;
    QString andText() const;
    QString backToPasswordPrompt() const;
    QString cancel() const;
    QString close() const;
    QString disagree() const;
    QString enterMasterPasswordHint() const;
    QString exitApp() const;
    QString forgotMasterPasswordPrompt() const;
    QString logout() const;
    QString masterPasswordWrong() const;
    QString password() const;
    QString passwordsDoNotMatchError() const;
    QString privacyNoticeDialogContent() const;
    QString privacyNoticeDialogTitle() const;
    QString privacyAgreementSaveFailed() const;
    QString privacyPolicy() const;
    QString privacyPolicyCopied() const;
    QString privacyRefuseWarning() const;
    QString syncAlreadyLatest() const;
    QString tipDialogTitle() const;
    QString trayQuit() const;
    QString trayShowWindow() const;
    QString unlockVaultSub() const;
    QString unlockVaultTitle() const;
    QString userAgreement() const;

    // "{digits} 位" / "{digits} digits".
    QString digitsUnit(int digits) const;

    // Two lines: the developer's legal name, then the website filing number.
    QStringList footerDeveloperLines() const;

protected:
    ShellTexts() = default;

private:
    const AppLocalizations &self() const;
};
