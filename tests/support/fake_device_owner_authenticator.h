#pragma once

#include "core/services/security/device_owner_authenticator.h"

#include <QObject>

#include <QCoroSignal>

#include <stdexcept>

// A device-owner check that answers what the test tells it and records every
// prompt. With holdPrompts set, a prompt stays open until releasePrompt().
class FakeDeviceOwnerAuthenticator : public QObject, public DeviceOwnerAuthenticator
{
    Q_OBJECT
public:
    enum class Outcome {
        accepted,      // the owner proved themselves
        refused,       // wrong password, or cancelled: the facility answers false
        platformError, // the facility reports a failure with a code
        otherError,    // something else throws
        noPassword,    // the account has no login password to check (root's often)
    };

    bool deviceSupported = true;
    bool biometricHardware = false;
    QList<BiometricType> enrolled;
    // Every query throws (capability and name look-ups must survive it).
    bool queriesThrow = false;
    // The answers of the next prompts, first first; afterwards `outcome`.
    QList<Outcome> nextOutcomes;
    Outcome outcome = Outcome::accepted;
    bool holdPrompts = false;
    // A held prompt is one the user already answered: only its check holds.
    bool answerBeforeHolding = false;

    QList<DeviceOwnerPrompt> prompts;
    int openPrompts = 0;

    void releasePrompt() { emit released(); }

    QCoro::Task<bool> isDeviceSupported() override
    {
        throwIfAsked();
        co_return deviceSupported;
    }
    QCoro::Task<bool> canCheckBiometrics() override
    {
        throwIfAsked();
        co_return biometricHardware;
    }
    QCoro::Task<QList<BiometricType>> getAvailableBiometrics() override
    {
        throwIfAsked();
        // A copy: QCoro moves a non-const lvalue handed to co_return.
        co_return QList<BiometricType>(enrolled);
    }
    QCoro::Task<bool> authenticate(DeviceOwnerPrompt prompt) override
    {
        prompts.append(prompt);
        ++openPrompts;
        if (holdPrompts && answerBeforeHolding && prompt.onAnswered) prompt.onAnswered();
        if (holdPrompts) co_await qCoro(this, &FakeDeviceOwnerAuthenticator::released);
        --openPrompts;
        const Outcome answer = nextOutcomes.isEmpty() ? outcome : nextOutcomes.takeFirst();
        switch (answer) {
        case Outcome::accepted:
            co_return true;
        case Outcome::refused:
            co_return false;
        case Outcome::platformError:
            throw DeviceOwnerAuthException(QStringLiteral("LockedOut"), QStringLiteral("too many attempts"));
        case Outcome::noPassword:
            throw DeviceOwnerAuthException(QStringLiteral("NoPassword"), QStringLiteral("root"));
        case Outcome::otherError:
            break;
        }
        throw std::runtime_error("facility crashed");
    }

signals:
    void released();

private:
    void throwIfAsked() const
    {
        if (queriesThrow) throw DeviceOwnerAuthException(QStringLiteral("NotAvailable"), QStringLiteral("no facility"));
    }
};
