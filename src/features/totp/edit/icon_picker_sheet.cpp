/*
 * Builds a searchable grid of brand icons in a modal sheet and hands back the key of the one
 * clicked. Typing in the search field and clicking a category chip both end in the same rebuild,
 * which filters the catalogue and makes the cells anew. A click on a cell or button ends the sheet
 * by closing the overlay with or without a value, and the awaiting static method turns that into
 * its result. The grid is derived from the category and the search text, so both must be set
 * before a rebuild.
 */
#include "features/totp/edit/icon_picker_sheet.h"

#include "core/localization/app_localizations.h"
#include "core/utils/brands/brand_helper.h"
#include "core/utils/responsive_layout.h"
#include "features/totp/edit/editor_dialogs.h"
#include "features/totp/edit/icon_picker_filter.h"
#include "widgets/brand_icon_painter.h"
#include "widgets/centered_scroll.h"
#include "widgets/flow_layout.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// A key that is none of the four named categories gets the "all" label, so a category added to the
// filter needs a line here too.
QString categoryLabel(const AppLocalizations &tr, const QString &key)
{
    if (key == BrandCategory::popular) return tr.catPopularBrands();
    if (key == BrandCategory::chinaPlatforms) return tr.catChinaPlatforms();
    if (key == BrandCategory::developer) return tr.catDeveloper();
    if (key == BrandCategory::general) return tr.catGeneral();
    return tr.all();
}

// Carries over only the icon and its light and dark colours; the brand's name goes to the painter
// as a separate argument.
BrandInfo infoOf(const BrandDef &def)
{
    BrandInfo info;
    info.icon = def.icon;
    info.color = def.color;
    info.bgColor = def.bgColor;
    info.darkColor = def.darkColor;
    info.darkBgColor = def.darkBgColor;
    return info;
}

// One catalogue row: its 44-unit tile and its label; the current choice is
// tinted and outlined in the accent.
class IconCell : public QAbstractButton
{
public:
    IconCell(const BrandDef &def, bool selected, double ratio, QWidget *parent)
        : QAbstractButton(parent), m_def(def), m_selected(selected), m_ratio(ratio)
    {
        setObjectName(u"icon_cell_"_s + def.key);
        // A brand's name in the language of the moment.
        LiveView::follow(this, [this](const AppLocalizations &texts, const AppColors &) {
            // A brand without an English name shows its main name in both cases. The button's text
            // is what paintEvent draws, shortened where needed, so the tooltip gives the full
            // label.
            const QString label = texts.isZh() ? m_def.name : m_def.nameEn.value_or(m_def.name);
            setText(label);
            setAccessibleName(label);
            setToolTip(label);
        });
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The ratio is width over height: 72 / 0.74 gives a height of 97 and 72 / 0.85 gives 84. The
    // height does not grow with the column, since the vertical policy is fixed.
    QSize sizeHint() const override { return {72, int(72 / m_ratio)}; }
    int heightForWidth(int) const override { return sizeHint().height(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = AppTheme::colors(AppTheme::isDark());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (m_selected || hasFocus()) {
            QColor tint = c.accent;
            tint.setAlphaF(m_selected ? 0.10f : 0.04f);
            p.setBrush(tint);
            p.setPen(QPen(c.accent, m_selected ? 1.5 : 1));
            p.drawRoundedRect(box, 12, 12);
        }
        // Centred across the cell and 8 from its top, so the tile ends at 52 and the label runs
        // from 58 to 74. That fits the lower of the two cell heights, 84.
        const QRectF tile((width() - 44) / 2.0, 8, 44, 44);
        // The soft shadow, 1.5 below the tile, is drawn before the icon so that the icon covers
        // all but its lower edge. The dark theme has none.
        if (!AppTheme::isDark()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 18));
            p.drawRoundedRect(tile.translated(0, 1.5), 9, 9);
        }
        BrandIconPainter::paint(p, tile, infoOf(m_def), AppTheme::isDark(), m_def.name);
        QFont font = this->font();
        font.setPixelSize(11);
        font.setBold(m_selected);
        p.setFont(font);
        p.setPen(m_selected ? c.accent : c.text);
        const QRectF textBox(4, tile.bottom() + 6, width() - 8, 16);
        p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop,
                   QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(textBox.width())));
    }

