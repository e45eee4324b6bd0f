#pragma once

#include "features/account/account_dialog_kit.h"

#include <QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class SessionController;

// Turns end-to-end encryption off after the user proves the right with the
// master password or (recovery mode) the recovery key. The controller
// refuses a wrong secret on this device before anything is decrypted or
// sent, and a record that cannot be opened stops the switch with nothing
// changed; the dialog shows its message and stays.
class VaultDisableDialog : public AccountDialogFrame
{
    Q_OBJECT
public:
    VaultDisableDialog(SessionController &controller, QWidget *parent = nullptr);

    static constexpr int kMaxWidth = 420;

    // True when encryption was turned off, false after Cancel or the close
    // button, none when dismissed from outside (a click beside it, Escape).
    static QCoro::Task<std::optional<bool>> show(QWidget *context, SessionController &controller);

    bool isRecoveryMode() const { return m_recoveryMode; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> errorText() const;

    void setRecoveryMode(bool recovery);
    QCoro::Task<> confirmDisable();

private:
    void retranslate();
    void setBusy(bool busy);
    void setError(std::optional<AccountDialogKit::Text> text);

    SessionController &m_controller;
    bool m_recoveryMode = false;
    bool m_busy = false;
    std::optional<AccountDialogKit::Text> m_error;

    QLabel *m_fieldLabel = nullptr;
    QLineEdit *m_input = nullptr;
    QToolButton *m_eye = nullptr;
    QPushButton *m_modeLink = nullptr;
    QLabel *m_errorLine = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
    QProgressBar *m_spinner = nullptr;
};
