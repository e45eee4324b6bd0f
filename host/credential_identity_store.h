#pragma once

#include "passkey_host_records.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

// One identity offered to the system's autofill. Which fields mean something
// depends on the kind, as with the system's own identity types.
struct CredentialIdentity
{
    enum class Kind { Passkey, Password, OneTimeCode };
    Kind kind = Kind::Password;
    QString serviceIdentifier; // relying party id (passkey) or host (domain type)
    QString user;              // user name (passkey, password)
    QByteArray credentialId;   // passkey
    QByteArray userHandle;     // passkey
    QString label;             // one-time code
    QString recordIdentifier;
    std::optional<int> rank; // password only

    bool operator==(const CredentialIdentity &) const = default;
};

// The system's credential identity store, as the host uses it. Every request
// completes (whatever the outcome); failures are not reported.
class CredentialIdentityStore
{
public:
    virtual ~CredentialIdentityStore() = default;
    // Whether the user switched this program on as an autofill provider.
    virtual QCoro::Task<bool> isEnabled() = 0;
    virtual QCoro::Task<> replaceCredentialIdentities(QList<CredentialIdentity> identities) = 0;
    // The older form that takes password identities only.
    virtual QCoro::Task<> replacePasswordIdentities(QList<CredentialIdentity> identities) = 0;
    virtual QCoro::Task<> removeAllCredentialIdentities() = 0;
};

// Linux has no system identity store: never enabled, every request a no-op.
class UnavailableCredentialIdentityStore final : public CredentialIdentityStore
{
public:
    QCoro::Task<bool> isEnabled() override { co_return false; }
    QCoro::Task<> replaceCredentialIdentities(QList<CredentialIdentity>) override { co_return; }
    QCoro::Task<> replacePasswordIdentities(QList<CredentialIdentity>) override { co_return; }
    QCoro::Task<> removeAllCredentialIdentities() override { co_return; }
};

// What the identity store of this system accepts.
struct IdentityCapabilities
{
    bool passkeys = true;     // the passkey kind and the full replace request
    bool oneTimeCodes = true; // the one-time-code kind
};

// Builds the identities of the stored passkeys and password entries and
// replaces the store's set with them; removes them all while the vault is
// locked or both lists are empty.
namespace CredentialIdentityRegistration {

QCoro::Task<> replaceCredentialIdentities(CredentialIdentityStore &store, IdentityCapabilities capabilities,
                                          QList<PasskeyStoredRecord> passkeys, QList<PasswordStoredRecord> passwords,
                                          bool vaultLocked);

// The identities that replaceCredentialIdentities registers (none for the
// remove-all case), exposed for tests.
QList<CredentialIdentity> buildIdentities(IdentityCapabilities capabilities, const QList<PasskeyStoredRecord> &passkeys,
                                          const QList<PasswordStoredRecord> &passwords);

// Base64url (or standard Base64) without padding; none for any other character.
std::optional<QByteArray> decodeBase64Url(const QString &text);

} // namespace CredentialIdentityRegistration
