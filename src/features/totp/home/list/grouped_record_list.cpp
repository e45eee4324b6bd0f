/*
 * Shows the model's rows in a QListView whose delegate paints the cards, with one real widget for
 * the selected record in the one-pane layout. The delegate's geometry methods serve painting, hit
 * testing and the expanded card's insets alike, so the three agree. refresh is the entry point
 * after a change: it updates the delegate, replaces or reuses the expanded card, lays out the rows
 * and then fills the letter bar. Scrolling marks a letter on the bar, and picking a letter there
 * scrolls the list. Clicks reach the viewport's event filter and leave as signals carrying a
 * record id.
 */
#include "features/totp/home/list/grouped_record_list.h"

#include "core/localization/app_localizations.h"
#include "core/services/app/totp_clock_ticker.h"
#include "core/utils/brands/brand_helper.h"
#include "core/utils/record_sorter.h"
#include "features/totp/home/card/field_box.h"
#include "features/totp/home/list/alphabet_index_bar.h"
#include "features/totp/home/list/expanded_card.h"
#include "features/totp/home/list/record_list_model.h"
#include "features/totp/home/logic/home_view_logic.h"
#include "widgets/brand_icon_painter.h"
#include "widgets/theme/app_theme.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

const QColor kListAccent(0xFFEE6C38);
const QColor kListAmber(0xFFF59E0B);
constexpr int kOnePaneMaxWidth = 700;

// Leaves the painter without a pen and with the star's brush, so the caller has to set its text
// pen afterwards.
void drawStar(QPainter &p, const QPointF &centre, double radius, const QColor &colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(homeStarPolygon(centre, radius, radius * 0.45));
}

} // namespace

RecordCardDelegate::RecordCardDelegate(const RecordListModel &model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model)
{}

// One-pane cards are centred and at most 668 wide: a row of 1000 gives an inset of 150 + 16 = 166
// on each side, while a row of 700 or less keeps just the 16. The vertical gaps, 10 or 6 + 6, must
// match the margins in sizeHint, or cards would no longer be kCardHeight high.
QRect RecordCardDelegate::cardRect(const QRect &row, int rowIndex) const
{
    Q_UNUSED(rowIndex);
    if (m_twoPane) return row.adjusted(0, 0, 0, -10);
    const int inset = std::max(0, (row.width() - kOnePaneMaxWidth) / 2) + 16;
    return row.adjusted(inset, 6, -inset, -6);
}

// Expects a record row. The pinned header has no record, so callers test isHeader first.
bool RecordCardDelegate::showsMoreButton(int rowIndex) const
{
    // A selected card in the two-pane layout leaves More to the detail panel.
    return !(m_twoPane && m_selected && m_model.recordAt(rowIndex).id() == *m_selected);
}

QRect RecordCardDelegate::moreButtonRect(const QRect &row, int rowIndex) const
{
    const QRect card = cardRect(row, rowIndex);
    return {card.right() - 8 - 32, card.center().y() - 16, 32, 32};
}

QSize RecordCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const int row = index.row();
    // This test has to come before recordAt, which cannot be called for the header row.
    if (m_model.isHeader(row)) return {200, kHeaderHeight};
    const int margins = m_twoPane ? 10 : 12;
    // The expanded row takes the height handed in by refresh. A changed height shows only after
    // the view lays out its items again.
    if (!m_twoPane && m_selected && m_model.recordAt(row).id() == *m_selected) return {200, m_expandedHeight};
    return {200, kCardHeight + margins};
}

void RecordCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool dark = AppTheme::isDark();
    const AppColors c = AppTheme::colors(dark);
    const int row = index.row();
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (m_model.isHeader(row)) {
        QFont f = option.font;
        f.setPixelSize(13);
        f.setWeight(QFont::ExtraBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        p.setFont(f);
        p.setPen(dark ? QColor(0xFFFBBF24) : QColor(0xFFD97706));
        const QRect text = m_twoPane ? option.rect.adjusted(6, row == 0 ? 2 : 6, 0, -6)
                                     : option.rect.adjusted(22, row == 0 ? 2 : 10, -16, -2);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("★ ") + AppLocalizations::of(option.widget).pinnedGroupLabel());
        p.restore();
        return;
    }
    const TotpRecord &record = m_model.recordAt(row);
    const bool selected = m_selected && *m_selected == record.id();
    if (selected && !m_twoPane) {
        // The expanded card widget sits on this row.
        p.restore();
        return;
    }
    const QRectF card = QRectF(cardRect(option.rect, row)).adjusted(0.75, 0.75, -0.75, -0.75);
    QColor background = c.surface;
    // Only the two-pane layout reaches this point with a selected row; in one pane the method has
    // already returned.
    if (selected && m_twoPane) background = dark ? QColor(0xFF261D1A) : QColor(0xFFFFF7F2);
    QColor border = c.outline;
    double borderWidth = 1;
    if (selected) {
        border = kListAccent;
        if (dark) border.setAlphaF(0.8f);
        borderWidth = 1.5;
    } else if (option.state & QStyle::State_MouseOver) {
        // On dark, a factor below 100 makes darker() lighten the outline, so hovering strengthens
        // the border in both themes.
        border = c.outline.darker(dark ? 70 : 115);
    }
    p.setPen(QPen(border, borderWidth));
    p.setBrush(background);
    p.drawRoundedRect(card, 16, 16);

    // Brand tile.
    const QRectF tile(card.left() + 12, card.center().y() - 27, 54, 54);
    const auto brand =
        BrandHelper::resolve(record.issuer(), record.name(), record.iconKey(), record.websiteUrl(), record.folder());
    BrandIconPainter::paint(p, tile, *brand, dark, record.displayTitle());

    // Texts.
    const bool more = showsMoreButton(row);
    double left = tile.right() + 12;
    // With More, the text stops 48 px before the card's edge: the 32 px button, its 8 px margin
    // and 8 px of air.
    const double right = card.right() - (more ? 48 : 14);
    const QString second = HomeViewLogic::cardSecondLine(record);
    QFont titleFont = option.font;
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    // Centres the text block: a title of 22, a gap of 2 and a second line of 18 make 42, so it
    // starts 21 above the centre. A title alone starts 11 above.
    const double titleY = second.isEmpty() ? card.center().y() - 11 : card.center().y() - 21;
    if (record.isFavorite()) {
        drawStar(p, QPointF(left + 7, titleY + 11), 7, kListAmber);
        // The star is 14 wide plus a gap of 4. Only the title moves; the second line still starts
        // at the tile.
        left += 18;
    }
    p.setFont(titleFont);
    p.setPen(c.text);
    // A very narrow row could make the width negative, so it stops at zero.
    const QRectF titleRect(left, titleY, std::max(0.0, right - left), 22);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(titleFont).elidedText(record.displayTitle(), Qt::ElideRight, int(titleRect.width())));
    if (!second.isEmpty()) {
        QFont subFont = option.font;
        subFont.setPixelSize(13);
        p.setFont(subFont);
        p.setPen(c.textMuted);
        const QRectF subRect(tile.right() + 12, titleY + 24, std::max(0.0, right - tile.right() - 12), 18);
        p.drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(subFont).elidedText(second, Qt::ElideRight, int(subRect.width())));
    }
    if (more) {
        const QRect button = moreButtonRect(option.rect, row);
        p.setPen(Qt::NoPen);
        p.setBrush(c.textMuted);
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(button.center().x() + 0.5, button.center().y() + 0.5 + i * 6), 2, 2);
    }
    p.restore();
}

GroupedRecordList::GroupedRecordList(RecordListModel &model, TotpClockTicker &ticker, QWidget *parent)
    : QWidget(parent), m_model(model), m_ticker(&ticker), m_view(new QListView(this)),
      m_delegate(new RecordCardDelegate(model, this)), m_bar(new AlphabetIndexBar(this))
{
    m_view->setObjectName(QStringLiteral("home_record_list"));
    m_view->setModel(&model);
    m_view->setItemDelegate(m_delegate);
    m_view->setFrameShape(QFrame::NoFrame);
    // The view's own selection and focus stay off; the selected record is kept by id and painted
    // by the delegate.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFocusPolicy(Qt::NoFocus);
    // Rows differ in height and an expanded card can be taller than the viewport, so scrolling by
    // whole rows would jump past parts of it.
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setMouseTracking(true);
    m_view->setAutoFillBackground(false);
    m_view->viewport()->setAutoFillBackground(false);
    // Mouse events of a scroll area arrive at its viewport, so the filter is installed there and
    // not on the view.
    m_view->viewport()->installEventFilter(this);
    m_view->verticalScrollBar()->setSingleStep(24);
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, &GroupedRecordList::updateActiveLetter);
    connect(m_bar, &AlphabetIndexBar::letterSelected, this, &GroupedRecordList::jumpToLetter);
}

