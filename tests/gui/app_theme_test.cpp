/*
 * Judges the theme by its results: the palette, the colour table, the style sheet and the pixels
 * of grabbed widgets. The painting tests apply a mode to qApp, build widgets in a panel, show and
 * grab them, then compare the pixels with AppTheme::colors() for the same brightness. Style sheet,
 * palette and colour scheme override belong to the whole process, so the shared fixture resets
 * them after each test. The disabled look of buttons is a parameterised test over a table of
 * variants and tones.
 */
#include "core/services/app/system_color_scheme.h"
#include "widgets/theme/app_theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// Has no SetUp, so a test that depends on a mode must apply it itself. What the fixture adds is
// the cleanup of process-wide state, which GoogleTest also runs after a fatal assertion has ended
// a test early.
class AppThemeTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Cleared first: while the app follows the desktop, a change here restyles it at once,
        // which would undo the two resets below if they had already run.
        SystemColorScheme::instance().setOverride(std::nullopt);
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
    }
};

} // namespace

// Runs through dark, light, system and light again with one widget that stays alive, so the steps
// build on each other and cannot be reordered freely.
TEST_F(AppThemeTest, LightDarkAndSystemSwitchWhileTheAppRuns)
{
    // A plain view takes the page colour from the application palette.
    QWidget button;
    // Shown before a theme is applied: the palette checks below then prove that a widget already
    // on screen is updated, not just one created later.
    button.show();
    // Pins the desktop to light, so the result does not depend on the machine the test runs on.
    SystemColorScheme::instance().setOverride(false);

    AppTheme::apply(qApp, AppThemeMode::dark);
    EXPECT_TRUE(AppTheme::isDark());
    // The application palette is what the theme sets; the next check, on the widget, shows that
    // the colour is also inherited.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppTheme::colors(true).background);
    EXPECT_EQ(button.palette().color(QPalette::Window), AppTheme::colors(true).background);

    AppTheme::apply(qApp, AppThemeMode::light);
    EXPECT_FALSE(AppTheme::isDark());
    EXPECT_EQ(button.palette().color(QPalette::Window), AppTheme::colors(false).background);

    // Following the desktop: its changes apply at once, until another mode is chosen.
    AppTheme::apply(qApp, AppThemeMode::system);
    // The override is still false here, so following the system resolves to light.
    EXPECT_FALSE(AppTheme::isDark());
    // There is no apply() and no event loop between this line and the checks, so the scheme change
    // itself has to restyle the app before the call returns.
    SystemColorScheme::instance().setOverride(true);
    EXPECT_TRUE(AppTheme::isDark());
    EXPECT_EQ(qApp->styleSheet(), AppTheme::styleSheet(true));
    AppTheme::apply(qApp, AppThemeMode::light);
    // The override is still true from the step above, and setting true again would change nothing.
    // Going to false and back to true gives two real changes, both of which the light mode must
    // ignore.
    SystemColorScheme::instance().setOverride(false);
    SystemColorScheme::instance().setOverride(true);
    EXPECT_FALSE(AppTheme::isDark());
}

// No mode is applied here: colours are asked for by brightness, and fonts and mode names do not
// depend on one.
TEST_F(AppThemeTest, BrandColoursAndTheCjkFallbackList)
{
    for (const bool dark : {false, true}) {
        const AppColors c = AppTheme::colors(dark);
        // fromRgb() ignores the alpha byte and yields an opaque colour, so these three comparisons
        // also require the brand colours to be opaque, and the same in both brightnesses.
        EXPECT_EQ(c.accent, QColor::fromRgb(0xFFEE6C38));
        EXPECT_EQ(c.danger, QColor::fromRgb(0xFFEF4444));
        EXPECT_EQ(c.success, QColor::fromRgb(0xFF10B981));
        // Text stays readable on its page.
        EXPECT_GT(std::abs(c.text.lightness() - c.background.lightness()), 150);
    }
    // The fourth value is the alpha: 173 of 255 covers about 68 percent of what lies below, 184
    // about 72 percent.
    EXPECT_EQ(AppTheme::colors(true).scrim, QColor(0x13, 0x15, 0x1A, 173));
    EXPECT_EQ(AppTheme::colors(false).scrim, QColor(255, 255, 255, 184));
    // Order matters in a fallback list, since earlier families are preferred. The generic family
    // has to stay last, as a catch-all for systems without the named ones.
    const QStringList families = AppTheme::fontFamilies();
    EXPECT_EQ(families.first(), u"Noto Sans CJK SC"_s);
    EXPECT_EQ(families.last(), u"sans-serif"_s);
    EXPECT_EQ(families.size(), 10);
    EXPECT_EQ(AppTheme::modeFromString(u"dark"_s), AppThemeMode::dark);
    EXPECT_EQ(AppTheme::modeFromString(u"light"_s), AppThemeMode::light);
    // An unknown word, such as a damaged stored setting, falls back to following the desktop.
    EXPECT_EQ(AppTheme::modeFromString(u"bogus"_s), AppThemeMode::system);
}

