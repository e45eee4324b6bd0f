#pragma once

// A record as the editor hands it to the session's save: every field the
// form shows, the kept envelope fields of the record it opened, version 0, no
// update time and no sealed payload (RecordEditForm::buildRecord, which the
// core suites cannot link). `edits` then changes what the user changed.

#include "core/models/totp_record.h"

inline TotpRecord editorCopy(const TotpRecord &opened, const TotpRecordChanges &edits)
{
    TotpRecordChanges changes;
    changes.id = opened.id();
    changes.name = opened.name();
    changes.issuer = opened.issuer();
    changes.clearIssuer = !opened.issuer();
    changes.secret = opened.secret();
    changes.clearSecret = !opened.secret();
    changes.digits = opened.digits();
    changes.period = opened.period();
    changes.algorithm = opened.algorithm();
    changes.iconKey = opened.iconKey();
    changes.clearIconKey = !opened.iconKey();
    changes.isArchived = opened.isArchived();
    changes.isFavorite = opened.isFavorite();
    changes.password = opened.password();
    changes.clearPassword = !opened.password();
    changes.clientVersion = TotpRecord::defaultClientVersion();
    changes.websiteUrl = opened.websiteUrl();
    changes.clearWebsiteUrl = !opened.websiteUrl();
    changes.notes = opened.notes();
    changes.clearNotes = !opened.notes();
    changes.folder = opened.folder();
    changes.clearFolder = !opened.folder();
    changes.customFields = opened.customFields();
    changes.passkeys = opened.passkeys();
    changes.unknownEnvelopeFields = opened.unknownEnvelopeFields();
    changes.syncVersion = 0;
    changes.createdAt = opened.createdAt();
    return TotpRecord().copyWith(changes).copyWith(edits);
}
