/*
 * Sorts import candidates into kinds, keeps track of which ones are chosen and turns that choice
 * into a BatchImportConfig. The constructor classifies, counts and duplicate-checks the candidates
 * once; the later queries read the vectors it filled, which are parallel to the candidate list and
 * share its positions. Changing the filter only stores it, and filteredIndices() rebuilds its list
 * at the next call. The tile texts are static and work from a record alone, so they depend on
 * neither selection nor filter.
 */
#include "features/import/batch_import_selection.h"

#include "core/utils/text_utils.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The enumerators all, totp, password and note give 0 to 3, the four places of m_counts; another
// enumerator needs a larger array.
int slot(ImportCategoryFilter filter)
{
    return static_cast<int>(filter);
}

// SHA-1 leaves the switch instead of returning, so it shares the final return with a value outside
// the enum.
QString importAlgorithmLabel(TotpAlgorithm algorithm)
{
    switch (algorithm) {
    case TotpAlgorithm::sha256:
        return u"SHA-256"_s;
    case TotpAlgorithm::sha512:
        return u"SHA-512"_s;
    case TotpAlgorithm::sha1:
        break;
    }
    return u"SHA-1"_s;
}

} // namespace

// The order of the tests decides: a record with both a code and a password counts only as totp,
// which is why badgeText() asks hasPassword() again.
ImportCategoryFilter importCategoryOf(const TotpRecord &record)
{
    if (record.hasTotp()) return ImportCategoryFilter::totp;
    // A login is an account even without a password: one whose 2FA text was
    // kept aside, or one with a sign-in address. Notes carry neither.
    if (record.hasPassword() || ImportRules::hasKeptTotp(record) || record.hasWebsiteUrl())
        return ImportCategoryFilter::password;
    return ImportCategoryFilter::note;
}

BatchImportSelection::BatchImportSelection(ImportCandidates candidates, const QList<TotpRecord> &existing)
    : m_candidates(std::move(candidates))
{
    m_kinds.reserve(size_t(m_candidates.size()));
    for (qsizetype i = 0; i < m_candidates.size(); ++i) {
        // A packed candidate is a time-based account and nothing else.
        const ImportCategoryFilter kind =
            m_candidates.isPackedTotp(i) ? ImportCategoryFilter::totp : importCategoryOf(m_candidates.at(i));
        m_kinds.push_back(kind);
        ++m_counts[slot(kind)];
    }
    // Filled apart from the loop because no candidate has the kind `all`. Three totp and two note
    // candidates give {5, 3, 0, 2}.
    m_counts[slot(ImportCategoryFilter::all)] = total();
    // The flags and m_selectedCount must start out in agreement, as setSelected() only adds or
    // subtracts one from then on.
    m_selected.assign(m_kinds.size(), true);
    m_selectedCount = total();
    // The constructor's `candidates` was moved from in the initializer list, so only m_candidates
    // may be read here.
    m_duplicates = markImportDuplicates(existing, m_candidates);
}

int BatchImportSelection::count(ImportCategoryFilter kind) const
{
    return m_counts[slot(kind)];
}

QList<ImportCategoryFilter> BatchImportSelection::visibleFilters() const
{
    QList<ImportCategoryFilter> kinds;
    for (const ImportCategoryFilter kind :
         {ImportCategoryFilter::totp, ImportCategoryFilter::password, ImportCategoryFilter::note})
        if (count(kind) > 0) kinds.append(kind);
    // With a single kind, `all` and that kind would list the same candidates: five totp and
    // nothing else give no chips.
    if (kinds.size() < 2) return {};
    kinds.prepend(ImportCategoryFilter::all);
    return kinds;
}

const QList<int> &BatchImportSelection::filteredIndices() const
{
    // The cache is keyed by the filter alone, which is enough because m_kinds does not change
    // after construction. m_indicesFor starts empty and so differs from any filter, which makes
    // the first call fill the list. The returned reference shows new contents once a call follows
    // a filter change.
    if (m_indicesFor != m_filter) {
        m_indices.clear();
        for (int i = 0; i < total(); ++i)
            if (m_filter == ImportCategoryFilter::all || m_kinds[size_t(i)] == m_filter) m_indices.append(i);
        m_indicesFor = m_filter;
    }
    return m_indices;
}

bool BatchImportSelection::isSelected(int index) const
{
    return index >= 0 && index < total() && m_selected[size_t(index)];
}

