#pragma once

#include <QString>

#include <utility>

class QObject;

// Rows of the settings page that no other screen uses: the security tiles
// and their sheets, the services tiles, the background tile, and the page's
// own outcomes. A table of its own rather than a part of AppLocalizations, so
// that its rows do not rebuild every file that includes the shared table.
class SettingsPageTexts
{
public:
    explicit SettingsPageTexts(bool zh) : m_zh(zh) {}
    // The language installed for the view tree of `context` (see AppLocalizations::of).
    static SettingsPageTexts of(const QObject *context);
    bool isZh() const { return m_zh; }

    QString vaultHealthTitle() const;
    QString vaultHealthSub() const;
    QString aiAgentsTitle() const;
    QString aiAgentsSub() const;
    QString aiAgentsSignInFirst() const;
    QString shareAppTitle() const;
    QString shareAppSub() const;
    QString settingsLoginAction() const;
    QString vaultManagementLine() const;
    QString vaultSecurityTitle() const;
    QString vaultSecurityPoint1Title() const;
    QString vaultSecurityPoint1Body() const;
    QString vaultSecurityPoint2Title() const;
    QString vaultSecurityPoint2Body() const;
    QString vaultSecurityPoint3Title() const;
    QString vaultSecurityPoint3Body() const;
    QString vaultSecurityPoint4Title() const;
    QString vaultSecurityPoint4Body() const;
    QString languageChineseName() const;
    QString languageEnglishName() const;
    QString languageBadgeAuto() const;
    QString languageBadgeChinese() const;
    QString languageBadgeEnglish() const;
    QString encryptionAlgorithm() const;
    QString productLine() const;
    // The Linux form of the hide-on-close subtitle: the tray menu quits.
    QString hideOnCloseSubTray() const;
    // Why the switch has no effect: no system tray to hide the window in.
    QString hideOnCloseNoTray() const;
    // A restore or overwrite whose file holds no account.
    QString backupHeldNoAccounts() const;
    // Export and health while the encrypted vault is locked.
    QString exportNeedsUnlockedVault() const;
    QString healthNeedsUnlockedVault() const;
    // A manual sync while signed out.
    QString syncSignedOutNothing() const;
    // The progress panels of a large export and restore.
    QString backupExportInProgress() const;
    QString backupRestoreInProgress() const;
    // The update check found no answer (offline): no failure, and when it
    // tries again.
    QString updateCheckUnreachable() const;

private:
    QString pick(QString zh, QString en) const { return m_zh ? std::move(zh) : std::move(en); }
    bool m_zh;
};
