#pragma once

#include <QColor>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <optional>

// The four catalogue categories. The stored text is the Chinese string; the
// icon picker shows it through the localized getter of the same meaning.
namespace BrandCategory {
inline const QString popular = QStringLiteral("常用品牌");
inline const QString developer = QStringLiteral("技术开发");
inline const QString chinaPlatforms = QStringLiteral("国内平台");
inline const QString general = QStringLiteral("通用分类"); // generic rows: matched only on request
} // namespace BrandCategory

// How a brand's icon and tile are drawn in either theme. Shared by catalogue
// rows and resolved brands.
namespace BrandColors {
// Light: the colour. Dark: the dark colour, else white for a very dark colour
// (luminance below 0.15), else the colour at 95 % opacity.
QColor iconColor(QRgb color, std::optional<QRgb> darkColor, bool isDark);
// Light: the background. Dark: the dark background, else the dark colour at
// 15 %, else the colour at 20 % when it is light enough, else white at 12 %.
QColor backgroundColor(QRgb color, QRgb bgColor, std::optional<QRgb> darkColor, std::optional<QRgb> darkBgColor,
                       bool isDark);
// WCAG relative luminance of an sRGB colour (alpha ignored).
double relativeLuminance(QRgb color);
} // namespace BrandColors

// One catalogue row; an immutable constant that lives for the process.
//
// `icon` names the glyph: "logo:<key>" for a brand logo (drawn by the widget
// side when it ships one, else as initials on the row's colours) or
// "symbol:<name>" for a material symbol.
struct BrandDef
{
    QString key; // ASCII lower case, stored as a record's icon key
    QString name;
    std::optional<QString> nameEn;
    QString category;
    QStringList keywords;
    QString icon;
    QRgb color = 0;
    QRgb bgColor = 0;
    std::optional<QRgb> darkColor;
    std::optional<QRgb> darkBgColor;

    bool isGeneric() const { return category == BrandCategory::general; }
    QColor getIconColor(bool isDark) const { return BrandColors::iconColor(color, darkColor, isDark); }
    QColor getBackgroundColor(bool isDark) const
    {
        return BrandColors::backgroundColor(color, bgColor, darkColor, darkBgColor, isDark);
    }
};

// What a record's icon looks like: a catalogue row's glyph and colours, or
// (initials set) the fallback shield on a palette colour.
struct BrandInfo
{
    QString icon;
    QRgb color = 0;
    QRgb bgColor = 0;
    std::optional<QRgb> darkColor;
    std::optional<QRgb> darkBgColor;
    std::optional<QString> initials;

    QColor getIconColor(bool isDark) const { return BrandColors::iconColor(color, darkColor, isDark); }
    QColor getBackgroundColor(bool isDark) const
    {
        return BrandColors::backgroundColor(color, bgColor, darkColor, darkBgColor, isDark);
    }
};
