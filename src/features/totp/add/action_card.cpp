/*
 * Sizes, paints and drives a card button whose height depends on its width. Texts and style arrive
 * through setters, which store them and ask for a repaint; new texts also ask the layout for a new
 * height. heightForWidth and paintEvent wrap the title and description in the same textWidth, so
 * the height requested matches what is drawn. Hover is tracked in a flag that the painting reads
 * together with the pressed and focused states.
 */
#include "features/totp/add/action_card.h"

#include "core/platform/shortcut_keys.h"
#include "features/totp/add/add_icons.h"
#include "widgets/theme/app_theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kPadding = 14;
constexpr int kTile = 44;
constexpr int kGap = 14;
constexpr int kChevron = 18;
constexpr int kLineGap = 3;

} // namespace

ActionCard::ActionCard(const QString &objectName, IconPainter icon, Style style, QWidget *parent)
    : QAbstractButton(parent), m_icon(std::move(icon)), m_style(std::move(style))
{
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The title doubles as the button's text. updateGeometry is needed because other texts may wrap
// onto a different number of lines and change the height this card asks for.
void ActionCard::setTexts(const QString &title, const QString &description)
{
    m_title = title;
    m_description = description;
    setText(title);
    setAccessibleName(title + u", "_s + description);
    updateGeometry();
    update();
}

// A repaint is enough here: no style field takes part in measuring, so the size stays as it was.
void ActionCard::setCardStyle(Style style)
{
    m_style = std::move(style);
    update();
}

QFont ActionCard::titleFont() const
{
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(QFont::Bold);
    return f;
}

QFont ActionCard::descriptionFont() const
{
    QFont f = font();
    f.setPixelSize(12);
    return f;
}

// Everything beside the text takes 118 pixels: 28 padding, 44 tile, two gaps of 14 and 18 chevron.
// A card 320 wide leaves 202 for text; below 158 the floor of 40 applies.
int ActionCard::textWidth(int width) const
{
    return std::max(40, width - 2 * kPadding - kTile - kGap - kGap - kChevron);
}

// The 10000 only gives wrapped text room to grow downwards. Texts 18 and 30 high give 18 + 3 + 30
// = 51, plus 28 padding, so 79; shorter texts stop at the tile's 44, so 72.
int ActionCard::heightForWidth(int width) const
{
    const int room = textWidth(width);
    const QRect title = QFontMetrics(titleFont()).boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, m_title);
    const QRect description =
        QFontMetrics(descriptionFont()).boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, m_description);
    return std::max(kTile, title.height() + kLineGap + description.height()) + 2 * kPadding;
}

QSize ActionCard::sizeHint() const
{
    const int width = std::max(this->width(), 320);
    return QSize(width, heightForWidth(width));
}

QSize ActionCard::minimumSizeHint() const
{
    return QSize(200, kTile + 2 * kPadding);
}

void ActionCard::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ActionCard::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ActionCard::paintEvent(QPaintEvent *)
{
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that a one-pixel pen, which is centred on the outline, stays inside
    // the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = c.surfaceVariant;
    // A factor under 100 makes darker() lighten, so hovering brightens the card in the dark theme
    // and slightly darkens it in the light one.
    if (m_hovered || isDown()) fill = fill.darker(c.dark ? 80 : 104);
    QColor border = c.outline;
    qreal borderWidth = 1;
    if (m_style.highlightBorder) {
        border = m_style.accent;
        borderWidth = 1.5;
    }
    // Tested after the highlight so that keyboard focus replaces the accent border and stays
    // visible on a highlighted card.
    if (hasFocus()) {
        border = c.accent;
        borderWidth = 2;
    }
    p.setPen(QPen(border, borderWidth));
    p.setBrush(fill);
    p.drawRoundedRect(card, 14, 14);

    const QRectF tile(kPadding, (height() - kTile) / 2.0, kTile, kTile);
    QColor tileColour = m_style.iconBackground;
    if (!tileColour.isValid()) {
        tileColour = m_style.accent;
        tileColour.setAlphaF(0.12f);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(tileColour);
    p.drawRoundedRect(tile, 12, 12);
    if (m_icon) m_icon(p, tile.adjusted(10, 10, -10, -10), m_style.accent);

    const int room = textWidth(width());
    const int left = kPadding + kTile + kGap;
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics descriptionMetrics(descriptionFont());
    const QRect titleBox = titleMetrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, m_title);
    const QRect descriptionBox =
        descriptionMetrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, m_description);
    const int textHeight = titleBox.height() + kLineGap + descriptionBox.height();
    // Centres the text block when the card is taller than its text needs.
    const int top = (height() - textHeight) / 2;
    p.setFont(titleFont());
    p.setPen(c.text);
    p.drawText(QRect(left, top, room, titleBox.height()), Qt::TextWordWrap, m_title);
    p.setFont(descriptionFont());
    p.setPen(c.textMuted);
    p.drawText(QRect(left, top + titleBox.height() + kLineGap, room, descriptionBox.height()), Qt::TextWordWrap,
               m_description);

    AddIcons::paint(p, AddIcon::chevronRight,
                    QRectF(width() - kPadding - kChevron, (height() - kChevron) / 2.0, kChevron, kChevron),
                    c.textMuted);
}

// Auto-repeat is excluded so that holding Enter does not click again and again; such presses, and
// Enter with a modifier, go to the base class.
void ActionCard::keyPressEvent(QKeyEvent *event)
{
    // A card is a button: Enter chooses it like Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat() &&
        ShortcutKeys::shortcutModifiers(*event) == Qt::NoModifier) {
        animateClick();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
