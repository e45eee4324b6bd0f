/*
 * Filters a sorted copy of the records by substring and tracks a selected row over the result.
 * setRecords and setQuery both end in refilter, which rebuilds m_matches; rows seen by callers are
 * positions in m_matches, and its values index m_sorted and m_searchTexts, so those two lists must
 * change together. m_selected may lie past the last match and is clamped when read. The
 * QuickFillRules functions keep no state and work from their argument alone.
 */
#include "core/services/autofill/quick_fill_model.h"

#include "core/services/passkey/native_autofill_payload_builder.h"
#include "core/utils/record_sorter.h"
#include "core/utils/text_utils.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

void QuickFillModel::setRecords(const QList<TotpRecord> &activeRecords)
{
    m_sorted = RecordSorter::sort(activeRecords);
    m_searchTexts.clear();
    m_searchTexts.reserve(m_sorted.size());
    for (const TotpRecord &record : std::as_const(m_sorted))
        m_searchTexts.append(searchText(record));
    // A full scan is required: the old matches index the previous list and may be out of range in
    // the new one.
    refilter(false);
}

void QuickFillModel::setQuery(const QString &query)
{
    m_query = query;
    const QString normalized = normalizedQuery(query);
    // Compared before m_normalized is overwritten. Going from "git" to "github" or "digit"
    // narrows, as each contains the old query; going back to "gi" scans all the texts.
    const bool narrowing = !m_normalized.isEmpty() && normalized.contains(m_normalized);
    m_normalized = normalized;
    m_selected = 0;
    refilter(narrowing);
}

void QuickFillModel::refilter(bool narrowing)
{
    // With no query each row maps to itself: three records give 0, 1, 2.
    if (m_normalized.isEmpty()) {
        m_matches.resize(m_sorted.size());
        for (int i = 0; i < m_matches.size(); ++i)
            m_matches[i] = i;
        return;
    }
    // A longer query matches a subset of what the shorter one matched.
    QList<int> matches;
    if (narrowing) {
        for (int index : std::as_const(m_matches))
            if (m_searchTexts.at(index).contains(m_normalized)) matches.append(index);
    } else {
        for (int i = 0; i < m_searchTexts.size(); ++i)
            if (m_searchTexts.at(i).contains(m_normalized)) matches.append(i);
    }
    m_matches = std::move(matches);
}

// The row must lie in 0 to count() - 1. The reference points into m_sorted, so it does not outlast
// the next setRecords.
const TotpRecord &QuickFillModel::recordAt(int row) const
{
    return m_sorted.at(m_matches.at(row));
}

int QuickFillModel::currentIndex() const
{
    if (m_matches.isEmpty()) return 0;
    // With 7 selected and three matches this gives 2, but m_selected stays 7, so the old row
    // returns if the list grows again before the selection moves.
    return std::clamp(m_selected, 0, count() - 1);
}

std::optional<TotpRecord> QuickFillModel::currentRecord() const
{
    if (m_matches.isEmpty()) return std::nullopt;
    return recordAt(currentIndex());
}

void QuickFillModel::selectNext()
{
    if (m_matches.isEmpty()) return;
    m_selected = (currentIndex() + 1) % count();
}

void QuickFillModel::selectPrevious()
{
    if (m_matches.isEmpty()) return;
    // Adding count() first keeps the sum from going negative: from row 0 of 3, (0 + 3 - 1) % 3 is
    // 2, whereas -1 % 3 would stay -1.
    m_selected = (currentIndex() + count() - 1) % count();
}

void QuickFillModel::selectBy(int rows)
{
    if (m_matches.isEmpty()) return;
    // Summed in 64 bits so that a huge step cannot overflow int before the clamp.
    m_selected = int(std::clamp<qint64>(qint64(currentIndex()) + rows, 0, count() - 1));
}

QString QuickFillModel::searchText(const TotpRecord &record)
{
    const QString fields[] = {
        record.displayTitle(),
        record.issuer().value_or(QString()),
        record.name(),
        record.websiteUrl().value_or(QString()),
        record.folder().value_or(QString()),
        record.notes().value_or(QString()),
    };
    QString text;
    for (const QString &field : fields) {
        // The break stops matches across fields: "ab" followed by "cd" is not found by "bc".
        if (!text.isEmpty()) text += u'\n';
        text += field.toLower();
    }
    return text;
}

// Lower-cased the same way as searchText; changing only one of them would lose matches.
QString QuickFillModel::normalizedQuery(const QString &query)
{
    return TextUtils::trimmed(query).toLower();
}

namespace QuickFillRules {

QString passwordToFill(const TotpRecord &record)
{
    // A missing password and a stored empty one look the same to the caller.
    return record.password().value_or(QString());
}

QString usernameToFill(const TotpRecord &record)
{
    return NativeAutofillPayloadBuilder::resolveUsername(record);
}

bool hasCode(const TotpRecord &record)
{
    // A code of another length, step or hash than the app computes would be wrong.
    return record.hasTotp() && record.codeShownHere();
}

QString rowTitle(const TotpRecord &record)
{
    const QString title = record.displayTitle();
    return title.isEmpty() ? record.name() : title;
}

QString maskedCode(const QString &code)
{
    return QString(code.size(), u'*');
}

} // namespace QuickFillRules