void GroupedRecordList::refresh(bool twoPane, std::optional<qint64> selectedId)
{
    m_twoPane = twoPane;
    // Compared before m_selected is overwritten. Only a new selection scrolls the list at the end,
    // so a plain rebuild leaves the scroll position to the user.
    const bool newSelection = selectedId && selectedId != m_selected;
    m_selected = selectedId;
    m_delegate->setTwoPane(twoPane);
    m_delegate->setSelectedId(selectedId);

    // The expanded card of the one-pane layout rides on its row.
    const int row = selectedId ? m_model.rowOf(*selectedId) : -1;
    const bool expand = !twoPane && row >= 0;
    // A model reset makes the view let go of its row widgets and delete them
    // later: a card it no longer holds must not be handed back to it.
    if (m_expanded && !viewHoldsExpanded()) dropExpanded();
    if (m_expanded && (!expand || m_expanded->record().id() != *selectedId)) dropExpanded();
    if (expand) {
        const TotpRecord &record = m_model.recordAt(row);
        if (!m_expanded) {
            m_expanded = new ExpandedCard(record, *m_ticker, this);
            // The id can be bound for the card's whole life, because a selection with another id
            // drops the card above and builds a new one.
            const qint64 id = record.id();
            connect(m_expanded, &ExpandedCard::headerTapped, this, [this, id] { emit recordTapped(id); });
            connect(m_expanded, &ExpandedCard::moreRequested, this, [this, id] { emit moreRequested(id); });
        } else {
            m_expanded->setRecord(record);
        }
        // The order matters: placeBar sets the card's insets, which are part of the sizeHint
        // measured next, and the delegate needs that height before the layout below asks for row
        // sizes.
        placeBar();
        m_delegate->setExpandedHeight(m_expanded->sizeHint().height());
        // Setting an index widget again would make the view delete the one already there, so a
        // card that is in place is left alone.
        if (m_view->indexWidget(m_model.index(row)) != m_expanded)
            m_view->setIndexWidget(m_model.index(row), m_expanded);
    }
    m_view->doItemsLayout();

    const bool showBar = m_model.recordCount() >= kIndexBarFrom;
    m_bar->setVisible(showBar);
    if (showBar) {
        QStringList letters;
        if (m_model.hasPinned()) letters.append(RecordSorter::kFavoritesLetter);
        // The bar gets the full set of index letters; those without records are passed as
        // unavailable and drawn faint.
        letters.append(RecordSorter::indexLetters());
        const QStringList available = m_model.availableLetters();
        m_bar->setLetters(letters, QSet<QString>(available.begin(), available.end()));
        updateActiveLetter();
    }
    // Needed a second time because the bar may just have been shown or hidden, which changes the
    // view's width in two panes.
    placeBar();
    // A record chosen anywhere (the arrows, Page Down, End, a search) is
    // brought into view, its expanded card whole where it fits.
    if (newSelection && row >= 0) m_view->scrollTo(m_model.index(row), QAbstractItemView::EnsureVisible);
    m_view->viewport()->update();
}

// A viewport of 600 gives 600 / 78 = 7, and one lower than a card still gives 1, so a page step is
// never zero.
int GroupedRecordList::cardsPerPage() const
{
    return std::max(1, m_view->viewport()->height() / RecordCardDelegate::kCardHeight);
}

// Asks the view itself, since m_expanded stays set until the deferred deletion runs. A record that
// is no longer in the rows counts as not held.
bool GroupedRecordList::viewHoldsExpanded() const
{
    if (!m_expanded) return false;
    const int row = m_model.rowOf(m_expanded->record().id());
    return row >= 0 && m_view->indexWidget(m_model.index(row)) == m_expanded;
}

