/*
 * Shows import candidates as a list of tickable tiles and hands back the chosen configuration, or
 * none. show() prepares a BatchImportSelection on a worker, gives it to the sheet and waits for
 * the sheet to close. That selection is the one state the model, the delegate and the sheet share:
 * the model maps filtered rows to candidates, the delegate paints them, and the sheet derives its
 * counts and buttons from it. A single tick goes through the model, whose signal leads to
 * rebuild(); a change of filter or a bulk tick goes straight to the selection, so the model must
 * then be reset and rebuild() called by hand.
 */
#include "features/import/batch_import_preview_sheet.h"

#include "core/services/launch/stall_trace.h"
#include "core/utils/worker_call.h"

#include "core/localization/app_localizations.h"
#include "core/utils/brands/brand_helper.h"
#include "features/import/choice_card.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/brand_icon_painter.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_header.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/side_scroll_area.h"
#include "widgets/theme/app_theme.h"
#include "widgets/theme/font_scale.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroFuture>

using namespace Qt::Literals::StringLiterals;

namespace {

const QColor kPreviewOrange(0xEE, 0x6C, 0x38);
const QColor kBlue(0x3B, 0x82, 0xF6);
const QColor kPurple(0x8B, 0x5C, 0xF6);
const QColor kPreviewAmber(0xF5, 0x9E, 0x0B);

// Codes and anything else that is neither a password nor a note take the default orange.
QColor kindColour(ImportCategoryFilter kind)
{
    switch (kind) {
    case ImportCategoryFilter::password:
        return kBlue;
    case ImportCategoryFilter::note:
        return kPurple;
    default:
        return kPreviewOrange;
    }
}

// The result becomes the end of a chip's object name, such as "chip_import_filter_note", so
// changing a string here renames the widget. The switch has no default label, which lets a
// compiler warn when a new enumerator is not handled.
QString filterName(ImportCategoryFilter filter)
{
    switch (filter) {
    case ImportCategoryFilter::totp:
        return u"totp"_s;
    case ImportCategoryFilter::password:
        return u"password"_s;
    case ImportCategoryFilter::note:
        return u"note"_s;
    case ImportCategoryFilter::all:
        break;
    }
    return u"all"_s;
}

// A small rounded label drawn at `x` on the title line; returns its right edge.
qreal drawPill(QPainter &p, qreal x, qreal centreY, qreal maxRight, const QString &text, const QColor &colour,
               const QFont &font)
{
    const QFontMetricsF metrics(font);
    // The text gets 6 of padding on each side, and the box is cut at `maxRight`. With x = 100,
    // maxRight = 150 and a text 60 wide, the box is min(72, 50) = 50 wide and the text is elided
    // to 38.
    const qreal width = qMin(metrics.horizontalAdvance(text) + 12, maxRight - x);
    // Too little room, or none when x is already past `maxRight`: nothing is drawn and x comes
    // back unchanged.
    if (width < 18) return x;
    const QRectF box(x, centreY - 9, width, 18);
    QColor fill = colour;
    fill.setAlphaF(0.14f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, 5, 5);
    p.setPen(colour);
    p.setFont(font);
    p.drawText(box.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
               metrics.elidedText(text, Qt::ElideRight, box.width() - 12));
    // A gap of 6 is included so that the next pill can start right at the returned value: a box
    // from 100 that is 50 wide gives 156.
    return box.right() + 6;
}

// The list: Space flips the current tile, as on a checkbox list.
class CandidateListView : public QListView
{
public:
    CandidateListView(BatchImportListModel *model, QWidget *parent) : QListView(parent), m_model(model) {}

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Space && currentIndex().isValid()) {
            m_model->toggle(currentIndex().row());
            // Returning here keeps the base class from handling the same key press as well.
            return;
        }
        QListView::keyPressEvent(event);
    }

private:
    BatchImportListModel *m_model;
};

} // namespace

// --- model ----------------------------------------------------------------

