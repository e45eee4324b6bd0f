/*
 * Turns a choice of mode into the look of the whole application. A table of colours for light or
 * dark feeds both a palette and a style sheet template, and apply() installs the two, along with
 * the font. The brightness and mode in force live in file-level variables without a lock, which
 * ties the calls to one thread. In system mode a kept connection passes on the desktop's later
 * changes, and a change of brightness is announced by a signal once the new look is in place.
 */
#include "widgets/theme/app_theme.h"

#include "core/services/app/system_color_scheme.h"
#include "widgets/theme/app_theme_signals.h"

#include <QApplication>
#include <QFont>
#include <QPointer>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// The brightness last applied. It starts as light though nothing is installed yet, which is why
// apply() also tests for an empty style sheet.
bool g_dark = false;
AppThemeMode g_mode = AppThemeMode::system;
QMetaObject::Connection g_followSystem;

// Writes the alpha as 0 to 255 next to the colour, since QColor::name() leaves it out by default.
// The idle thumb in light, black at 0.22, becomes rgba(0, 0, 0, 56).
QString rgba(const QColor &c)
{
    return u"rgba(%1, %2, %3, %4)"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

void applyBrightness(QApplication *app, bool dark)
{
    // Compared before g_dark is overwritten, or no change would ever be seen.
    const bool changed = dark != g_dark;
    g_dark = dark;
    QApplication::setPalette(AppTheme::palette(dark));
    app->setStyleSheet(AppTheme::styleSheet(dark));
    // Comes last so that a slot reading isDark() or the palette gets the new values. Applying the
    // same brightness again stays silent, as does a first light theme, because g_dark begins as
    // false.
    if (changed) emit AppThemeSignals::instance().brightnessChanged(dark);
}

} // namespace

AppThemeSignals &AppThemeSignals::instance()
{
    static AppThemeSignals notifier;
    return notifier;
}

AppThemeMode AppTheme::modeFromString(const QString &stored)
{
    // The match is exact and heeds case: "Dark" gives system.
    if (stored == u"light"_s) return AppThemeMode::light;
    if (stored == u"dark"_s) return AppThemeMode::dark;
    return AppThemeMode::system;
}

// Builds the set afresh from constants on each call and ignores the applied brightness, so a
// caller can ask for the colours of either one. The accent, the text on it, danger and success are
// shared; the rest depends on `dark`.
AppColors AppTheme::colors(bool dark)
{
    AppColors c;
    c.dark = dark;
    c.accent = QColor::fromRgb(kSeed);
    c.onAccent = Qt::white;
    c.danger = QColor(0xEF, 0x44, 0x44);
    c.success = QColor(0x10, 0xB9, 0x81);
    if (dark) {
        c.accentHover = QColor(0xF2, 0x84, 0x57);
        c.accentContainer = QColor(0x5C, 0x2A, 0x16);
        c.background = QColor(0x16, 0x12, 0x10);
        c.surface = QColor(0x21, 0x1B, 0x18);
        c.surfaceVariant = QColor(0x2C, 0x24, 0x21);
        c.text = QColor(0xF1, 0xDF, 0xD9);
        c.textMuted = QColor(0xB8, 0xA6, 0xA0);
        c.outline = QColor(0x4E, 0x42, 0x3D);
        // A rule as strong as a border cuts the dark page into bright bands.
        c.divider = QColor(0x36, 0x2D, 0x29);
        c.textDisabled = QColor(0x6E, 0x61, 0x5C);
        c.link = QColor(0x7C, 0xB4, 0xFF);
        c.scrim = QColor(0x13, 0x15, 0x1A, static_cast<int>(std::lround(0.68 * 255)));
    } else {
        c.accentHover = QColor(0xD9, 0x5B, 0x29);
        c.accentContainer = QColor(0xFF, 0xE3, 0xD8);
        c.background = QColor(0xFA, 0xF6, 0xF4);
        c.surface = QColor(0xFF, 0xFF, 0xFF);
        c.surfaceVariant = QColor(0xF3, 0xEC, 0xE9);
        c.text = QColor(0x23, 0x19, 0x15);
        c.textMuted = QColor(0x6F, 0x5E, 0x58);
        c.outline = QColor(0xDE, 0xD1, 0xCB);
        c.divider = c.outline;
        c.textDisabled = QColor(0xAD, 0xA1, 0x9C);
        c.link = QColor(0x25, 0x63, 0xEB);
        // 0.72 of 255 is 183.6, rounded to an alpha of 184; the dark tint above gets 173 and so
        // lets a little more through.
        c.scrim = QColor(255, 255, 255, static_cast<int>(std::lround(0.72 * 255)));
    }
    return c;
}

