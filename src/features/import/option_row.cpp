/*
 * Assembles a push button out of child labels and a layout, since a plain button cannot show a
 * wrapping title, a subtitle and an icon at both ends. The structure is built once; a callback
 * tied to the row then sets everything that depends on language or theme. A click reports the
 * row's number through the overlay, so the code that opened the sheet has to know what the number
 * means.
 */
#include "features/import/option_row.h"

#include "core/localization/app_localizations.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

// `objectName` also serves as the selector in the row's style sheet, so it must be a valid style
// sheet identifier. `title` and `subtitle` are kept and called again later, so what they capture
// has to stay valid as long as the row.
QPushButton *OptionRow::create(QWidget *parent, const QString &objectName, AppIcon icon, const QColor &colour,
                               Text title, Text subtitle, int result)
{
    auto *row = new QPushButton(parent);
    row->setObjectName(objectName);
    row->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 12, 12, 12);
    layout->setSpacing(12);
    auto *iconLabel = new QLabel(row);
    iconLabel->setPixmap(AppIcons::icon(icon, colour, 24).pixmap(24, 24));
    // Lets the mouse pass through to the button; the same is set on each label, so hover and click
    // work over the whole row.
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(iconLabel, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout();
    column->setSpacing(2);
    auto *titleLabel = new QLabel(row);
    titleLabel->setWordWrap(true);
    titleLabel->setStyleSheet(u"font-weight: 600; background: transparent;"_s);
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(titleLabel);
    auto *subtitleLabel = new QLabel(row);
    subtitleLabel->setWordWrap(true);
    subtitleLabel->setProperty("role", u"caption"_s);
    subtitleLabel->setStyleSheet(u"background: transparent;"_s);
    subtitleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(subtitleLabel);
    layout->addLayout(column, 1);
    auto *chevron = new QLabel(u"›"_s, row);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(chevron, 0, Qt::AlignVCenter);
    // The labels wrap, so the row takes the height they need at its width.
    row->setMinimumHeight(64);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // Copies the label pointers and both text functions, because the parameters are gone when this
    // runs again.
    LiveView::follow(row, [=](const AppLocalizations &texts, const AppColors &colors) {
        const QString heading = title(texts);
        const QString detail = subtitle(texts);
        titleLabel->setText(heading);
        subtitleLabel->setText(detail);
        // The button has no text of its own, so assistive tools get the heading and detail from
        // here.
        row->setAccessibleName(heading);
        row->setAccessibleDescription(detail);
        row->setStyleSheet(
            u"QPushButton#%1 { text-align: left; padding: 0; border-radius: 12px; background: %2; "
            u"border: 1px solid %3; }"
            "QPushButton#%1:hover { border-color: %4; }"
            "QPushButton#%1:focus { border: 1px solid %4; }"_s.arg(row->objectName(), colors.surfaceVariant.name(),
                                                                   colors.outline.name(), colors.accent.name()));
        chevron->setStyleSheet(u"font-size: 22px; color: %1; background: transparent;"_s.arg(colors.textMuted.name()));
    });
    // The row is also the context object, so the connection ends with it.
    QObject::connect(row, &QPushButton::clicked, row, [row, result] { Overlay::close(row, QVariant(result)); });
    return row;
}
