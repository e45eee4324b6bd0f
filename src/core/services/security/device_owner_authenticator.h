#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <string>

// The kinds of biometric a device can have enrolled.
enum class BiometricType { face, fingerprint, iris, strong, weak };

// What the owner check shows and how it behaves. Each platform's prompt reads
// the texts meant for it; an empty text means the facility's own default.
struct DeviceOwnerPrompt
{
    QString localizedReason;
    QString title;          // Android's title; the desktop password dialog's title
    QString cancelButton;   // macOS, iOS, Android, the desktop password dialog
    QString fallbackButton; // macOS and iOS: the password button; desktop: the password field's hint
    QString confirmButton;  // the desktop password dialog's accept button
    QString biometricHint;  // Android

    // The device password or passcode is accepted instead of a biometric.
    bool biometricOnly = false;
    // The prompt survives the app going to the background and back.
    bool stickyAuth = true;
    // The facility shows no error dialogs of its own.
    bool useErrorDialogs = false;
    bool sensitiveTransaction = true;
    // Called once the user has answered the prompt, before the answer is
    // checked: from here on only the check runs, which should end soon.
    std::function<void()> onAnswered;
};

// A failure that the platform facility reported, with its code.
class DeviceOwnerAuthException : public std::exception
{
public:
    DeviceOwnerAuthException(QString code, QString message)
        : m_code(std::move(code)), m_message(std::move(message)),
          m_utf8(QString(m_code + QStringLiteral(" - ") + m_message).toStdString())
    {}

    const QString &code() const noexcept { return m_code; }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_code;
    QString m_message;
    std::string m_utf8;
};

// The platform's facility for proving that the device's owner is present
// (biometrics or the device password). SecurityService is its only caller; tests
// replace it with a fake. Every operation may throw DeviceOwnerAuthException or
// another std::exception; the caller decides what a failure means.
class DeviceOwnerAuthenticator
{
public:
    virtual ~DeviceOwnerAuthenticator() = default;

    // True when the device can check its owner at all (biometrics or password).
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // True when biometric hardware is present and can be asked.
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    // The enrolled biometric kinds; empty when none.
    virtual QCoro::Task<QList<BiometricType>> getAvailableBiometrics() = 0;
    // Shows the prompt; true only when the owner proved themselves, false when
    // they were refused or cancelled.
    virtual QCoro::Task<bool> authenticate(DeviceOwnerPrompt prompt) = 0;
};