QPalette AppTheme::palette(bool dark)
{
    const AppColors c = colors(dark);
    QPalette p;
    // Each group is filled in full, so that no role keeps a colour from outside the theme in one
    // state. Disabled differs only in its window, field and button text, which take the muted
    // tone.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? c.textMuted : c.text;
        p.setColor(group, QPalette::Window, c.background);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, c.surface);
        p.setColor(group, QPalette::AlternateBase, c.surfaceVariant);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, c.surface);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, c.onAccent);
        p.setColor(group, QPalette::Highlight, c.accent);
        p.setColor(group, QPalette::HighlightedText, c.onAccent);
        p.setColor(group, QPalette::PlaceholderText, c.textMuted);
        // Dark in both themes, so the white tooltip text stands out on either. styleSheet() reads
        // this role back for its own tooltip rule, which keeps the two the same.
        p.setColor(group, QPalette::ToolTipBase, dark ? QColor(0x3A, 0x31, 0x2D) : QColor(0x2B, 0x22, 0x1F));
        p.setColor(group, QPalette::ToolTipText, Qt::white);
        p.setColor(group, QPalette::Link, c.link);
        p.setColor(group, QPalette::LinkVisited, c.link);
        p.setColor(group, QPalette::Light, c.surface.lighter(110));
        p.setColor(group, QPalette::Midlight, c.surfaceVariant);
        p.setColor(group, QPalette::Mid, c.outline);
        p.setColor(group, QPalette::Dark, c.outline.darker(130));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 90));
    }
    return p;
}

