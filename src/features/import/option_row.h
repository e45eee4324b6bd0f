#pragma once

#include <QColor>
#include <QString>

#include "widgets/app_icons.h"

class QPushButton;
class QWidget;

// One choice of a sheet: icon, title over subtitle and a chevron; the whole
// row is the button, and a click closes the overlay holding it with `result`.
namespace OptionRow {

QPushButton *create(QWidget *parent, const QString &objectName, AppIcon icon, const QColor &colour,
                    const QString &title, const QString &subtitle, int result);

} // namespace OptionRow
