#pragma once

#include "core/utils/brands/brand_def.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Turns what a user typed into a record (issuer, name, chosen icon key,
// website, folder) into a brand from the built-in catalogue, or into initials
// on a palette colour when nothing matches. Pure computation over constant
// data; both entry points are memoised (at most 1024 entries each, oldest
// dropped first). Safe to call from any thread.
class BrandHelper
{
public:
    BrandHelper() = delete;

    // The catalogue row that best matches `text`, or null. Exact names, keys
    // and keywords win outright; otherwise rows score by dotted keywords
    // (domains, app identifiers), whole tokens and long keywords found inside
    // the text, with brands ahead of generic rows and the earlier row winning a
    // tie. Generic rows take part only when `includeGeneric` is set. Null or
    // blank text gives null. The pointer lives for the process.
    static const BrandDef *matchDef(const std::optional<QString> &text, bool includeGeneric = false);

    // The brand to draw for a record; never null. A repeated call with the
    // same arguments returns the same object while it is memoised.
    static std::shared_ptr<const BrandInfo> resolve(const std::optional<QString> &issuer, const QString &name,
                                                    const std::optional<QString> &iconKey = std::nullopt,
                                                    const std::optional<QString> &websiteUrl = std::nullopt,
                                                    const std::optional<QString> &folder = std::nullopt);

    // The whole catalogue in order.
    static const QList<BrandDef> &definitions();

    // The row with exactly this key (trimmed, lower-cased), or null.
    static const BrandDef *findByKey(const QString &key);

    // Up to two upper-cased user-perceived characters for a text: the first
    // letters of its first two words (split on white space, "_", "-" and "."),
    // else the first two characters of its one word; the part before an "@"
    // counts, and "?" stands in for nothing.
    static QString extractInitials(const QString &text);

    // The fallback palette: ten (colour, background) pairs.
    static const QList<std::pair<QRgb, QRgb>> &fallbackPalette();
};