// Fills a template whose @names stand for colours, so the rules are written once for both
// brightnesses. The result depends on the argument alone and nothing is installed here;
// applyBrightness() does that.
QString AppTheme::styleSheet(bool dark)
{
    const AppColors c = colors(dark);
    // Scrollbar thumbs: black (light) or white (dark) at 0.22 idle, 0.35
    // hovered, 0.5 dragged; 5 thick, 8 under the pointer.
    const QColor thumb = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    QColor idle = thumb, hover = thumb, drag = thumb;
    idle.setAlphaF(0.22f);
    hover.setAlphaF(0.35f);
    drag.setAlphaF(0.5f);
    // Check boxes and radio buttons draw their own box in the muted text
    // colour: the default style shades it from the page, which leaves an
    // unchecked box all but invisible on the dark surface. Drop-down lists
    // take the look of the text fields they stand beside. A button that
    // cannot be pressed loses its variant's fill and tone in every variant
    // (the :disabled rules come last, so they outrank the variants), or an
    // expired request's Approve still looks ready. A tone ("danger") colours
    // a text or outlined button through the theme rather than a style sheet
    // of its own, which would outrank the disabled look.
    QString sheet = uR"(
QPushButton { background: @surface; color: @text; border: 1px solid @outline; border-radius: 10px; padding: 9px 18px; font-weight: 600; outline: none; }
QPushButton:hover { background: @variant; }
QPushButton:focus { border: 1px solid @accent; }
QPushButton[variant="filled"], QPushButton[variant="primary"] { background: @accent; color: @onAccent; border: 1px solid @accent; }
QPushButton[variant="filled"]:hover, QPushButton[variant="primary"]:hover { background: @accentHover; border-color: @accentHover; }
QPushButton[variant="filled"]:focus, QPushButton[variant="primary"]:focus { border: 2px solid @text; }
QPushButton[variant="primary"] { border-radius: 8px; padding: 5px 12px; }
QPushButton[variant="outlined"] { background: transparent; }
QPushButton[variant="outlined"][tone="danger"] { color: @danger; border-color: @danger; }
QPushButton[variant="danger"] { background: @danger; color: white; border: 1px solid @danger; }
QPushButton[variant="danger"]:focus { border: 2px solid @text; }
QPushButton[variant="text"] { background: transparent; border: 1px solid transparent; color: @accent; padding: 8px 12px; }
QPushButton[variant="text"]:hover { background: @container; }
QPushButton[variant="text"]:focus { border: 1px solid @accent; }
QPushButton[variant="text"][tone="danger"] { color: @danger; }
QPushButton[variant="link"] { background: transparent; border: 1px solid transparent; color: @accent; padding: 2px 4px; font-weight: 600; }
QPushButton[variant="link"]:focus { border: 1px solid @accent; }
QPushButton[variant="icon"] { background: transparent; border: 1px solid transparent; border-radius: 16px; padding: 4px; }
QPushButton[variant="icon"]:hover { background: @variant; }
QPushButton[variant="icon"]:focus { border: 1px solid @accent; }
QPushButton:disabled { background: transparent; color: @disabledText; border-color: @divider; }
QPushButton[variant="filled"]:disabled, QPushButton[variant="primary"]:disabled, QPushButton[variant="danger"]:disabled { background: @variant; color: @disabledText; border: 1px solid @divider; }
QPushButton[variant="outlined"]:disabled, QPushButton[variant="outlined"][tone="danger"]:disabled { background: transparent; color: @disabledText; border-color: @divider; }
QPushButton[variant="text"]:disabled, QPushButton[variant="text"][tone="danger"]:disabled, QPushButton[variant="link"]:disabled, QPushButton[variant="icon"]:disabled { background: transparent; color: @disabledText; border-color: transparent; }
QLineEdit, QPlainTextEdit, QTextEdit { background: @variant; color: @text; border: 1px solid @outline; border-radius: 8px; padding: 8px 10px; selection-background-color: @accent; selection-color: @onAccent; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1px solid @accent; }
QCheckBox, QRadioButton { spacing: 8px; }
QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px; border: 2px solid @muted; background: @surface; }
QCheckBox::indicator { border-radius: 4px; }
QRadioButton::indicator { border-radius: 9px; }
QCheckBox::indicator:hover, QRadioButton::indicator:hover, QCheckBox::indicator:focus, QRadioButton::indicator:focus { border-color: @accent; }
QCheckBox::indicator:checked { background: @accent; border-color: @accent; image: url(:/theme_marks/check.svg); }
QCheckBox::indicator:indeterminate { background: @accent; border-color: @accent; image: url(:/theme_marks/dash.svg); }
QRadioButton::indicator:checked { background: @onAccent; border: 5px solid @accent; width: 8px; height: 8px; }
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: @outline; background: @variant; }
QCheckBox::indicator:checked:disabled, QCheckBox::indicator:indeterminate:disabled { background: @outline; }
QRadioButton::indicator:checked:disabled { border-color: @outline; }
QComboBox { background: @variant; color: @text; border: 1px solid @outline; border-radius: 8px; padding: 8px 10px; }
QComboBox:focus, QComboBox:on { border: 1px solid @accent; }
QComboBox:disabled { color: @muted; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 22px; border: none; background: transparent; }
QComboBox::down-arrow { image: url(:/theme_marks/chevron_@brightness.svg); width: 12px; height: 12px; }
QComboBox QAbstractItemView { background: @surface; color: @text; border: 1px solid @outline; outline: none; padding: 4px; selection-background-color: @container; selection-color: @text; }
QToolTip { background: @tooltip; color: white; border: none; border-radius: 6px; padding: 5px 8px; }
QScrollArea, QScrollArea > QWidget > QWidget#scroll_content { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 9px; margin: 4px 2px 4px 2px; }
QScrollBar:horizontal { background: transparent; height: 9px; margin: 2px 4px 2px 4px; }
QScrollBar::handle { background: @thumb; border-radius: 2px; min-height: 24px; min-width: 24px; }
QScrollBar::handle:hover { background: @thumbHover; border-radius: 4px; }
QScrollBar::handle:pressed { background: @thumbDrag; border-radius: 4px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QLabel[role="title"] { font-size: 19px; font-weight: 700; }
QLabel[role="heading"] { font-size: 15px; font-weight: 700; color: @accent; }
QLabel[role="muted"] { color: @muted; }
QLabel[role="caption"] { color: @muted; font-size: 12px; }
QFrame[role="box"] { background: @variant; border: 1px solid @outline; border-radius: 12px; }
QFrame[role="divider"] { background: @divider; max-height: 1px; min-height: 1px; border: none; }
QFrame[role="rule"] { background: @divider; max-width: 1px; min-width: 1px; border: none; }
)"_s;
    // Order matters here, since the replacement is plain text: a name that begins with another
    // must come before it. With @accent ahead of @accentHover, the hover rule would end up with
    // #ee6c38Hover, which is no colour. The same holds for @thumbHover and @thumbDrag before
    // @thumb, and for a name added later. The thumbs go through rgba() to keep their alpha, and
    // @brightness completes the file name of the drop-down arrow, such as chevron_dark.svg.
    const std::pair<QString, QString> values[] = {
        {u"@surface"_s, c.surface.name()},
        {u"@variant"_s, c.surfaceVariant.name()},
        {u"@text"_s, c.text.name()},
        {u"@muted"_s, c.textMuted.name()},
        {u"@outline"_s, c.outline.name()},
        {u"@divider"_s, c.divider.name()},
        {u"@disabledText"_s, c.textDisabled.name()},
        {u"@accentHover"_s, c.accentHover.name()},
        {u"@accent"_s, c.accent.name()},
        {u"@onAccent"_s, c.onAccent.name()},
        {u"@container"_s, c.accentContainer.name()},
        {u"@danger"_s, c.danger.name()},
        {u"@tooltip"_s, palette(dark).color(QPalette::ToolTipBase).name()},
        {u"@thumbHover"_s, rgba(hover)},
        {u"@thumbDrag"_s, rgba(drag)},
        {u"@thumb"_s, rgba(idle)},
        {u"@brightness"_s, dark ? u"dark"_s : u"light"_s},
    };
    for (const auto &[key, value] : values)
        sheet.replace(key, value);
    return sheet;
}