BatchImportListModel::BatchImportListModel(BatchImportSelection *selection, QObject *parent)
    : QAbstractListModel(parent), m_selection(selection)
{}

int BatchImportListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no children. The rows are the candidates the current
    // filter lets through, not all of them.
    return parent.isValid() ? 0 : int(m_selection->filteredIndices().size());
}

QVariant BatchImportListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // A row is a place in the filtered list, while the selection counts candidates over the whole
    // import. If the filter leaves candidates 2, 5 and 9, row 1 stands for candidate 5. Passing a
    // row where a candidate is expected would tick the wrong record as soon as a filter is set.
    const int candidate = m_selection->filteredIndices()[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Made on demand: only the rows on screen are ever read.
        return m_selection->candidates().at(candidate).displayTitle();
    case Qt::CheckStateRole:
        return m_selection->isSelected(candidate) ? Qt::Checked : Qt::Unchecked;
    case IndexRole:
        return candidate;
    case DuplicateRole:
        return m_selection->isDuplicate(candidate);
    default:
        return {};
    }
}

bool BatchImportListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole) return false;
    const int candidate = m_selection->filteredIndices()[index.row()];
    // Only Qt::Checked selects; a partial or unreadable state counts as unticked.
    m_selection->setSelected(candidate, value.value<Qt::CheckState>() == Qt::Checked);
    // One row has changed, so the view repaints just that tile instead of being reset. The second
    // signal is for the sheet, whose counts and confirm button depend on the selection as a whole.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit selectionChanged();
    return true;
}

Qt::ItemFlags BatchImportListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

// Needed after the selection was changed without going through setData(), since the view then
// knows nothing of the new rows or ticks. A reset also makes the view forget its current row, so
// single ticks do not use it.
void BatchImportListModel::refresh()
{
    beginResetModel();
    endResetModel();
}

