/*
 * Stateless functions that turn records, ids and times into what the home screen shows or selects
 * next; callers hold the selection and the folder filter and pass them in. For folders,
 * folderCounts feeds folderChips, reconcileFolderFilter looks among those chips to see whether a
 * filter still has one, and tapChip turns a tapped chip back into a filter. A filter is either
 * nullopt for all records, the unclassified constant, or a trimmed folder name.
 */
#include "features/totp/home/logic/home_view_logic.h"

#include "core/utils/folder_name_rules.h"
#include "core/utils/folder_utils.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace HomeViewLogic {

CodeTiming codeTiming(int period, const QDateTime &now)
{
    CodeTiming timing;
    timing.period = period > 0 ? period : 30;
    const qint64 periodMs = qint64(timing.period) * 1000;
    // An invalid time counts as the epoch, which gives step 0 with the whole period left.
    const qint64 ms = now.isValid() ? now.toMSecsSinceEpoch() : 0;
    qint64 into = ms % periodMs;
    // The remainder takes the sign of ms, so a time before 1970 is shifted into 0..periodMs-1.
    // With a period of 30 and ms = -1, into goes from -1 to 29999 and the step becomes -1, not 0.
    if (into < 0) into += periodMs;
    timing.step = (ms - into) / periodMs;
    const qint64 leftMs = periodMs - into;
    // Rounds up so that the last part of a second still reads 1: at 59,500 ms with a period of 30,
    // 500 ms are left and (500 + 999) / 1000 is 1. A full period gives 30,999 / 1000 = 30.
    timing.secondsLeft = std::clamp(int((leftMs + 999) / 1000), 1, timing.period);
    timing.fractionLeft = double(leftMs) / double(periodMs);
    return timing;
}

QString formatCode(const QString &code)
{
    if (code.size() == 6) return code.left(3) + u' ' + code.mid(3);
    if (code.size() == 8) return code.left(4) + u' ' + code.mid(4);
    return code;
}

QString maskedCode(int digits)
{
    return QString(digits > 0 ? digits : 6, u'*');
}

bool isPlaceholderCode(const QString &code)
{
    return std::all_of(code.begin(), code.end(), [](QChar c) { return c == u'-'; });
}

std::optional<qint64> nextId(const QList<qint64> &shown, std::optional<qint64> selected)
{
    if (shown.isEmpty()) return std::nullopt;
    if (!selected) return shown.first();
    const qsizetype i = shown.indexOf(*selected);
    if (i < 0 || i == shown.size() - 1) return shown.first();
    return shown[i + 1];
}

std::optional<qint64> previousId(const QList<qint64> &shown, std::optional<qint64> selected)
{
    if (shown.isEmpty()) return std::nullopt;
    if (!selected) return shown.last();
    const qsizetype i = shown.indexOf(*selected);
    // Index 0 and -1 (not shown) both fall through to the last id.
    if (i > 0) return shown[i - 1];
    return shown.last();
}

std::optional<qint64> steppedId(const QList<qint64> &shown, std::optional<qint64> selected, qsizetype step)
{
    if (shown.isEmpty()) return std::nullopt;
    // -1 stands both for no selection and for a selected id that is not in the list.
    const qsizetype at = selected ? shown.indexOf(*selected) : -1;
    if (at < 0) return step < 0 ? shown.last() : shown.first();
    return shown.at(std::clamp<qsizetype>(at + step, 0, shown.size() - 1));
}

QString accountText(const TotpRecord &record)
{
    if (!record.name().isEmpty()) return record.name();
    if (record.issuer() && !record.issuer()->isEmpty()) return *record.issuer();
    return record.displayTitle();
}

QString cardSecondLine(const TotpRecord &record)
{
    const QString account = accountText(record).trimmed();
    // Hides the line when it would repeat the title, ignoring case and outer blanks.
    if (account.isEmpty() || account.compare(record.displayTitle().trimmed(), Qt::CaseInsensitive) == 0) return {};
    const QString subtitle = record.displaySubtitle();
    return subtitle.isEmpty() ? account : subtitle;
}

QString copyTitle(const TotpRecord &record)
{
    const QString issuer = record.issuer().value_or(QString()).trimmed();
    return issuer.isEmpty() ? record.displayTitle() : issuer;
}

QString menuSubtitle(const TotpRecord &record)
{
    if (!record.name().isEmpty()) return record.name();
    if (record.issuer() && !record.issuer()->isEmpty()) return *record.issuer();
    return record.displayTitle();
}

PasskeyWarning passkeyWarning(const TotpRecord &record)
{
    PasskeyWarning warning;
    warning.count = int(record.passkeys().size());
    QStringList ids;
    for (const PasskeyCredential &passkey : record.passkeys()) {
        // Searching the list itself keeps the first-seen order, which a set would lose.
        if (!ids.contains(passkey.rpId())) ids.append(passkey.rpId());
    }
    warning.rpIds = ids.join(u", ");
    return warning;
}

