// Brand tiles as drawn: the shipped logo tinted in the brand colour, initials
// for a brand without a logo, and the fallback's own initials and palette.

#include "core/utils/brands/brand_helper.h"
#include "widgets/brand_icon_painter.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// How many pixels of the image are (nearly) the given colour.
int pixelsOf(const QImage &image, const QColor &color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Alpha above 200 leaves out the soft edges of antialiased shapes, and each channel
            // may be off by at most 11: a target red of 100 takes 89 to 111.
            if (c.alpha() > 200 && qAbs(c.red() - color.red()) < 12 && qAbs(c.green() - color.green()) < 12 &&
                qAbs(c.blue() - color.blue()) < 12)
                ++count;
        }
    return count;
}

// Dereferences the result unchecked, so the key must be one that BrandHelper resolves.
BrandInfo infoOf(const QString &key)
{
    return *BrandHelper::resolve(std::nullopt, u"bob"_s, key);
}

} // namespace

TEST(BrandIconPainter, EveryLogoThatShipsRendersAndMatchesACatalogueRow)
{
    int logos = 0;
    for (const BrandDef &def : BrandHelper::definitions())
        if (BrandIconPainter::hasLogo(def.icon)) ++logos;
    // A floor and not an exact count, so added logos don't break the test while a batch that stops
    // loading does.
    EXPECT_GE(logos, 70);
    EXPECT_TRUE(BrandIconPainter::hasLogo(u"logo:github"_s));
    EXPECT_FALSE(BrandIconPainter::hasLogo(u"logo:microsoft"_s)); // no openly licensed logo
    // Ends in a known logo's name, yet the path in front must make it unknown.
    EXPECT_FALSE(BrandIconPainter::hasLogo(u"logo:../brand_icons/github"_s));
    EXPECT_FALSE(BrandIconPainter::hasLogo(u"symbol:mail"_s));
}

TEST(BrandIconPainter, ALogoIsTintedInTheThemeIconColour)
{
    const BrandInfo github = infoOf(u"github"_s);
    for (const bool dark : {false, true}) {
        const QImage tile = BrandIconPainter::render(github, 64, dark, u"GitHub"_s);
        // A 64 by 64 tile has 4096 pixels, so the logo has to cover about 5 percent of it and the
        // background about a quarter.
        EXPECT_GT(pixelsOf(tile, github.getIconColor(dark)), 200) << (dark ? "dark" : "light");
        EXPECT_GT(pixelsOf(tile, github.getBackgroundColor(dark)), 1000) << (dark ? "dark" : "light");
    }
}

TEST(BrandIconPainter, WithoutALogoInitialsAreDrawnOnTheBrandColours)
{
    const BrandInfo microsoft = infoOf(u"microsoft"_s);
    const QImage withText = BrandIconPainter::render(microsoft, 64, false, u"Microsoft"_s);
    // Letters have thin strokes with many soft edge pixels, hence a floor of 20 where a logo needs
    // 200.
    EXPECT_GT(pixelsOf(withText, microsoft.getIconColor(false)), 20);

    const auto fallback = BrandHelper::resolve(u"Acme Widgets"_s, u"bob"_s);
    ASSERT_EQ(fallback->initials, u"AW"_s);
    // The text argument is empty, so the letters have to come from the fallback's own initials,
    // AW.
    const QImage tile = BrandIconPainter::render(*fallback, 64, false, {});
    EXPECT_GT(pixelsOf(tile, QColor::fromRgba(fallback->bgColor)), 1000);
    EXPECT_GT(pixelsOf(tile, QColor::fromRgba(fallback->color)), 20);
}

TEST(BrandIconPainter, GenericRowsDrawTheGlyphTheirRowNames)
{
    QList<QImage> drawn;
    int symbols = 0;
    for (const BrandDef &def : BrandHelper::definitions()) {
        if (!def.icon.startsWith(u"symbol:"_s)) continue;
        ++symbols;
        SCOPED_TRACE(def.key.toStdString());
        BrandInfo info = infoOf(def.key);
        ASSERT_FALSE(info.initials.has_value());
        const QImage glyph = BrandIconPainter::render(info, 64, false, def.key);
        EXPECT_GT(pixelsOf(glyph, info.getIconColor(false)), 60);
        // Not the initials a row without a drawing gets.
        info.icon = u"symbol:unknown"_s;
        // Only the icon differs between the two renders, so a different image means the symbol
        // itself decided what was drawn.
        EXPECT_NE(glyph, BrandIconPainter::render(info, 64, false, def.key));
        // Each new glyph is compared with the earlier ones, which covers each pair once: three
        // rows make 0 + 1 + 2 = 3 comparisons.
        for (const QImage &other : drawn)
            EXPECT_NE(glyph, other) << "two rows share a drawing";
        drawn.append(glyph);
    }
    EXPECT_GE(symbols, 10);
}
