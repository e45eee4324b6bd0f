/*
 * Draws the parts a settings page is put together from: small line icons, a busy spinner,
 * clickable rows, badges, an on/off switch, section titles and bordered cards. Icons are stroked
 * in code and kept as pixmaps in one cache that the rows share. A row keeps its colours and muted
 * state in fields, and its colour setters and the theme watcher lead to one restyling step that
 * works the look out again from those fields and the current theme. The switch and the card
 * instead read the theme each time they paint. A card puts a divider between its rows but does not
 * notice rows being hidden, so its dividers have to be laid out again after row visibility
 * changes.
 */
#include "features/settings/settings_tiles.h"

#include "widgets/icon_canvas.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Strokes one glyph into `box`. Coordinates are fractions of the box, with y growing downwards,
// and c.rect takes left, top, right and bottom edges rather than a width and height. QPainter
// counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, hence the factors
// of 16.
void drawSettingsGlyph(QPainter &painter, SettingsGlyph glyph, const QRectF &box, const QColor &colour)
{
    // The last argument follows the box at a thirteenth of its width but stops at 1.4: a box 19
    // wide gives about 1.46, one 18 wide would give 1.38 and is raised to 1.4.
    IconCanvas c(painter, box, colour, std::max<qreal>(1.4, box.width() / 13));
    auto line = [&](qreal x1, qreal y1, qreal x2, qreal y2) { painter.drawLine(c.at(x1, y1), c.at(x2, y2)); };
    auto lockBody = [&] {
        painter.drawRoundedRect(c.rect(0.22, 0.45, 0.78, 0.88), c.width() * 0.06, c.width() * 0.06);
        // Only the upper half of this ellipse is drawn, so it ends at its middle height, (0.14 +
        // 0.62) / 2 = 0.38. The two short lines carry it on from there to the body's top edge at
        // 0.45.
        painter.drawArc(c.rect(0.34, 0.14, 0.66, 0.62), 0, 180 * 16);
        line(0.34, 0.38, 0.34, 0.45);
        line(0.66, 0.38, 0.66, 0.45);
    };
    // The outline shared by the shield and privacy glyphs; each adds its own mark inside. The
    // right side runs down to the tip at 0.9 and the left side mirrors it back up, so a change to
    // one curve needs the same change in the other.
    auto shieldPath = [&] {
        QPainterPath p(c.at(0.5, 0.1));
        p.lineTo(c.at(0.84, 0.22));
        p.cubicTo(c.at(0.84, 0.6), c.at(0.7, 0.78), c.at(0.5, 0.9));
        p.cubicTo(c.at(0.3, 0.78), c.at(0.16, 0.6), c.at(0.16, 0.22));
        p.closeSubpath();
        painter.drawPath(p);
    };
    switch (glyph) {
    case SettingsGlyph::shield:
        shieldPath();
        line(0.36, 0.5, 0.46, 0.6);
        line(0.46, 0.6, 0.64, 0.4);
        break;
    case SettingsGlyph::lock:
    case SettingsGlyph::lockNow:
        lockBody();
        // The same padlock with a keyhole stroke, which is all that tells the two lock glyphs
        // apart.
        if (glyph == SettingsGlyph::lockNow) line(0.5, 0.6, 0.5, 0.74);
        break;
    case SettingsGlyph::key:
        painter.drawEllipse(c.rect(0.12, 0.3, 0.48, 0.66));
        line(0.48, 0.48, 0.88, 0.48);
        line(0.78, 0.48, 0.78, 0.64);
        line(0.66, 0.48, 0.66, 0.6);
        break;
    case SettingsGlyph::health: {
        QPainterPath p(c.at(0.08, 0.52));
        p.lineTo(c.at(0.3, 0.52));
        p.lineTo(c.at(0.4, 0.26));
        p.lineTo(c.at(0.56, 0.78));
        p.lineTo(c.at(0.66, 0.52));
        p.lineTo(c.at(0.92, 0.52));
        painter.drawPath(p);
        break;
    }
    case SettingsGlyph::robot:
        painter.drawRoundedRect(c.rect(0.18, 0.3, 0.82, 0.82), c.width() * 0.1, c.width() * 0.1);
        line(0.5, 0.3, 0.5, 0.14);
        painter.drawPoint(c.at(0.38, 0.54));
        painter.drawPoint(c.at(0.62, 0.54));
        line(0.4, 0.7, 0.6, 0.7);
        break;
    case SettingsGlyph::fingerprint:
        for (int i = 0; i < 3; ++i) {
            // Three nested arcs with insets of 0.14, 0.26 and 0.38. Each runs from 20 to 270
            // degrees, which leaves the lower right open.
            const qreal inset = 0.14 + i * 0.12;
            painter.drawArc(c.rect(inset, inset, 1 - inset, 1 - inset), 20 * 16, 250 * 16);
        }
        line(0.5, 0.5, 0.5, 0.66);
        break;
    case SettingsGlyph::clock:
        painter.drawEllipse(c.rect(0.12, 0.12, 0.88, 0.88));
        line(0.5, 0.5, 0.5, 0.28);
        line(0.5, 0.5, 0.66, 0.6);
        break;
    case SettingsGlyph::clipboard:
        painter.drawRoundedRect(c.rect(0.2, 0.18, 0.8, 0.9), c.width() * 0.06, c.width() * 0.06);
        painter.drawRect(c.rect(0.36, 0.1, 0.64, 0.26));
        line(0.34, 0.5, 0.66, 0.5);
        line(0.34, 0.66, 0.58, 0.66);
        break;
    case SettingsGlyph::palette:
        painter.drawEllipse(c.rect(0.12, 0.12, 0.88, 0.88));
        painter.drawPoint(c.at(0.36, 0.38));
        painter.drawPoint(c.at(0.58, 0.32));
        painter.drawPoint(c.at(0.7, 0.52));
        painter.drawEllipse(c.rect(0.34, 0.58, 0.48, 0.72));
        break;
    case SettingsGlyph::globe:
        painter.drawEllipse(c.rect(0.12, 0.12, 0.88, 0.88));
        painter.drawEllipse(c.rect(0.34, 0.12, 0.66, 0.88));
        line(0.12, 0.5, 0.88, 0.5);
        break;
    case SettingsGlyph::rotate:
        // The arc starts at 60 degrees and sweeps 280, leaving a gap at the right. With a radius
        // of 0.36 its start lies at about (0.68, 0.19), which is where the two arrowhead strokes
        // meet; moving the start angle means moving them too.
        painter.drawArc(c.rect(0.14, 0.14, 0.86, 0.86), 60 * 16, 280 * 16);
        line(0.68, 0.2, 0.72, 0.08);
        line(0.68, 0.2, 0.82, 0.24);
        break;
    case SettingsGlyph::layers:
        for (int i = 0; i < 2; ++i) {
            // The second sheet is the same diamond 0.22 lower. Both are outlines, so the lower one
            // shows through the upper where they overlap.
            const qreal dy = i * 0.22;
            QPainterPath p(c.at(0.5, 0.2 + dy));
            p.lineTo(c.at(0.88, 0.38 + dy));
            p.lineTo(c.at(0.5, 0.56 + dy));
            p.lineTo(c.at(0.12, 0.38 + dy));
            p.closeSubpath();
            painter.drawPath(p);
        }
        break;
    case SettingsGlyph::archive:
        painter.drawRoundedRect(c.rect(0.12, 0.18, 0.88, 0.38), c.width() * 0.04, c.width() * 0.04);
        painter.drawRect(c.rect(0.2, 0.38, 0.8, 0.84));
        line(0.4, 0.54, 0.6, 0.54);
        break;
    case SettingsGlyph::upload:
    case SettingsGlyph::download: {
        // Both directions share the shaft and the tray; only the end of the shaft that carries the
        // arrowhead differs, the top for upload and the bottom for download.
        const bool up = glyph == SettingsGlyph::upload;
        line(0.5, 0.14, 0.5, 0.64);
        if (up) {
            line(0.5, 0.14, 0.32, 0.32);
            line(0.5, 0.14, 0.68, 0.32);
        } else {
            line(0.5, 0.64, 0.32, 0.46);
            line(0.5, 0.64, 0.68, 0.46);
        }
        line(0.16, 0.66, 0.16, 0.86);
        line(0.16, 0.86, 0.84, 0.86);
        line(0.84, 0.86, 0.84, 0.66);
        break;
    }
    case SettingsGlyph::migrate:
        line(0.14, 0.34, 0.84, 0.34);
        line(0.84, 0.34, 0.68, 0.2);
        line(0.86, 0.66, 0.16, 0.66);
        line(0.16, 0.66, 0.32, 0.8);
        break;
    case SettingsGlyph::sync:
    case SettingsGlyph::update:
        // Two arcs of 150 degrees, from 30 to 180 and from 210 to 360, leave two gaps of 30
        // degrees opposite each other. The update glyph is this one with an upright stroke in the
        // middle.
        painter.drawArc(c.rect(0.16, 0.16, 0.84, 0.84), 30 * 16, 150 * 16);
        painter.drawArc(c.rect(0.16, 0.16, 0.84, 0.84), 210 * 16, 150 * 16);
        line(0.8, 0.32, 0.84, 0.16);
        line(0.2, 0.68, 0.16, 0.84);
        if (glyph == SettingsGlyph::update) line(0.5, 0.34, 0.5, 0.62);
        break;
    case SettingsGlyph::trash:
        line(0.16, 0.26, 0.84, 0.26);
        line(0.4, 0.26, 0.4, 0.14);
        line(0.4, 0.14, 0.6, 0.14);
        line(0.6, 0.14, 0.6, 0.26);
        painter.drawRoundedRect(c.rect(0.24, 0.26, 0.76, 0.88), c.width() * 0.06, c.width() * 0.06);
        break;
    case SettingsGlyph::document:
        painter.drawRoundedRect(c.rect(0.2, 0.1, 0.8, 0.9), c.width() * 0.06, c.width() * 0.06);
        line(0.34, 0.34, 0.66, 0.34);
        line(0.34, 0.5, 0.66, 0.5);
        line(0.34, 0.66, 0.54, 0.66);
        break;
    case SettingsGlyph::privacy:
        shieldPath();
        painter.drawEllipse(c.rect(0.42, 0.36, 0.58, 0.52));
        line(0.5, 0.52, 0.5, 0.68);
        break;
    case SettingsGlyph::feedback: {
        QPainterPath p;
        p.addRoundedRect(c.rect(0.12, 0.16, 0.88, 0.7), c.width() * 0.1, c.width() * 0.1);
        painter.drawPath(p);
        line(0.3, 0.7, 0.24, 0.88);
        line(0.24, 0.88, 0.46, 0.7);
        break;
    }
    case SettingsGlyph::share:
        painter.drawEllipse(c.rect(0.62, 0.1, 0.86, 0.34));
        painter.drawEllipse(c.rect(0.14, 0.38, 0.38, 0.62));
        painter.drawEllipse(c.rect(0.62, 0.66, 0.86, 0.9));
        line(0.36, 0.44, 0.64, 0.28);
        line(0.36, 0.56, 0.64, 0.72);
        break;
    case SettingsGlyph::info:
        painter.drawEllipse(c.rect(0.12, 0.12, 0.88, 0.88));
        line(0.5, 0.46, 0.5, 0.7);
        painter.drawPoint(c.at(0.5, 0.32));
        break;
    case SettingsGlyph::person:
        painter.drawEllipse(c.rect(0.34, 0.12, 0.66, 0.44));
        // The shoulders are the upper half of an ellipse that reaches below the box to 1.2. The
        // drawn half stops at its middle height, 0.86, so nothing falls outside the box.
        painter.drawArc(c.rect(0.16, 0.52, 0.84, 1.2), 0, 180 * 16);
        break;
    case SettingsGlyph::logout:
        line(0.56, 0.16, 0.2, 0.16);
        line(0.2, 0.16, 0.2, 0.84);
        line(0.2, 0.84, 0.56, 0.84);
        line(0.42, 0.5, 0.88, 0.5);
        line(0.88, 0.5, 0.72, 0.34);
        line(0.88, 0.5, 0.72, 0.66);
        break;
    case SettingsGlyph::deleteAccount:
        painter.drawEllipse(c.rect(0.24, 0.1, 0.56, 0.42));
        // The person glyph's shoulders again, shifted left so that the minus stroke fits at the
        // right. This half ellipse ends at 0.82.
        painter.drawArc(c.rect(0.08, 0.5, 0.72, 1.14), 0, 180 * 16);
        line(0.68, 0.6, 0.92, 0.6);
        break;
    case SettingsGlyph::chevron:
        line(0.38, 0.22, 0.66, 0.5);
        line(0.66, 0.5, 0.38, 0.78);
        break;
    case SettingsGlyph::sun:
        painter.drawEllipse(c.rect(0.32, 0.32, 0.68, 0.68));
        for (int i = 0; i < 8; ++i) {
            // Eight rays, 45 degrees apart, run from 0.28 to 0.4 from the centre. The disc has a
            // radius of 0.18, so a gap of 0.1 stays between it and the rays.
            const qreal angle = i * M_PI / 4;
            line(0.5 + 0.28 * std::cos(angle), 0.5 + 0.28 * std::sin(angle), 0.5 + 0.4 * std::cos(angle),
                 0.5 + 0.4 * std::sin(angle));
        }
        break;
    case SettingsGlyph::moon: {
        // A crescent: a disc with a smaller one cut away at its upper right.
        QPainterPath disc;
        disc.addEllipse(c.rect(0.14, 0.16, 0.84, 0.86));
        QPainterPath bite;
        bite.addEllipse(c.rect(0.36, 0.04, 0.96, 0.64));
        painter.drawPath(disc.subtracted(bite));
        break;
    }
    case SettingsGlyph::autoBrightness: {
        // A circle half filled: light and dark by the system's choice.
        painter.drawEllipse(c.rect(0.16, 0.16, 0.84, 0.84));
        QPainterPath half;
        half.moveTo(c.at(0.5, 0.16));
        // Starts at the top of the circle and sweeps 180 degrees clockwise, as a negative sweep
        // does; closing the path adds the diameter, so the right half is the filled one.
        half.arcTo(c.rect(0.16, 0.16, 0.84, 0.84), 90, -180);
        half.closeSubpath();
        // The fill is needed for this half only; saving and restoring keeps the brush from staying
        // set on the painter.
        painter.save();
        painter.setBrush(colour);
        painter.drawPath(half);
        painter.restore();
        break;
    }
    }
}

} // namespace

