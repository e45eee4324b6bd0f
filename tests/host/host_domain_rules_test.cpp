// The host's address rules: normalised hosts, registrable domains backed by
// the public suffix list, and the match table between two addresses.

#include "host_domain_rules.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace HostDomainRules;

namespace {

TEST(HostDomainRules, NormalisesHosts)
{
    // The scheme is optional; blanks around the address, upper case, the final dot, the port and
    // IPv6 brackets all go. Blank input, an address without a host and a space inside the host
    // give an empty string. International names stay in Unicode.
    const std::vector<std::pair<QString, QString>> cases = {
        {u"  HTTPS://Mail.Example.COM./inbox?x=1 "_s, u"mail.example.com"_s},
        {u"example.com/path"_s, u"example.com"_s},
        {u"http://[::1]:8080/"_s, u"::1"_s},
        {u""_s, u""_s},
        {u"   "_s, u""_s},
        {u"http://"_s, u""_s},
        {u"https://exa mple.com"_s, u""_s},
        {u"https://MÜNCHEN.de"_s, u"münchen.de"_s},
    };
    for (const auto &[address, host] : cases)
        EXPECT_EQ(normalizedHost(address), host) << address.toStdString();
}

TEST(HostDomainRules, RegistrableDomains)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {u"a.b.mail.example.com"_s, u"example.com"_s},
        {u"www.shop.example.co.uk"_s, u"example.co.uk"_s},
        {u"alice.github.io"_s, u"alice.github.io"_s},
        {u"localhost"_s, u"localhost"_s},
        {u"co.uk"_s, u"co.uk"_s},
        // Past the built-in tables: the public suffix list.
        {u"shop.example.com.mx"_s, u"example.com.mx"_s},
        {u"alice.blogspot.com"_s, u"alice.blogspot.com"_s},
        {u"www.example.org.au"_s, u"example.org.au"_s},
        {u"www.例子.中国"_s, u"例子.中国"_s},
    };
    for (const auto &[host, domain] : cases)
        EXPECT_EQ(registrableDomain(host), domain) << host.toStdString();
}

TEST(HostDomainRules, MatchScores)
{
    struct Case
    {
        QString target;
        QString candidate;
        int score;
    };
    // The score depends on direction: a login host as target against app gives 85, the reverse 70.
    // An equal host gives 100, a www difference 95, plain siblings 70, and outlook.com against
    // live.com 60 although their domains differ. Paths and ports do not lower a score, and
    // localhost is exempt from the http rule.
    const std::vector<Case> cases = {
        {u"https://example.com/login"_s, u"https://example.com"_s, 100},
        {u"https://example.com"_s, u"https://www.example.com"_s, 95},
        {u"https://login.example.com"_s, u"https://app.example.com"_s, 85},
        {u"https://app.example.com"_s, u"https://login.example.com"_s, 70},
        {u"https://a.example.com"_s, u"https://b.example.com"_s, 70},
        {u"https://alice.github.io"_s, u"https://bob.github.io"_s, 0},
        {u"https://outlook.com"_s, u"https://live.com"_s, 60},
        {u"https://example.com"_s, u"https://example.org"_s, 0},
        // Insecure http never matches a secure candidate; the reverse does.
        {u"http://example.com"_s, u"https://example.com"_s, 0},
        {u"https://example.com"_s, u"http://example.com"_s, 100},
        {u"http://localhost:3000"_s, u"https://localhost"_s, 100},
        // Unrelated sites under a suffix the built-in tables lack.
        {u"https://alice.blogspot.com"_s, u"https://bob.blogspot.com"_s, 0},
        {u"https://shop.example.com.mx"_s, u"https://other.com.mx"_s, 0},
        {u"https://a.shop.com.mx"_s, u"https://b.shop.com.mx"_s, 70},
        // International names in either form.
        {u"https://例子.中国"_s, u"https://www.例子.中国"_s, 95},
        {u"https://bücher.de"_s, u"https://xn--bcher-kva.de"_s, 100},
        {u""_s, u"https://example.com"_s, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(urlMatchScore(c.target, c.candidate), c.score)
            << c.target.toStdString() << " vs " << c.candidate.toStdString();
}

TEST(HostDomainRules, LocalAndInsecureHosts)
{
    // Both full addresses and bare hosts are accepted. The whole host must match, so
    // localhost.example.com counts as remote.
    EXPECT_TRUE(isLocalHost(u"http://127.0.0.1:8080"_s));
    EXPECT_TRUE(isLocalHost(u"localhost"_s));
    EXPECT_FALSE(isLocalHost(u"localhost.example.com"_s));
    EXPECT_TRUE(isInsecureRemoteHttp(u" HTTP://example.com "_s));
    EXPECT_FALSE(isInsecureRemoteHttp(u"http://localhost"_s));
    EXPECT_FALSE(isInsecureRemoteHttp(u"https://example.com"_s));
    EXPECT_TRUE(isSignInHost(u"accounts.google.com"_s));
    EXPECT_FALSE(isSignInHost(u""_s));
}

TEST(HostDomainRules, ServiceHosts)
{
    // Duplicates are judged by normalised host, not by address: the two localhost entries become
    // one, as do the two for a.com. The blank entry is dropped and first-seen order is kept.
    EXPECT_EQ(serviceHosts({u"https://localhost"_s, u"http://localhost:8080/x"_s, u" https://A.com "_s,
                            u"https://a.com/other"_s, u""_s},
                           5),
              (QStringList{u"localhost"_s, u"a.com"_s}));
    QStringList seven;
    for (int i = 1; i <= 7; ++i)
        seven.append(u"https://h%1.com"_s.arg(i));
    // The second argument caps the list; the earliest hosts stay, so h6 and h7 are cut.
    EXPECT_EQ(serviceHosts(seven, 5).size(), 5);
    EXPECT_EQ(serviceHosts(seven, 5).first(), u"h1.com"_s);
}

} // namespace
