#pragma once

#include <QString>
#include <QStringList>

// The host's address rules: the normalised host of an address, its registrable
// domain, sign-in and hosted-site hosts, families of equivalent domains, how
// well two addresses name one site, and the hosts an entry is offered under.
// Pure functions of their arguments, the built-in tables and the public suffix
// list of the system (read once); safe on any thread.
namespace HostDomainRules {

// The host in lower case without surrounding dots, or "" when the address
// (a "https://" is assumed when it has no scheme) does not parse or has no host.
QString normalizedHost(const QString &address);
bool isLocalHost(const QString &address);
// A plain-http address on a host that is not local.
bool isInsecureRemoteHttp(const QString &address);
// The built-in tables first (hosting suffixes: the whole host; two-level
// country suffixes: three labels), then the public suffix list, so that two
// unrelated sites under any public suffix never share a registrable domain.
QString registrableDomain(const QString &addressOrHost);
bool isHostedSiteHost(const QString &addressOrHost);
bool isSignInHost(const QString &host);
bool areEquivalentDomains(const QString &a, const QString &b);
// 100, 95, 85, 70, 60 or 0; not symmetric (see the implementation's rules).
int urlMatchScore(const QString &target, const QString &candidate);
// Up to `limit` distinct hosts of the addresses, in their order; local hosts
// only when the address is plain http.
QStringList serviceHosts(const QStringList &addresses, int limit);

// The public suffix of a host in ACE form by the system's list; empty when the
// list is unavailable. Exposed for tests.
QString publicSuffixOf(const QString &host);
// Where the public suffix list is read from.
QString publicSuffixListPath();

} // namespace HostDomainRules