// Returns the glyph from the cache, or renders and stores it on first use. Nothing removes
// entries, so sizes and colours should come from a small fixed set: a colour that changed
// continuously would add a pixmap for each value. Copies are cheap, as QPixmap shares its data.
QPixmap SettingsGlyphs::pixmap(SettingsGlyph glyph, const QColor &colour, int size)
{
    // The page draws some sixty glyphs, most of them alike (a chevron per
    // tile): each is drawn once per colour and size, which took a good part
    // of opening the page. A few dozen entries at most; UI thread only.
    static QHash<QString, QPixmap> drawn;
    // The colour goes in with its alpha, and the device pixel ratio is part of the key so that a
    // pixmap made for one screen scale is not reused, blurred or oversized, at another. Without an
    // application object the ratio counts as 1.
    const QString key =
        u"%1/%2/%3/%4"_s.arg(int(glyph)).arg(colour.rgba()).arg(size).arg(qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    if (const auto it = drawn.constFind(key); it != drawn.cend()) return *it;
    const QPixmap made = IconCanvas::render(size, [glyph, colour](QPainter &painter, const QRectF &box) {
                             drawSettingsGlyph(painter, glyph, box, colour);
                         }).pixmap(size, size);
    drawn.insert(key, made);
    return made;
}

// --- SettingsSpinner ------------------------------------------------------

SettingsSpinner::SettingsSpinner(const QColor &colour, int size, QWidget *parent) : QWidget(parent), m_colour(colour)
{
    setFixedSize(size, size);
    // Clicks on the spinner reach the widget underneath, so a spinner placed in a row does not
    // block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Paints a three-quarter ring. The 2 pixel inset keeps the 2 pixel pen and its round ends inside
// the widget, and the negated start angle makes the growing m_angle turn the ring clockwise.
void SettingsSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_colour, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
}

void SettingsSpinner::timerEvent(QTimerEvent *)
{
    // A step of 30 degrees every 80 ms makes twelve steps a turn, just under a second. The
    // remainder keeps the angle between 0 and 359.
    m_angle = (m_angle + 30) % 360;
    update();
}

void SettingsSpinner::showEvent(QShowEvent *)
{
    // The timer runs only while the widget is shown. Show events can come again without a hide
    // between them, and a second timer would double the speed and lose the first one's id.
    if (!m_timer) m_timer = startTimer(80);
}

void SettingsSpinner::hideEvent(QHideEvent *)
{
    if (m_timer) killTimer(m_timer);
    // Zero stands for "no timer"; without the reset the next show would take the killed timer for
    // a running one and the ring would stand still.
    m_timer = 0;
}

// --- SettingsTile ---------------------------------------------------------

SettingsTile::SettingsTile(const QString &objectName, SettingsGlyph glyph, const QColor &tint, QWidget *parent)
    : QPushButton(parent), m_glyph(glyph), m_tint(tint)
{
    // The style sheet below selects the button by this name, so it must be usable as a style sheet
    // id and should be unique on the page. The title and subtitle labels derive their own names
    // from it.
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setStyleSheet(
        u"QPushButton#%1 { text-align: left; padding: 0; border: none; border-radius: 0; background: transparent; }"
        "QPushButton#%1:hover { background: rgba(128,128,128,0.08); }"
        "QPushButton#%1:focus { background: rgba(238,108,56,0.10); }"_s.arg(objectName));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 12, 12);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(36, 36);
    m_icon->setAlignment(Qt::AlignCenter);
    // The labels in the row let the mouse through, so that hover and clicks anywhere on it belong
    // to the button itself.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(objectName + u"_title"_s);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(objectName + u"_subtitle"_s);
    m_subtitle->setWordWrap(true);
    m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    // Left empty here: a place for badges, switches or a spinner between the texts and the
    // chevron.
    m_trailing = new QHBoxLayout;
    m_trailing->setSpacing(6);
    row->addLayout(m_trailing);
    m_chevron = new QLabel(this);
    m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    column->addLayout(row);
    m_below = new QVBoxLayout;
    // The icon's 36 plus the row spacing of 12 makes 48, so whatever is placed below the row lines
    // up with the texts. Change the three together.
    m_below->setContentsMargins(48, 0, 0, 0);
    column->addLayout(m_below);
    // Needs m_icon, and the restyling hooked up next touches the title, subtitle and chevron as
    // well, so both come after the labels have been made.
    setGlyph(glyph, tint);
    // The row's own colours (title, subtitle, chevron, a muted glyph) are
    // the theme's: they follow a switch while the page is open.
    LiveView::follow(this, [this](const AppLocalizations &, const AppColors &) { restyle(); });
}

