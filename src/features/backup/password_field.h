#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// A labelled password field of the backup dialogs: hidden text, an eye button
// that shows or hides it, and an error line under it. The typed text is
// overwritten when the field goes away.
class PasswordField : public QWidget
{
    Q_OBJECT
public:
    PasswordField(const QString &objectName, const QString &label, const QString &hint, QWidget *parent = nullptr);
    ~PasswordField() override;

    QLineEdit *edit() const { return m_edit; }
    QPushButton *eyeButton() const { return m_eye; }
    QString text() const;
    bool isHidden() const;

    // Shows `error` under the field, or clears it for none.
    void setError(const std::optional<QString> &error);
    QString error() const;

private:
    void updateEye();

    QLineEdit *m_edit = nullptr;
    QPushButton *m_eye = nullptr;
    QLabel *m_error = nullptr;
};
