/*
 * Turns stored passkeys and password entries into the identities handed to the system's autofill
 * store. Control enters at replaceCredentialIdentities, which either clears the store or has
 * buildIdentities make the whole new set and passes it on in one request. Passkeys are keyed by
 * their decoded credential id, while password entries are spread over the hosts taken from their
 * URLs. Nothing is kept between calls, so each call needs the complete lists.
 */
#include "credential_identity_store.h"

#include "host_domain_rules.h"

#include "core/utils/text_utils.h"

using namespace Qt::Literals::StringLiterals;

namespace CredentialIdentityRegistration {

namespace {

QString firstHost(const PasswordStoredRecord &entry)
{
    for (const QString &url : entry.urls) {
        const QString host = HostDomainRules::normalizedHost(url);
        if (!host.isEmpty()) return host;
    }
    return {};
}

// A stored entry gives its kind and id, such as "pw:12". Without a positive id the lowercased
// username and site stand in, such as "pw_tmp:alice|example.com", so entries sharing both get the
// same identifier.
QString recordIdentifier(const PasswordStoredRecord &entry, const QString &prefix)
{
    if (entry.recordId >= 1) return prefix + u':' + QString::number(entry.recordId);
    const QString host = firstHost(entry);
    const QString site = host.isEmpty() ? entry.title.toLower() : host;
    return prefix + u"_tmp:"_s + entry.username.toLower() + u'|' + site;
}

QString passwordUser(const PasswordStoredRecord &entry)
{
    for (const QString &candidate : {entry.username, entry.title, entry.issuer, firstHost(entry)})
        if (!candidate.isEmpty()) return candidate;
    return u"Orvane"_s;
}

QString oneTimeCodeLabel(const PasswordStoredRecord &entry)
{
    QString label = entry.displayTitle();
    if (!entry.username.isEmpty()) label += u" · "_s + entry.username;
    return label;
}

QList<CredentialIdentity> passwordIdentities(const PasswordStoredRecord &entry, const QStringList &hosts)
{
    QList<CredentialIdentity> out;
    // An entry without a password may still yield one-time codes in buildIdentities.
    if (entry.password.isEmpty()) return out;
    for (const QString &host : hosts) {
        CredentialIdentity identity;
        identity.kind = CredentialIdentity::Kind::Password;
        identity.serviceIdentifier = host;
        identity.user = passwordUser(entry);
        identity.recordIdentifier = recordIdentifier(entry, u"pw"_s);
        identity.rank = entry.isFavorite ? 10 : 0;
        out.append(identity);
    }
    return out;
}

} // namespace

std::optional<QByteArray> decodeBase64Url(const QString &text)
{
    QString s = TextUtils::trimmed(text);
    s.replace(u'-', u'+').replace(u'_', u'/');
    // Restores the padding that Base64url leaves out: 6 characters become 8.
    while (s.size() % 4 != 0)
        s.append(u'=');
    const auto decoded = QByteArray::fromBase64Encoding(s.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Checks the original characters, since toLatin1 cannot represent all of them.
    for (QChar c : s)
        if (c.unicode() > 127) return std::nullopt;
    if (!decoded) return std::nullopt;
    return *decoded;
}

// With both capabilities on, an entry with two hosts, a password and a TOTP secret yields four
// identities: two passwords, then two codes.
QList<CredentialIdentity> buildIdentities(IdentityCapabilities capabilities, const QList<PasskeyStoredRecord> &passkeys,
                                          const QList<PasswordStoredRecord> &passwords)
{
    QList<CredentialIdentity> out;
    if (capabilities.passkeys) {
        for (const PasskeyStoredRecord &passkey : passkeys) {
            const auto credentialId = decodeBase64Url(passkey.credentialId);
            // A passkey is dropped when its credential id does not decode, whereas an undecodable
            // user handle only becomes empty.
            if (!credentialId) continue;
            CredentialIdentity identity;
            identity.kind = CredentialIdentity::Kind::Passkey;
            identity.credentialId = *credentialId;
            identity.userHandle = decodeBase64Url(passkey.userHandle).value_or(QByteArray());
            identity.serviceIdentifier = passkey.rpId;
            identity.user = passkey.userName.isEmpty() ? passkey.rpId : passkey.userName;
            identity.recordIdentifier = passkey.credentialId;
            out.append(identity);
        }
    }
    for (const PasswordStoredRecord &entry : passwords) {
        const QStringList hosts = HostDomainRules::serviceHosts(entry.urls, 5);
        if (hosts.isEmpty()) continue;
        out += passwordIdentities(entry, hosts);
        // Codes need the passkey capability too, because without it the set goes to the request
        // that takes passwords only.
        if (capabilities.passkeys && capabilities.oneTimeCodes && !entry.totpSecret.isEmpty()) {
            for (const QString &host : hosts) {
                CredentialIdentity identity;
                identity.kind = CredentialIdentity::Kind::OneTimeCode;
                identity.serviceIdentifier = host;
                identity.label = oneTimeCodeLabel(entry);
                identity.recordIdentifier = recordIdentifier(entry, u"otc"_s);
                out.append(identity);
            }
        }
    }
    return out;
}

// The lists are taken by value so they live in the coroutine across its suspension; the store is a
// reference and must outlive the task.
QCoro::Task<> replaceCredentialIdentities(CredentialIdentityStore &store, IdentityCapabilities capabilities,
                                          QList<PasskeyStoredRecord> passkeys, QList<PasswordStoredRecord> passwords,
                                          bool vaultLocked)
{
    if (vaultLocked || (passkeys.isEmpty() && passwords.isEmpty())) {
        co_await store.removeAllCredentialIdentities();
        co_return;
    }
    // The result can be empty, for instance when no entry has a usable host, and still replaces
    // the old set.
    QList<CredentialIdentity> identities = buildIdentities(capabilities, passkeys, passwords);
    if (capabilities.passkeys)
        co_await store.replaceCredentialIdentities(std::move(identities));
    else
        co_await store.replacePasswordIdentities(std::move(identities));
}

} // namespace CredentialIdentityRegistration
