#pragma once

#include "features/account/account_dialog_kit.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class SessionController;

// Turns on end-to-end encryption of the vault in two steps: the master
// password twice, then the recovery key the controller returns, shown once,
// with an acknowledgement before the dialog may close. Encryption is in force
// from step 2 on, so nothing but Finish closes that step: no click beside
// it, no Escape, and closing the window asks first.
class VaultSetupDialog : public AccountDialogFrame
{
    Q_OBJECT
public:
    VaultSetupDialog(SessionController &controller, QWidget *parent = nullptr);
    ~VaultSetupDialog() override;

    static constexpr int kMaxWidth = 440;
    static constexpr int kMinPasswordLength = 8;

    // Opens the dialog over `context`'s overlay layer: true after step 2 was
    // finished, false after Cancel on step 1 (and when the overlay went away).
    static QCoro::Task<bool> show(QWidget *context, SessionController &controller);

    int step() const { return m_step; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> errorText() const;
    QString recoveryKey() const { return m_recoveryKey; }

    // The buttons' actions (tests await them).
    QCoro::Task<> submitStep1();
    void copyRecoveryKey();
    void finish();
    // Step 2 with `key` as if the switch-over had just returned it (pictures).
    void presentRecoveryKey(const QString &key)
    {
        m_recoveryKey = key;
        showStep2();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showStep2();
    void setBusy(bool busy);
    void setError(std::optional<AccountDialogKit::Text> text);
    QCoro::Task<> confirmQuit();

    SessionController &m_controller;
    int m_step = 1;
    bool m_busy = false;
    bool m_quitAsked = false;
    bool m_quitAllowed = false;
    std::optional<AccountDialogKit::Text> m_error;
    QString m_recoveryKey;
    QPointer<QWidget> m_window;

    QWidget *m_step1 = nullptr;
    QWidget *m_step2 = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_confirmation = nullptr;
    QLabel *m_errorLine = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_next = nullptr;
    QProgressBar *m_nextSpinner = nullptr;
    QLabel *m_keyLabel = nullptr;
    QCheckBox *m_acknowledge = nullptr;
    QPushButton *m_finish = nullptr;
};
