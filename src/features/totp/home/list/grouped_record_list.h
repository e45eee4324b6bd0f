#pragma once

#include "core/models/totp_record.h"

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

class AlphabetIndexBar;
class ExpandedCard;
class RecordListModel;
class TotpClockTicker;

// Paints the collapsed record cards and the pinned header of the list; a
// card is only its header (brand, title, second line, star, More), so
// painting needs no widget per record and 10,000 rows scroll smoothly.
class RecordCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kCardHeight = 78;
    static constexpr int kHeaderHeight = 32;

    RecordCardDelegate(const RecordListModel &model, QObject *parent = nullptr);

    void setTwoPane(bool twoPane) { m_twoPane = twoPane; }
    void setSelectedId(std::optional<qint64> id) { m_selected = id; }
    void setExpandedHeight(int height) { m_expandedHeight = height; }
    bool twoPane() const { return m_twoPane; }

    // The card's frame inside a row, and its More button.
    QRect cardRect(const QRect &row, int rowIndex) const;
    QRect moreButtonRect(const QRect &row, int rowIndex) const;
    bool showsMoreButton(int rowIndex) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const RecordListModel &m_model;
    bool m_twoPane = true;
    std::optional<qint64> m_selected;
    int m_expandedHeight = kCardHeight;
};

// The home screen's account list: the grouped rows, the letter index from
// 8 records on, and in the one-pane layout the selected record expanded in
// place. Reports taps; the home screen decides.
class GroupedRecordList : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kIndexBarFrom = 8;

    GroupedRecordList(RecordListModel &model, TotpClockTicker &ticker, QWidget *parent = nullptr);

    // Call after the model's rows or the selection changed.
    void refresh(bool twoPane, std::optional<qint64> selectedId);
    void jumpToLetter(const QString &letter);
    // How many collapsed cards the list shows at once (at least one): the
    // step of Page Up and Page Down.
    int cardsPerPage() const;

    QListView *view() const { return m_view; }
    AlphabetIndexBar *indexBar() const { return m_bar; }
    ExpandedCard *expandedCard() const { return m_expanded; }
    RecordCardDelegate *delegate() const { return m_delegate; }

signals:
    void recordTapped(qint64 id);
    void moreRequested(qint64 id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateActiveLetter();
    void placeBar();
    bool viewHoldsExpanded() const;
    void dropExpanded();

    RecordListModel &m_model;
    QPointer<TotpClockTicker> m_ticker;
    QListView *m_view;
    RecordCardDelegate *m_delegate;
    AlphabetIndexBar *m_bar;
    QPointer<ExpandedCard> m_expanded;
    bool m_twoPane = true;
    std::optional<qint64> m_selected;
};
