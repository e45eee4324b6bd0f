/*
 * A framed widget that shows one record in full and reports what the user does with it. The
 * constructor builds a header row over a RecordFieldsView, which receives the clock ticker;
 * setRecord later refreshes those same children. The insets act in three places: they move the
 * layout, the painted frame and the area that counts as the header. Taps and menu requests leave
 * as signals without the record's id, so the owner has to know which record the card holds.
 */
#include "features/totp/home/list/expanded_card.h"

#include "core/localization/app_localizations.h"
#include "features/totp/home/card/record_fields_view.h"
#include "features/totp/home/detail/detail_panel.h"
#include "features/totp/home/logic/home_view_logic.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Matches the header built below: 12 top margin, a 54 tile, 4 bottom margin and 8 column spacing
// make 78.
constexpr int kHeaderHeight = 78;
}

ExpandedCard::ExpandedCard(TotpRecord record, TotpClockTicker &ticker, QWidget *parent)
    : QFrame(parent), m_record(std::move(record))
{
    setObjectName(QStringLiteral("totp_expanded_card"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 0, 12, 12);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 12, 0, 4);
    header->setSpacing(12);
    // The constructor's parameter has been moved from, so the children are built from m_record.
    m_brand = new BrandTile(m_record, 54, this);
    header->addWidget(m_brand);
    auto *titles = new QVBoxLayout;
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    // With its width ignored by the layout, a long title cannot force the card wider.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont f = m_title->font();
    f.setPixelSize(16);
    f.setBold(true);
    m_title->setFont(f);
    m_subtitle = new QLabel(this);
    m_subtitle->setProperty("role", QStringLiteral("muted"));
    titles->addStretch();
    titles->addWidget(m_title);
    titles->addStretch();
    header->addLayout(titles, 1);
    m_more = new QPushButton(QStringLiteral("⋯"), this);
    m_more->setObjectName(QStringLiteral("totp_card_more_button"));
    m_more->setProperty("variant", QStringLiteral("icon"));
    m_more->setFixedSize(32, 32);
    LiveView::follow(m_more, [this](const AppLocalizations &texts, const AppColors &) {
        m_more->setToolTip(texts.more());
        m_more->setAccessibleName(texts.more());
    });
    connect(m_more, &QPushButton::clicked, this, &ExpandedCard::moreRequested);
    header->addWidget(m_more);
    column->addLayout(header);
    m_subtitle->hide();
    m_fields = new RecordFieldsView(m_record, ticker, RecordFieldsView::Mode::card, this);
    column->addWidget(m_fields);
    m_title->setText((m_record.isFavorite() ? QStringLiteral("★ ") : QString()) + m_record.displayTitle());
}

void ExpandedCard::setRecord(TotpRecord record)
{
    // A rebuild of the screen hands the same record again: keep the fields
    // (and their copied marks) as they are.
    if (record.id() == m_record.id() && record.toJson() == m_record.toJson()) return;
    m_record = std::move(record);
    m_brand->setRecord(m_record);
    m_title->setText((m_record.isFavorite() ? QStringLiteral("★ ") : QString()) + m_record.displayTitle());
    m_fields->setRecord(m_record);
}

// Contents margins count towards sizeHint, so the insets must be set before the card's height is
// measured.
void ExpandedCard::setInsets(const QMargins &insets)
{
    if (insets == m_insets) return;
    m_insets = insets;
    setContentsMargins(insets);
    update();
}

void ExpandedCard::paintEvent(QPaintEvent *)
{
    const bool dark = AppTheme::isDark();
    const AppColors c = AppTheme::colors(dark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border(0xFFEE6C38);
    if (dark) border.setAlphaF(0.8f);
    p.setPen(QPen(border, 1.5));
    p.setBrush(c.surface);
    // Pulled in by half of the 1.5 pen, so the whole stroke stays inside the frame.
    p.drawRoundedRect(QRectF(rect().marginsRemoved(m_insets)).adjusted(0.75, 0.75, -0.75, -0.75), 16, 16);
}

void ExpandedCard::mouseReleaseEvent(QMouseEvent *event)
{
    // The frame starts below the top inset: with an inset of 6 the header reaches down to y = 84.
    if (event->button() == Qt::LeftButton && event->position().y() < m_insets.top() + kHeaderHeight)
        emit headerTapped();
}

void ExpandedCard::contextMenuEvent(QContextMenuEvent *event)
{
    // An ignored event would travel on to the list's viewport, whose event filter would ask for
    // More a second time.
    event->accept();
    emit moreRequested();
}
