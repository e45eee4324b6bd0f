#pragma once

#include "core/utils/brands/brand_def.h"

#include <QList>
#include <QString>
#include <QStringList>

// Which catalogue rows the icon picker shows for a category and a query.
class IconPickerFilter
{
public:
    IconPickerFilter() = delete;

    // "all" and the four catalogue categories, in the picker's chip order.
    static QStringList categoryKeys();
    static inline const QString kAll = QStringLiteral("all");

    // The rows of `rows` (catalogue order kept) in `category` ("all": any)
    // whose name, English name, key or one keyword contains the trimmed,
    // lower-cased `query`; an empty query keeps the category's rows.
    static QList<const BrandDef *> filter(const QList<BrandDef> &rows, const QString &category, const QString &query);
};
