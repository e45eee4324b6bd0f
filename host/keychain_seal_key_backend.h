#pragma once

#include "device_seal_key_store.h"

#include <QString>

// The device seal key in the Secret Service (through QtKeychain). A system
// whose session bus offers no Secret Service reads as NoStore; a keyring that
// answers but refuses, stays locked or fails reads as Unreadable.
class KeychainSealKeyBackend final : public SealKeyBackend
{
public:
    explicit KeychainSealKeyBackend(QString service = QStringLiteral("orvane-totp"),
                                    QString entry = QStringLiteral("device_seal_key"));

    QCoro::Task<SealKeyRead> read() override;
    QCoro::Task<bool> write(const DeviceSealKey &key) override;

private:
    QString m_service;
    QString m_entry;
};