private:
    // A reference, not a copy: the catalogue entry must outlive the cell.
    const BrandDef &m_def;
    bool m_selected;
    double m_ratio;
};

} // namespace

IconPickerSheet::IconPickerSheet(const QString &currentIconKey, bool landscape, QWidget *parent)
    : QWidget(parent), m_current(currentIconKey), m_landscape(landscape), m_category(IconPickerFilter::kAll),
      m_search(new QLineEdit(this)), m_gridHost(new QWidget()), m_grid(new QGridLayout(m_gridHost)),
      m_empty(new QLabel(this))
{
    setObjectName(u"icon_picker_sheet"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, landscape ? 18 : 10, 20, 12);
    layout->setSpacing(12);

    auto *titleRow = new QHBoxLayout();
    auto *title = new QLabel(this);
    title->setProperty("role", u"title"_s);
    titleRow->addWidget(title, 1);
    QPushButton *restore = nullptr;
    // Only a record with a manual icon can go back to the automatic one. Otherwise `restore` stays
    // null, which the theme callback below has to check.
    if (!currentIconKey.trimmed().isEmpty()) {
        restore =
            EditorWidgets::button(&AppLocalizations::restoreAutoDetect, u"text"_s, u"icon_picker_auto_detect"_s, this);
        // The empty string is an answer, unlike the close button's call without a value; show()
        // keeps the two apart.
        connect(restore, &QPushButton::clicked, this, [this] { Overlay::close(this, QString()); });
        titleRow->addWidget(restore);
    }
    QPushButton *close =
        EditorWidgets::iconButton(EditorIcon::close, &AppLocalizations::close, u"icon_picker_close"_s, this);
    connect(close, &QPushButton::clicked, this, [this] { Overlay::close(this); });
    titleRow->addWidget(close);
    layout->addLayout(titleRow);

    m_search->setObjectName(u"icon_picker_search"_s);
    m_search->setClearButtonEnabled(true);
    QAction *searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
    layout->addWidget(m_search);

    // The chips wrap onto a second line where the sheet is narrow, so every
    // category stays whole and in reach.
    auto *chipRow = new QWidget(this);
    chipRow->setObjectName(u"icon_category_chips"_s);
    auto *chips = new FlowLayout(chipRow, 8, 8);
    const QStringList keys = IconPickerFilter::categoryKeys();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString key = keys.at(i);
        const TableText label = [key](const AppLocalizations &texts) { return categoryLabel(texts, key); };
        QPushButton *chip = EditorWidgets::button(label, QString(), u"icon_category_"_s + QString::number(i), chipRow);
        chip->setCheckable(true);
        chip->setProperty("categoryKey", key);
        connect(chip, &QPushButton::clicked, this, [this, key] { setCategory(key); });
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    layout->addWidget(chipRow);

    QScrollArea *gridScroll = createVerticalScrollArea(this);
    // Has to be set before the first setCategory call below, because rebuild() shows or hides this
    // scroll area.
    m_gridScroll = gridScroll;
    m_gridHost->setObjectName(u"scroll_content"_s);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(6);
    gridScroll->setWidget(m_gridHost);
    layout->addWidget(gridScroll, 1);

    m_empty->setObjectName(u"icon_picker_empty"_s);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setProperty("role", u"muted"_s);
    // Takes the same stretch as the grid's scroll area. Only one of the two is visible at a time,
    // so the message fills the place of the grid.
    layout->addWidget(m_empty, 1);

    setCategory(IconPickerFilter::kAll);
    // The search typed, the category and the grid stay; the words and the
    // accent follow a switch (each cell names its brand itself).
    LiveView::follow(this, [this, title, restore, searchIcon](const AppLocalizations &texts, const AppColors &c) {
        title->setText(texts.selectIcon());
        if (restore) restore->setIcon(EditorIcons::icon(EditorIcon::refresh, c.accent, 16));
        m_search->setAccessibleName(texts.searchIconsHint());
        m_search->setPlaceholderText(texts.searchIconsHint());
        searchIcon->setIcon(EditorIcons::icon(EditorIcon::search, c.textMuted, 18));
        m_empty->setText(texts.noIconsFound());
        styleChips();
    });
    m_search->setFocus();
}

