#include "core/utils/url_utils.h"

#include "core/utils/text_utils.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace {

bool hasScheme(const QString &value)
{
    static const QRegularExpression scheme(u"^[A-Za-z][A-Za-z0-9+.\\-]*:"_s);
    return scheme.match(value).hasMatch();
}

bool passesHostTest(const QString &rawHost, bool requireDot)
{
    const QString host = TextUtils::trimmed(rawHost).toLower();
    if (host.isEmpty()) return false;
    if (host == "localhost"_L1) return true;
    if (requireDot && !host.contains(u'.')) return false;
    if (host.startsWith(u'.') || host.endsWith(u'.')) return false;
    return !host.contains(".."_L1);
}

// The host as written, for the checks above: QUrl itself refuses some of the
// malformed hosts, and reading it back must not hide the rest. The rest of the
// address is read leniently: a character such as "|" or "{" in a path or query
// is percent-encoded, not a reason to refuse a website.
std::optional<QString> parsedHost(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid()) return std::nullopt;
    return url.host(QUrl::FullyDecoded);
}

} // namespace

bool UrlUtils::isNavigableWebUrl(const QString &value)
{
    const QString trimmed = TextUtils::trimmed(value);
    if (trimmed.isEmpty()) return false;
    for (const QChar c : trimmed) {
        if (TextUtils::isWhitespace(c)) return false;
    }

    if (!hasScheme(trimmed)) {
        const std::optional<QString> host = parsedHost(u"https://"_s + trimmed);
        return host && passesHostTest(*host, true);
    }
    const QString scheme = trimmed.left(trimmed.indexOf(u':')).toLower();
    if (scheme != "http"_L1 && scheme != "https"_L1) return false;
    const std::optional<QString> host = parsedHost(trimmed);
    return host && passesHostTest(*host, false);
}

std::optional<QUrl> UrlUtils::toLaunchableUri(const QString &value)
{
    if (!isNavigableWebUrl(value)) return std::nullopt;
    const QString trimmed = TextUtils::trimmed(value);
    const bool hasWebScheme =
        trimmed.startsWith("http://"_L1, Qt::CaseInsensitive) || trimmed.startsWith("https://"_L1, Qt::CaseInsensitive);
    return QUrl(hasWebScheme ? trimmed : u"https://"_s + trimmed, QUrl::TolerantMode);
}
