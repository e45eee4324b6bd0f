#pragma once

#include <QColor>
#include <QString>

#include "widgets/app_icons.h"

#include <functional>

class AppLocalizations;
class ChoiceCard;
class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QWidget;

// Pieces the backup dialogs share: the title row, the merge/overwrite pair
// and the button row. Their texts are rows of the tables, read again
// whenever the window's language changes.
namespace BackupDialogParts {

using Text = std::function<QString(const AppLocalizations &)>;

// Icon in `colour`, title, and an optional second line in `colour`.
void addTitle(QBoxLayout *layout, QWidget *parent, AppIcon icon, const QColor &colour, Text title, Text subtitle = {});
// Merge (checked) over overwrite (red); gives the merge card.
ChoiceCard *addStrategy(QBoxLayout *layout, QWidget *parent, const QString &prefix, Text mergeTitle, Text mergeSub,
                        Text overwriteTitle, Text overwriteSub);
// Cancel (closes with none) and the primary button, which the caller
// connects. `primary` may read the dialog's state: it is read again when the
// language changes, and the caller sets the text itself when its state does.
QPushButton *addButtons(QBoxLayout *layout, QWidget *dialog, const QString &prefix, Text primary);

} // namespace BackupDialogParts