void GroupedRecordList::dropExpanded()
{
    ExpandedCard *card = m_expanded;
    // Cleared first, so that nothing called from here on can reach the outgoing card through the
    // member.
    m_expanded = nullptr;
    if (!card) return;
    // The view keeps a plain pointer to its row widgets and lays them out
    // again on every change: take the card out of the view before it goes,
    // or the next layout reaches a deleted widget.
    const int row = m_model.rowOf(card->record().id());
    if (row >= 0 && m_view->indexWidget(m_model.index(row)) == card)
        m_view->setIndexWidget(m_model.index(row), nullptr);
    // It may be the widget under the click that dropped it.
    card->hide();
    // The card lives on until the event loop deletes it; without its name, a lookup cannot find it
    // in place of its successor.
    card->setObjectName(QString());
    card->deleteLater();
}

void GroupedRecordList::placeBar()
{
    const bool showBar = m_bar->isVisible();
    // In two panes the view gives up 26 px, the bar's 22 and a gap of 4. In one pane the bar lies
    // over the view's right edge.
    const int inset = showBar && m_twoPane ? 26 : 0;
    m_view->setGeometry(0, 0, width() - inset, height());
    if (m_expanded) {
        // The view places the card over its whole row; the card keeps the
        // list's side margins itself.
        const int row = m_model.rowOf(m_expanded->record().id());
        // The height of 100 is only a sample, as the insets do not depend on it. For a one-pane
        // viewport 1000 wide they come out as 166, 6, 166 and 6.
        const QRect rowRect(0, 0, m_view->viewport()->width(), 100);
        const QRect card = m_delegate->cardRect(rowRect, row);
        m_expanded->setInsets(
            QMargins(card.left(), card.top(), rowRect.right() - card.right(), rowRect.bottom() - card.bottom()));
    }
    if (showBar) m_bar->setGeometry(width() - 22, 0, 22, std::max(0, height() - 96));
}

void GroupedRecordList::resizeEvent(QResizeEvent *)
{
    placeBar();
}

void GroupedRecordList::jumpToLetter(const QString &letter)
{
    const int row = m_model.firstRowOf(letter);
    if (row < 0) return;
    m_bar->setActiveLetter(letter);
    // When this scrolls the list, valueChanged runs updateActiveLetter, so the row that ends up on
    // top decides the final mark.
    m_view->scrollTo(m_model.index(row), QAbstractItemView::PositionAtTop);
}

void GroupedRecordList::updateActiveLetter()
{
    // An empty model must stop here, because the fallback to row 0 below needs a row to exist.
    if (m_model.recordCount() < kIndexBarFrom || m_model.rowCount() == 0) return;
    // Rows span the whole viewport, side margins included, so a point near the left edge finds the
    // top row whatever the card's inset is.
    const QModelIndex top = m_view->indexAt(QPoint(8, 1));
    const int row = top.isValid() ? top.row() : 0;
    m_bar->setActiveLetter(m_model.letterAt(row));
}

bool GroupedRecordList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint pos = mouse->position().toPoint();
            const QModelIndex index = m_view->indexAt(pos);
            // Returning false leaves the event to the view. A right click ends here too and is
            // answered through the ContextMenu event below.
            if (!index.isValid() || m_model.isHeader(index.row()) || mouse->button() != Qt::LeftButton) return false;
            const int row = index.row();
            const QRect rowRect = m_view->visualRect(index);
            // The gaps between cards and the side margins belong to a row but are not part of the
            // card, so releases there do nothing.
            if (!m_delegate->cardRect(rowRect, row).contains(pos)) return false;
            const qint64 id = m_model.recordAt(row).id();
            // The button lies inside the card, so it has to be tested before the release counts as
            // a tap on the record.
            if (m_delegate->showsMoreButton(row) && m_delegate->moreButtonRect(rowRect, row).contains(pos))
                emit moreRequested(id);
            else
                emit recordTapped(id);
            return true;
        }
        if (event->type() == QEvent::ContextMenu) {
            auto *menu = static_cast<QContextMenuEvent *>(event);
            const QModelIndex index = m_view->indexAt(menu->pos());
            // Unlike a tap, a menu request counts anywhere in the row, gaps included.
            if (index.isValid() && !m_model.isHeader(index.row())) {
                emit moreRequested(m_model.recordAt(index.row()).id());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
