#include "host_domain_rules.h"

#include "core/utils/text_utils.h"

#include <QFile>
#include <QList>
#include <QSet>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {

// Compared with the first label of a host alone: "login.example.com" matches, "example.login.com"
// does not.
const QSet<QString> &signInLabels()
{
    static const QSet<QString> table{u"login"_s,    u"auth"_s, u"sso"_s,   u"accounts"_s, u"account"_s,
                                     u"passport"_s, u"id"_s,   u"idmsa"_s, u"oauth"_s,    u"signin"_s,
                                     u"cas"_s,      u"id1"_s,  u"hwid1"_s};
    return table;
}

// User sites of page, function and application hosting services.
const QSet<QString> &hostingSuffixes()
{
    static const QSet<QString> table{u"github.io"_s,       u"gitlab.io"_s,         u"pages.dev"_s,     u"workers.dev"_s,
                                     u"vercel.app"_s,      u"netlify.app"_s,       u"herokuapp.com"_s, u"web.app"_s,
                                     u"firebaseapp.com"_s, u"azurewebsites.net"_s, u"onrender.com"_s,  u"fly.dev"_s};
    return table;
}

// Keeps these suffixes right even when no public suffix list can be read: without the entry,
// "a.co.uk" and "b.co.uk" would then both reduce to "co.uk".
const QSet<QString> &countrySecondLevelSuffixes()
{
    static const QSet<QString> table{u"co.uk"_s,  u"org.uk"_s, u"ac.uk"_s,  u"gov.uk"_s, u"com.cn"_s, u"net.cn"_s,
                                     u"org.cn"_s, u"gov.cn"_s, u"edu.cn"_s, u"com.hk"_s, u"com.tw"_s, u"co.jp"_s,
                                     u"ne.jp"_s,  u"or.jp"_s,  u"com.au"_s, u"co.kr"_s,  u"com.sg"_s, u"com.br"_s,
                                     u"co.in"_s,  u"co.nz"_s,  u"com.my"_s, u"co.za"_s};
    return table;
}

const QList<QSet<QString>> &equivalentDomainGroups()
{
    static const QList<QSet<QString>> groups{
        {u"mi.com"_s, u"xiaomi.com"_s, u"xiaomi.cn"_s, u"miui.com"_s},
        {u"taobao.com"_s, u"tmall.com"_s, u"alipay.com"_s, u"aliyun.com"_s, u"alibaba.com"_s},
        {u"jd.com"_s, u"jd.hk"_s},
        {u"microsoft.com"_s, u"live.com"_s, u"outlook.com"_s, u"office.com"_s, u"xbox.com"_s},
        {u"google.com"_s, u"youtube.com"_s, u"gmail.com"_s},
        {u"apple.com"_s, u"icloud.com"_s, u"me.com"_s, u"mac.com"_s},
        {u"qq.com"_s, u"wechat.com"_s},
        {u"weibo.com"_s, u"weibo.cn"_s},
    };
    return groups;
}

// Empty parts are dropped, so a doubled or outer dot makes no label: "a..b" gives two.
QStringList labelsOf(const QString &host)
{
    return host.split(u'.', Qt::SkipEmptyParts);
}

// Needs at least two labels; both callers check the count first.
QString lastTwo(const QStringList &labels)
{
    return labels[labels.size() - 2] + u'.' + labels.last();
}

// Text that has no ACE form is kept as it is, so that such a rule or host does not collapse into
// an empty string.
QString ace(const QString &text)
{
    const QByteArray encoded = QUrl::toAce(text);
    return encoded.isEmpty() ? text : QString::fromLatin1(encoded);
}

// The system's public suffix list in ACE form, read on first use.
struct SuffixList
{
    QSet<QString> rules;
    QSet<QString> wildcards;  // "*.ck" stored as "ck"
    QSet<QString> exceptions; // "!www.ck" stored as "www.ck"
    bool loaded = false;

    SuffixList()
    {
        QFile file(HostDomainRules::publicSuffixListPath());
        if (!file.open(QIODevice::ReadOnly)) return;
        while (!file.atEnd()) {
            // A rule ends at the first space; trimming then removes the line break, which also
            // turns a blank line into an empty one.
            const QString line = QString::fromUtf8(file.readLine()).section(u' ', 0, 0).trimmed().toLower();
            if (line.isEmpty() || line.startsWith(u"//"_s)) continue;
            if (line.startsWith(u"!"_s))
                exceptions.insert(ace(line.mid(1)));
            else if (line.startsWith(u"*."_s))
                wildcards.insert(ace(line.mid(2)));
            else
                rules.insert(ace(line));
        }
        // A file that is missing or holds no plain rule leaves this false. Lookups then report "no
        // list" instead of applying the implicit rule to every host.
        loaded = !rules.isEmpty();
    }
};

const SuffixList &suffixList()
{
    // Initialised once, even when several threads arrive together; a change to the file shows
    // after a restart.
    static const SuffixList list;
    return list;
}

} // namespace

