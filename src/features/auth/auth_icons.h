#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>

// The line symbols of the sign-in pages and account dialogs: names for glyphs
// of the app's one icon set (AppIcons), which draws them.
enum class AuthIcon {
    person,
    lock,
    phone,
    shield,
    message,
    eye,
    eyeOff,
    clear,
    cloudOff,
    error,
    warning,
    swap,
    upload,
    download,
    logout,
    lockReset,
    personAdd,
    back,
    check,
    clock,
};

class AuthIcons
{
public:
    AuthIcons() = delete;

    static void paint(QPainter &painter, AuthIcon icon, const QRectF &box, const QColor &colour);
    static QIcon icon(AuthIcon icon, const QColor &colour, int size = 20);
};
