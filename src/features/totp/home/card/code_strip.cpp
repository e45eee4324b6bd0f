/*
 * Draws one record's code with a countdown ring and lets the user reveal or copy it. Each clock
 * tick goes through onTick, which works out the timing and the code, stores both and asks for a
 * repaint if the picture would differ; paintEvent then draws from that stored state. Revealing is
 * separate from ticking: a tap flips a flag and starts a single-shot timer that masks the code
 * again. Whether the record's code can be shown here at all governs the copy button, the cursor,
 * taps and the drawn text, so applyShownHere must run after each change of record.
 */
#include "features/totp/home/card/code_strip.h"

#include "core/localization/app_localizations.h"
#include "core/services/app/totp_clock_ticker.h"
#include "features/totp/home/card/copy_button.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

using namespace HomeViewLogic;

namespace {
// These two colours are the same in the light and dark themes, so they are not taken from
// AppColors.
const QColor kStripAccent(0xFFEE6C38);
const QColor kExpiring(0xFFFF5252);
} // namespace

CodeStrip::CodeStrip(TotpRecord record, TotpClockTicker &ticker, Variant variant, QWidget *parent)
    : QWidget(parent), m_record(std::move(record)), m_ticker(&ticker), m_variant(variant),
      m_revealTimer(new QTimer(this)), m_copyButton(new CopyButton(QStringLiteral("copy_code_button"), this))
{
    setObjectName(QStringLiteral("totp_code_box"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    LiveView::follow(this, [this](const AppLocalizations &texts, const AppColors &) {
        setAccessibleName(texts.dynamicCode());
        update();
    });
    m_revealTimer->setSingleShot(true);
    m_revealTimer->setInterval(kRevealMs);
    connect(m_revealTimer, &QTimer::timeout, this, &CodeStrip::mask);
    // The code is read at the moment of the click, so the current tick's code is sent, and copying
    // works while the strip is masked.
    connect(m_copyButton, &QAbstractButton::clicked, this, [this] { emit copyRequested(m_code); });
    connect(&ticker, &TotpClockTicker::valueChanged, this, &CodeStrip::onTick);
    applyShownHere();
    // Ticks once by hand, so the strip has a code and a countdown before the clock's first signal.
    onTick(ticker.value());
}

void CodeStrip::setRecord(TotpRecord record)
{
    m_record = std::move(record);
    applyShownHere();
    // The QPointer turns null when the ticker is destroyed, so a strip that outlives its clock can
    // still take a new record.
    if (m_ticker) onTick(m_ticker->value());
}

void CodeStrip::applyShownHere()
{
    // Without a code there is nothing to copy, reveal or count down: a copy
    // button that copies nothing would say otherwise.
    const bool shownHere = m_record.codeShownHere();
    m_copyButton->setVisible(shownHere);
    setCursor(shownHere ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!shownHere) mask();
    update();
}

QString CodeStrip::shownText() const
{
    if (!m_record.codeShownHere()) return AppLocalizations::of(this).codeNotShownHere();
    // The mask is built from the digit count alone, so the hidden text never contains the code.
    return m_revealed ? formatCode(m_code) : maskedCode(m_record.digits());
}

QString CodeStrip::notShownReason() const
{
    if (m_record.codeShownHere()) return {};
    const AppLocalizations texts = AppLocalizations::of(this);
    // The first reason that applies wins. A supported algorithm with 7 digits reports the digits;
    // with 6 or 8 digits, the period is the cause that remains.
    if (m_record.unsupportedAlgorithm()) return texts.skipReasonAlgorithm();
    if (m_record.digits() != 6 && m_record.digits() != 8) return texts.skipReasonDigits();
    return texts.skipReasonPeriod();
}

bool CodeStrip::isExpiring() const
{
    // Only the panel variant warns: at 6 seconds it is still in the normal colour, at 5 it turns.
    // A card stays as it is down to zero.
    return m_variant == Variant::panel && m_timing.secondsLeft <= 5;
}

void CodeStrip::toggleReveal()
{
    m_revealed = !m_revealed;
    // Stopping first covers both directions: hiding cancels the pending mask, and a new reveal
    // gets the full ten seconds. The signal is sent from here and not from mask(), so the timed
    // hiding stays silent.
    m_revealTimer->stop();
    if (m_revealed) m_revealTimer->start();
    update();
    emit revealToggled(m_revealed);
}

void CodeStrip::mask()
{
    m_revealTimer->stop();
    if (!m_revealed) return;
    m_revealed = false;
    update();
}

QSize CodeStrip::sizeHint() const
{
    return {320, m_variant == Variant::panel ? 64 : 54};
}

void CodeStrip::onTick(const QDateTime &now)
{
    const CodeTiming timing = codeTiming(m_record.period(), now);
    // The code is resolved even while masked, because the copy button may ask for it at any time.
    const QString code = m_cache.resolve(m_record, now);
    // Repaint only when what is drawn changes: the seconds, the ring's
    // fraction (coarsely) or the code.
    const bool changed = timing.secondsLeft != m_timing.secondsLeft || timing.step != m_timing.step ||
                         std::abs(timing.fractionLeft - m_timing.fractionLeft) > 0.004 || code != m_code;
    // Stored on each tick, even without a repaint, so timing() and code() stay current. The 0.004
    // step above equals 0.12 seconds of a 30-second period, or 1.44 degrees of the ring.
    m_timing = timing;
    m_code = code;
    if (changed) update();
}

void CodeStrip::resizeEvent(QResizeEvent *)
{
    // The 86 pixels must match copyWidth in paintEvent, which keeps the text clear of the button.
    m_copyButton->setGeometry(width() - 86, 0, 86, height());
}

void CodeStrip::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the strip and released outside does not count as a tap.
    if (event->button() == Qt::LeftButton && m_record.codeShownHere() && rect().contains(event->position().toPoint()))
        toggleReveal();
}

void CodeStrip::paintEvent(QPaintEvent *)
{
    const bool dark = AppTheme::isDark();
    const AppColors c = AppTheme::colors(dark);
    const AppLocalizations texts = AppLocalizations::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // The box.
    p.setPen(QPen(c.outline, 1));
    p.setBrush(c.surfaceVariant);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    const bool panel = m_variant == Variant::panel;
    // A record whose codes cannot be shown here says why instead of a code.
    const bool shownHere = m_record.codeShownHere();
    const double side = panel ? 36 : 28;
    const double stroke = panel ? 3.2 : 1.4;
    const QRectF ring(12, (height() - side) / 2, side, side);
    const QColor progress = isExpiring() ? kExpiring : kStripAccent;
    QColor track = kStripAccent;
    if (panel) {
        track = dark ? QColor(255, 255, 255, 26) : QColor(0xFFF3D5C8);
    } else {
        track.setAlphaF(dark ? 0.20f : 0.15f);
    }
    // The radius is reduced by half the stroke so that the ring's outer edge stays inside its
    // square: for the panel (36 - 3.2) / 2 = 16.4, and 16.4 + 1.6 = 18, half of 36.
    const double r = (side - stroke) / 2;
    if (shownHere) {
        const QRectF arcBox(ring.center().x() - r, ring.center().y() - r, 2 * r, 2 * r);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(track, stroke));
        p.drawEllipse(arcBox);
        const double f = std::clamp(m_timing.fractionLeft, 0.0, 1.0);
        // An almost full ring is drawn as a closed ellipse, which has no caps to overlap. At 0.005
        // or less nothing is drawn, since round caps would leave a dot.
        if (f >= 0.999) {
            p.setPen(QPen(progress, stroke));
            p.drawEllipse(arcBox);
        } else if (f > 0.005) {
            // With a quarter of the time left the span is 0.25 * 360 * 16 = 1440, or 90 degrees
            // counterclockwise, so the arc covers nine to twelve o'clock.
            p.setPen(QPen(progress, stroke, Qt::SolidLine, Qt::RoundCap));
            // Ends at twelve o'clock; the free end moves clockwise as time runs out.
            p.drawArc(arcBox, 90 * 16, int(std::lround(f * 360 * 16)));
        }
        QFont seconds = font();
        seconds.setBold(true);
        // Three digits, as with a 120-second period, need the smaller font to fit inside the ring.
        seconds.setPixelSize(m_timing.secondsLeft >= 100 ? 9 : (panel ? 12 : 11));
        p.setFont(seconds);
        p.setPen(panel ? (isExpiring() ? kExpiring : c.text) : kStripAccent);
        p.drawText(ring, Qt::AlignCenter, QString::number(m_timing.secondsLeft));
    }

    // The label and the code.
    const double textLeft = shownHere ? ring.right() + 12 : ring.left() + 4;
    const double copyWidth = shownHere ? 86 : 0;
    // A revealed panel 320 wide has its ring end at 48 and its text start at 60, which leaves 320
    // - 86 - 60 - 8 = 166 pixels.
    const QRectF textArea(textLeft, 0, width() - copyWidth - textLeft - 8, height());
    QFont label = font();
    label.setPixelSize(11);
    p.setFont(label);
    p.setPen(c.textMuted);
    QString caption = shownHere ? texts.dynamicCode() : notShownReason();
    if (shownHere && !m_revealed) caption += u' ' + texts.tapToViewHint();
    const double codeSize = !shownHere ? (panel ? 15 : 13) : m_revealed ? (panel ? 22 : 18) : (panel ? 18 : 16);
    // Label and code are placed around the middle line. In a 64-high panel with a 22-pixel code
    // the label spans 7 to 21 and the code box 23 to 51.
    const QRectF labelRect(textArea.left(), textArea.center().y() - codeSize / 2 - 14, textArea.width(), 14);
    p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(label).elidedText(caption, Qt::ElideRight, int(labelRect.width())));

    QFont codeFont = font();
    codeFont.setPixelSize(int(codeSize));
    codeFont.setBold(true);
    if (!shownHere) {
        p.setPen(c.text);
    } else if (m_revealed) {
        // Equal digit widths keep the code from shifting sideways when it changes.
        codeFont.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
        p.setPen(kStripAccent);
    } else {
        codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 3);
        p.setPen(c.text);
    }
    // The painter copies the font, so it is set after the branches above have finished changing
    // it.
    p.setFont(codeFont);
    const QRectF codeRect(textArea.left(), labelRect.bottom() + 2, textArea.width(), codeSize + 6);
    p.drawText(codeRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(codeFont).elidedText(shownText(), Qt::ElideRight, int(codeRect.width())));
}
