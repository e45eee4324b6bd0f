/*
 * Draws and operates one row of a record: a painted frame and icon tile, two labels laid out
 * beside them, and an optional copy button. A left click on the box ends in one of two signals,
 * picked at release by how long the button was held, while a click on the copy button is passed on
 * as a third. The box itself copies and reveals nothing; its owner connects the signals and sets
 * the value and glyph in return. Two free functions hold the glyph and star shapes.
 */
#include "features/totp/home/card/field_box.h"

#include "features/totp/home/card/copy_button.h"
#include "widgets/icon_canvas.h"
#include "widgets/theme/app_theme.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kFieldTile = 30;
constexpr int kLongPressMs = 500;
} // namespace

// Alternates outer and inner radius over ten corners, 36 degrees apart. The first angle is -90
// degrees, which points up because y grows downwards: centre (20, 21) with outer radius 17 starts
// at (20, 4).
QPolygonF homeStarPolygon(const QPointF &centre, double outer, double inner)
{
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? outer : inner;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    }
    return star;
}

void paintHomeGlyph(QPainter &p, FieldBox::Glyph glyph, const QRectF &box, const QColor &colour)
{
    using G = FieldBox::Glyph;
    const QRectF b = box.adjusted(box.width() * 0.12, box.height() * 0.12, -box.width() * 0.12, -box.height() * 0.12);
    // A 16-wide box is inset by 1.92 on each side to 12.16, and its stroke is 1.4, since 16 / 12
    // gives only 1.33.
    const IconCanvas canvas(p, b, colour, std::max(1.4, box.width() / 12));
    const double w = b.width(), h = b.height();
    switch (glyph) {
    case G::folder: {
        QPainterPath path;
        path.moveTo(b.left(), b.top() + h * 0.2);
        path.lineTo(b.left() + w * 0.38, b.top() + h * 0.2);
        path.lineTo(b.left() + w * 0.5, b.top() + h * 0.34);
        path.lineTo(b.right(), b.top() + h * 0.34);
        path.lineTo(b.right(), b.bottom() - h * 0.1);
        path.lineTo(b.left(), b.bottom() - h * 0.1);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case G::account:
        p.drawEllipse(QRectF(b.left() + w * 0.3, b.top(), w * 0.4, h * 0.4));
        // Angles count sixteenths of a degree, so this is the upper half alone; the ellipse
        // reaches below the box, but its drawn half ends at 0.95 of the height.
        p.drawArc(QRectF(b.left() + w * 0.08, b.top() + h * 0.5, w * 0.84, h * 0.9), 0, 180 * 16);
        break;
    case G::password:
    case G::passwordShown:
    case G::hidden:
    case G::hiddenShown: {
        QPainterPath eye;
        eye.moveTo(b.left(), b.center().y());
        // A quadratic curve goes only halfway to its control point, so a control point 0.1 of the
        // height above the box puts the top of the lid 0.2 inside it.
        eye.quadTo(b.center().x(), b.top() - h * 0.1, b.right(), b.center().y());
        eye.quadTo(b.center().x(), b.bottom() + h * 0.1, b.left(), b.center().y());
        p.drawPath(eye);
        p.drawEllipse(b.center(), w * 0.13, w * 0.13);
        if (glyph == G::password || glyph == G::hidden)
            p.drawLine(QPointF(b.left() + w * 0.1, b.bottom() - h * 0.05),
                       QPointF(b.right() - w * 0.1, b.top() + h * 0.05));
        break;
    }
    case G::link:
        p.drawEllipse(b);
        p.drawLine(QPointF(b.left(), b.center().y()), QPointF(b.right(), b.center().y()));
        p.drawEllipse(QRectF(b.center().x() - w * 0.22, b.top(), w * 0.44, h));
        break;
    case G::notes:
    case G::text:
        p.drawRoundedRect(b, 2, 2);
        for (int i = 1; i <= 3; ++i) {
            const double y = b.top() + h * i / 4.0;
            p.drawLine(QPointF(b.left() + w * 0.2, y), QPointF(b.right() - w * (i == 3 ? 0.4 : 0.2), y));
        }
        break;
    case G::passkey:
        p.drawEllipse(QRectF(b.left(), b.top() + h * 0.3, w * 0.4, h * 0.4));
        p.drawLine(QPointF(b.left() + w * 0.4, b.center().y()), QPointF(b.right(), b.center().y()));
        p.drawLine(QPointF(b.right() - w * 0.15, b.center().y()),
                   QPointF(b.right() - w * 0.15, b.center().y() + h * 0.2));
        break;
    }
}

FieldBox::FieldBox(const QString &objectName, Glyph glyph, const QString &label, const QString &value,
                   const QString &copyButtonName, QWidget *parent)
    : QFrame(parent), m_glyph(glyph), m_label(new QLabel(label, this)), m_value(new QLabel(value, this))
{
    setObjectName(objectName);
    setFixedHeight(54);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    auto *row = new QHBoxLayout(this);
    // The tile is painted, not laid out, so the margin reserves its place: 12 + 30 + 10 = 52
    // before the text.
    row->setContentsMargins(12 + kFieldTile + 10, 0, 0, 0);
    row->setSpacing(0);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 8, 8, 8);
    texts->setSpacing(1);
    m_label->setProperty("role", QStringLiteral("caption"));
    QFont valueFont = m_value->font();
    valueFont.setPixelSize(14);
    valueFont.setWeight(QFont::DemiBold);
    m_value->setFont(valueFont);
    m_value->setTextFormat(Qt::PlainText);
    m_value->setMinimumWidth(40);
    // Ignored keeps a long value from widening the box; the label takes the width that is left, at
    // least 40.
    m_value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_label);
    texts->addWidget(m_value);
    row->addLayout(texts, 1);
    // Without a name there is no button and m_copy stays null, so users of copyButton() must test
    // it.
    if (!copyButtonName.isEmpty()) {
        m_copy = new CopyButton(copyButtonName, this);
        m_copy->setFixedWidth(86);
        m_copy->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        row->addWidget(m_copy);
        connect(m_copy, &QAbstractButton::clicked, this, &FieldBox::copyRequested);
    }
}

