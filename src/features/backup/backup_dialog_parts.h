#pragma once

#include <QColor>
#include <QString>

#include "widgets/app_icons.h"

class ChoiceCard;
class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QWidget;

// Pieces the backup dialogs share: the title row, the merge/overwrite pair
// and the button row.
namespace BackupDialogParts {

// Icon in `colour`, title, and an optional second line in `colour`.
void addTitle(QBoxLayout *layout, QWidget *parent, AppIcon icon, const QColor &colour, const QString &title,
              const QString &subtitle = {});
// Merge (checked) over overwrite (red); gives the merge card.
ChoiceCard *addStrategy(QBoxLayout *layout, QWidget *parent, const QString &prefix, const QString &mergeTitle,
                        const QString &mergeSub, const QString &overwriteTitle, const QString &overwriteSub);
// Cancel (closes with none) and the primary button, which the caller connects.
QPushButton *addButtons(QBoxLayout *layout, QWidget *dialog, const QString &prefix, const QString &primary);

} // namespace BackupDialogParts
