#pragma once

#include <QColor>
#include <QString>

#include "widgets/app_icons.h"

#include <functional>

class AppLocalizations;
class QPushButton;
class QWidget;

// One choice of a sheet: icon, title over subtitle and a chevron; the whole
// row is the button, and a click closes the overlay holding it with `result`.
// Its texts and colours follow the window's language and the theme.
namespace OptionRow {

using Text = std::function<QString(const AppLocalizations &)>;

QPushButton *create(QWidget *parent, const QString &objectName, AppIcon icon, const QColor &colour, Text title,
                    Text subtitle, int result);

} // namespace OptionRow
