#include "core/services/app/system_color_scheme.h"
#include "widgets/theme/app_theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

class AppThemeTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SystemColorScheme::instance().setOverride(std::nullopt);
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
    }
};

} // namespace

TEST_F(AppThemeTest, LightDarkAndSystemSwitchWhileTheAppRuns)
{
    // A plain view takes the page colour from the application palette.
    QWidget button;
    button.show();
    SystemColorScheme::instance().setOverride(false);

    AppTheme::apply(qApp, AppThemeMode::dark);
    EXPECT_TRUE(AppTheme::isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), AppTheme::colors(true).background);
    EXPECT_EQ(button.palette().color(QPalette::Window), AppTheme::colors(true).background);

    AppTheme::apply(qApp, AppThemeMode::light);
    EXPECT_FALSE(AppTheme::isDark());
    EXPECT_EQ(button.palette().color(QPalette::Window), AppTheme::colors(false).background);

    // Following the desktop: its changes apply at once, until another mode is chosen.
    AppTheme::apply(qApp, AppThemeMode::system);
    EXPECT_FALSE(AppTheme::isDark());
    SystemColorScheme::instance().setOverride(true);
    EXPECT_TRUE(AppTheme::isDark());
    EXPECT_EQ(qApp->styleSheet(), AppTheme::styleSheet(true));
    AppTheme::apply(qApp, AppThemeMode::light);
    SystemColorScheme::instance().setOverride(false);
    SystemColorScheme::instance().setOverride(true);
    EXPECT_FALSE(AppTheme::isDark());
}

TEST_F(AppThemeTest, BrandColoursAndTheCjkFallbackList)
{
    for (const bool dark : {false, true}) {
        const AppColors c = AppTheme::colors(dark);
        EXPECT_EQ(c.accent, QColor::fromRgb(0xFFEE6C38));
        EXPECT_EQ(c.danger, QColor::fromRgb(0xFFEF4444));
        EXPECT_EQ(c.success, QColor::fromRgb(0xFF10B981));
        // Text stays readable on its page.
        EXPECT_GT(std::abs(c.text.lightness() - c.background.lightness()), 150);
    }
    EXPECT_EQ(AppTheme::colors(true).scrim, QColor(0x13, 0x15, 0x1A, 173));
    EXPECT_EQ(AppTheme::colors(false).scrim, QColor(255, 255, 255, 184));
    const QStringList families = AppTheme::fontFamilies();
    EXPECT_EQ(families.first(), u"Noto Sans CJK SC"_s);
    EXPECT_EQ(families.last(), u"sans-serif"_s);
    EXPECT_EQ(families.size(), 10);
    EXPECT_EQ(AppTheme::modeFromString(u"dark"_s), AppThemeMode::dark);
    EXPECT_EQ(AppTheme::modeFromString(u"light"_s), AppThemeMode::light);
    EXPECT_EQ(AppTheme::modeFromString(u"bogus"_s), AppThemeMode::system);
}

// An unchecked box stands out from the dialog surface it sits on, in both
// brightnesses; a checked one is filled with the accent.
TEST_F(AppThemeTest, CheckBoxesAndRadioButtonsShowTheirBoxOnTheSurface)
{
    const auto lightnessGap = [](const QImage &image, const QRect &area, const QColor &against) {
        int gap = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                gap = std::max(gap, std::abs(image.pixelColor(x, y).lightness() - against.lightness()));
        return gap;
    };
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
        surface.setColor(QPalette::Window, c.surface);
        panel.setPalette(surface);
        auto *layout = new QHBoxLayout(&panel);
        auto *check = new QCheckBox(&panel);
        auto *checked = new QCheckBox(&panel);
        checked->setChecked(true);
        auto *radio = new QRadioButton(&panel);
        layout->addWidget(check);
        layout->addWidget(checked);
        layout->addWidget(radio);
        panel.show();
        const QImage image = panel.grab().toImage();
        const auto area = [&panel](QWidget *w) { return QRect(w->mapTo(&panel, QPoint()), w->size()); };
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
        primary->setProperty("variant", u"primary"_s);
        layout->addWidget(primary);
        panel.show();
        const QImage image = primary->grab().toImage();
        int orange = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                orange += image.pixelColor(x, y).rgb() == c.accent.rgb() ? 1 : 0;
        EXPECT_GT(orange, image.width() * image.height() / 3) << orange << " of " << image.width() * image.height();
    }
}
