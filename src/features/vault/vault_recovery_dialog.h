#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class AppLocalizations;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class SessionController;

// The one dialog that opens an end-to-end encrypted vault: with the master
// password, with the device-owner check, or (recovery mode) with the recovery
// key and a new master password. It only collects input, calls the
// controller and shows the outcome; every failure stays inside it as its
// error text.
class VaultRecoveryDialog : public QWidget
{
    Q_OBJECT
public:
    VaultRecoveryDialog(SessionController &controller, bool initialRecoveryMode, QWidget *parent = nullptr);
    ~VaultRecoveryDialog() override;

    static constexpr int kMaxWidth = 420;
    static constexpr int kMinNewPasswordLength = 8;

    // Opens the dialog over `context`'s overlay layer. True after a successful
    // unlock or reset, false after Cancel or the close button, none when it
    // was dismissed from outside (a click beside it, Escape).
    static QCoro::Task<std::optional<bool>> show(QWidget *context, SessionController &controller,
                                                 bool initialRecoveryMode = false);

    bool isRecoveryMode() const { return m_recoveryMode; }
    bool isBusy() const { return m_busy; }
    std::optional<QString> errorText() const;

    // The actions behind the buttons (tests call them to await the outcome).
    QCoro::Task<> submitPassword();
    QCoro::Task<> submitBiometric();
    QCoro::Task<> submitRecovery();
    void setRecoveryMode(bool recovery);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();
    void setBusy(bool busy);
    // A text of the tables in the language handed (said again after a
    // switch), or the service's own message.
    using ErrorText = std::function<QString(const AppLocalizations &)>;
    void setError(std::optional<ErrorText> text);
    void closeWith(bool result);
    static QString failureText(const std::exception &error);

    SessionController &m_controller;
    bool m_recoveryMode = false;
    bool m_busy = false;
    std::optional<ErrorText> m_error;

    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QToolButton *m_close = nullptr;

    QWidget *m_unlockPage = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QLineEdit *m_password = nullptr;
    QToolButton *m_biometric = nullptr;
    QToolButton *m_passwordEye = nullptr;
    QPushButton *m_forgotLink = nullptr;

    QWidget *m_recoveryPage = nullptr;
    QLabel *m_recoveryKeyLabel = nullptr;
    QLineEdit *m_recoveryKey = nullptr;
    QLabel *m_newPasswordLabel = nullptr;
    QLineEdit *m_newPassword = nullptr;
    QToolButton *m_newPasswordEye = nullptr;
    QPushButton *m_backLink = nullptr;

    QLabel *m_errorPanel = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_primary = nullptr;
    QProgressBar *m_progress = nullptr;
};