void BatchImportSelection::setSelected(int index, bool selected)
{
    // Setting a flag to the value it has must return early, or selecting the same candidate twice
    // would count it twice.
    if (index < 0 || index >= total() || m_selected[size_t(index)] == selected) return;
    m_selected[size_t(index)] = selected;
    m_selectedCount += selected ? 1 : -1;
}

bool BatchImportSelection::isCurrentFilterAllSelected() const
{
    const QList<int> &indices = filteredIndices();
    // std::all_of is true for an empty range, so an empty filter has to be answered first.
    if (indices.isEmpty()) return false;
    return std::all_of(indices.begin(), indices.end(), [this](int i) { return m_selected[size_t(i)]; });
}

void BatchImportSelection::toggleSelectCurrentFilter()
{
    // Decided once before the loop, since setSelected() changes what the question would answer.
    // With three of five selected, the value is true and the other two are added; the next call
    // clears all five. setSelected() leaves m_indices alone, so the loop can walk the cached list.
    const bool value = !isCurrentFilterAllSelected();
    for (const int i : filteredIndices())
        setSelected(i, value);
}

// Counts over the whole import, whatever the filter or the selection.
int BatchImportSelection::duplicateCount() const
{
    return int(std::count(m_duplicates.begin(), m_duplicates.end(), true));
}

std::optional<BatchImportConfig> BatchImportSelection::result() const
{
    if (m_selectedCount == 0) return std::nullopt;
    BatchImportConfig config;
    config.merge = m_merge;
    // Every candidate chosen (the usual case): the list itself, shared.
    config.records = m_selectedCount == total() ? m_candidates : m_candidates.subset(m_selected);
    return config;
}

QString BatchImportSelection::badgeText(const TotpRecord &record, const AppLocalizations &texts)
{
    switch (importCategoryOf(record)) {
    case ImportCategoryFilter::totp:
        return record.hasPassword() ? texts.badgeTotpPassword() : texts.badgeTotpOnly();
    case ImportCategoryFilter::password:
        return texts.accountPasswordKind();
    default:
        return texts.filterNote();
    }
}

QString BatchImportSelection::secondText(const TotpRecord &record)
{
    const QString subtitle = record.displaySubtitle();
    if (!subtitle.isEmpty()) return subtitle;
    // Both sides are trimmed, so a name that differs from the title only by surrounding spaces is
    // not shown a second time.
    const QString name = TextUtils::trimmed(record.name());
    if (name == TextUtils::trimmed(record.displayTitle())) return QString();
    return name;
}

QString BatchImportSelection::subtitle(const TotpRecord &record, const AppLocalizations &texts)
{
    QString detail;
    switch (importCategoryOf(record)) {
    case ImportCategoryFilter::totp:
        detail = texts.digitsUnit(record.digits()) + u" · "_s + QString::number(record.period()) +
                 texts.secondsSuffix() + u" · "_s + importAlgorithmLabel(record.algorithm());
        break;
    case ImportCategoryFilter::password:
        detail = texts.accountPasswordCredential();
        break;
    default:
        detail = texts.secureNoteCredential();
        break;
    }
    // An item whose 2FA text could not become a code says where it went.
    if (ImportRules::hasKeptTotp(record)) detail += u" · "_s + texts.keptTotpPreviewNote();
    const QString second = secondText(record);
    // The name is the user's, in any script: it keeps its direction to itself.
    return second.isEmpty() ? detail : TextUtils::directionIsolated(second) + u" · "_s + detail;
}

QString BatchImportSelection::chipLabel(ImportCategoryFilter filter, const AppLocalizations &texts) const
{
    QString label;
    switch (filter) {
    case ImportCategoryFilter::all:
        label = texts.all();
        break;
    case ImportCategoryFilter::totp:
        label = texts.filter2fa();
        break;
    case ImportCategoryFilter::password:
        label = texts.accountPasswordKind();
        break;
    case ImportCategoryFilter::note:
        label = texts.filterNote();
        break;
    }
    // The number is how many candidates the filter holds, not how many are selected, so toggling
    // tiles does not change the label.
    return label + u" ("_s + QString::number(count(filter)) + u')';
}

QString importSkippedText(const QList<ImportSkip> &skipped, const AppLocalizations &texts)
{
    // Only `skipped` is filled in; the result serves to reach skippedSummary(), which words the
    // text.
    DetectedImportResult result;
    result.skipped = skipped;
    return result.skippedSummary(texts);
}
