/*
 * Narrows the icon catalogue by category first and then by a text search that ignores case.
 */
#include "features/totp/edit/icon_picker_filter.h"

QStringList IconPickerFilter::categoryKeys()
{
    return {kAll, BrandCategory::popular, BrandCategory::chinaPlatforms, BrandCategory::developer,
            BrandCategory::general};
}

QList<const BrandDef *> IconPickerFilter::filter(const QList<BrandDef> &rows, const QString &category,
                                                 const QString &query)
{
    const QString q = query.trimmed().toLower();
    QList<const BrandDef *> matches;
    for (const BrandDef &row : rows) {
        if (category != kAll && category != row.category) continue;
        bool in = q.isEmpty() || row.name.toLower().contains(q) || row.key.toLower().contains(q) ||
                  (row.nameEn && row.nameEn->toLower().contains(q));
        // Keywords are tried only when name, key and English name all failed.
        for (qsizetype i = 0; !in && i < row.keywords.size(); ++i)
            in = row.keywords.at(i).toLower().contains(q);
        // The result points into `rows`, which must stay alive and unmodified while it is used.
        if (in) matches.append(&row);
    }
    return matches;
}
