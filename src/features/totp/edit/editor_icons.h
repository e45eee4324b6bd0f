#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The line icons of the record editor and its dialogs: names for glyphs of the
// app's one icon set (AppIcons), which draws them.
enum class EditorIcon {
    person,
    building,
    key,
    dice,
    tune,
    globe,
    folder,
    notes,
    pencil,
    pencilOff,
    lock,
    link,
    plus,
    minus,
    bin,
    refresh,
    search,
    check,
    checkCircle,
    eye,
    eyeOff,
    close,
    back,
    shield,
    copy,
    ruler,
    chevronDown,
    dots,
    textLines,
    paste,
    warning,
    clear,
};

class EditorIcons
{
public:
    EditorIcons() = delete;

    static void paint(QPainter &painter, EditorIcon icon, const QRectF &box, const QColor &colour);
    static QIcon icon(EditorIcon icon, const QColor &colour, int size = 20);
};
