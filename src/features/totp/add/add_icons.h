#pragma once

#include "widgets/table_text.h"

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;
class QPushButton;
class QWidget;

// Line icons of the adding, scanning and code views: names for glyphs of the
// app's one icon set (AppIcons), which draws them.
enum class AddIcon {
    editNote,
    qrScanner,
    paste,
    chevronRight,
    camera,
    image,
    info,
    warning,
    back,
    clock,
    qrCode,
    inbox,
    restore,
};

class AddIcons
{
public:
    AddIcons() = delete;

    static void paint(QPainter &painter, AddIcon icon, const QRectF &box, const QColor &colour);
    static QIcon icon(AddIcon icon, const QColor &colour, int size = 24);

    // The round close button at the end of a dialog's or sheet's header: it
    // closes the overlay that holds `parent` without a result. Its label and
    // icon follow the language and the theme.
    static QPushButton *closeButton(const QString &objectName, const TableText &label, QWidget *parent);
};
