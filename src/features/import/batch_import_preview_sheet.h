#pragma once

#include "core/models/totp_record.h"
#include "core/utils/import/import_types.h"
#include "features/import/batch_import_selection.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AppLocalizations;
class ChoiceCard;
struct AppColors;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The list of the current filter's candidates, over the preview's selection.
class BatchImportListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { IndexRole = Qt::UserRole + 1, DuplicateRole, RecordRole };

    explicit BatchImportListModel(BatchImportSelection *selection, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The filter or the selection changed under the model.
    void refresh();
    // Flips the candidate in `row` of the list.
    void toggle(int row);

signals:
    void selectionChanged();

private:
    BatchImportSelection *m_selection;
};

// Paints one candidate tile: brand icon, title with kind badge, folder chip
// and duplicate tag, the subtitle, the checkbox; selected tiles get an orange
// outline. Painting keeps 10,000 candidates as cheap as ten.
class BatchImportTileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kTileHeight = 64;
    static constexpr int kSpacing = 8;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Every import of other apps' data passes through this preview before
// anything is stored: the candidates with duplicates marked, filters by kind,
// which to import, and merge or overwrite. It stores nothing; the caller hands
// its answer to SessionController::importBackupRecords.
class BatchImportPreviewSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMaxWidth = 640;

    // Where the candidates come from, as a row of the tables where the name
    // has one (read again when the language changes), else the name as given.
    using SourceLabel = std::function<QString(const AppLocalizations &)>;

    // `skipped`: entries the reader left out, told in a note above the list.
    BatchImportPreviewSheet(ImportCandidates candidates, const QList<TotpRecord> &existing, SourceLabel sourceLabel,
                            QList<ImportSkip> skipped, QWidget *parent = nullptr);
    // The same over a selection built already (on a worker, for a large import).
    BatchImportPreviewSheet(std::unique_ptr<BatchImportSelection> selection, SourceLabel sourceLabel,
                            QList<ImportSkip> skipped, QWidget *parent = nullptr);
    ~BatchImportPreviewSheet() override;

    // Opens the preview over `context` and completes with the user's choice,
    // or none when cancelled, dismissed or the context went away.
    static QCoro::Task<std::optional<BatchImportConfig>> show(QWidget *context, QList<TotpRecord> existing,
                                                              ImportCandidates candidates, QString sourceLabel,
                                                              QList<ImportSkip> skipped = {});
    static QCoro::Task<std::optional<BatchImportConfig>> show(QWidget *context, QList<TotpRecord> existing,
                                                              ImportCandidates candidates, SourceLabel sourceLabel,
                                                              QList<ImportSkip> skipped = {});

    const BatchImportSelection &selection() const { return *m_selection; }
    QListView *listView() const { return m_list; }

    // Confirm: closes with the chosen candidates, or warns and stays open.
    void submit();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Below this width (a phone-sized window) spacing and paddings tighten so
    // the strategy cards keep the height their wrapped texts need.
    static constexpr int kCompactWidth = 520;

    void buildFilters();
    void styleFilters(const AppLocalizations &texts, const AppColors &colors);
    void styleSkippedNote(const AppColors &colors);
    void rebuild();
    void applyDensity(bool compact);
    void setFilter(ImportCategoryFilter filter);

    std::unique_ptr<BatchImportSelection> m_selection;
    SourceLabel m_sourceLabel;
    QList<ImportSkip> m_skipped;
    std::shared_ptr<std::optional<BatchImportConfig>> m_result;
    BatchImportListModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QVBoxLayout *m_strategyLayout = nullptr;
    QLabel *m_skippedNote = nullptr;
    std::optional<bool> m_compact;
    QScrollArea *m_chipScroll = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    QList<QPushButton *> m_chips;
    QPushButton *m_selectAll = nullptr;
    QLabel *m_selectedCount = nullptr;
    ChoiceCard *m_mergeOption = nullptr;
    ChoiceCard *m_overwriteOption = nullptr;
    QPushButton *m_confirm = nullptr;
};
