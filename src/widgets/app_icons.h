#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>

// The few line icons of the shell, drawn with QPainter so that they take any
// colour and stay sharp at any scale.
enum class AppIcon { shield, document, privacy, close, openExternal, copy, check };

class AppIcons
{
public:
    AppIcons() = delete;

    // Draws `icon` filling `box` in `colour`.
    static void paint(QPainter &painter, AppIcon icon, const QRectF &box, const QColor &colour);
    // The icon as a QIcon of `size` logical pixels.
    static QIcon icon(AppIcon icon, const QColor &colour, int size = 24);
};

// A table text as a button or menu label: "&" is shown, not taken as the
// keyboard mnemonic marker ("Agree & Continue").
inline QString buttonLabel(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}
