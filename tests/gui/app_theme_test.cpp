#include "core/services/app/system_color_scheme.h"
#include "widgets/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QApplication>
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
