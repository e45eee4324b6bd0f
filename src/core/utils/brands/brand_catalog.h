#pragma once

#include "core/utils/brands/brand_def.h"

#include <QList>

namespace BrandCatalog {
// The 98 rows in their fixed order (order decides ties): popular brands,
// developer services, China platforms, then the generic rows. Built on first
// use; the reference lives for the process.
const QList<BrandDef> &rows();
} // namespace BrandCatalog
