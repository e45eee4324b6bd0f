/*
 * Gives the import fuzz targets one shared set of English texts and one check of parsed records,
 * which aborts the process on a broken promise so that the fuzzer reports the input.
 */
#pragma once

#include "core/localization/app_localizations.h"
#include "core/models/totp_record.h"
#include "core/utils/import/import_candidates.h"

#include <cstdlib>

namespace import_fuzz {

inline const AppLocalizations &texts()
{
    static const AppLocalizations english{QLocale(QLocale::English)};
    return english;
}

// What every import promises the code generator.
inline void checkRecords(const ImportCandidates &records)
{
    for (const TotpRecord &record : records) {
        if (record.digits() != 6 && record.digits() != 8) std::abort();
        if (record.period() < 10 || record.period() > 120) std::abort();
        if (record.id() != 0) std::abort();
    }
}

} // namespace import_fuzz
