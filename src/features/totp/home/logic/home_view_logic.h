#pragma once

#include "core/models/totp_record.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The view arithmetic and texts of the home screen, its cards, detail panel,
// folder bar and dialogs, kept out of the widgets so they can be tested alone.
namespace HomeViewLogic {

// --- Codes ------------------------------------------------------------------

// Where `now` stands in the record's period (a period of 0 or less counts as 30).
struct CodeTiming
{
    int period = 30;
    qint64 step = 0;         // the TOTP time step
    int secondsLeft = 30;    // 1..period, never 0
    double fractionLeft = 1; // 0..1 of the period still left
};
CodeTiming codeTiming(int period, const QDateTime &now);

// "123 456" for six characters, "1234 5678" for eight, else the text as is.
QString formatCode(const QString &code);
// One "*" per digit (6 when digits are not positive).
QString maskedCode(int digits);
// True for the dashes shown when no code can be computed (and for empty text).
bool isPlaceholderCode(const QString &code);

// --- Selection --------------------------------------------------------------

// The id the arrow keys select in `shown` (display order); none on an empty
// list. Both wrap around and fall back to the first/last when the selected
// record is not shown.
std::optional<qint64> nextId(const QList<qint64> &shown, std::optional<qint64> selected);
std::optional<qint64> previousId(const QList<qint64> &shown, std::optional<qint64> selected);
// `step` records after the selected one (before it when negative), stopping
// at the first and the last; with none selected, the first (the last for a
// step back).
std::optional<qint64> steppedId(const QList<qint64> &shown, std::optional<qint64> selected, qsizetype step);

// --- Texts of a record -----------------------------------------------------

// The card's account text: the name, else the issuer, else the title.
QString accountText(const TotpRecord &record);
// The collapsed card's second line (empty when hidden).
QString cardSecondLine(const TotpRecord &record);
// What copy toasts name: the trimmed issuer when not blank, else displayTitle.
QString copyTitle(const TotpRecord &record);
// The action menu's second header line: the name, else the issuer, else displayTitle.
QString menuSubtitle(const TotpRecord &record);

// The passkeys that a delete confirmation warns about.
struct PasskeyWarning
{
    int count = 0; // every passkey, not distinct ids
    QString rpIds; // distinct relying-party ids, first seen first, ", "
};
PasskeyWarning passkeyWarning(const TotpRecord &record);

// The archived card's two lines.
QString archivedTitle(const TotpRecord &record);
QString archivedSubtitle(const TotpRecord &record);
// "SHA-1", "SHA-256", "SHA-512".
QString algorithmLabel(TotpAlgorithm algorithm);

// --- Folders ---------------------------------------------------------------

// Trimmed, non-empty folder name -> number of records in it.
QMap<QString, int> folderCounts(const QList<TotpRecord> &records);
// The edit screen's folder suggestions: every folder of `records`, trimmed,
// distinct, in plain text order.
QStringList existingFolders(const QList<TotpRecord> &records);

struct FolderChip
{
    enum class Kind { all, folder, unclassified };
    Kind kind = Kind::all;
    QString name; // the folder name for Kind::folder
    int count = 0;
    bool selected = false;
};

// The chips of the folder filter bar over the active records; empty when no
// record has a folder (the bar is then absent).
QList<FolderChip> folderChips(const QList<TotpRecord> &active, const std::optional<QString> &filter);

// The filter once the records changed: a folder filter whose folder no longer
// holds an active record, or the unclassified filter with no record left
// without a folder, is dropped (its chip is gone, so the user could not leave
// the empty list); so is any filter once no record has a folder.
std::optional<QString> reconcileFolderFilter(const std::optional<QString> &filter, const QList<TotpRecord> &active);

// The chip tap: the filter it leads to.
std::optional<QString> tapChip(const FolderChip &chip, const std::optional<QString> &filter);

// Why a rename dialog stays open, or what it closes with.
enum class RenameCheck { ok, empty, invalid, unchanged, exists };
// Checks the trimmed `name`. The unchanged name is accepted before the
// character rules, so a folder named before those rules (a legacy name with
// other characters) can be confirmed as it is.
RenameCheck checkRename(const QString &name, const QString &currentName, const QStringList &existingNames);

// The management dialog's display order after a drag from `from` to `to`
// (the target counted before removal).
QStringList reorder(QStringList names, int from, int to);

} // namespace HomeViewLogic
