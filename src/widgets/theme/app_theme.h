#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

class QApplication;

// The user's choice of colours: follow the desktop, or always light or dark.
enum class AppThemeMode { system, light, dark };

// The colours of one brightness, from the brand seed 0xFFEE6C38.
struct AppColors
{
    bool dark = false;
    QColor accent; // live codes, focus, the app's own actions
    QColor accentHover;
    QColor onAccent;
    QColor accentContainer; // tinted badges and selections
    QColor background;      // page
    QColor surface;         // cards, dialogs, sheets
    QColor surfaceVariant;  // fields, grouped boxes
    QColor text;
    QColor textMuted;
    QColor outline;      // borders of fields, boxes and cards
    QColor divider;      // rules between rows and sections: quieter than a border in the dark
    QColor textDisabled; // labels of controls that cannot be used now
    QColor danger;
    QColor success;
    QColor link;
    QColor scrim; // the privacy cover's tint
};

// The one theme of the app: a QPalette plus one application style sheet for
// each brightness, and the CJK-aware font fallback list. Views take colours
// from the palette or from colors(); only apply() changes them. UI thread only.
class AppTheme
{
public:
    AppTheme() = delete;

    static constexpr QRgb kSeed = 0xFFEE6C38;

    // "light" and "dark" as stored; anything else follows the desktop.
    static AppThemeMode modeFromString(const QString &stored);

    static AppColors colors(bool dark);
    static QPalette palette(bool dark);
    static QString styleSheet(bool dark);
    // "Noto Sans CJK SC" first, "sans-serif" last.
    static QStringList fontFamilies();

    // Applies `mode` to `app` (palette, style sheet, font) and, for
    // AppThemeMode::system, follows the desktop's changes until the next call.
    static void apply(QApplication *app, AppThemeMode mode);

    // The brightness applied last (light before the first apply()).
    static bool isDark();
    static AppThemeMode mode();
};
