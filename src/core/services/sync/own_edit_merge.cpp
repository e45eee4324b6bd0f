/*
 * Merges field by field across three versions of one record. Where the handed copy still agrees
 * with the version it was taken from, the current value is collected into a change set; a field
 * the copy edited is left out of the set. Laying the set over the handed copy therefore keeps its
 * edits.
 */
#include "core/services/sync/own_edit_merge.h"

#include "core/models/record_sync_mark.h"

namespace {

// Absent and empty count as equal: an issuer going from nullopt to "" is no edit, so current's
// issuer is kept.
bool sameText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return a.value_or(QString()) == b.value_or(QString());
}

} // namespace

TotpRecord OwnEditMerge::merged(const TotpRecord &handed, const TotpRecord &taken, const TotpRecord &current)
{
    TotpRecordChanges keep;
    if (handed.name() == taken.name()) keep.name = current.name();
    if (sameText(handed.issuer(), taken.issuer())) {
        keep.issuer = current.issuer();
        // An unset optional also stands for an edited field left alone, so a removal in current
        // needs this flag.
        keep.clearIssuer = !current.issuer();
    }
    if (sameText(handed.secret(), taken.secret())) {
        keep.secret = current.secret();
        keep.clearSecret = !current.secret();
    }
    // The code settings change together.
    if (handed.digits() == taken.digits() && handed.period() == taken.period() &&
        handed.algorithm() == taken.algorithm() && handed.unsupportedAlgorithm() == taken.unsupportedAlgorithm()) {
        // With taken 6 digits/30, handed 8/30 and current 6/60, the result is 8/30, never a mixed
        // 8/60.
        keep.digits = current.digits();
        keep.period = current.period();
        keep.algorithm = current.algorithm();
        keep.unsupportedAlgorithm = current.unsupportedAlgorithm();
    }
    if (sameText(handed.iconKey(), taken.iconKey())) {
        keep.iconKey = current.iconKey();
        keep.clearIconKey = !current.iconKey();
    }
    if (handed.isArchived() == taken.isArchived()) keep.isArchived = current.isArchived();
    if (handed.isFavorite() == taken.isFavorite()) keep.isFavorite = current.isFavorite();
    if (sameText(handed.password(), taken.password())) {
        keep.password = current.password();
        keep.clearPassword = !current.password();
    }
    if (sameText(handed.websiteUrl(), taken.websiteUrl())) {
        keep.websiteUrl = current.websiteUrl();
        keep.clearWebsiteUrl = !current.websiteUrl();
    }
    if (sameText(handed.notes(), taken.notes())) {
        keep.notes = current.notes();
        keep.clearNotes = !current.notes();
    }
    if (sameText(handed.folder(), taken.folder())) {
        keep.folder = current.folder();
        keep.clearFolder = !current.folder();
    }
    // Compared whole: one changed entry makes the copy's entire list win.
    if (handed.customFields() == taken.customFields()) keep.customFields = current.customFields();
    if (handed.passkeys() == taken.passkeys()) keep.passkeys = current.passkeys();
    // Marks are stripped first, so a differing mark alone is no edit.
    if (RecordSyncMarks::without(handed).unknownEnvelopeFields() ==
        RecordSyncMarks::without(taken).unknownEnvelopeFields())
        keep.unknownEnvelopeFields = current.unknownEnvelopeFields();
    return RecordSyncMarks::withMarkOf(handed.copyWith(keep), current);
}
