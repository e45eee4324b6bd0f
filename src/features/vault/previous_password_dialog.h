#pragma once

#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class SessionController;

// Asks for the master password the vault had before it was changed on
// another device, for the changes made here that are still sealed under it
// (SessionController::previousPasswordRecordCount). It only collects the
// password, calls the controller and shows the outcome: a password that does
// not open them keeps it open with that message; it closes on success, and
// when the vault locks or nobody is signed in any more.
class PreviousPasswordDialog : public QWidget
{
    Q_OBJECT
public:
    // `count`: the changes waiting, as the notice that opens it says.
    PreviousPasswordDialog(SessionController &controller, int count, QWidget *parent = nullptr);
    ~PreviousPasswordDialog() override;

    static constexpr int kMaxWidth = 440;

    // Opens the prompt over `context`'s overlay layer. True once the changes
    // are open under the vault's password, false after Cancel (or a lock),
    // none when dismissed from outside (a click beside it, Escape).
    static QCoro::Task<std::optional<bool>> show(QWidget *context, SessionController &controller, int count);

    bool isBusy() const { return m_busy; }
    // The message under the field; none while it shows nothing.
    std::optional<QString> errorText() const;

    // What Enter and the confirm button do (tests await it).
    QCoro::Task<> submit();

private:
    enum class Problem { emptyPassword, wrongPassword, failed };

    void applyTexts();
    void setBusy(bool busy);
    void setProblem(std::optional<Problem> problem);
    void onControllerChanged();
    void closeWith(bool result);

    SessionController &m_controller;
    bool m_busy = false;
    std::optional<Problem> m_problem;
    // The count the prompt speaks of, given when it opens, read again while it waits.
    int m_count = 0;

    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QLineEdit *m_password = nullptr;
    QToolButton *m_eye = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_progressRow = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_progressText = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};
