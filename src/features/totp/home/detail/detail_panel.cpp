/*
 * Provides the two faces of the detail pane: a panel for one record and a placeholder that asks to
 * select one. The panel keeps its header outside the scroll area and leaves the rows to
 * RecordFieldsView; setRecord() stores a changed record and passes it to the rows, the tile and
 * the header. Clicks on the header buttons leave as signals, so a new pin state shows only once a
 * changed record comes back. The placeholder holds no record and adapts its badge, title and tips
 * to the window size.
 */
#include "features/totp/home/detail/detail_panel.h"

#include "core/localization/app_localizations.h"
#include "core/utils/brands/brand_helper.h"
#include "core/utils/platform_utils.h"
#include "core/utils/responsive_layout.h"
#include "features/totp/home/card/field_box.h"
#include "features/totp/home/card/record_fields_view.h"
#include "widgets/app_icons.h"
#include "widgets/brand_icon_painter.h"
#include "widgets/centered_scroll.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QColor kAmber(0xFFF59E0B);
const QStringList kSymbolFallbacks = {QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("DejaVu Sans Mono")};

QIcon starIcon(bool filled, const QColor &colour)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The centre sits at 21 rather than 20 because a star reaches less far down than up: it spans
    // 4 to about 34.8, close to the middle of the 40 pixels.
    const QPolygonF star = homeStarPolygon(QPointF(20, 21), 17, 7.5);
    p.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(filled ? QBrush(colour) : Qt::NoBrush);
    p.drawPolygon(star);
    return QIcon(pixmap);
}

QIcon moreIcon(const QColor &colour)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(20, 10 + i * 10), 3, 3);
    return QIcon(pixmap);
}

// A word-wrapped label of limited width, centred by stretches: an alignment
// would give it its one-line width and clip the lines it wraps into.
QHBoxLayout *centredRow(QWidget *label)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // With the only non-zero stretch the label grows first, up to its maximum width, and the empty
    // ends share the rest: a 320-wide label in a 600-wide row leaves 140 on each side.
    row->addStretch(0);
    row->addWidget(label, 1);
    row->addStretch(0);
    return row;
}

// Common background of the panel and the placeholder. Half a pixel of inset centres the 1-wide
// outline on the edge pixels, so it is neither cut off nor smeared over two.
void paintPanelFrame(QWidget *widget)
{
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.outline, 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

// A filled circle with the shield inset by a quarter of the width on each side: 34 wide in a 68
// badge, 26 in a 52 one.
class DetailShieldBadge : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = AppTheme::colors(AppTheme::isDark());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accentContainer);
        p.drawEllipse(QRectF(rect()));
        AppIcons::paint(p, AppIcon::shield,
                        QRectF(rect()).adjusted(width() * 0.25, width() * 0.25, -width() * 0.25, -width() * 0.25),
                        c.accent);
    }
};

} // namespace

BrandTile::BrandTile(const TotpRecord &record, int size, QWidget *parent)
    : QWidget(parent), m_record(record), m_size(size)
{
    setFixedSize(size, size);
}

void BrandTile::setRecord(const TotpRecord &record)
{
    m_record = record;
    update();
}

// The brand is looked up again at each paint, so setRecord() has nothing but the record to replace
// before update().
void BrandTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto brand = BrandHelper::resolve(m_record.issuer(), m_record.name(), m_record.iconKey(),
                                            m_record.websiteUrl(), m_record.folder());
    BrandIconPainter::paint(p, QRectF(rect()), *brand, AppTheme::isDark(), m_record.displayTitle());
}