namespace HostDomainRules {

QString publicSuffixListPath()
{
    return u"/usr/share/publicsuffix/public_suffix_list.dat"_s;
}

QString normalizedHost(const QString &address)
{
    QString text = TextUtils::trimmed(address).toLower();
    if (text.isEmpty()) return {};
    // Without a scheme, "example.com/login" would parse as a path and yield no host.
    if (!text.contains(u"://"_s)) text.prepend(u"https://"_s);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    QString host = url.host();
    // "example.com." and "example.com" have to compare equal, so outer dots go.
    while (host.startsWith(u'.'))
        host.remove(0, 1);
    while (host.endsWith(u'.'))
        host.chop(1);
    return host.toLower();
}

bool isLocalHost(const QString &address)
{
    const QString host = normalizedHost(address);
    return host == u"localhost"_s || host == u"127.0.0.1"_s || host == u"::1"_s || host == u"[::1]"_s;
}

bool isInsecureRemoteHttp(const QString &address)
{
    // An address without a scheme counts as https and is not insecure here. The check for an empty
    // host is needed because an unparsable address is "not local" too.
    const QString text = TextUtils::trimmed(address).toLower();
    return text.startsWith(u"http://"_s) && !normalizedHost(text).isEmpty() && !isLocalHost(text);
}

QString publicSuffixOf(const QString &host)
{
    const SuffixList &list = suffixList();
    if (!list.loaded) return {};
    const QStringList labels = labelsOf(ace(host));
    if (labels.isEmpty()) return {};
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QString candidate = labels.mid(i).join(u'.');
        if (list.exceptions.contains(candidate)) return labels.mid(i + 1).join(u'.');
        if (list.rules.contains(candidate)) return candidate;
        if (i + 1 < labels.size() && list.wildcards.contains(labels.mid(i + 1).join(u'.'))) return candidate;
    }
    return labels.last(); // the implicit "*" rule
}

// "a.b.co.uk" gives "b.co.uk" from the country table. "x.alice.blogspot.com" with the listed
// suffix "blogspot.com" has 4 labels, of which 2 are suffix, so the last 3 remain:
// "alice.blogspot.com". A one-label suffix such as "com" falls through to the last two labels.
QString registrableDomain(const QString &addressOrHost)
{
    const QString host = normalizedHost(addressOrHost);
    if (host.isEmpty()) return {};
    const QStringList labels = labelsOf(host);
    if (labels.size() < 2) return host;
    const QString suffix = lastTwo(labels);
    // Each host under a hosting suffix is its own site, so it is not shortened.
    if (hostingSuffixes().contains(suffix)) return host;
    if (countrySecondLevelSuffixes().contains(suffix)) {
        if (labels.size() >= 3) return labels[labels.size() - 3] + u'.' + suffix;
        return suffix;
    }
    // Past the built-in tables the public suffix list decides, so that
    // "alice.blogspot.com" and "bob.blogspot.com" stay two sites.
    const QString publicSuffix = publicSuffixOf(host);
    if (!publicSuffix.isEmpty()) {
        // The suffix comes back in ACE form while the host may be in Unicode. Just the label count
        // is used, and the result is cut from the host's own spelling.
        const qsizetype suffixLabels = labelsOf(publicSuffix).size();
        if (suffixLabels >= labels.size()) return host; // the host is a public suffix itself
        if (suffixLabels >= 2) return labels.mid(labels.size() - suffixLabels - 1).join(u'.');
    }
    return suffix;
}

bool isHostedSiteHost(const QString &addressOrHost)
{
    const QStringList labels = labelsOf(normalizedHost(addressOrHost));
    return labels.size() >= 2 && hostingSuffixes().contains(lastTwo(labels));
}

bool isSignInHost(const QString &host)
{
    const QStringList labels = labelsOf(host);
    return !labels.isEmpty() && signInLabels().contains(labels.first());
}

bool areEquivalentDomains(const QString &a, const QString &b)
{
    for (const QSet<QString> &group : equivalentDomainGroups())
        if (group.contains(a) && group.contains(b)) return true;
    return false;
}

// Compares hosts alone; port and path play no part. The direction matters: target
// "login.example.com" with candidate "example.com" scores 85, the reverse 70, because the sign-in
// label is looked for in the target.
int urlMatchScore(const QString &target, const QString &candidate)
{
    QString ha = normalizedHost(target);
    const QString c = TextUtils::trimmed(candidate).toLower();
    QString hb = normalizedHost(c);
    if (ha.isEmpty() || hb.isEmpty()) return 0;
    // A plain-http page never gets a credential saved for the secure site.
    if (isInsecureRemoteHttp(target) && c.startsWith(u"https://"_s)) return 0;
    if (ha == hb) return 100;
    const QString wa = ha.startsWith(u"www."_s) ? ha.mid(4) : ha;
    const QString wb = hb.startsWith(u"www."_s) ? hb.mid(4) : hb;
    if (wa == wb) return 95;
    const QString ra = registrableDomain(wa);
    const QString rb = registrableDomain(wb);
    if (ra.isEmpty() || rb.isEmpty()) return 0;
    const bool hosted = isHostedSiteHost(wa) || isHostedSiteHost(wb);
    if (ra == rb) {
        if (hosted) return 0;
        return isSignInHost(wa) ? 85 : 70;
    }
    if (hosted) return 0;
    return areEquivalentDomains(ra, rb) ? 60 : 0;
}

QStringList serviceHosts(const QStringList &addresses, int limit)
{
    QStringList result;
    QSet<QString> taken;
    for (const QString &raw : addresses) {
        // Checked before each address, so a limit of zero or less gives an empty list.
        if (result.size() >= limit) break;
        const QString address = TextUtils::trimmed(raw);
        if (address.isEmpty()) continue;
        const QString host = normalizedHost(address);
        if (host.isEmpty() || taken.contains(host)) continue;
        if (host == u"localhost"_s || host == u"127.0.0.1"_s || host == u"::1"_s || host == u"[::1]"_s) {
            // A bare "localhost" is skipped, since the scheme has to be spelled out in the address
            // itself.
            const QString lower = address.toLower();
            if (!lower.startsWith(u"http://localhost"_s) && !lower.startsWith(u"http://127.0.0.1"_s)) continue;
        }
        taken.insert(host);
        result.append(host);
    }
    return result;
}

} // namespace HostDomainRules
