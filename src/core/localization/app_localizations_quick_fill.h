/*
 * Declares the quick-fill text getters as a base class that borrows its language choice from the
 * object derived from it. The getters are const and return QString by value, so callers own what
 * they get. AppLocalizations is only forward-declared, which is enough for a reference and avoids
 * a circular include.
 */
#pragma once

#include <QString>

class AppLocalizations;

// Rows of the desktop quick-fill palette and its options. Part of
// AppLocalizations.
class QuickFillTexts
{
public:
    QString quickFillSearchHint() const;
    QString quickFillClose() const;
    QString quickFillVaultLocked() const;
    QString quickFillVaultLockedBody() const;
    QString quickFillUnlockVault() const;
    QString quickFillNoMatch() const;
    QString quickFillFooter() const;
    QString quickFillFooterAutoType() const;
    QString quickFillPillUser() const;
    QString quickFillPillPass() const;
    QString quickFillPillOtp() const;
    QString quickFillPillType() const;
    QString quickFillNoUsername() const;
    QString quickFillUsernameCopied() const;
    QString quickFillPasswordCopied() const;
    QString quickFillNoPassword() const;
    QString quickFillOtpCopied(const QString &code) const;
    QString quickFillNoTotp() const;
    QString quickFillNothingToType() const;
    QString quickFillAutoTypeUnavailable() const;
    QString quickFillOptionsTitle() const;
    QString quickFillGlobalHotkey(const QString &label) const;
    QString quickFillGlobalHotkeySub() const;
    QString quickFillGlobalHotkeyUnavailable() const;
    QString quickFillAutoType() const;
    QString quickFillAutoTypeSub() const;
    QString quickFillAutoTypeCopyOnly() const;
    QString quickFillExtensionNote() const;
    QString quickFillOpen() const;
    QString quickFillDone() const;
    QString passkeySignatureBadge() const;

protected:
    // Protected, so that the class is default-constructed only as the base of another object,
    // which self() relies on.
    QuickFillTexts() = default;

private:
    // Gives the getters access to the derived object's pick(); the reference lives only as long as
    // this object.
    const AppLocalizations &self() const;
};