namespace {

// Tests for the main block of Han characters only. Chinese punctuation lies outside it, and rarer
// characters stored as two UTF-16 units fail too, so a subtitle ending in either is left as it is.
bool settingsTileIsHan(QChar c)
{
    return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
}

// Chinese wraps between any two characters, so a long subtitle in a narrow
// window could leave its last character alone on a line. Word joiners keep
// its last three together; short texts never wrap and stay as they are.
QString settingsTileSubtitle(const QString &text)
{
    constexpr int kKeptTogether = 3;
    // Besides sparing short texts, this guarantees that the index size - i below stays in range.
    if (text.size() < 12) return text;
    for (int i = 1; i <= kKeptTogether; ++i)
        if (!settingsTileIsHan(text.at(text.size() - i))) return text;
    QString kept = text;
    for (int i = 1; i < kKeptTogether; ++i)
        kept.insert(kept.size() - i * 2 + 1, QChar(0x2060));
    return kept;
}

} // namespace

void SettingsTile::setTexts(const QString &title, const QString &subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(settingsTileSubtitle(subtitle));
    // A hidden label takes no space in the layout, so a row without a subtitle centres its title.
    m_subtitle->setVisible(!subtitle.isEmpty());
    // The button has no text of its own, since labels show it, so screen readers need it set here.
    // They get the subtitle as passed in, without the word joiners.
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
}