void BatchImportListModel::toggle(int row)
{
    // index() returns an invalid index for a row outside the list, so such a row is ignored. The
    // change then goes through setData(), which sends both signals.
    const QModelIndex at = index(row);
    if (!at.isValid()) return;
    const bool selected = data(at, Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    setData(at, selected ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// --- delegate -------------------------------------------------------------

QSize BatchImportTileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The gap between tiles is part of the row's height, so paint() has to leave it free at the
    // bottom, and a click on the gap still belongs to the tile above it.
    return {option.rect.width(), kTileHeight + kSpacing};
}

void BatchImportTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const auto *model = qobject_cast<const BatchImportListModel *>(index.model());
    if (!model) return;
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    const AppLocalizations texts = AppLocalizations::of(option.widget);
    const QVariant recordIndex = index.data(BatchImportListModel::IndexRole);
    const auto *view = qobject_cast<const QListView *>(option.widget);
    // The sheet is found as the direct parent of the list view. Putting the list inside another
    // container would make this cast fail, and the tiles would stay blank.
    const auto *sheet = view ? qobject_cast<const BatchImportPreviewSheet *>(view->parentWidget()) : nullptr;
    if (!sheet) return;
    const TotpRecord record = sheet->selection().candidates().at(recordIndex.toInt());
    const bool checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    const bool duplicate = index.data(BatchImportListModel::DuplicateRole).toBool();
    const ImportCategoryFilter kind = importCategoryOf(record);

    QPainter &p = *painter;
    // The painter belongs to the view and goes on to the next tile, so the pen, brush, font and
    // hints set below must be undone by restore() at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // One unit is kept free on each side so that the outline is not clipped by the row, and
    // kSpacing is taken off the bottom as the gap counted in sizeHint().
    const QRectF tile = QRectF(option.rect).adjusted(1, 1, -1, -1 - kSpacing);
    QColor tint = kPreviewOrange;
    tint.setAlphaF(colors.dark ? 0.10f : 0.05f);
    p.setPen(QPen(checked ? kPreviewOrange : colors.outline, checked ? 1.4 : 1));
    p.setBrush(checked ? tint : colors.surfaceVariant);
    p.drawRoundedRect(tile, 12, 12);
    // The view has selection switched off, so this dashed ring is what shows which tile the Space
    // key will flip.
    if (option.state & QStyle::State_HasFocus) {
        p.setPen(QPen(colors.accent, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(tile.adjusted(3, 3, -3, -3), 9, 9);
    }

    // Brand icon, 40 with radius 8.
    const QRectF iconBox(tile.left() + 12, tile.center().y() - 20, 40, 40);
    const auto brand =
        BrandHelper::resolve(record.issuer(), record.name(), record.iconKey(), record.websiteUrl(), record.folder());
    BrandIconPainter::paint(p, iconBox, *brand, colors.dark, record.issuerOrName());

    // Checkbox at the end.
    const QRectF box(tile.right() - 12 - 20, tile.center().y() - 10, 20, 20);
    p.setPen(QPen(checked ? kPreviewOrange : colors.textMuted, 1.6));
    p.setBrush(checked ? kPreviewOrange : Qt::transparent);
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
    if (checked) AppIcons::paint(p, AppIcon::check, box.adjusted(3, 3, -3, -3), Qt::white);

    // The text column lies between the icon and the checkbox. For a tile from 0 to 400 the icon
    // ends at 52, so text starts at 64; the checkbox starts at 368, so text ends at 358, which
    // leaves 294.
    const qreal textLeft = iconBox.right() + 12;
    const qreal textRight = box.left() - 10;
    const qreal titleY = tile.top() + 22;
    QFont titleFont = option.font;
    titleFont.setWeight(QFont::DemiBold);
    QFont smallFont = scaledFont(option.font, 0.82);
    smallFont.setWeight(QFont::DemiBold);

    // Pills go after the title; the title gets what they leave, at least 40%.
    const QString badge = BatchImportSelection::badgeText(record, texts);
    const QString folder = record.hasFolder() ? record.folder()->trimmed() : QString();
    const QFontMetricsF smallMetrics(smallFont);
    // The 18 is the 12 of padding plus the gap of 6 that drawPill() uses. The two must change
    // together, or the title is given too much or too little room.
    qreal pillsWidth = smallMetrics.horizontalAdvance(badge) + 18;
    if (!folder.isEmpty()) pillsWidth += smallMetrics.horizontalAdvance(folder) + 18;
    if (duplicate) pillsWidth += smallMetrics.horizontalAdvance(texts.duplicateTag()) + 18;
    const qreal available = textRight - textLeft;
    const QFontMetricsF titleMetrics(titleFont);
    // With 294 available and pills that need 200, the limit is max(117.6, 94) = 117.6: a title 150
    // wide is elided to that, while one 60 wide keeps its 60 and the pills move up to it.
    const qreal titleWidth =
        qMin(titleMetrics.horizontalAdvance(record.displayTitle()), qMax(available * 0.4, available - pillsWidth));
    p.setFont(titleFont);
    p.setPen(colors.text);
    const QString title = titleMetrics.elidedText(record.displayTitle(), Qt::ElideRight, titleWidth);
    p.drawText(QRectF(textLeft, titleY - 11, titleWidth + 2, 22), Qt::AlignVCenter | Qt::AlignLeft, title);
    qreal x = textLeft + titleWidth + 8;
    // Each pill starts where the one before it ended, so the order decides what suffers when space
    // runs out: the kind is drawn first, and the duplicate mark is the first to be shortened or
    // left out.
    x = drawPill(p, x, titleY, textRight, badge, kindColour(kind), smallFont);
    if (!folder.isEmpty()) x = drawPill(p, x, titleY, textRight, folder, colors.textMuted, smallFont);
    if (duplicate) drawPill(p, x, titleY, textRight, texts.duplicateTag(), kPreviewAmber, smallFont);

    const QFont subFont = scaledFont(option.font, 0.88);
    p.setFont(subFont);
    p.setPen(colors.textMuted);
    // The second line has no pills, so the subtitle may use the full text column.
    const QString subtitle =
        QFontMetricsF(subFont).elidedText(BatchImportSelection::subtitle(record, texts), Qt::ElideRight, available);
    p.drawText(QRectF(textLeft, titleY + 10, available, 22), Qt::AlignVCenter | Qt::AlignLeft, subtitle);
    p.restore();
}

// --- sheet ----------------------------------------------------------------

BatchImportPreviewSheet::BatchImportPreviewSheet(ImportCandidates candidates, const QList<TotpRecord> &existing,
                                                 SourceLabel sourceLabel, QList<ImportSkip> skipped, QWidget *parent)
    : BatchImportPreviewSheet(std::make_unique<BatchImportSelection>(std::move(candidates), existing),
                              std::move(sourceLabel), std::move(skipped), parent)
{}

// The selection arrives ready made, so its candidates need not be examined here; the other
// constructor builds it on the calling thread and then ends up in this one. The result is held by
// a shared pointer because show() keeps a copy that must outlive the sheet.
BatchImportPreviewSheet::BatchImportPreviewSheet(std::unique_ptr<BatchImportSelection> selection,
                                                 SourceLabel sourceLabel, QList<ImportSkip> skipped, QWidget *parent)
    : QWidget(parent), m_selection(std::move(selection)), m_sourceLabel(std::move(sourceLabel)),
      m_result(std::make_shared<std::optional<BatchImportConfig>>())
{
    setObjectName(u"batch_import_preview"_s);
    const AppLocalizations texts = AppLocalizations::of(parent);
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    m_skipped = std::move(skipped);

    auto *layout = new QVBoxLayout(this);
    m_layout = layout;

    auto *header = new OverlayHeader(AppIcons::icon(AppIcon::document, kPreviewOrange, 28), texts.batchImportTitle(),
                                     texts.batchImportSource(m_sourceLabel(texts), m_selection->total()),
                                     u"btn_batch_import_close"_s, this);
    header->titleLabel()->setObjectName(u"batch_import_title"_s);
    header->subtitleLabel()->setObjectName(u"batch_import_source"_s);
    layout->addWidget(header);

    // What the reader left out, and why.
    if (!importSkippedText(m_skipped, texts).isEmpty()) {
        // The label exists only when there is something to report. Otherwise the pointer stays
        // null, which is why later uses test it first.
        m_skippedNote = new QLabel(this);
        m_skippedNote->setObjectName(u"batch_import_skipped"_s);
        m_skippedNote->setWordWrap(true);
        m_skippedNote->setTextFormat(Qt::PlainText);
        m_skippedNote->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        layout->addWidget(m_skippedNote);
    }

    // Filter chips.
    // Scrolls sideways (a mouse wheel too) where the chips pass the edge.
    auto *chipStrip = new SideScrollArea(this);
    m_chipScroll = chipStrip;
    m_chipScroll->setObjectName(u"batch_import_filters"_s);
    m_chipScroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    auto *chipContent = new QWidget(m_chipScroll);
    chipContent->setObjectName(u"scroll_content"_s);
    m_chipRow = new QHBoxLayout(chipContent);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    m_chipRow->setSpacing(8);
    m_chipScroll->setWidget(chipContent);
    layout->addWidget(m_chipScroll);
    buildFilters();

    // Selection row.
    auto *selectionRow = new QHBoxLayout();
    m_selectAll = new QPushButton(this);
    m_selectAll->setObjectName(u"btn_import_select_all"_s);
    m_selectAll->setProperty("variant", u"text"_s);
    m_selectAll->setCursor(Qt::PointingHandCursor);
    selectionRow->addWidget(m_selectAll);
    selectionRow->addStretch(1);
    m_selectedCount = new QLabel(this);
    m_selectedCount->setObjectName(u"batch_import_selected_count"_s);
    m_selectedCount->setProperty("role", u"muted"_s);
    selectionRow->addWidget(m_selectedCount);
    layout->addLayout(selectionRow);
    connect(m_selectAll, &QPushButton::clicked, this, [this] {
        // This changes many ticks at once behind the model's back, so no signal is sent: the reset
        // makes the tiles show the new ticks, and rebuild() brings the counts up to date.
        m_selection->toggleSelectCurrentFilter();
        m_model->refresh();
        rebuild();
    });

    // The candidates.
    m_model = new BatchImportListModel(m_selection.get(), this);
    m_list = new CandidateListView(m_model, this);
    m_list->setObjectName(u"batch_import_list"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new BatchImportTileDelegate(m_list));
    // The view may measure one row and use its size for the rest. This holds as long as sizeHint()
    // does not depend on the record.
    m_list->setUniformItemSizes(true);
    // Laid out a few thousand rows per turn of the event loop: a paste of
    // 280,000 links held the UI thread for a tenth of a second laying out
    // every row before the first frame.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(1024);
    m_list->setFrameShape(QFrame::NoFrame);
    // The ticks live in the BatchImportSelection, so the view's own selection is not used and
    // would only add a second, unrelated highlight.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalScrollBar()->setSingleStep(24);
    m_list->setMouseTracking(true);
    m_list->setStyleSheet(u"QListView { background: transparent; }"_s);
    // One whole tile; the gap below the last one may go when space is short.
    m_list->setMinimumHeight(BatchImportTileDelegate::kTileHeight);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_list, 1);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { m_model->toggle(index.row()); });
    connect(m_model, &BatchImportListModel::selectionChanged, this, &BatchImportPreviewSheet::rebuild);

    // Strategy.
    auto *strategy = new QFrame(this);
    strategy->setObjectName(u"batch_import_strategy"_s);
    strategy->setProperty("role", u"box"_s);
    auto *strategyLayout = new QVBoxLayout(strategy);
    m_strategyLayout = strategyLayout;
    auto *strategyTitle = new QLabel(strategy);
    strategyTitle->setStyleSheet(u"font-weight: 700;"_s);
    strategyLayout->addWidget(strategyTitle);
    auto *options = new QHBoxLayout();
    options->setSpacing(10);
    m_mergeOption = new ChoiceCard(u"btn_import_strategy_merge"_s, kPreviewOrange, strategy);
    m_mergeOption->setShowsRadio(false);
    m_overwriteOption = new ChoiceCard(u"btn_import_strategy_overwrite"_s, colors.danger, strategy);
    m_overwriteOption->setShowsRadio(false);
    // Done before the signals are connected, so this first check does not reach setMerge(). The
    // card checked here has to agree with the value the selection starts with.
    m_mergeOption->setChecked(true);
    options->addWidget(m_mergeOption, 1);
    options->addWidget(m_overwriteOption, 1);
    strategyLayout->addLayout(options);
    layout->addWidget(strategy);
    // Both handlers ignore the signal of a card being switched off. The card that is switched on
    // decides, in whichever order the two signals arrive.
    connect(m_mergeOption, &ChoiceCard::toggled, this, [this](bool on) {
        if (on) m_selection->setMerge(true);
    });
    connect(m_overwriteOption, &ChoiceCard::toggled, this, [this](bool on) {
        if (on) m_selection->setMerge(false);
    });

    // On-device note.
    auto *noteRow = new QHBoxLayout();
    noteRow->setSpacing(8);
    auto *shield = new QLabel(this);
    shield->setPixmap(AppIcons::icon(AppIcon::shield, colors.success, 16).pixmap(16, 16));
    noteRow->addWidget(shield, 0, Qt::AlignTop);
    auto *note = new QLabel(this);
    note->setProperty("role", u"caption"_s);
    note->setWordWrap(true);
    noteRow->addWidget(note, 1);
    layout->addLayout(noteRow);

    // Buttons.
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    auto *cancel = new QPushButton(this);
    cancel->setObjectName(u"btn_import_cancel"_s);
    cancel->setProperty("variant", u"outlined"_s);
    cancel->setCursor(Qt::PointingHandCursor);
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(u"btn_import_confirm"_s);
    m_confirm->setProperty("variant", u"filled"_s);
    m_confirm->setCursor(Qt::PointingHandCursor);
    m_confirm->setDefault(true);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(m_confirm, 2);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { Overlay::close(this); });
    connect(m_confirm, &QPushButton::clicked, this, &BatchImportPreviewSheet::submit);

    // Each call links just one pair, so the pairs must follow one another from the header to the
    // confirm button; a new control has to be put between two of them.
    setTabOrder(header->closeButton(), m_selectAll);
    setTabOrder(m_selectAll, m_list);
    setTabOrder(m_list, m_mergeOption);
    setTabOrder(m_mergeOption, m_overwriteOption);
    setTabOrder(m_overwriteOption, cancel);
    setTabOrder(cancel, m_confirm);
    // Sets the roomy margins and spacing before the first resize event, which may then switch to
    // the compact ones.
    applyDensity(false);
    // The strategy, note and button texts are set only here or in rebuild(), which this lambda
    // calls. The local pointers are captured by value and point to widgets owned by the sheet, so
    // they stay valid after the constructor returns.
    LiveView::follow(this, [=, this](const AppLocalizations &t, const AppColors &c) {
        header->titleLabel()->setText(t.batchImportTitle());
        header->subtitleLabel()->setText(t.batchImportSource(m_sourceLabel(t), m_selection->total()));
        if (m_skippedNote) m_skippedNote->setText(importSkippedText(m_skipped, t));
        // A chip cut by the sheet's edge fades out: more lies past it.
        chipStrip->setEdgeFade(c.surface);
        m_list->setAccessibleName(t.batchImportTitle());
        strategyTitle->setText(t.importStrategy());
        m_mergeOption->setTexts(t.mergeImportRec(), t.mergeImportSub());
        m_overwriteOption->setTexts(t.overwriteRestore(), t.overwriteRestoreSub());
        note->setText(t.clientSideSafeParsing());
        cancel->setText(buttonLabel(t.cancel()));
        cancel->setAccessibleName(t.cancel());
        styleSkippedNote(c);
        styleFilters(t, c);
        rebuild();
        // The tiles paint their texts and colours when drawn.
        m_list->viewport()->update();
    });
}

void BatchImportPreviewSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Runs on each resize, but applyDensity() does the work only when the width crosses
    // kCompactWidth.
    applyDensity(width() < kCompactWidth);
}

void BatchImportPreviewSheet::applyDensity(bool compact)
{
    // An empty m_compact equals neither value, so a first call gets through even with false. Later
    // calls with the same density stop here, which spares a new layout and a new style sheet
    // during a resize.
    if (m_compact == compact) return;
    m_compact = compact;
    m_layout->setContentsMargins(compact ? 16 : 20, compact ? 12 : 18, compact ? 16 : 20, compact ? 12 : 16);
    m_layout->setSpacing(compact ? 8 : 12);
    m_strategyLayout->setContentsMargins(compact ? 10 : 12, compact ? 8 : 10, compact ? 10 : 12, compact ? 10 : 12);
    m_strategyLayout->setSpacing(compact ? 6 : 8);
    styleSkippedNote(AppTheme::colors(AppTheme::isDark()));
}

void BatchImportPreviewSheet::styleSkippedNote(const AppColors &colors)
{
    if (!m_skippedNote) return;
    const bool compact = m_compact.value_or(false);
    QColor fill = kPreviewAmber;
    fill.setAlphaF(0.12f);
    // The fill is written with its alpha part (HexArgb), since a plain name() would drop the
    // transparency. Text is a lighter amber on dark themes and a darker one on light themes. The
    // last placeholder is empty in the roomy layout, which leaves the font size as it is.
    m_skippedNote->setStyleSheet(
        u"QLabel { background: %1; color: %2; border: 1px solid %3; border-radius: 10px; padding: %4; %5}"_s.arg(
            fill.name(QColor::HexArgb),
            colors.dark ? kPreviewAmber.lighter(130).name() : kPreviewAmber.darker(160).name(), kPreviewAmber.name(),
            compact ? u"6px 10px"_s : u"8px 10px"_s, compact ? u"font-size: 12px; "_s : QString()));
}

