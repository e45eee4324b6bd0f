#pragma once

#include "features/auth/auth_icons.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QValidator>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ApiException;
class AppLocalizations;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QVariantAnimation;

// The shared pieces of the sign-in, registration and reset pages.

// A text field with a painted leading symbol and, for phone numbers, the fixed
// "+86" prefix behind a thin divider.
class AuthLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    AuthLineEdit(AuthIcon icon, QString prefix, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AuthIcon m_icon;
    QString m_prefix;
};

// Label, field and the validator's message under it. Clicking the label
// focuses the field. A password field has an eye button that shows and hides
// the text; a field with a clear button shows it only while non-empty. The
// message shown is kept as the rule that failed, so it is said again in the
// new language after a switch.
// Keeps in a phone field only what a phone number holds: digits, "+",
// spaces, dashes and brackets. A letter typed or pasted is dropped.
class PhoneNumberValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &position) const override;
};

class AuthTextField : public QWidget
{
    Q_OBJECT
public:
    struct Spec
    {
        QString objectName;
        AuthIcon icon = AuthIcon::person;
        QString prefix;
        bool password = false;
        bool clearButton = false;
    };
    // A complaint of the tables, said in the language it is given.
    using Message = std::function<QString(const AppLocalizations &texts)>;
    // The complaint about `text`, or an empty function when it passes.
    using Validator = std::function<Message(const QString &text)>;

    explicit AuthTextField(Spec spec, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QLabel *label() const { return m_label; }
    QLabel *errorLabel() const { return m_error; }
    QString text() const { return m_edit->text(); }
    // The label row may carry a note beside the label (cut with an ellipsis).
    void setNote(const QString &note);
    void setTexts(const QString &label, const QString &placeholder);
    void setToggleTooltips(const QString &show, const QString &hide);
    void setValidator(Validator validator) { m_validator = std::move(validator); }
    // Puts `widget` (a get-code button) beside the field, level with it
    // whether or not a message shows under the field.
    void addTrailingWidget(QWidget *widget);
    // Runs the validator and shows its message; true when the text passes.
    bool validate();
    void clearError();
    bool isMasked() const { return m_edit->echoMode() == QLineEdit::Password; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateToggle();
    void elideNote();
    void showMessage();

    AuthLineEdit *m_edit = nullptr;
    QHBoxLayout *m_editRow = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_error = nullptr;
    QAction *m_toggle = nullptr;
    QString m_showTip;
    QString m_hideTip;
    Validator m_validator;
    Message m_message;
};

// The controller's last error on an error-tinted box; hidden while there is none.
class AuthErrorBanner : public QFrame
{
    Q_OBJECT
public:
    explicit AuthErrorBanner(QWidget *parent = nullptr);
    ~AuthErrorBanner() override;
    // The controller's last error, none when it has none.
    void setMessage(const std::optional<QString> &message);
    // The failure the page caught from the operation that set that error:
    // while the error is this failure's, the banner says it in the view's
    // language (where the app wrote it in both) and follows a switch.
    void setFailure(const std::exception &error);
    QString message() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    QLabel *m_text;
    std::optional<QString> m_message;
    std::unique_ptr<ApiException> m_failure;
};

// A button that, while busy, is disabled and shows a turning ring before its
// busy text (or only the ring when the text is empty).
class BusyButton : public QPushButton
{
    Q_OBJECT
public:
    explicit BusyButton(QWidget *parent = nullptr);
    // `label` while idle; `busyLabel` with the ring while busy.
    void setLabels(const QString &label, const QString &busyLabel);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

private:
    void refresh();

    QString m_label;
    QString m_busyLabel;
    bool m_busy = false;
    QVariantAnimation *m_spin = nullptr;
};

// The tile with a symbol, the title and the subtitle at the top of a page.
class AuthHeader : public QWidget
{
    Q_OBJECT
public:
    AuthHeader(AuthIcon icon, QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &subtitle);

private:
    QLabel *m_title;
    QLabel *m_subtitle;
};

// A page of the sign-in flow: an optional bar with a back arrow and a column,
// at most 520 wide and centred, that scrolls. A click outside the fields takes
// the keyboard focus away. It ends with a result (a text) or none.
class AuthPage : public QWidget
{
    Q_OBJECT
public:
    AuthPage(bool hasBackBar, QWidget *parent = nullptr);

    QVBoxLayout *column() const { return m_column; }
    QPushButton *backButton() const { return m_back; }
    void setBackTooltip(const QString &tip);
    void setBackVisible(bool visible);

    // Ends the page; only the first call counts.
    void finish(std::optional<QString> result);
    bool isFinished() const { return m_finished; }

    static constexpr int kMaxWidth = 520;

signals:
    void finished(std::optional<QString> result);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    // The page is opaque: pushed over the home screen as a full-window page
    // (which paints nothing of its own) the list below showed through it.
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_bar = nullptr;
    QPushButton *m_back = nullptr;
    QVBoxLayout *m_column = nullptr;
    bool m_finished = false;
};

// "Already have an account? Sign In" and its kin: a muted lead text and an
// accent, bold link, centred.
QWidget *createAuthLinkRow(QLabel *lead, QPushButton *link, QWidget *parent);
