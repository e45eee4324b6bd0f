#pragma once

#include <QString>

#include <QCoroTask>

#include <stdexcept>
#include <string>

// Storing the acceptance failed. The message is the user text, in the
// language of AppLocaleState.
class PrivacyAgreementSaveError : public std::runtime_error
{
public:
    explicit PrivacyAgreementSaveError(QString message)
        : std::runtime_error(message.toStdString()), m_message(std::move(message))
    {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// Whether the user accepted the current privacy agreement. Everything that
// reports to the maker or mirrors data waits for this.
class PrivacyService
{
public:
    PrivacyService() = delete;

    // The version whose acceptance counts; an older stored version does not.
    static inline const QString kAgreementVersion = QStringLiteral("2.0.0");

    // True on HarmonyOS without reading; else true exactly when the stored
    // acceptance equals kAgreementVersion. A read error gives false. Never throws.
    static QCoro::Task<bool> hasAcceptedPrivacyAgreement();
    static bool hasAcceptedPrivacyAgreementSync();

    // Stores kAgreementVersion. Throws PrivacyAgreementSaveError when the
    // store fails or does not keep the value.
    static QCoro::Task<> acceptPrivacyAgreement();
};
