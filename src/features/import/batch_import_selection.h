#pragma once

#include "core/localization/app_localizations.h"
#include "core/models/totp_record.h"
#include "core/services/sync/record_duplicate_index.h"
#include "core/utils/import/import_types.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// The preview's answer: the chosen candidates in list order (never empty) and
// whether they merge into the vault (true) or replace it (false). They stay
// packed: ten thousand of them made records on the UI thread held it for
// tens of milliseconds; the import makes them records on its worker.
struct BatchImportConfig
{
    ImportCandidates records;
    bool merge = true;
};

// The kinds the preview filters by, in chip order.
enum class ImportCategoryFilter { all, totp, password, note };

// The one kind of every candidate (never `all`): a TOTP secret wins, then a
// login (a password, a 2FA text kept aside or a website), else a note.
ImportCategoryFilter importCategoryOf(const TotpRecord &record);

// The state and derived values of the batch import preview, without widgets:
// per-candidate selection (all selected at first), the filter, the strategy
// and the duplicate marks (computed once).
class BatchImportSelection
{
public:
    // Candidates stay packed (see ImportCandidates), the chosen ones too.
    // Reads every candidate (its kind, whether it duplicates an existing
    // record): build it on a worker for a large import.
    BatchImportSelection(ImportCandidates candidates, const QList<TotpRecord> &existing);

    const ImportCandidates &candidates() const { return m_candidates; }
    int total() const { return int(m_candidates.size()); }

    int count(ImportCategoryFilter kind) const;
    // `all` first, then each kind with candidates; empty (no chips) when fewer
    // than two kinds have candidates.
    QList<ImportCategoryFilter> visibleFilters() const;

    ImportCategoryFilter filter() const { return m_filter; }
    void setFilter(ImportCategoryFilter filter) { m_filter = filter; }
    // Positions of the current filter's candidates, in order.
    const QList<int> &filteredIndices() const;

    bool isSelected(int index) const;
    void setSelected(int index, bool selected);
    int selectedCount() const { return m_selectedCount; }
    // The current filter has candidates and every one is selected.
    bool isCurrentFilterAllSelected() const;
    // Selects the current filter's candidates, or deselects them when all were
    // selected; the others keep their state.
    void toggleSelectCurrentFilter();

    bool merge() const { return m_merge; }
    void setMerge(bool merge) { m_merge = merge; }

    bool isDuplicate(int index) const { return m_duplicates[size_t(index)]; }
    int duplicateCount() const;

    // The chosen candidates with the strategy; none when nothing is selected.
    std::optional<BatchImportConfig> result() const;

    // --- Tile texts ---
    // "2FA+Pwd", "2FA", "Password" or "Notes".
    static QString badgeText(const TotpRecord &record, const AppLocalizations &texts);
    // The display subtitle, else the trimmed name unless it equals the title.
    static QString secondText(const TotpRecord &record);
    // The second text and " · " when it is not empty, then the kind's detail
    // ("6 digits · 30s · SHA-1").
    static QString subtitle(const TotpRecord &record, const AppLocalizations &texts);
    // "All (5)", "2FA (3)" and so on.
    QString chipLabel(ImportCategoryFilter filter, const AppLocalizations &texts) const;

private:
    ImportCandidates m_candidates;
    std::vector<ImportCategoryFilter> m_kinds;
    std::vector<bool> m_selected;
    std::vector<bool> m_duplicates;
    int m_selectedCount = 0;
    int m_counts[4] = {0, 0, 0, 0};
    ImportCategoryFilter m_filter = ImportCategoryFilter::all;
    bool m_merge = true;
    mutable std::optional<ImportCategoryFilter> m_indicesFor;
    mutable QList<int> m_indices;
};

// One line per reason an import left entries out ("2 entries skipped: ..."),
// or the empty text when nothing was skipped.
QString importSkippedText(const QList<ImportSkip> &skipped, const AppLocalizations &texts);