// An unchecked box stands out from the dialog surface it sits on, in both
// brightnesses; a checked one is filled with the accent.
TEST_F(AppThemeTest, CheckBoxesAndRadioButtonsShowTheirBoxOnTheSurface)
{
    // Gives the largest lightness difference at a single pixel, not an average, so a thin outline
    // is enough. With a surface at 30 and one outline pixel at 120 the gap is 90, which passes the
    // limit of 80 used below.
    const auto lightnessGap = [](const QImage &image, const QRect &area, const QColor &against) {
        int gap = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                gap = std::max(gap, std::abs(image.pixelColor(x, y).lightness() - against.lightness()));
        return gap;
    };
    // Counts exact matches, so the blended pixels along a rounded edge are left out and the limit
    // below stays small.
    const auto countOf = [](const QImage &image, const QRect &area, const QColor &colour) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
        return count;
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        AppTheme::apply(qApp, dark ? AppThemeMode::dark : AppThemeMode::light);
        const AppColors c = AppTheme::colors(dark);
        QWidget panel;
        panel.setAutoFillBackground(true);
        QPalette surface = panel.palette();
        // Gives the panel the dialog surface as its background in place of the page colour, since
        // that is what the boxes must stand out from.
        surface.setColor(QPalette::Window, c.surface);
        panel.setPalette(surface);
        // The layout and the boxes are children of the panel on the stack, so they go with it at
        // the end of each round and the other brightness starts with new widgets.
        auto *layout = new QHBoxLayout(&panel);
        auto *check = new QCheckBox(&panel);
        auto *checked = new QCheckBox(&panel);
        checked->setChecked(true);
        auto *radio = new QRadioButton(&panel);
        layout->addWidget(check);
        layout->addWidget(checked);
        layout->addWidget(radio);
        panel.show();
        // The whole panel is grabbed, not the single boxes, so that their transparent parts show
        // the surface behind them.
        const QImage image = panel.grab().toImage();
        // Turns a widget's place into panel coordinates, which are those of the grabbed image. It
        // must run after show(), when the layout has given the widgets their positions.
        const auto area = [&panel](QWidget *w) { return QRect(w->mapTo(&panel, QPoint()), w->size()); };
        // The boxes have no label, so a gap found in their area comes from the box itself and not
        // from text.
        EXPECT_GT(lightnessGap(image, area(check), c.surface), 80) << "unchecked box";
        EXPECT_GT(lightnessGap(image, area(radio), c.surface), 80) << "unchecked radio";
        EXPECT_GT(countOf(image, area(checked), c.accent), 20) << "checked box is filled";
    }
}

// The small filled buttons (the user card's "Sign In", the update tile's
// "Restart Now", the security explanation's "Got it") ask for the "primary"
// variant: the theme draws it filled in the brand orange, as "filled".
TEST_F(AppThemeTest, ThePrimaryButtonVariantIsFilledInTheBrandOrange)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        AppTheme::apply(qApp, dark ? AppThemeMode::dark : AppThemeMode::light);
        const AppColors c = AppTheme::colors(dark);
        QWidget panel;
        auto *layout = new QHBoxLayout(&panel);
        auto *primary = new QPushButton(u"Sign In"_s, &panel);
        // Set before the button is shown: style sheet rules that depend on a property are resolved
        // when the widget is polished, and a later change would need a new polish to be seen.
        primary->setProperty("variant", u"primary"_s);
        layout->addWidget(primary);
        panel.show();
        const QImage image = primary->grab().toImage();
        int orange = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                orange += image.pixelColor(x, y).rgb() == c.accent.rgb() ? 1 : 0;
        // A third leaves room for the label, the rounded corners and blended edges. A button of 90
        // by 36 has 3240 pixels, so more than 1080 must be exactly the accent; coloured text or a
        // coloured border alone would not get there.
        EXPECT_GT(orange, image.width() * image.height() / 3) << orange << " of " << image.width() * image.height();
    }
}