void FieldBox::setValue(const QString &value)
{
    m_value->setText(value);
}

QString FieldBox::value() const
{
    return m_value->text();
}

void FieldBox::setGlyph(Glyph glyph)
{
    m_glyph = glyph;
    update();
}

void FieldBox::setValueColour(const QColor &colour)
{
    QPalette pal = m_value->palette();
    pal.setColor(QPalette::WindowText, colour);
    m_value->setPalette(pal);
}

void FieldBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) m_pressedAt = QDateTime::currentMSecsSinceEpoch();
    QFrame::mousePressEvent(event);
}

void FieldBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    // The length is judged at release, so nothing is emitted while the button is held: 499 ms
    // gives activated(), 500 ms longPressed(). Zero means no press was recorded and counts as a
    // short one.
    const bool longPress = m_pressedAt != 0 && QDateTime::currentMSecsSinceEpoch() - m_pressedAt >= kLongPressMs;
    m_pressedAt = 0;
    if (longPress)
        emit longPressed();
    else
        emit activated();
}

void FieldBox::paintEvent(QPaintEvent *)
{
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.outline, 1));
    p.setBrush(c.surfaceVariant);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    // With the fixed height of 54 the tile starts at (54 - 30) / 2 = 12, the same as its left
    // offset.
    const QRectF tile(12, (height() - kFieldTile) / 2.0, kFieldTile, kFieldTile);
    p.setPen(Qt::NoPen);
    p.setBrush(c.accentContainer);
    p.drawRoundedRect(tile, 8, 8);
    paintHomeGlyph(p, m_glyph, tile.adjusted(7, 7, -7, -7), c.accent);
}
