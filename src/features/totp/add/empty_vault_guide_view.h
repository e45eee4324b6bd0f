#pragma once

#include "widgets/centered_scroll.h"

#include <QCoroTask>

#include <functional>

class ActionCard;
class SessionController;

// How the restore from an offline backup ended: records came back, nothing
// came back (cancelled, or nothing valid), or the restore told the user
// itself (an error, entries left out).
enum class OfflineRestoreOutcome { restored, nothingRestored, reported };

// What the home screen shows in place of the list while the vault has no
// active records: a short message and three cards that start an import.
// The imports themselves belong to the import flows; the guide runs them
// through these hooks (the lead wires them) and reports imports that added
// records through `onImported`.
class EmptyVaultGuideView : public CenteredListView
{
    Q_OBJECT
public:
    struct Hooks
    {
        // The Google Authenticator migration by QR code; the number imported.
        std::function<QCoro::Task<int>(QWidget *context)> importFromGoogleAuthenticatorQr;
        // The import from other apps; the number imported.
        std::function<QCoro::Task<int>(QWidget *context)> showMigrationSheet;
        // The restore from an offline backup file. Empty: no file picker for
        // it here, which counts as cancelled.
        std::function<QCoro::Task<OfflineRestoreOutcome>(QWidget *context)> restoreFromOfflineBackup;
    };

    EmptyVaultGuideView(SessionController &controller, std::function<void()> onImported, Hooks hooks,
                        QWidget *parent = nullptr);

    ActionCard *googleCard() const { return m_googleCard; }
    ActionCard *thirdPartyCard() const { return m_thirdPartyCard; }
    ActionCard *backupCard() const { return m_backupCard; }

private:
    QCoro::Task<> runGoogleImport();
    QCoro::Task<> runThirdPartyImport();
    QCoro::Task<> runBackupRestore();

    SessionController &m_controller;
    std::function<void()> m_onImported;
    Hooks m_hooks;
    ActionCard *m_googleCard = nullptr;
    ActionCard *m_thirdPartyCard = nullptr;
    ActionCard *m_backupCard = nullptr;
};