QSize IconPickerSheet::sizeHint() const
{
    // As tall as the sheet may be: the grid takes what is left.
    return {640, 4000};
}

QStringList IconPickerSheet::shownKeys() const
{
    return m_shown;
}

void IconPickerSheet::setCategory(const QString &category)
{
    m_category = category;
    styleChips();
    rebuild();
}

void IconPickerSheet::styleChips()
{
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    for (QPushButton *chip : std::as_const(m_chips)) {
        // A click on a checkable chip flips it before setCategory runs, so clicking the current
        // chip would switch it off. Setting the checked state from m_category puts it back and
        // clears the chip chosen before.
        const bool selected = chip->property("categoryKey").toString() == m_category;
        chip->setChecked(selected);
        QColor tint = c.accent;
        tint.setAlphaF(0.10f);
        chip->setStyleSheet(selected ? u"QPushButton { border: 1px solid %1; color: %1; background: %2; "
                                       u"font-weight: 700; border-radius: 16px; padding: 6px 14px; }"_s.arg(
                                           c.accent.name(), tint.name(QColor::HexArgb))
                                     : u"QPushButton { border-radius: 16px; padding: 6px 14px; font-weight: 500; }"_s);
    }
}

// Throws the old cells away and makes one for each matching row. The cells are deleted at once,
// which works because the callers are the search field and the chips: a cell's own click closes
// the overlay and never comes here.
void IconPickerSheet::rebuild()
{
    // takeAt hands over the layout item but leaves its widget alive, so both are deleted;
    // otherwise old cells would stay on the grid's host.
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<const BrandDef *> rows =
        IconPickerFilter::filter(BrandHelper::definitions(), m_category, m_search->text());
    const int columns = m_landscape ? 7 : 4;
    const double ratio = m_landscape ? 0.85 : 0.74;
    m_shown.clear();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const BrandDef &def = *rows.at(i);
        auto *cell = new IconCell(def, def.key == m_current, ratio, m_gridHost);
        const QString key = def.key;
        connect(cell, &QAbstractButton::clicked, this, [this, key] { Overlay::close(this, key); });
        // Cells fill the grid row by row: with 4 columns, index 9 lands in row 2, column 1.
        m_grid->addWidget(cell, int(i / columns), int(i % columns));
        m_shown.append(key);
    }
    m_grid->setRowStretch(int((rows.size() + columns - 1) / columns), 1);
    m_gridScroll->setVisible(!rows.isEmpty());
    m_empty->setVisible(rows.isEmpty());
}

QCoro::Task<std::optional<QString>> IconPickerSheet::show(QWidget *context, const QString &currentIconKey)
{
    // The shape is read once, when the sheet opens. Columns and cell height keep to it if the
    // window is resized later. Without a host, an empty size is passed on.
    QWidget *host = OverlayLayer::hostFor(context);
    const QSizeF size = host ? QSizeF(host->size()) : QSizeF();
    const bool landscape = ResponsiveLayout::isLandscape(size);
    auto *sheet = new IconPickerSheet(currentIconKey, landscape, context);
    const std::optional<QVariant> answer =
        co_await AdaptiveModalSheet::show(context, sheet, 640, landscape ? 0.9 : 0.78);
    // No answer means the record's icon is to be left alone; an empty string goes on to the caller
    // as a choice.
    if (!answer) co_return std::nullopt;
    co_return answer->toString();
}
