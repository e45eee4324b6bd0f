#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppLocalizations;
class QLabel;
class QLineEdit;
class QPushButton;

// A labelled password field of the backup dialogs: hidden text, an eye button
// that shows or hides it, and an error line under it. The typed text is
// overwritten when the field goes away. Its texts follow the window's
// language, its colours the theme.
class PasswordField : public QWidget
{
    Q_OBJECT
public:
    using Text = std::function<QString(const AppLocalizations &)>;

    PasswordField(const QString &objectName, Text label, Text hint, QWidget *parent = nullptr);
    ~PasswordField() override;

    QLineEdit *edit() const { return m_edit; }
    QPushButton *eyeButton() const { return m_eye; }
    QString text() const;
    bool isHidden() const;

    // Shows `error` under the field, or clears it for none.
    void setError(const std::optional<QString> &error);
    // The same with a row of the tables, read again when the language
    // changes; an empty one clears the error.
    void setErrorText(Text error);
    QString error() const;

private:
    void updateEye();
    void showError();

    QLineEdit *m_edit = nullptr;
    QPushButton *m_eye = nullptr;
    QLabel *m_error = nullptr;
    Text m_errorOf;
    QString m_fixedError;
    bool m_hasError = false;
};