// The parameter is moved from in the initializer list, so the body must read m_record instead.
DetailPanel::DetailPanel(TotpRecord record, TotpClockTicker &ticker, QWidget *parent)
    : QFrame(parent), m_record(std::move(record))
{
    setObjectName(QStringLiteral("totp_detail_panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 18, 14, 14);
    header->setSpacing(12);
    m_brand = new BrandTile(m_record, 48, this);
    header->addWidget(m_brand, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("totp_detail_title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(19);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_folder = new QLabel(this);
    m_folder->setObjectName(QStringLiteral("totp_detail_folder"));
    m_folder->setProperty("role", QStringLiteral("caption"));
    m_folder->setTextFormat(Qt::PlainText);
    // Stretches above and below centre the two lines against the 48-high tile; when the folder is
    // hidden, the title is centred alone.
    titles->addStretch();
    titles->addWidget(m_title);
    titles->addWidget(m_folder);
    titles->addStretch();
    header->addLayout(titles, 1);
    m_pin = new QPushButton(this);
    m_pin->setObjectName(QStringLiteral("totp_detail_favorite_button"));
    m_pin->setProperty("variant", QStringLiteral("icon"));
    m_pin->setIconSize(QSize(20, 20));
    m_pin->setFixedSize(36, 36);
    // The panel does not change the record itself: that is left to whoever handles the signal, and
    // the star follows through setRecord().
    connect(m_pin, &QPushButton::clicked, this, &DetailPanel::toggleFavoriteRequested);
    header->addWidget(m_pin, 0, Qt::AlignTop);
    m_more = new QPushButton(this);
    m_more->setObjectName(QStringLiteral("totp_detail_more_button"));
    m_more->setProperty("variant", QStringLiteral("icon"));
    m_more->setIconSize(QSize(20, 20));
    m_more->setFixedSize(36, 36);
    connect(m_more, &QPushButton::clicked, this, &DetailPanel::moreRequested);
    header->addWidget(m_more, 0, Qt::AlignTop);
    column->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setProperty("role", QStringLiteral("divider"));
    column->addWidget(divider);

    QScrollArea *scroll = createVerticalScrollArea(this);
    // Built inside the panel so that its rows read the tree's language.
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("scroll_content"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(20, 16, 20, 20);
    m_fields = new RecordFieldsView(m_record, ticker, RecordFieldsView::Mode::panel, body);
    bodyLayout->addWidget(m_fields);
    bodyLayout->addStretch();
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    // Comes last because the callback uses the title, folder and buttons, which must exist by
    // then. The icons are pixmaps of a fixed colour, so a theme change has to draw them anew.
    LiveView::follow(this, [this](const AppLocalizations &texts, const AppColors &c) {
        m_more->setToolTip(texts.more());
        m_more->setAccessibleName(texts.more());
        m_more->setIcon(moreIcon(c.textMuted));
        refreshHeader();
    });
}

void DetailPanel::setRecord(TotpRecord record)
{
    // A rebuild of the screen hands the same record again: keep the fields
    // (and their copied marks) as they are.
    if (record.id() == m_record.id() && record.toJson() == m_record.toJson()) return;
    // Stored first, because the calls below read it. The fields view compares ids itself, so an
    // edit of the same record keeps what is revealed.
    m_record = std::move(record);
    m_fields->setRecord(m_record);
    m_brand->setRecord(m_record);
    refreshHeader();
}

void DetailPanel::refreshHeader()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    m_title->setText(m_record.displayTitle());
    m_folder->setVisible(m_record.hasFolder());
    m_folder->setText(QStringLiteral("▸ ") + m_record.folder().value_or(QString()).trimmed());
    const bool pinned = m_record.isFavorite();
    m_pin->setIcon(starIcon(pinned, pinned ? kAmber : AppTheme::colors(AppTheme::isDark()).textMuted));
    // The tooltip names what a click would do, not the present state; it doubles as the accessible
    // name, since the button has no text.
    m_pin->setToolTip(pinned ? texts.unpinCredential() : texts.pinCredential());
    m_pin->setAccessibleName(m_pin->toolTip());
}

DetailPlaceholder::DetailPlaceholder(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("totp_detail_placeholder"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    column->addStretch();
    m_badge = new DetailShieldBadge(this);
    // The badge has a fixed size, so an alignment cannot squeeze it.
    column->addWidget(m_badge, 0, Qt::AlignHCenter);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("totp_detail_placeholder_title"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_subtitle = new QLabel(this);
    m_subtitle->setProperty("role", QStringLiteral("muted"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    m_subtitle->setMaximumWidth(320);
    column->addLayout(centredRow(m_subtitle));
    m_tips = new QLabel(this);
    m_tips->setObjectName(QStringLiteral("desktop_shortcut_tips"));
    m_tips->setWordWrap(true);
    m_tips->setAlignment(Qt::AlignCenter);
    m_tips->setMaximumWidth(420);
    // The tips' arrow signs (the Shift sign among them) are missing from the
    // app's text fonts; the CJK monospace face that ships beside them has them.
    QFont tipsFont = m_tips->font();
    tipsFont.setFamilies(AppTheme::fontFamilies() + kSymbolFallbacks);
    m_tips->setFont(tipsFont);
    // A widget rather than layout spacing, so relayout() can hide the gap together with the tips.
    m_tipsGap = new QWidget(this);
    m_tipsGap->setFixedHeight(8);
    column->addWidget(m_tipsGap);
    column->addLayout(centredRow(m_tips));
    column->addStretch();
    LiveView::follow(this, [this](const AppLocalizations &texts, const AppColors &c) {
        m_title->setText(texts.selectCredentialHint());
        m_subtitle->setText(texts.selectCredentialSub());
        m_tips->setText(texts.desktopShortcutTips());
        m_tips->setStyleSheet(
            QStringLiteral("background:%1; color:%2; border-radius:10px; padding:10px 14px; font-size:12px;")
                .arg(c.accentContainer.name(), c.text.name()));
    });
    // Sets the sizes and the tips' visibility once before the first resize event; the widgets it
    // touches must have been created by now.
    relayout();
}

void DetailPlaceholder::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    relayout();
}

// Judges by the whole window, not by this panel. While the placeholder is not yet in a window,
// window() is its topmost ancestor or itself, so the first result is provisional.
void DetailPlaceholder::relayout()
{
    const QSizeF windowSize = window() ? QSizeF(window()->size()) : QSizeF(size());
    const bool compact = ResponsiveLayout::isCompactHeight(windowSize);
    const int badge = compact ? 52 : 68;
    // The badge has no size hint of its own, so its size is fixed here: 52 in a low window, 68
    // otherwise.
    m_badge->setFixedSize(badge, badge);
    QFont f = m_title->font();
    f.setPixelSize(compact ? 14 : 16);
    f.setBold(true);
    m_title->setFont(f);
    // A low window never shows the tips; in a taller one a desktop platform is enough, and
    // elsewhere the window must also be wide.
    const bool tips = !compact && (PlatformUtils::isDesktop() || ResponsiveLayout::isExpandedWidth(windowSize));
    m_tips->setVisible(tips);
    m_tipsGap->setVisible(tips);
    m_badge->update();
}

void DetailPanel::paintEvent(QPaintEvent *)
{
    paintPanelFrame(this);
}

void DetailPlaceholder::paintEvent(QPaintEvent *)
{
    paintPanelFrame(this);
}