namespace {

// Pixels of `image` within `tolerance` of `colour` in every channel.
int themePixelsNear(const QImage &image, const QColor &colour, int tolerance = 10)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // The limit holds per channel, not for the sum: a pixel off by 10 in all three
            // channels counts, one off by 11 in red alone does not. Alpha is not compared.
            if (std::abs(p.red() - colour.red()) <= tolerance && std::abs(p.green() - colour.green()) <= tolerance &&
                std::abs(p.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

// One row of the table below. The colour is a function and not a value because it differs between
// dark and light, and the rows are built before the test picks a brightness. Lambdas without
// captures convert to this plain pointer.
struct DisabledLookCase
{
    const char *variant;                   // empty: the plain button
    const char *tone;                      // empty: the variant's own colour
    QColor (*identity)(const AppColors &); // what says "press me" when enabled
    bool icon;                             // an icon button: its glyph carries the colour
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct; without it a failure would print the raw bytes. A row with "outlined" and "danger"
// prints as outlined_danger, one with two empty strings as plain.
void PrintTo(const DisabledLookCase &c, std::ostream *out)
{
    *out << (*c.variant ? c.variant : "plain") << (*c.tone ? "_" : "") << c.tone;
}

// Joins the theme cleanup of AppThemeTest with GetParam(); nothing else is needed in the body.
class DisabledButtonLookTest : public AppThemeTest, public ::testing::WithParamInterface<DisabledLookCase>
{
};

} // namespace

// Every variant looks different once disabled: the colour that marks it as
// ready to press (its fill, its tone, its text) is gone, in both brightnesses.
TEST_P(DisabledButtonLookTest, ADisabledButtonLosesItsVariantsColour)
{
    const DisabledLookCase &c = GetParam();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        AppTheme::apply(qApp, dark ? AppThemeMode::dark : AppThemeMode::light);
        const AppColors colours = AppTheme::colors(dark);
        // Looked up again in each round, since the same variant can have another colour in the
        // other brightness.
        const QColor identity = c.identity(colours);
        QWidget panel;
        panel.setAutoFillBackground(true);
        QPalette surface = panel.palette();
        surface.setColor(QPalette::Window, colours.surface);
        panel.setPalette(surface);
        auto *layout = new QHBoxLayout(&panel);
        // Two buttons built alike, the first left enabled and the second disabled below, so their
        // state is the one difference between the two images.
        QPushButton *buttons[2] = {};
        for (QPushButton *&button : buttons) {
            button = new QPushButton(c.icon ? QString() : u"Approve"_s, &panel);
            // An empty string leaves the property unset, so the plain button matches no variant
            // rule at all.
            if (*c.variant) button->setProperty("variant", QString::fromLatin1(c.variant));
            if (*c.tone) button->setProperty("tone", QString::fromLatin1(c.tone));
            if (c.icon) {
                QPixmap glyph(20, 20);
                // A new pixmap has undefined content and must be filled before painting, or stray
                // pixels could end up in the count.
                glyph.fill(Qt::transparent);
                QPainter p(&glyph);
                // The square has 14 × 14 = 196 pixels, well above the 20 that the enabled button
                // must show.
                p.fillRect(QRect(3, 3, 14, 14), identity);
                // Painting has to be finished before the pixmap is handed to the icon.
                p.end();
                button->setIcon(QIcon(glyph));
                button->setIconSize(QSize(20, 20));
            }
            layout->addWidget(button);
        }
        buttons[1]->setEnabled(false);
        panel.show();
        const QImage enabled = buttons[0]->grab().toImage();
        const QImage disabled = buttons[1]->grab().toImage();
        // This check gives the next one its meaning: finding no pixel of the colour on the
        // disabled button proves something only if the enabled one does show it.
        EXPECT_GT(themePixelsNear(enabled, identity), 20) << "enabled";
        // With the default tolerance of 10, a disabled shade that is merely a touch off the
        // original colour still counts and fails.
        EXPECT_EQ(themePixelsNear(disabled, identity), 0) << "disabled";
    }
}

// The colour named in a row is the one that marks the enabled button: the fill for filled, primary
// and danger, the label for the plain, outlined, text and link ones, the glyph for icon. A new
// variant of the theme needs a row here to be covered.
INSTANTIATE_TEST_SUITE_P(
    Variants, DisabledButtonLookTest,
    ::testing::Values(DisabledLookCase{"", "", [](const AppColors &c) { return c.text; }, false},
                      DisabledLookCase{"outlined", "", [](const AppColors &c) { return c.text; }, false},
                      DisabledLookCase{"outlined", "danger", [](const AppColors &c) { return c.danger; }, false},
                      DisabledLookCase{"filled", "", [](const AppColors &c) { return c.accent; }, false},
                      DisabledLookCase{"primary", "", [](const AppColors &c) { return c.accent; }, false},
                      DisabledLookCase{"danger", "", [](const AppColors &c) { return c.danger; }, false},
                      DisabledLookCase{"text", "", [](const AppColors &c) { return c.accent; }, false},
                      DisabledLookCase{"text", "danger", [](const AppColors &c) { return c.danger; }, false},
                      DisabledLookCase{"link", "", [](const AppColors &c) { return c.accent; }, false},
                      DisabledLookCase{"icon", "", [](const AppColors &c) { return c.accent; }, true}),
    [](const ::testing::TestParamInfo<DisabledLookCase> &caseInfo) {
        // Test names must be unique and made of letters, digits and underscores. Variant and tone
        // together meet this, so two rows with the same pair would clash.
        const DisabledLookCase &c = caseInfo.param;
        std::string name = *c.variant ? c.variant : "plain";
        if (*c.tone) name += std::string("_") + c.tone;
        return name;
    });

// Dividers in the dark are quiet: a rule between rows stands out from the
// surface it crosses, but far less than a field's border, never as a bright
// band. Read from what the theme's divider paints.
TEST_F(AppThemeTest, DarkDividersAreQuieterThanBorders)
{
    // The relative luminance of an sRGB colour: channels are made linear first, then weighted,
    // with green counting most. Black gives 0 and white 1.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The lighter colour is put on top, so the order of arguments does not matter. Equal colours
    // give 1, black against white gives 1.05 / 0.05 = 21.
    const auto contrast = [&](const QColor &a, const QColor &b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    AppTheme::apply(qApp, AppThemeMode::dark);
    const AppColors c = AppTheme::colors(true);
    QWidget panel;
    panel.setAutoFillBackground(true);
    QPalette surface = panel.palette();
    surface.setColor(QPalette::Window, c.surface);
    panel.setPalette(surface);
    panel.resize(200, 40);
    auto *layout = new QHBoxLayout(&panel);
    auto *divider = new QFrame(&panel);
    divider->setProperty("role", u"divider"_s);
    auto *rule = new QFrame(&panel);
    rule->setProperty("role", u"rule"_s);
    // The stretch of 1 hands the spare width to the horizontal divider, while the vertical rule
    // keeps its own.
    layout->addWidget(divider, 1);
    layout->addWidget(rule);
    panel.show();
    // The thickness comes from the theme through the role property. It is checked first because
    // the pixel read below stands for the whole line only if the line is one pixel thick.
    ASSERT_EQ(divider->height(), 1);
    ASSERT_EQ(rule->width(), 1);
    for (QFrame *line : {divider, rule}) {
        const QImage image = line->grab().toImage();
        // The middle stays valid for a line one pixel thick, as 1 / 2 is 0, and it keeps clear of
        // the ends.
        const QColor painted = image.pixelColor(image.width() / 2, image.height() / 2);
        SCOPED_TRACE(painted.name().toStdString());
        // The lower limit keeps the line visible, the upper one keeps it quiet; the comparison
        // with the outline ties it to the field borders, should the colours change.
        EXPECT_GT(contrast(painted, c.surface), 1.1);
        EXPECT_LT(contrast(painted, c.surface), 1.4);
        EXPECT_LT(contrast(painted, c.surface), contrast(c.outline, c.surface));
    }
}