QString archivedTitle(const TotpRecord &record)
{
    if (!record.name().isEmpty()) return record.name();
    return record.issuer().value_or(QString());
}

QString archivedSubtitle(const TotpRecord &record)
{
    const QString issuer = record.issuer().value_or(QString());
    // An issuer equal to the name adds nothing, so displayTitle is tried instead, and it is
    // dropped too when it equals the name.
    if (!issuer.isEmpty() && issuer != record.name()) return issuer;
    const QString title = record.displayTitle();
    return title == record.name() ? QString() : title;
}

QString algorithmLabel(TotpAlgorithm algorithm)
{
    switch (algorithm) {
    case TotpAlgorithm::sha256:
        return QStringLiteral("SHA-256");
    case TotpAlgorithm::sha512:
        return QStringLiteral("SHA-512");
    case TotpAlgorithm::sha1:
        // With no default label a compiler can warn about a new enumerator that lacks a case;
        // until it gets one, it would be labelled SHA-1.
        break;
    }
    return QStringLiteral("SHA-1");
}

QMap<QString, int> folderCounts(const QList<TotpRecord> &records)
{
    QMap<QString, int> counts;
    for (const TotpRecord &record : records) {
        const QString folder = record.folder().value_or(QString()).trimmed();
        if (!folder.isEmpty()) ++counts[folder];
    }
    return counts;
}

QStringList existingFolders(const QList<TotpRecord> &records)
{
    // QMap keys are already distinct and in plain text order.
    return folderCounts(records).keys();
}

QList<FolderChip> folderChips(const QList<TotpRecord> &active, const std::optional<QString> &filter)
{
    const QMap<QString, int> counts = folderCounts(active);
    if (counts.isEmpty()) return {};
    int unclassified = 0;
    for (const TotpRecord &record : active) {
        // The same trimming as in folderCounts, so the folder counts and this one add up to
        // active.size().
        if (record.folder().value_or(QString()).trimmed().isEmpty()) ++unclassified;
    }
    QList<FolderChip> chips;
    // An empty optional equals no name, so without a filter this is the one chip selected.
    chips.append({FolderChip::Kind::all, {}, int(active.size()), !filter.has_value()});
    for (const QString &name : FolderUtils::sortFolders(counts.keys()))
        chips.append({FolderChip::Kind::folder, name, counts.value(name), filter == name});
    if (unclassified > 0) {
        chips.append(
            {FolderChip::Kind::unclassified, {}, unclassified, filter == FolderUtils::kUnclassifiedFolder.toString()});
    }
    return chips;
}

std::optional<QString> reconcileFolderFilter(const std::optional<QString> &filter, const QList<TotpRecord> &active)
{
    if (!filter) return filter;
    // Rebuilding the chips applies the bar's own rules. With the filter "Work" and no active
    // record left in that folder, no chip comes out selected and the filter is dropped.
    const QList<FolderChip> chips = folderChips(active, filter);
    const bool stillOffered = std::any_of(chips.begin(), chips.end(), [](const FolderChip &chip) {
        return chip.kind != FolderChip::Kind::all && chip.selected;
    });
    return stillOffered ? filter : std::nullopt;
}

std::optional<QString> tapChip(const FolderChip &chip, const std::optional<QString> &filter)
{
    switch (chip.kind) {
    case FolderChip::Kind::all:
        return std::nullopt;
    case FolderChip::Kind::folder:
        // Tapping the chip that is already selected clears the filter.
        return filter == chip.name ? std::nullopt : std::optional<QString>(chip.name);
    case FolderChip::Kind::unclassified: {
        const QString unclassified = FolderUtils::kUnclassifiedFolder.toString();
        return filter == unclassified ? std::nullopt : std::optional<QString>(unclassified);
    }
    }
    // Each enumerator returns above; this covers a value outside the enum.
    return filter;
}

RenameCheck checkRename(const QString &name, const QString &currentName, const QStringList &existingNames)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return RenameCheck::empty;
    // Has to come before the duplicate test as well: when existingNames holds the current name,
    // confirming it as it is would otherwise give exists.
    if (trimmed == currentName) return RenameCheck::unchanged;
    if (!FolderUtils::isValidFolderName(trimmed)) return RenameCheck::invalid;
    if (existingNames.contains(trimmed)) return RenameCheck::exists;
    return RenameCheck::ok;
}

QStringList reorder(QStringList names, int from, int to)
{
    // Also catches an empty list, for which the clamp below would get an upper bound under its
    // lower one.
    if (from < 0 || from >= names.size()) return names;
    // Taking the entry out moves each later one down by one, so a target behind it drops by one.
    // Moving 0 to 2 in A, B, C gives to = 1 and the order B, A, C.
    if (from < to) --to;
    // The upper bound is the list's length after the removal, so inserting there appends.
    to = std::clamp(to, 0, int(names.size()) - 1);
    const QString moved = names.takeAt(from);
    names.insert(to, moved);
    return names;
}

} // namespace HomeViewLogic
