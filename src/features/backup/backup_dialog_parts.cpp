#include "features/backup/backup_dialog_parts.h"

#include "core/localization/app_localizations.h"
#include "features/import/choice_card.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

void BackupDialogParts::addTitle(QBoxLayout *layout, QWidget *parent, AppIcon icon, const QColor &colour,
                                 const QString &title, const QString &subtitle)
{
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    auto *iconLabel = new QLabel(parent);
    iconLabel->setPixmap(AppIcons::icon(icon, colour, 26).pixmap(26, 26));
    row->addWidget(iconLabel, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, parent);
    titleLabel->setObjectName(u"dialog_title"_s);
    titleLabel->setProperty("role", u"title"_s);
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto *second = new QLabel(subtitle, parent);
        second->setStyleSheet(u"color: %1; font-weight: 600;"_s.arg(colour.name()));
        second->setWordWrap(true);
        texts->addWidget(second);
    }
    row->addLayout(texts, 1);
    layout->addLayout(row);
}

ChoiceCard *BackupDialogParts::addStrategy(QBoxLayout *layout, QWidget *parent, const QString &prefix,
                                           const QString &mergeTitle, const QString &mergeSub,
                                           const QString &overwriteTitle, const QString &overwriteSub)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    auto *merge = new ChoiceCard(prefix + u"_merge"_s, colors.accent, parent);
    merge->setTexts(mergeTitle, mergeSub);
    merge->setChecked(true);
    auto *overwrite = new ChoiceCard(prefix + u"_overwrite"_s, colors.danger, parent);
    overwrite->setTexts(overwriteTitle, overwriteSub);
    overwrite->setTitleTinted(true);
    layout->addWidget(merge);
    layout->addWidget(overwrite);
    return merge;
}

QPushButton *BackupDialogParts::addButtons(QBoxLayout *layout, QWidget *dialog, const QString &prefix,
                                           const QString &primary)
{
    const AppLocalizations texts = AppLocalizations::of(dialog);
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    row->addStretch(1);
    auto *cancel = new QPushButton(buttonLabel(texts.cancel()), dialog);
    cancel->setObjectName(prefix + u"_cancel"_s);
    cancel->setAccessibleName(texts.cancel());
    cancel->setProperty("variant", u"text"_s);
    cancel->setCursor(Qt::PointingHandCursor);
    auto *confirm = new QPushButton(buttonLabel(primary), dialog);
    confirm->setObjectName(prefix + u"_confirm"_s);
    confirm->setAccessibleName(primary);
    confirm->setProperty("variant", u"filled"_s);
    confirm->setCursor(Qt::PointingHandCursor);
    confirm->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirm);
    layout->addSpacing(4);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { Overlay::close(dialog); });
    return confirm;
}