// Replaces the icon and its tint, keeping both for later restyling. The icon sits on a rounded
// square in the same tint at 14 percent opacity.
void SettingsTile::setGlyph(SettingsGlyph glyph, const QColor &tint)
{
    m_glyph = glyph;
    m_tint = tint;
    QColor back = tint;
    back.setAlphaF(0.14);
    // HexArgb writes the alpha into the colour; the plain name() would drop it and give a solid
    // square.
    m_icon->setStyleSheet(u"background: %1; border-radius: 10px;"_s.arg(back.name(QColor::HexArgb)));
    m_icon->setPixmap(SettingsGlyphs::pixmap(glyph, tint, 19));
}

// An invalid colour goes back to the theme's text colour. While the tile is muted the colour is
// kept but not shown.
void SettingsTile::setTitleColour(const QColor &colour)
{
    m_titleColour = colour;
    restyle();
}

void SettingsTile::setSubtitleColour(const QColor &colour, bool emphasised)
{
    // Callers may set this on every refresh; an unchanged value returns before the style sheets
    // are set again. An invalid colour means the theme's muted one, and then the emphasis has no
    // effect.
    if (colour == m_subtitleColour && emphasised == m_subtitleEmphasised) return;
    m_subtitleColour = colour;
    m_subtitleEmphasised = emphasised;
    restyle();
}

