#pragma once

#include "features/account/account_dialog_kit.h"

#include <QCoroTask>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class SessionController;

// Deletes the signed-in cloud account after the risk list, the agreement and
// the login password. The password goes as typed, like every other password
// path; a refused deletion keeps the session as it was.
class DeleteAccountDialog : public AccountDialogFrame
{
    Q_OBJECT
public:
    DeleteAccountDialog(SessionController &controller, QWidget *parent = nullptr);

    static constexpr int kMaxWidth = 420;

    // True when the account was deleted (the success toast is shown), false
    // after Cancel, none otherwise. A click beside it does nothing.
    static QCoro::Task<std::optional<bool>> show(QWidget *context, SessionController &controller);

    std::optional<QString> errorText() const;
    bool isDeleting() const { return m_deleting; }

    QCoro::Task<> confirmDelete();

private:
    void refresh();
    void setError(std::optional<AccountDialogKit::Text> text);

    SessionController &m_controller;
    bool m_deleting = false;
    std::optional<AccountDialogKit::Text> m_error;

    QCheckBox *m_agree = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_errorLine = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
    QProgressBar *m_spinner = nullptr;
};
