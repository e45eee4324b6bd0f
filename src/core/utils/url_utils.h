#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Whether a website value of a record can be opened, and the address to open.
// Never fails: unreadable input is simply not navigable.
class UrlUtils
{
public:
    UrlUtils() = delete;

    // True for an http(s) address, or a bare host with a dot (read as https);
    // "localhost" counts as a host. A null or blank value is not navigable.
    static bool isNavigableWebUrl(const QString &value);

    // The trimmed value as an address, with "https://" put in front unless it
    // already begins with http:// or https:// (any case); none when the value
    // is not navigable.
    static std::optional<QUrl> toLaunchableUri(const QString &value);
};