// Qt would delete the child widgets only in the base destructor, after the members of this class
// are gone. Deleting the list and the model by hand takes them off the parent's child list, so
// they are not deleted twice.
BatchImportPreviewSheet::~BatchImportPreviewSheet()
{
    // The list and its model read the selection: they go first, and then the
    // candidates of a large import are let go beside the UI thread.
    delete m_list;
    delete m_model;
    releaseOnWorker(std::shared_ptr<BatchImportSelection>(std::move(m_selection)));
}

void BatchImportPreviewSheet::buildFilters()
{
    const QList<ImportCategoryFilter> filters = m_selection->visibleFilters();
    m_chipScroll->setVisible(!filters.isEmpty());
    // With no filters to offer, the strip stays hidden and m_chips stays empty, which
    // styleFilters() checks before it takes the first chip.
    if (filters.isEmpty()) return;
    for (const ImportCategoryFilter filter : filters) {
        auto *chip = new QPushButton(m_chipRow->parentWidget());
        chip->setObjectName(u"chip_import_filter_"_s + filterName(filter));
        chip->setCheckable(true);
        // Exclusive buttons are grouped by their parent, so all the chips must share one for a
        // click to uncheck the others.
        chip->setAutoExclusive(true);
        chip->setChecked(filter == m_selection->filter());
        chip->setCursor(Qt::PointingHandCursor);
        // Kept on the button so that styleFilters() can tell which filter a chip stands for when
        // it writes the label again.
        chip->setProperty("importFilter", int(filter));
        m_chipRow->addWidget(chip);
        m_chips.append(chip);
        connect(chip, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
    }
    m_chipRow->addStretch(1);
}

void BatchImportPreviewSheet::styleFilters(const AppLocalizations &texts, const AppColors &colors)
{
    if (m_chips.isEmpty()) return;
    QColor tint = kPreviewOrange;
    tint.setAlphaF(0.14f);
    // All six colours are filled in by a single arg() call, which allows %5 to serve for both the
    // text and the border of a checked chip.
    const QString style = u"QPushButton { border-radius: 15px; padding: 5px 14px; font-weight: 600; background: %1; "
                          u"color: %2; border: 1px solid %3; }"
                          "QPushButton:checked { background: %4; color: %5; border: 1px solid %5; }"
                          "QPushButton:focus { border: 1px solid %6; }"_s.arg(
                              colors.surfaceVariant.name(), colors.text.name(), colors.outline.name(),
                              tint.name(QColor::HexArgb), kPreviewOrange.name(), colors.accent.name());
    for (QPushButton *chip : std::as_const(m_chips)) {
        const auto filter = static_cast<ImportCategoryFilter>(chip->property("importFilter").toInt());
        const QString label = m_selection->chipLabel(filter, texts);
        chip->setText(buttonLabel(label));
        chip->setAccessibleName(label);
        chip->setStyleSheet(style);
    }
    // Measured after the loop because the chip's text, padding and border decide its height. A
    // chip 30 high gives a strip of 38.
    m_chipScroll->setFixedHeight(m_chips.first()->sizeHint().height() + 8);
}

// The order matters: the model reads its rows from the selection, so the filter must be set before
// the reset. rebuild() comes last because the select-all label depends on the filter.
void BatchImportPreviewSheet::setFilter(ImportCategoryFilter filter)
{
    m_selection->setFilter(filter);
    m_model->refresh();
    rebuild();
}

// Reads the selection and writes only to widgets of the sheet. It neither changes a tick nor
// touches the model, so it can be run from selectionChanged without starting a loop.
void BatchImportPreviewSheet::rebuild()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const bool allSelected = m_selection->isCurrentFilterAllSelected();
    const QString label = allSelected ? texts.deselectAll() : texts.selectAll();
    m_selectAll->setText(buttonLabel(label));
    m_selectAll->setAccessibleName(label);
    m_selectAll->setIcon(AppIcons::icon(allSelected ? AppIcon::check : AppIcon::document, kPreviewOrange, 16));
    m_selectedCount->setText(texts.selectedItemsCount(m_selection->selectedCount(), m_selection->total()));
    const QString confirm = texts.confirmImportCount(m_selection->selectedCount());
    m_confirm->setText(buttonLabel(confirm));
    m_confirm->setAccessibleName(confirm);
    m_confirm->setEnabled(m_selection->selectedCount() > 0);
}

