#pragma once

#include "features/account/account_dialog_kit.h"

#include <QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class SessionController;

// Sends a complaint or a suggestion to the service, with a short description
// of the device and app. The text passes the crash privacy filter before it
// leaves (a pasted secret or link is not sent), and the account's phone
// number is never filled in as the contact: only what the user typed goes.
class FeedbackDialog : public AccountDialogFrame
{
    Q_OBJECT
public:
    FeedbackDialog(SessionController &controller, QWidget *parent = nullptr);

    static constexpr int kMaxWidth = 480;
    static constexpr int kMaxDetails = 500;

    // Completes when the dialog closes (close icon, Cancel or a sent
    // feedback). Neither a click beside it nor Escape closes it.
    static QCoro::Task<> show(QWidget *context, SessionController &controller);

    // "linux <version> / App v<version>", plus the crash reference when one
    // was recorded in this run.
    static QString deviceInfo();

    QString selectedType() const { return m_type; }
    std::optional<QString> errorText() const { return m_error; }
    bool isSubmitting() const { return m_submitting; }

    void selectType(const QString &type);
    QCoro::Task<> submit();
    void copySupportEmail();

private:
    void setSubmitting(bool submitting);
    void setError(std::optional<QString> text);
    void updateCounter();

    SessionController &m_controller;
    QString m_type;
    bool m_submitting = false;
    std::optional<QString> m_error;

    QLabel *m_banner = nullptr;
    QPushButton *m_complaint = nullptr;
    QPushButton *m_suggestion = nullptr;
    QPlainTextEdit *m_details = nullptr;
    QLabel *m_detailsError = nullptr;
    QLabel *m_counter = nullptr;
    QLineEdit *m_contact = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
    QProgressBar *m_spinner = nullptr;
};
