/*
 * Derives every field it sets from the id alone, so equal ids give equal values in each run, and
 * divisibility decides which optional fields are present.
 */
#pragma once

// The records the vault benchmarks store: a realistic mix of fields.

#include "core/models/totp_record.h"

#include <QString>

inline TotpRecord makeBenchRecord(qint64 id)
{
    using namespace Qt::Literals::StringLiterals;
    TotpRecordChanges changes{.id = id, .name = u"user%1@example.com"_s.arg(id), .secret = u"JBFHX9CSUMMI2IFV"_s};
    changes.issuer = u"Service %1"_s.arg(id);
    // Id 60 gets all four optional fields, id 7 none.
    if (id % 3 == 0) changes.password = u"correct horse battery staple %1"_s.arg(id);
    if (id % 4 == 0) changes.websiteUrl = u"https://login.example.com/%1"_s.arg(id);
    if (id % 5 == 0) changes.notes = u"备注 %1: recovery codes kept offline"_s.arg(id);
    if (id % 2 == 0) changes.folder = u"Work"_s;
    return TotpRecord().copyWith(changes);
}
