#pragma once

#include <QObject>

// Tells the views that keep colours of their own (style sheets, icons drawn
// once) that the theme's brightness changed; the new palette and style sheet
// are already in place when it fires. UI thread only.
class AppThemeSignals : public QObject
{
    Q_OBJECT
public:
    static AppThemeSignals &instance();

signals:
    void brightnessChanged(bool dark);
};
