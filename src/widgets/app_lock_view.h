#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QTimer;

// The cover of a locked app: badge, title, what to do, the last error and the
// unlock button. It has no state of its own; AuthGuard hands it everything it
// shows. Its texts follow `textsInChinese`, not the view tree's language.
class AppLockView : public QWidget
{
    Q_OBJECT
public:
    struct Model
    {
        QString biometricLabel;
        // This guard or the security service has a prompt open.
        bool authenticating = false;
        std::optional<QString> errorText;
        bool textsInChinese = true;
    };

    explicit AppLockView(QWidget *parent = nullptr);

    void setModel(const Model &model);
    const Model &model() const { return m_model; }

    // "Orvane" on desktop systems, "Orvane TOTP" elsewhere.
    static QString title();
    // The button's text for `model`.
    static QString buttonText(const Model &model);
    // A face icon when the label names a face ("面容", or "face" in any case),
    // else a fingerprint.
    static bool usesFaceIcon(const QString &biometricLabel);
    // A key when the label is the login password (this desktop's owner check).
    static bool usesKeyIcon(const QString &biometricLabel);

    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *unlockButton() const { return m_button; }

signals:
    // The user asked to unlock.
    void unlockRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool isDark() const;
    void applyModel();
    void updateButtonIcon();

    Model m_model;
    QLabel *m_title;
    QLabel *m_message;
    QLabel *m_error;
    QPushButton *m_button;
    QTimer *m_spinner;
    int m_spinnerAngle = 0;
};
