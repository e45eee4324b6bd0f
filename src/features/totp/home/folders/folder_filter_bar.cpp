#include "features/totp/home/folders/folder_filter_bar.h"

#include "core/localization/app_localizations.h"
#include "widgets/live_view.h"
#include "widgets/side_scroll_area.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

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

// The fade over the chips' right end, just before the Manage button.
constexpr int kFadeWidth = 36;

// Lies over the chips' right end: a fade into the page and the page colour
// behind the Manage button.
class ManageBackdrop : public QWidget
{
public:
    explicit ManageBackdrop(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("folder_bar_fade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor background = AppTheme::colors(AppTheme::isDark()).background;
        QLinearGradient fade(0, 0, kFadeWidth, 0);
        QColor clear = background;
        clear.setAlpha(0);
        fade.setColorAt(0, clear);
        fade.setColorAt(1, background);
        p.fillRect(QRect(0, 0, kFadeWidth, height()), fade);
        p.fillRect(QRect(kFadeWidth, 0, width() - kFadeWidth, height()), background);
    }
};

} // namespace

FolderFilterBar::FolderFilterBar(QWidget *parent)
    : QWidget(parent), m_scroll(new SideScrollArea(this)), m_strip(new QWidget), m_row(new QHBoxLayout(m_strip)),
      m_manage(new QPushButton(this)), m_backdrop(new ManageBackdrop(this))
{
    setObjectName(QStringLiteral("folder_filter_bar"));
    setFixedHeight(40);
    m_strip->setObjectName(QStringLiteral("scroll_content"));
    m_row->setSpacing(8);
    m_row->setContentsMargins(16, 3, kFadeWidth, 5);
    m_scroll->setWidget(m_strip);
    m_manage->setObjectName(QStringLiteral("more_folders_floating_button"));
    m_manage->setFixedHeight(32);
    m_manage->setCursor(Qt::PointingHandCursor);
    m_manage->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 12px; border-radius: 16px; }"));
    connect(m_manage, &QPushButton::clicked, this, &FolderFilterBar::manageRequested);
    LiveView::follow(this, [this](const AppLocalizations &texts, const AppColors &) {
        m_manage->setText(QStringLiteral("☰ ") + texts.manageFolders());
        m_manage->setAccessibleName(texts.manageFolders());
        // The chips carry words of the tables and the theme's colours.
        if (!m_chips.isEmpty()) setChips(m_chips, m_sideSpace);
        resizeEvent(nullptr);
        m_backdrop->update();
    });
}

void FolderFilterBar::setChips(const QList<FolderChip> &chips, int sideSpace)
{
    const AppLocalizations texts = AppLocalizations::of(this);
    m_chips = chips;
    // Hiding the focused chip would hand the focus to the next one, and the
    // strip would jump to show it: the new chip of the same name takes the
    // focus over instead, and the strip stays where the user left it.
    QString focusedChip;
    // The window's own focus widget: it takes the keys also while Qt counts
    // no window as active, and then the application has none.
    if (QWidget *focused = window()->focusWidget(); focused && m_strip->isAncestorOf(focused)) {
        focusedChip = focused->objectName();
        focused->clearFocus();
    }
    // A chip's own click rebuilds the bar: let it finish before it goes.
    while (QLayoutItem *item = m_row->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_row->setContentsMargins(sideSpace, 3, kFadeWidth, 5);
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
        connect(button, &QPushButton::clicked, this, [this, button, chip] {
            // The bar, not the click, decides what is selected: a tap that
            // changes no filter (All while All is shown) keeps its mark.
            button->setChecked(chip.selected);
            emit chipTapped(chip);
        });
        m_row->addWidget(button);
        // Shown now, not when the layout gets round to it: the strip keeps
        // its width, so its scroll position is not cut back meanwhile.
        button->show();
        if (name == focusedChip) button->setFocus(Qt::OtherFocusReason);
    }
    m_row->addStretch();
    m_manage->setToolTip(texts.allFolders() + QStringLiteral(" (") + QString::number(folders) + u')');
}

void FolderFilterBar::resizeEvent(QResizeEvent *)
{
    const QSize manage = m_manage->sizeHint();
    const int left = width() - manage.width() - m_sideSpace;
    // The chips scroll only up to the Manage button, and their strip ends
    // with the fade's width of space: scrolled to the end, the last chip
    // stands whole and clickable before the fade, whatever the button's
    // width in either language.
    m_scroll->setGeometry(0, 0, std::max(0, left), height());
    m_backdrop->setGeometry(left - kFadeWidth, 0, width() - left + kFadeWidth, height());
    m_backdrop->raise();
    m_manage->setGeometry(left, (height() - 32) / 2 - 1, manage.width(), 32);
    m_manage->raise();
}

void FolderFilterBar::paintEvent(QPaintEvent *) {}
