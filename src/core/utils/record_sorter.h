#pragma once

#include "core/models/totp_record.h"

#include <QList>
#include <QString>
#include <QStringList>

// One section of the grouped account list.
struct RecordGroup
{
    QString letter;            // "A".."Z", "#", or "★" for the favourites
    QList<TotpRecord> records; // in list order
};

// The order of the account lists (home screen, quick fill): favourites first,
// then by an alphabetical key in which Chinese sorts by its pinyin; and the
// letter groups and index letters of the grouped list. Never fails.
//
// Keys are remembered in one process-wide memo of at most 2,000 texts, emptied
// whole when full, so rebuilding the same list costs one look-up per text.
class RecordSorter
{
public:
    static inline const QString kFavoritesLetter = QStringLiteral("★");
    static inline const QString kOtherLetter = QStringLiteral("#");
    static constexpr qsizetype kMemoCapacity = 2000;

    // "A".."Z" followed by "#".
    static const QStringList &indexLetters();

    // The lower-cased key of the trimmed text, with Chinese written as pinyin
    // without separators (ABC银行 -> abcyinhang); empty for a blank text.
    static QString sortKey(const QString &text);

    // "A".."Z" when the key begins with "a".."z", else "#".
    static QString letterOf(const QString &key);

    // A new list in display order; `records` is not changed.
    static QList<TotpRecord> sort(const QList<TotpRecord> &records);

    // The groups of a list already in display order: "★" with the favourites
    // first (when there are any), then one group per letter in list order.
    static QList<RecordGroup> group(const QList<TotpRecord> &sorted);

    // What the alphabet index bar shows for `groups`: "★" when they hold the
    // favourites group, then all of indexLetters().
    static QStringList indexBarLetters(const QList<RecordGroup> &groups);

    // The memo's size, and emptying it (tests and benchmarks start cold).
    static qsizetype memoSizeForTesting();
    static void clearMemoForTesting();
};
