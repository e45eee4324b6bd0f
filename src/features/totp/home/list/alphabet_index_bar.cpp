/*
 * A narrow strip of letters that turns a vertical pointer position into a letter and reports it
 * through a signal. Painting and hit testing both rest on barRect, so the letter drawn at a spot
 * is the one picked there. A left press or a drag runs interact, which shows the bubble and emits
 * letterSelected; a release runs endInteraction, which hides the bubble and resets the drag state.
 * The owner supplies the letters and the active one.
 */
#include "features/totp/home/list/alphabet_index_bar.h"

#include "widgets/theme/app_theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
const QColor kIndexAccent(0xFFEE6C38);
constexpr int kBubble = 56;
} // namespace

AlphabetIndexBar::AlphabetIndexBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("alphabet_index_bar"));
    setFixedWidth(22);
    setCursor(Qt::PointingHandCursor);
}

// A highlighted letter that is no longer available is dropped here, and stays unset until
// setActiveLetter is called again.
void AlphabetIndexBar::setLetters(const QStringList &letters, const QSet<QString> &available)
{
    m_letters = letters;
    m_available = available;
    if (!m_available.contains(m_active)) m_active.clear();
    update();
}

void AlphabetIndexBar::setActiveLetter(const QString &letter)
{
    if (letter == m_active) return;
    m_active = letter;
    update();
}

double AlphabetIndexBar::rowHeight() const
{
    if (m_letters.isEmpty()) return 0;
    return std::clamp(double(height()) / double(m_letters.size()), 0.0, 18.0);
}

// A label needs 14 px, so lower rows are thinned out: 27 letters in 270 px give rows of 10 and a
// step of ceil(1.4) = 2. A bar without height gives 1, which keeps paintEvent's modulo away from
// zero.
int AlphabetIndexBar::labelStep() const
{
    const double row = rowHeight();
    if (row <= 0) return 1;
    return row >= 14 ? 1 : int(std::ceil(14 / row));
}

QRectF AlphabetIndexBar::barRect() const
{
    const double barHeight = rowHeight() * double(m_letters.size());
    return {0, (height() - barHeight) / 2, double(width()), barHeight};
}

// Positions beyond the bar clamp to the first or last letter, so a drag past the ends still picks
// one. With 27 letters in a height of 540, rows are capped at 18 and the bar runs from 27 to 513;
// y = 100 gives floor(73 / 486 * 27) = 4, the fifth letter.
QString AlphabetIndexBar::letterAt(double y) const
{
    const QRectF bar = barRect();
    if (m_letters.isEmpty() || bar.height() <= 0) return {};
    const int n = int(m_letters.size());
    const int index = std::clamp(int(std::floor((y - bar.top()) / bar.height() * n)), 0, n - 1);
    return m_letters[index];
}

void AlphabetIndexBar::paintEvent(QPaintEvent *)
{
    const bool dark = AppTheme::isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();
    if (m_interacting) {
        p.setPen(Qt::NoPen);
        p.setBrush(dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 15));
        p.drawRoundedRect(bar, 11, 11);
    }
    const double row = rowHeight();
    const int step = labelStep();
    QFont f = font();
    f.setPixelSize(10);
    for (int i = 0; i < m_letters.size(); ++i) {
        // A letter without a label keeps its row and can still be picked, since letterAt ignores
        // the step.
        if (i % step != 0) continue;
        const QString &letter = m_letters[i];
        const bool available = m_available.contains(letter);
        const bool active = available && letter == m_active;
        f.setWeight(active ? QFont::ExtraBold : QFont::DemiBold);
        p.setFont(f);
        QColor colour = active ? kIndexAccent : (dark ? QColor(0xFFB4BAC6) : QColor(0xFF4B5563));
        if (!available) colour = dark ? QColor(255, 255, 255, 56) : QColor(0, 0, 0, 56);
        p.setPen(colour);
        p.drawText(QRectF(0, bar.top() + i * row, width(), row), Qt::AlignCenter, letter);
    }
}

void AlphabetIndexBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) interact(event->position().y());
}

void AlphabetIndexBar::mouseMoveEvent(QMouseEvent *event)
{
    if (m_interacting) interact(event->position().y());
}

void AlphabetIndexBar::mouseReleaseEvent(QMouseEvent *)
{
    endInteraction();
}

void AlphabetIndexBar::interact(double y)
{
    const QString letter = letterAt(y);
    if (letter.isEmpty()) return;
    m_interacting = true;
    // The bubble lives in the window, left of the bar and above the row.
    QWidget *host = window();
    if (!m_bubble) {
        m_bubble = new QLabel(host);
        m_bubble->setObjectName(QStringLiteral("alphabet_index_popup"));
        m_bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_bubble->setAlignment(Qt::AlignCenter);
        m_bubble->setFixedSize(kBubble, kBubble);
    }
    const bool available = m_available.contains(letter);
    const bool dark = AppTheme::isDark();
    const QString fill =
        available ? kIndexAccent.name() : (dark ? QStringLiteral("#232732") : QStringLiteral("#ffffff"));
    const QString ink =
        available ? QStringLiteral("#ffffff") : (dark ? QStringLiteral("#8a91a0") : QStringLiteral("#9ca3af"));
    m_bubble->setStyleSheet(QStringLiteral("background:%1; color:%2; font-size:%3px; font-weight:800;"
                                           "border-radius:20px; border-bottom-right-radius:6px;")
                                .arg(fill, ink)
                                .arg(letter == QStringLiteral("★") ? 25 : 28));
    m_bubble->setText(letter);
    const QRectF bar = barRect();
    const int index = int(m_letters.indexOf(letter));
    const QPoint barTopLeft = mapTo(host, QPoint(0, int(bar.top())));
    // The inner max keeps the upper bound at 8 or more, because std::clamp needs its bounds in
    // order even when the window is smaller than the bubble.
    const int left = std::clamp(barTopLeft.x() - 24 - kBubble, 8, std::max(8, host->width() - kBubble - 8));
    const int top = std::clamp(int(barTopLeft.y() + (index + 0.5) * rowHeight() - 26 - kBubble), 8,
                               std::max(8, host->height() - kBubble - 8));
    m_bubble->move(left, top);
    m_bubble->show();
    m_bubble->raise();
    update();
    // A drag sends many moves within one row, so only a change of letter is reported. Crossing an
    // unavailable letter leaves m_lastSelected alone, and coming back from it to the same letter
    // emits nothing.
    if (!available || letter == m_lastSelected) return;
    m_lastSelected = letter;
    emit letterSelected(letter);
}

void AlphabetIndexBar::endInteraction()
{
    // Forgetting the last letter lets a new press on it emit again.
    m_lastSelected.clear();
    m_interacting = false;
    if (m_bubble) m_bubble->hide();
    update();
}
