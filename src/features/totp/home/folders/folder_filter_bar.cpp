#include "features/totp/home/folders/folder_filter_bar.h"

#include "core/localization/app_localizations.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using HomeViewLogic::FolderChip;

namespace {

QString chipStyle(bool selected)
{
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    if (selected) {
        return QStringLiteral("QPushButton { background:%1; color:%2; border:1px solid %1; border-radius:15px;"
                              " padding:4px 12px; font-weight:700; }")
            .arg(c.accent.name(), c.onAccent.name());
    }
    return QStringLiteral("QPushButton { background:%1; color:%2; border:1px solid %3; border-radius:15px;"
                          " padding:4px 12px; font-weight:500; } QPushButton:hover { border-color:%4; }")
        .arg(c.surface.name(), c.text.name(), c.outline.name(), c.accent.name());
}

// Lies over the chips' right end: a fade into the page and the page colour
// behind the Manage button.
class ManageBackdrop : public QWidget
{
public:
    explicit ManageBackdrop(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor background = AppTheme::colors(AppTheme::isDark()).background;
        QLinearGradient fade(0, 0, 36, 0);
        QColor clear = background;
        clear.setAlpha(0);
        fade.setColorAt(0, clear);
        fade.setColorAt(1, background);
        p.fillRect(QRect(0, 0, 36, height()), fade);
        p.fillRect(QRect(36, 0, width() - 36, height()), background);
    }
};

} // namespace

FolderFilterBar::FolderFilterBar(QWidget *parent)
    : QWidget(parent), m_scroll(new QScrollArea(this)), m_strip(new QWidget), m_row(new QHBoxLayout(m_strip)),
      m_manage(new QPushButton(this)), m_backdrop(new ManageBackdrop(this))
{
    setObjectName(QStringLiteral("folder_filter_bar"));
    setFixedHeight(40);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_strip->setObjectName(QStringLiteral("scroll_content"));
    m_row->setSpacing(8);
    m_row->setContentsMargins(16, 3, 16 + 116, 5);
    m_scroll->setWidget(m_strip);
    const AppLocalizations texts = AppLocalizations::of(parent);
    m_manage->setObjectName(QStringLiteral("more_folders_floating_button"));
    m_manage->setText(QStringLiteral("☰ ") + texts.manageFolders());
    m_manage->setAccessibleName(texts.manageFolders());
    m_manage->setFixedHeight(32);
    m_manage->setCursor(Qt::PointingHandCursor);
    m_manage->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 12px; border-radius: 16px; }"));
    connect(m_manage, &QPushButton::clicked, this, &FolderFilterBar::manageRequested);
}

void FolderFilterBar::setChips(const QList<FolderChip> &chips, int sideSpace)
{
    const AppLocalizations texts = AppLocalizations::of(this);
    m_chips = chips;
    // A chip's own click rebuilds the bar: let it finish before it goes.
    while (QLayoutItem *item = m_row->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_row->setContentsMargins(sideSpace, 3, sideSpace + 116, 5);
    if (m_sideSpace != sideSpace) {
        m_sideSpace = sideSpace;
        resizeEvent(nullptr);
    }
    int folders = 0;
    for (const FolderChip &chip : chips) {
        QString label;
        QString name;
        switch (chip.kind) {
        case FolderChip::Kind::all:
            label = QStringLiteral("▦ ") + texts.all();
            name = QStringLiteral("folder_chip_all");
            break;
        case FolderChip::Kind::folder:
            label = QStringLiteral("▸ ") + chip.name;
            name = QStringLiteral("folder_chip_") + chip.name;
            ++folders;
            break;
        case FolderChip::Kind::unclassified:
            label = QStringLiteral("▹ ") + texts.unclassified();
            name = QStringLiteral("folder_chip_unclassified");
            break;
        }
        auto *button = new QPushButton(label + QStringLiteral("  ") + QString::number(chip.count), m_strip);
        button->setObjectName(name);
        button->setAccessibleName(label.mid(2));
        button->setCheckable(true);
        button->setChecked(chip.selected);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(30);
        button->setStyleSheet(chipStyle(chip.selected));
        connect(button, &QPushButton::clicked, this, [this, chip] { emit chipTapped(chip); });
        m_row->addWidget(button);
    }
    m_row->addStretch();
    m_manage->setToolTip(texts.allFolders() + QStringLiteral(" (") + QString::number(folders) + u')');
}

void FolderFilterBar::resizeEvent(QResizeEvent *)
{
    m_scroll->setGeometry(rect());
    const QSize manage = m_manage->sizeHint();
    const int left = width() - manage.width() - m_sideSpace;
    m_backdrop->setGeometry(left - 36, 0, width() - left + 36, height());
    m_backdrop->raise();
    m_manage->setGeometry(left, (height() - 32) / 2 - 1, manage.width(), 32);
    m_manage->raise();
}

void FolderFilterBar::paintEvent(QPaintEvent *) {}
