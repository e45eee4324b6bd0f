/*
 * Builds the pieces that backup dialogs share: a title row, a pair of merge and overwrite cards,
 * and a row with cancel and confirm. The functions create their widgets under the given parent,
 * append them to the caller's layout and register a LiveView callback that sets the texts. Wording
 * arrives as callables taking the current localizations, so a language switch can reword an open
 * dialog. The prefix keeps object names apart: "x" gives "x_cancel" and "x_confirm".
 */
#include "features/backup/backup_dialog_parts.h"

#include "core/localization/app_localizations.h"
#include "features/import/choice_card.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

void BackupDialogParts::addTitle(QBoxLayout *layout, QWidget *parent, AppIcon icon, const QColor &colour, Text title,
                                 Text subtitle)
{
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    auto *iconLabel = new QLabel(parent);
    iconLabel->setPixmap(AppIcons::icon(icon, colour, 26).pixmap(26, 26));
    row->addWidget(iconLabel, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(parent);
    titleLabel->setObjectName(u"dialog_title"_s);
    titleLabel->setProperty("role", u"title"_s);
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    // Stays null without a subtitle; the callback tests it, so an empty subtitle is not called.
    QLabel *second = nullptr;
    if (subtitle) {
        second = new QLabel(parent);
        second->setObjectName(u"dialog_subtitle"_s);
        // QColor::name() gives the form #rrggbb, which drops any alpha. This colour and the icon's
        // are set once; the callback below changes texts alone.
        second->setStyleSheet(u"color: %1; font-weight: 600;"_s.arg(colour.name()));
        second->setWordWrap(true);
        texts->addWidget(second);
    }
    row->addLayout(texts, 1);
    layout->addLayout(row);
    LiveView::follow(titleLabel, [titleLabel, second, title = std::move(title),
                                  subtitle = std::move(subtitle)](const AppLocalizations &t, const AppColors &) {
        titleLabel->setText(title(t));
        if (second) second->setText(subtitle(t));
    });
}

ChoiceCard *BackupDialogParts::addStrategy(QBoxLayout *layout, QWidget *parent, const QString &prefix, Text mergeTitle,
                                           Text mergeSub, Text overwriteTitle, Text overwriteSub)
{
    // Accent and danger are the same in both themes; the cards take the rest
    // of their colours from the theme when they paint.
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    auto *merge = new ChoiceCard(prefix + u"_merge"_s, colors.accent, parent);
    // Preselected, so the caller finds merge checked when the user touches neither card.
    merge->setChecked(true);
    auto *overwrite = new ChoiceCard(prefix + u"_overwrite"_s, colors.danger, parent);
    overwrite->setTitleTinted(true);
    layout->addWidget(merge);
    layout->addWidget(overwrite);
    // Captures by copy, because the callback runs again after this function has returned and its
    // parameters are gone. It is tied to merge but also writes to overwrite, so the two cards must
    // live equally long; a common parent sees to that.
    LiveView::follow(merge, [=](const AppLocalizations &t, const AppColors &) {
        merge->setTexts(mergeTitle(t), mergeSub(t));
        overwrite->setTexts(overwriteTitle(t), overwriteSub(t));
    });
    return merge;
}

QPushButton *BackupDialogParts::addButtons(QBoxLayout *layout, QWidget *dialog, const QString &prefix, Text primary)
{
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    row->addStretch(1);
    auto *cancel = new QPushButton(dialog);
    cancel->setObjectName(prefix + u"_cancel"_s);
    cancel->setProperty("variant", u"text"_s);
    cancel->setCursor(Qt::PointingHandCursor);
    auto *confirm = new QPushButton(dialog);
    confirm->setObjectName(prefix + u"_confirm"_s);
    confirm->setProperty("variant", u"filled"_s);
    confirm->setCursor(Qt::PointingHandCursor);
    confirm->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirm);
    layout->addSpacing(4);
    layout->addLayout(row);
    // Cancel closes the dialog without passing a value. Confirm gets no handler here: the caller
    // has to connect the returned button.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { Overlay::close(dialog); });
    LiveView::follow(cancel,
                     [cancel, confirm, primary = std::move(primary)](const AppLocalizations &t, const AppColors &) {
                         cancel->setText(buttonLabel(t.cancel()));
                         cancel->setAccessibleName(t.cancel());
                         // Evaluated once for two uses: the button shows what buttonLabel() makes
                         // of it, while screen readers get the plain wording.
                         const QString label = primary(t);
                         confirm->setText(buttonLabel(label));
                         confirm->setAccessibleName(label);
                     });
    return confirm;
}