void SettingsTile::setMuted(bool muted)
{
    m_muted = muted;
    restyle();
}

// Works out the look of the labels from the stored fields and the theme of the moment, so setters
// may come in any order. A valid colour set by the caller wins over the theme, except that a muted
// tile takes the muted colour for its title and icon.
void SettingsTile::restyle()
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    const QColor title = m_titleColour.isValid() ? m_titleColour : colors.text;
    if (m_subtitleColour.isValid()) {
        m_subtitle->setStyleSheet(u"color: %1; font-size: 12px; font-weight: %2; background: transparent;"_s.arg(
            m_subtitleColour.name(), m_subtitleEmphasised ? u"500"_s : u"400"_s));
    } else {
        // Without a colour of its own the subtitle shrinks from 12 to 11 pixels in a muted tile,
        // in step with the smaller 13 pixel title.
        m_subtitle->setStyleSheet(u"color: %1; font-size: %2px; background: transparent;"_s.arg(
            colors.textMuted.name(), m_muted ? u"11"_s : u"12"_s));
    }
    if (m_muted) {
        m_title->setStyleSheet(
            u"font-weight: 500; font-size: 13px; color: %1; background: transparent;"_s.arg(colors.textMuted.name()));
        // The muted colour is fetched from the theme on each restyle, so a greyed icon follows a
        // switch between light and dark.
        setGlyph(m_glyph, colors.textMuted);
    } else {
        m_title->setStyleSheet(u"font-weight: 600; color: %1; background: transparent;"_s.arg(title.name()));
    }
    // The colour is part of the pixels, so a theme switch needs another pixmap; the cache makes
    // repeated calls cheap.
    m_chevron->setPixmap(SettingsGlyphs::pixmap(SettingsGlyph::chevron,
                                                m_chevronColour.isValid() ? m_chevronColour : colors.textMuted, 18));
}