void BatchImportPreviewSheet::submit()
{
    std::optional<BatchImportConfig> config = m_selection->result();
    // Without a result the sheet stays open, so the user can tick something and try again.
    if (!config) {
        AppToast::showWarning(this, [](const AppLocalizations &texts) { return texts.selectAtLeastOneRecord(); });
        return;
    }
    *m_result = std::move(config);
    // The configuration must be stored before this call, because show() reads it once the sheet
    // has closed. The value true only tells show() that there was an answer; cancelling passes
    // none and leaves the stored result empty.
    Overlay::close(this, true);
}

QCoro::Task<std::optional<BatchImportConfig>>
BatchImportPreviewSheet::show(QWidget *context, QList<TotpRecord> existing, ImportCandidates candidates,
                              QString sourceLabel, QList<ImportSkip> skipped)
{
    // A fixed label is wrapped in a function that ignores the language, so both overloads share
    // one path and this label stays the same when the language changes.
    SourceLabel label = [sourceLabel](const AppLocalizations &) { return sourceLabel; };
    QCoro::Task<std::optional<BatchImportConfig>> showing =
        show(context, std::move(existing), std::move(candidates), std::move(label), std::move(skipped));
    std::optional<BatchImportConfig> config = co_await showing;
    co_return config;
}

// The lists and the label are taken by value because the coroutine goes on after its caller's
// arguments may be gone. The widget is the exception and is watched through a QPointer.
QCoro::Task<std::optional<BatchImportConfig>>
BatchImportPreviewSheet::show(QWidget *context, QList<TotpRecord> existing, ImportCandidates candidates,
                              SourceLabel sourceLabel, QList<ImportSkip> skipped)
{
    if (!context) co_return std::nullopt;
    QPointer<QWidget> caller(context);
    // Every candidate is read once (its kind, whether it duplicates a record
    // of the vault): a paste of 280,000 links held the UI thread for a
    // quarter of a second doing it.
    QFuture<WorkerResult<std::unique_ptr<BatchImportSelection>>> preparing =
        startOnWorker([candidates = std::move(candidates), existing = std::move(existing)]() {
            return std::make_unique<BatchImportSelection>(candidates, existing);
        });
    WorkerResult<std::unique_ptr<BatchImportSelection>> prepared = co_await preparing;
    std::unique_ptr<BatchImportSelection> selection = std::move(prepared).take();
    // The widget may have been destroyed while the worker ran. No sheet exists yet, and the
    // prepared selection is freed along with the coroutine.
    if (!caller) co_return std::nullopt;
    context = caller;
    QWidget *host = OverlayLayer::hostFor(context);
    auto *sheet = new BatchImportPreviewSheet(std::move(selection), std::move(sourceLabel), std::move(skipped), host);
    // Copied before the wait, since the sheet may no longer exist when the coroutine resumes and
    // its members could not be read then.
    const std::shared_ptr<std::optional<BatchImportConfig>> result = sheet->m_result;
    // For the stall measurement: the preview is up once this turn is through.
    QTimer::singleShot(0, sheet, [] { StallTrace::mark("import-preview"); });
    // A host of 1200 by 800 counts as landscape and gets 0.9; a square or upright one, or no host
    // at all, gets 0.85.
    const bool landscape = host && host->width() > host->height();
    const std::optional<QVariant> closed =
        co_await AdaptiveModalSheet::show(context, sheet, kMaxWidth, landscape ? 0.9 : 0.85);
    if (!closed) co_return std::nullopt;
    std::optional<BatchImportConfig> config = *result;
    co_return config;
}