QStringList AppTheme::fontFamilies()
{
    // Qt goes on to the next family for a glyph the earlier ones lack. apply() also compares this
    // list with the current font's, so it must stay the same from call to call.
    return {u"Noto Sans CJK SC"_s,    u"Noto Sans SC"_s, u"WenQuanYi Micro Hei"_s, u"WenQuanYi Zen Hei"_s,
            u"Droid Sans Fallback"_s, u"PingFang SC"_s,  u"Hiragino Sans GB"_s,    u"Microsoft YaHei"_s,
            u"Source Han Sans SC"_s,  u"sans-serif"_s};
}

void AppTheme::apply(QApplication *app, AppThemeMode mode)
{
    // A null app changes nothing: the mode and the link to the desktop stay as they were.
    if (!app) return;
    g_mode = mode;
    // Cut before a new link is made, or repeated calls in system mode would stack up and restyle
    // the app several times for one change. On the first call the handle is empty and this does
    // nothing.
    QObject::disconnect(g_followSystem);
    QFont font = QApplication::font();
    // Once the list is set, later calls leave the font alone, together with a size given to it
    // since. The size is in pixels, so code that scales the font cannot rely on its point size.
    if (font.families() != fontFamilies()) {
        font.setFamilies(fontFamilies());
        font.setPixelSize(14);
        QApplication::setFont(font);
    }
    SystemColorScheme &system = SystemColorScheme::instance();
    bool dark = mode == AppThemeMode::dark;
    if (mode == AppThemeMode::system) {
        dark = system.prefersDark();
        // Becomes null when the application object is destroyed, so the slot does not touch a dead
        // one. The mode test beside it keeps a desktop change from overriding a fixed light or
        // dark.
        QPointer<QApplication> target(app);
        g_followSystem = QObject::connect(&system, &SystemColorScheme::changed, app, [target](bool nowDark) {
            if (target && g_mode == AppThemeMode::system) applyBrightness(target, nowDark);
        });
    }
    // Setting an application style sheet restyles the widgets, so it is skipped while the
    // brightness stays: going from system on a dark desktop to dark only drops the link. The empty
    // test lets a first light call through, where `dark` already equals g_dark.
    if (dark != g_dark || app->styleSheet().isEmpty()) applyBrightness(app, dark);
}

bool AppTheme::isDark()
{
    return g_dark;
}

AppThemeMode AppTheme::mode()
{
    return g_mode;
}
