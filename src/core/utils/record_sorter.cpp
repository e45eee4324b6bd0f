/*
 * Orders account records for display and splits the ordered list into letter sections. sortKey()
 * turns a text into a comparable key and remembers it; sort() computes the keys once per record
 * and compares only those. group() expects the output of sort() and asks for the title keys again,
 * which the memo usually answers. The memo is the only changing shared state, and its mutex guards
 * each access.
 */
#include "core/utils/record_sorter.h"

#include "core/utils/pinyin.h"
#include "core/utils/text_utils.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <vector>

namespace {

// Trimmed text -> sort key. Callers are meant to stay on the UI thread; the
// lock only keeps a stray worker-thread caller from corrupting the map.
struct SortMemo
{
    QMutex mutex;
    QHash<QString, QString> keys;
};

SortMemo &memo()
{
    static SortMemo instance;
    return instance;
}

// 0..25 for a key beginning with "a".."z", 26 ("#") for any other key.
int letterRank(const QString &key)
{
    if (key.isEmpty()) return 26;
    const char16_t first = key.front().unicode();
    if (first >= u'a' && first <= u'z') return first - u'a';
    return 26;
}

// Sorting moves these small entries instead of whole records. The pointer refers into the list
// given to sort(), so an entry must not outlive that list.
struct Keyed
{
    const TotpRecord *record;
    QString titleKey;
    QString nameKey;
    int rank;
};

// A strict ordering, as std::stable_sort requires: each step decides only when the two sides
// differ, and otherwise leaves the choice to the next.
bool displayOrderLess(const Keyed &a, const Keyed &b)
{
    if (a.record->isFavorite() != b.record->isFavorite()) return a.record->isFavorite();
    // Rank goes before the key text because digits precede letters by character code: "7zip" would
    // sort ahead of "apple", but rank 26 against 0 puts it behind.
    if (a.rank != b.rank) return a.rank < b.rank;
    if (int c = QString::compare(a.titleKey, b.titleKey, Qt::CaseSensitive); c != 0) return c < 0;
    if (int c = QString::compare(a.nameKey, b.nameKey, Qt::CaseSensitive); c != 0) return c < 0;
    const std::optional<QDateTime> &createdA = a.record->createdAt();
    const std::optional<QDateTime> &createdB = b.record->createdAt();
    if (createdA && createdB) {
        const qint64 msA = createdA->toMSecsSinceEpoch();
        const qint64 msB = createdB->toMSecsSinceEpoch();
        if (msA != msB) return msA < msB;
    } else if (createdA.has_value() != createdB.has_value()) {
        // Exactly one side has a creation time here, and that record comes first.
        return createdA.has_value();
    }
    return a.record->id() < b.record->id();
}

} // namespace

const QStringList &RecordSorter::indexLetters()
{
    static const QStringList letters = [] {
        QStringList list;
        for (char16_t c = u'A'; c <= u'Z'; ++c)
            list.append(QString(QChar(c)));
        list.append(kOtherLetter);
        return list;
    }();
    return letters;
}

// The lock is taken twice and released during the conversion, so a slow first pinyin conversion
// does not block other callers. Two threads may then compute the same key, which does no harm
// because the result is the same.
QString RecordSorter::sortKey(const QString &text)
{
    const QString trimmed = TextUtils::trimmed(text);
    if (trimmed.isEmpty()) return {};

    SortMemo &m = memo();
    {
        QMutexLocker lock(&m.mutex);
        auto it = m.keys.constFind(trimmed);
        if (it != m.keys.constEnd()) return *it;
    }

    // Text without Chinese skips the conversion and is only lower-cased.
    const QString key = (Pinyin::containsChinese(trimmed) ? Pinyin::toPinyin(trimmed) : trimmed).toLower();

    QMutexLocker lock(&m.mutex);
    // Another thread may have stored this text in the meantime; without this check a full memo
    // would be emptied for a key it already holds.
    if (!m.keys.contains(trimmed)) {
        // Emptied whole rather than by age: with 2,000 texts stored, the next new one clears them
        // and is then the only entry.
        if (m.keys.size() >= kMemoCapacity) m.keys.clear();
        // Room for a full memo up front: growing it step by step rehashes every key.
        if (m.keys.isEmpty()) m.keys.reserve(kMemoCapacity);
        m.keys.insert(trimmed, key);
    }
    return key;
}

QString RecordSorter::letterOf(const QString &key)
{
    const int rank = letterRank(key);
    // A key starting with "c" has rank 2, and "A" plus 2 gives "C".
    return rank < 26 ? QString(QChar(u'A' + rank)) : kOtherLetter;
}

QList<TotpRecord> RecordSorter::sort(const QList<TotpRecord> &records)
{
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(records.size()));
    for (const TotpRecord &record : records) {
        QString titleKey = sortKey(record.displayTitle());
        // Read before the key is moved into the entry, which leaves titleKey without a dependable
        // value.
        const int rank = letterRank(titleKey);
        keyed.push_back(Keyed{&record, std::move(titleKey), sortKey(record.name()), rank});
    }
    // Records equal in every compared field, the id included, keep their input order.
    std::stable_sort(keyed.begin(), keyed.end(), displayOrderLess);

    QList<TotpRecord> sorted;
    sorted.reserve(records.size());
    for (const Keyed &entry : keyed)
        sorted.append(*entry.record);
    return sorted;
}

// Only the last group is checked for a matching letter, so equal letters must be adjacent: titles
// in the order a, b, a would give the sections A, B, A.
QList<RecordGroup> RecordSorter::group(const QList<TotpRecord> &sorted)
{
    QList<TotpRecord> favorites;
    QList<RecordGroup> groups;
    for (const TotpRecord &record : sorted) {
        if (record.isFavorite()) {
            favorites.append(record);
            // A favourite appears only in the "★" group, not a second time under its letter.
            continue;
        }
        const QString letter = letterOf(sortKey(record.displayTitle()));
        if (groups.isEmpty() || groups.last().letter != letter) groups.append(RecordGroup{letter, {}});
        groups.last().records.append(record);
    }
    if (!favorites.isEmpty()) groups.prepend(RecordGroup{kFavoritesLetter, std::move(favorites)});
    return groups;
}

// Letters without a group are listed too, so a caller must expect entries that have no section to
// jump to.
QStringList RecordSorter::indexBarLetters(const QList<RecordGroup> &groups)
{
    const bool hasFavorites =
        std::any_of(groups.begin(), groups.end(), [](const RecordGroup &g) { return g.letter == kFavoritesLetter; });
    QStringList letters;
    if (hasFavorites) letters.append(kFavoritesLetter);
    letters.append(indexLetters());
    return letters;
}

qsizetype RecordSorter::memoSizeForTesting()
{
    SortMemo &m = memo();
    QMutexLocker lock(&m.mutex);
    return m.keys.size();
}

void RecordSorter::clearMemoForTesting()
{
    SortMemo &m = memo();
    QMutexLocker lock(&m.mutex);
    m.keys.clear();
}
