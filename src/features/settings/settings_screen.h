#pragma once

#include "features/settings/settings_page_hooks.h"
#include "features/totp/scanner/full_window_page.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class BackgroundOnCloseTile;
class QLabel;
class QPushButton;
class SecurityService;
class SessionController;
class SettingsCard;
class SettingsSwitch;
class SettingsTile;
class SoftwareUpdateTile;
class UpdateService;
class ClipboardGuardService;
class MacosWindowService;

// What the settings page reaches besides the controller; members left empty
// take the process's own services.
struct SettingsScreenEnvironment
{
    SecurityService *security = nullptr;
    ClipboardGuardService *clipboard = nullptr;
    UpdateService *updates = nullptr;
    MacosWindowService *window = nullptr;
    // Whether the desktop has a system tray; empty: QSystemTrayIcon's answer.
    std::function<bool()> trayAvailable;
    // Whether the software update tile is shown; empty: UpdatePolicy.
    std::function<bool()> updatePolicy;
};

// The settings page, pushed over the home screen as a full page: a user card
// (account line, sync badge, three metrics), the security, appearance, data
// and services cards, the account card and the footer. It reads the
// controller on every change and calls its operations; the tiles of other
// screens go through `hooks`. Escape and the back control close it.
class SettingsScreen : public FullWindowPage
{
    Q_OBJECT
public:
    SettingsScreen(SessionController &controller, SettingsPageHooks hooks, QWidget *parent = nullptr,
                   SettingsScreenEnvironment environment = {});
    ~SettingsScreen() override;

    // Opens the page over the window of `context`; completes when it closes.
    static QCoro::Task<> show(QWidget *context, SessionController &controller, SettingsPageHooks hooks,
                              SettingsScreenEnvironment environment = {});

    // Sets every text, badge and visibility from the controller and the
    // page's security fields. Runs on every change of the controller.
    void refresh();
    // Reads the app-lock switch, the auto-lock timeout, the biometric name
    // and the clipboard switch; the lock tile waits for it.
    QCoro::Task<> loadSecuritySettings();
    bool isLoading() const { return m_isLoading; }
    bool biometricEnabled() const { return m_biometricEnabled; }
    int autoLockSeconds() const { return m_autoLockSeconds; }
    bool clipboardAutoClear() const { return m_clipboardAutoClear; }

    // --- Tap handlers (also what the tiles run) --------------------------------
    QCoro::Task<> toggleBiometric(bool on);
    QCoro::Task<> chooseAutoLock();
    QCoro::Task<> lockNow();
    QCoro::Task<> setClipboardAutoClear(bool on);
    QCoro::Task<> handleVaultEncryptionTap();
    QCoro::Task<> showVaultManagementSheet();
    QCoro::Task<> openVaultHealth();
    QCoro::Task<> openAiAgents();
    QCoro::Task<> chooseTheme();
    QCoro::Task<> chooseLanguage();
    QCoro::Task<> chooseOrientation();
    QCoro::Task<> openArchived();
    QCoro::Task<> exportBackup();
    QCoro::Task<> importBackup();
    QCoro::Task<> importFromThirdParty();
    QCoro::Task<> refreshRecords();
    QCoro::Task<> clearLocalData();
    QCoro::Task<> openSignIn();
    QCoro::Task<> changePassword();
    QCoro::Task<> confirmLogout();
    QCoro::Task<> deleteAccount();
    QCoro::Task<> shareApp();
    // Closes the page (back, Escape, sign-out, lock now).
    void closePage();

    // The orientation tile's value: index 0 system, 1 portrait, 2 landscape.
    static QString orientationLabel(int index, bool zh);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    void refreshLabel();
    SettingsTile *addTile(SettingsCard *card, const QString &name, int glyph, const QColor &tint,
                          std::function<QCoro::Task<>()> onTap);
    SecurityService &security() const;

    SessionController &m_controller;
    SettingsPageHooks m_hooks;
    SettingsScreenEnvironment m_env;
    bool m_isLoading = true;
    bool m_biometricEnabled = false;
    int m_autoLockSeconds = 0;
    QString m_biometricLabel;
    bool m_clipboardAutoClear = true;

    QLabel *m_title = nullptr;
    QPushButton *m_back = nullptr;
    QLabel *m_avatar = nullptr;
    QLabel *m_account = nullptr;
    QLabel *m_badge = nullptr;
    QPushButton *m_signIn = nullptr;
    QLabel *m_metricValues[3] = {};
    QLabel *m_metricLabels[3] = {};
    QLabel *m_sectionTitles[4] = {};
    SettingsCard *m_cards[5] = {};
    QWidget *m_syncSpinnerHolder = nullptr;

    SettingsTile *m_vaultTile = nullptr;
    QLabel *m_vaultBadge = nullptr;
    SettingsTile *m_healthTile = nullptr;
    SettingsTile *m_aiTile = nullptr;
    SettingsTile *m_providerTile = nullptr;
    QLabel *m_providerPill = nullptr;
    SettingsTile *m_bioTile = nullptr;
    SettingsSwitch *m_bioSwitch = nullptr;
    SettingsTile *m_autoLockTile = nullptr;
    SettingsTile *m_lockNowTile = nullptr;
    SettingsTile *m_clipboardTile = nullptr;
    SettingsSwitch *m_clipboardSwitch = nullptr;
    SettingsTile *m_themeTile = nullptr;
    SettingsTile *m_languageTile = nullptr;
    SettingsTile *m_orientationTile = nullptr;
    BackgroundOnCloseTile *m_backgroundTile = nullptr;
    SettingsTile *m_archivedTile = nullptr;
    QLabel *m_archivedPill = nullptr;
    SettingsTile *m_exportTile = nullptr;
    SettingsTile *m_importTile = nullptr;
    SettingsTile *m_migrationTile = nullptr;
    SettingsTile *m_syncTile = nullptr;
    QWidget *m_syncSpinner = nullptr;
    SettingsTile *m_clearTile = nullptr;
    SettingsTile *m_agreementTile = nullptr;
    SettingsTile *m_privacyTile = nullptr;
    SettingsTile *m_feedbackTile = nullptr;
    SoftwareUpdateTile *m_updateTile = nullptr;
    SettingsTile *m_shareTile = nullptr;
    SettingsTile *m_aboutTile = nullptr;
    SettingsTile *m_loginTile = nullptr;
    SettingsTile *m_changePasswordTile = nullptr;
    SettingsTile *m_logoutTile = nullptr;
    SettingsTile *m_deleteTile = nullptr;
    QLabel *m_footerProduct = nullptr;
    QLabel *m_footerLegal = nullptr;
    QLabel *m_footerTag = nullptr;
};
