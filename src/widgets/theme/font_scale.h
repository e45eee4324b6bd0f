#pragma once

#include <QFont>

// A font `factor` times the size of `font`, in whichever unit it was set: the
// theme sets the application font in pixels, where pointSizeF() is -1.
inline QFont scaledFont(QFont font, qreal factor)
{
    if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}