void SettingsTile::setChevronVisible(bool visible)
{
    m_chevron->setVisible(visible);
}

void SettingsTile::setChevronColour(const QColor &colour)
{
    m_chevronColour = colour;
    restyle();
}

// --- Badges, switch, titles, cards -----------------------------------------

QLabel *createSettingsBadge(const QString &objectName, QWidget *parent)
{
    // Carries no text or colours yet; setSettingsBadge gives it both.
    auto *badge = new QLabel(parent);
    badge->setObjectName(objectName);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A pill as high as its text, centred in the row rather than stretched.
    badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return badge;
}

// Gives a badge its text and one of two looks: filled is white text on the solid colour, otherwise
// the text takes the colour on a 12 percent tint of it. The border has the full colour in both.
void setSettingsBadge(QLabel *badge, const QString &text, const QColor &colour, bool filled)
{
    QColor back = colour;
    back.setAlphaF(filled ? 1.0 : 0.12);
    badge->setText(text);
    const QString sheet = u"color: %1; background: %2; border: 1px solid %3; border-radius: 9px; padding: 1px 8px;"
                          " font-size: 11px; font-weight: 600;"_s.arg(filled ? u"#ffffff"_s : colour.name(),
                                                                      back.name(QColor::HexArgb), colour.name());
    // The page sets its badges on every change of the session: the same
    // sheet again would only polish the badge again.
    if (badge->styleSheet() != sheet) badge->setStyleSheet(sheet);
}

