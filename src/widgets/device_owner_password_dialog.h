#pragma once

#include "core/services/security/device_owner_authenticator.h"
#include "core/services/security/pam_authenticator.h"

#include <QByteArray>
#include <QDialog>

#include <QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the user's own login password: the desktop's stand-in for the
// system's owner prompt. It only collects the password; PamAuthenticator checks it.
class DeviceOwnerPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    // Shows the prompt's title, reason, hint and button texts.
    explicit DeviceOwnerPasswordDialog(const DeviceOwnerPrompt &prompt, QWidget *parent = nullptr);
    ~DeviceOwnerPasswordDialog() override;

    // The typed password as UTF-8; empties the field. The caller owns the bytes
    // and wipes them.
    QByteArray takePassword();

    QLineEdit *passwordField() const { return m_password; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Shows a dialog above the active window, modal for the whole app, and
    // completes when it closes: the password, or none when the user cancelled.
    static QCoro::Task<std::optional<QByteArray>> ask(DeviceOwnerPrompt prompt);

    // The prompter that PamAuthenticator uses in the app: ask().
    static PamAuthenticator::PasswordPrompter prompter();

    // Installs the Linux owner check (this dialog plus PAM) on SecurityService::instance().
    static void installAsOwnerCheck();

private:
    QLineEdit *m_password;
    QPushButton *m_confirm;
    QPushButton *m_cancel;
};
