/*
 * Measures and paints a checkable card whose height depends on how its title and subtitle wrap.
 * textRect() and the two font helpers serve both heightForWidth() and paintEvent(), so the height
 * asked for fits what is drawn; a change to padding or fonts belongs there. Setters that can alter
 * the wrapping ask for a new layout as well as a repaint.
 */
#include "features/import/choice_card.h"

#include "widgets/theme/app_theme.h"
#include "widgets/theme/font_scale.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QTextOption>

namespace {

constexpr int kChoicePadding = 12;
constexpr int kRadio = 18;
constexpr int kChoiceGap = 4;

QFont titleFont(QFont font)
{
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont subtitleFont(const QFont &font)
{
    return scaledFont(font, 0.88);
}

} // namespace

ChoiceCard::ChoiceCard(const QString &objectName, QColor tint, QWidget *parent)
    : QAbstractButton(parent), m_tint(std::move(tint))
{
    setObjectName(objectName);
    setCheckable(true);
    // Qt applies this among checkable buttons with the same parent, so the cards of one choice
    // need a common parent and a second, independent choice needs another.
    setAutoExclusive(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChoiceCard::setTexts(const QString &title, const QString &subtitle)
{
    m_title = title;
    m_subtitle = subtitle;
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    // New texts may wrap to another number of lines; update() alone would repaint them in the old
    // height.
    updateGeometry();
    update();
}

void ChoiceCard::setTitleTinted(bool tinted)
{
    // Only a colour changes here, so a repaint is enough and the layout is left alone.
    m_titleTinted = tinted;
    update();
}

void ChoiceCard::setShowsRadio(bool shows)
{
    m_showsRadio = shows;
    updateGeometry();
    update();
}

QRect ChoiceCard::textRect(const QRect &box) const
{
    // With the radio mark the text starts at 12 + 18 + 10 = 40, without it at 12. A card 240 wide
    // thus leaves 188 or 216 for the text.
    const int left = kChoicePadding + (m_showsRadio ? kRadio + 10 : 0);
    return box.adjusted(left, kChoicePadding, -kChoicePadding, -kChoicePadding);
}

int ChoiceCard::heightForWidth(int width) const
{
    // The height of 1000 is just room to measure in; only the width of this rectangle is used. A
    // card 60 wide with a radio mark would leave 8 for the text, which the next line raises to 40.
    const QRect text = textRect(QRect(0, 0, width, 1000));
    const int w = qMax(40, text.width());
    const QFontMetrics titleMetrics(titleFont(font()));
    const QFontMetrics subMetrics(subtitleFont(font()));
    const int titleHeight = titleMetrics.boundingRect(QRect(0, 0, w, 1000), Qt::TextWordWrap, m_title).height();
    const int subHeight =
        m_subtitle.isEmpty() ? 0 : subMetrics.boundingRect(QRect(0, 0, w, 1000), Qt::TextWordWrap, m_subtitle).height();
    // The gap counts only when there is a subtitle. A title 20 high over a subtitle 30 high gives
    // 24 + 20 + 4 + 30 = 78.
    return kChoicePadding * 2 + titleHeight + (subHeight > 0 ? kChoiceGap + subHeight : 0);
}

QSize ChoiceCard::sizeHint() const
{
    return {240, heightForWidth(240)};
}

QSize ChoiceCard::minimumSizeHint() const
{
    // Laid side by side the cards get no height-for-width pass: ask for the
    // height a narrow card needs.
    return {120, heightForWidth(150)};
}

void ChoiceCard::paintEvent(QPaintEvent *)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of the pen's width falls outside the path, up to 0.8 for the checked outline, so the
    // inset of 1 keeps the border from being clipped.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = m_tint;
    fill.setAlphaF(colors.dark ? 0.18f : 0.08f);
    p.setPen(QPen(isChecked() ? m_tint : colors.outline, isChecked() ? 1.6 : 1));
    p.setBrush(isChecked() ? fill : colors.surfaceVariant);
    p.drawRoundedRect(box, 12, 12);
    if (hasFocus()) {
        p.setPen(QPen(colors.accent, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(3, 3, -3, -3), 9, 9);
    }

    if (m_showsRadio) {
        const QRectF ring(kChoicePadding, kChoicePadding + 1, kRadio, kRadio);
        p.setPen(QPen(isChecked() ? m_tint : colors.textMuted, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring.adjusted(1, 1, -1, -1));
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(m_tint);
            p.drawEllipse(ring.adjusted(5, 5, -5, -5));
        }
    }

    const QRect text = textRect(rect());
    p.setFont(titleFont(font()));
    p.setPen(isChecked() || m_titleTinted ? m_tint : colors.text);
    // drawText() reports the space the wrapped title took, and the subtitle starts below that
    // instead of at a fixed line.
    QRect used;
    p.drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_title, &used);
    if (!m_subtitle.isEmpty()) {
        p.setFont(subtitleFont(font()));
        p.setPen(colors.textMuted);
        p.drawText(text.adjusted(0, used.height() + kChoiceGap, 0, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                   m_subtitle);
    }
}

void ChoiceCard::keyPressEvent(QKeyEvent *event)
{
    // QAbstractButton handles Space itself; Return and Enter are added here. Leaving without the
    // base call keeps the event accepted, so a parent does not act on the same key press.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
