/*
 * Paints a copy button that shows a confirmation for a short while. A click by itself changes
 * nothing here: the label and icon switch when markCopied is called, and the single-shot timer
 * leads back through clearCopied. Hover and keyboard focus just add a tint.
 */
#include "features/totp/home/card/copy_button.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_icons.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QPainter>
#include <QTimer>

CopyButton::CopyButton(const QString &objectName, QWidget *parent) : QAbstractButton(parent), m_timer(new QTimer(this))
{
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    // Focus comes from the Tab key alone, so a mouse click does not leave the focus tint behind.
    setFocusPolicy(Qt::TabFocus);
    LiveView::follow(this, [this](const AppLocalizations &texts, const AppColors &) {
        setAccessibleName(texts.copy());
        update();
    });
    m_timer->setSingleShot(true);
    m_timer->setInterval(kCopiedMs);
    connect(m_timer, &QTimer::timeout, this, &CopyButton::clearCopied);
}

void CopyButton::markCopied()
{
    m_copied = true;
    // Starting a running timer restarts it, so a second copy shows the confirmation for its full
    // time again.
    m_timer->start();
    update();
}

void CopyButton::clearCopied()
{
    // Stopping matters when this is called directly, before the timeout: no old timeout can then
    // end a later confirmation early.
    m_timer->stop();
    m_copied = false;
    update();
}

QSize CopyButton::sizeHint() const
{
    return {86, 54};
}

void CopyButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CopyButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CopyButton::paintEvent(QPaintEvent *)
{
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    const AppLocalizations texts = AppLocalizations::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The thin divider that separates the button from its box.
    p.setPen(c.divider);
    p.drawLine(QPointF(0.5, height() * 0.22), QPointF(0.5, height() * 0.78));
    if (m_hovered || hasFocus()) {
        QColor hover = c.accent;
        // Focus wins over hover and gets the stronger tint.
        hover.setAlphaF(hasFocus() ? 0.16f : 0.08f);
        // The first pixel column is left out so the tint does not cover the divider.
        p.fillRect(rect().adjusted(1, 0, 0, 0), hover);
    }
    const QColor colour = m_copied ? QColor(0xFF10B981) : c.textMuted;
    const QString label = m_copied ? texts.copied() : texts.copy();
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    const int textWidth = QFontMetrics(f).horizontalAdvance(label);
    // Icon, gap and text are centred as one block. A 30-pixel label gives 14 + 4 + 30 = 48, so in
    // a width of 86 the icon starts at 19 and the text at 37.
    const int total = 14 + 4 + textWidth;
    const int x = (width() - total) / 2;
    AppIcons::paint(p, m_copied ? AppIcon::check : AppIcon::copy, QRectF(x, height() / 2.0 - 7, 14, 14), colour);
    p.setPen(colour);
    // The two extra pixels leave room for rounding in the measured text width.
    p.drawText(QRect(x + 18, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}
