#include "features/import/option_row.h"

#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

QPushButton *OptionRow::create(QWidget *parent, const QString &objectName, AppIcon icon, const QColor &colour,
                               const QString &title, const QString &subtitle, int result)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    auto *row = new QPushButton(parent);
    row->setObjectName(objectName);
    row->setAccessibleName(title);
    row->setAccessibleDescription(subtitle);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(
        u"QPushButton#%1 { text-align: left; padding: 0; border-radius: 12px; background: %2; border: 1px solid %3; }"
        "QPushButton#%1:hover { border-color: %4; }"
        "QPushButton#%1:focus { border: 1px solid %4; }"_s.arg(objectName, colors.surfaceVariant.name(),
                                                               colors.outline.name(), colors.accent.name()));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 12, 12, 12);
    layout->setSpacing(12);
    auto *iconLabel = new QLabel(row);
    iconLabel->setPixmap(AppIcons::icon(icon, colour, 24).pixmap(24, 24));
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(iconLabel, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, row);
    titleLabel->setWordWrap(true);
    titleLabel->setStyleSheet(u"font-weight: 600; background: transparent;"_s);
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(titleLabel);
    auto *subtitleLabel = new QLabel(subtitle, row);
    subtitleLabel->setWordWrap(true);
    subtitleLabel->setProperty("role", u"caption"_s);
    subtitleLabel->setStyleSheet(u"background: transparent;"_s);
    subtitleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(subtitleLabel);
    layout->addLayout(texts, 1);
    auto *chevron = new QLabel(u"›"_s, row);
    chevron->setStyleSheet(u"font-size: 22px; color: %1; background: transparent;"_s.arg(colors.textMuted.name()));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(chevron, 0, Qt::AlignVCenter);
    // The labels wrap, so the row takes the height they need at its width.
    row->setMinimumHeight(64);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    QObject::connect(row, &QPushButton::clicked, row, [row, result] { Overlay::close(row, QVariant(result)); });
    return row;
}