SettingsSwitch::SettingsSwitch(const QString &objectName, QWidget *parent) : QPushButton(parent)
{
    setObjectName(objectName);
    // The button's own checked state is the only state the switch has: a click flips it before any
    // handler runs, so a handler that refuses the change has to set it back.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

QSize SettingsSwitch::sizeHint() const
{
    return {44, 26};
}

// Paints the switch without the normal button look. At 44 by 26 the track is 42 by 20 and the knob
// 16 across, with its left edge at x = 3 when off and 43 - 16 - 2 = 25 when on. Disabling fades
// the track only.
void SettingsSwitch::paintEvent(QPaintEvent *)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor track = isChecked() ? colors.accent : colors.outline;
    if (!isEnabled()) track.setAlphaF(0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    const QRectF r = QRectF(rect()).adjusted(1, 3, -1, -3);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setBrush(Qt::white);
    const qreal d = r.height() - 4;
    const qreal x = isChecked() ? r.right() - d - 2 : r.left() + 2;
    p.drawEllipse(QRectF(x, r.top() + 2, d, d));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colors.accent, 1));
        // Half a pixel of inset centres the 1 pixel ring on whole pixels and keeps it inside the
        // widget. It marks keyboard focus, which the custom painting would otherwise not show.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    }
}

// Returns the whole row and hands the text label back through `label`, which must not be null. The
// caller sets the text; the row owns the label and belongs to `parent`. The bar keeps its seed
// colour in both themes while the text colour follows the theme.
QWidget *createSettingsSectionTitle(QLabel **label, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->setSpacing(8);
    auto *bar = new QWidget(row);
    bar->setFixedSize(4, 14);
    bar->setStyleSheet(u"background: %1; border-radius: 2px;"_s.arg(QColor(AppTheme::kSeed).name()));
    layout->addWidget(bar);
    auto *title = new QLabel(row);
    LiveView::follow(title, [title](const AppLocalizations &, const AppColors &colours) {
        title->setStyleSheet(u"font-size: 13px; font-weight: 700; color: %1;"_s.arg(colours.textMuted.name()));
    });
    layout->addWidget(title, 1);
    *label = title;
    return row;
}

SettingsCard::SettingsCard(QWidget *parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    // One pixel on each side stays free for the outline drawn in paintEvent; without it the rows
    // would cover the border.
    m_layout->setContentsMargins(1, 1, 1, 1);
    m_layout->setSpacing(0);
}

// Appends a row, with a divider before it unless it is the first. That keeps m_dividers one
// shorter than m_tiles, with divider i - 1 directly above tile i, which relayoutDividers relies
// on.
void SettingsCard::addTile(QWidget *tile)
{
    if (!m_tiles.isEmpty()) {
        auto *divider = new QWidget(this);
        divider->setFixedHeight(1);
        auto *inner = new QHBoxLayout(divider);
        // 62 is a tile's left margin of 14, its icon of 36 and the spacing of 12, so the line
        // starts where the texts start.
        inner->setContentsMargins(62, 0, 0, 0);
        // The theme colours it, in the brightness shown now and after a switch.
        auto *hairline = new QFrame(divider);
        hairline->setObjectName(u"settings_card_divider"_s);
        hairline->setProperty("role", u"divider"_s);
        inner->addWidget(hairline);
        m_layout->addWidget(divider);
        m_dividers.append(divider);
    }
    // The card becomes the parent and so deletes the tile with itself.
    tile->setParent(this);
    m_layout->addWidget(tile);
    m_tiles.append(tile);
}

// Shows a divider only if the tile below it is visible and some tile above is too. With tiles A, B
// and C and B hidden, the line above B goes and the one above C stays, so A and C are parted by
// one line; with A hidden, the line above B goes and no line tops the card. Call it after showing
// or hiding tiles.
void SettingsCard::relayoutDividers()
{
    bool seenVisible = false;
    for (int i = 0; i < m_tiles.size(); ++i) {
        // isHidden tells whether the tile itself was hidden. isVisible would be false for all
        // tiles until the page is on screen, and every divider would vanish if this ran before
        // then.
        const bool visible = !m_tiles.at(i)->isHidden();
        if (i > 0) m_dividers.at(i - 1)->setVisible(visible && seenVisible);
        seenVisible = seenVisible || visible;
    }
}

// The rounded surface behind the rows. The half-pixel inset centres the outline on the 1 pixel
// margin left by the layout, and reading the theme here means that a repaint is enough after a
// switch.
void SettingsCard::paintEvent(QPaintEvent *)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colors.outline, 1));
    p.setBrush(colors.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}
