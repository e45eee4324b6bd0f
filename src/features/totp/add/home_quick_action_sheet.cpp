/*
 * Shows the quick actions as a modal sheet and hands the chosen one back to the awaiting caller.
 * show() builds the sheet for the window's orientation and waits on the overlay; a card click runs
 * choose(), which closes the overlay with the action as an integer, and show() turns that integer
 * back into a HomeQuickAction. The cards' order is shared state: the creation table, the
 * translated texts and card() all rely on the same positions.
 */
#include "features/totp/add/home_quick_action_sheet.h"

#include "core/localization/app_localizations.h"
#include "core/utils/responsive_layout.h"
#include "features/totp/add/action_card.h"
#include "features/totp/add/add_icons.h"
#include "widgets/app_icons.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Captures the icon by value, so the painter stays valid for as long as a card keeps it.
ActionCard::IconPainter addIcon(AddIcon icon)
{
    return [icon](QPainter &p, const QRectF &box, const QColor &colour) { AddIcons::paint(p, icon, box, colour); };
}

ActionCard::IconPainter shieldIcon()
{
    return
        [](QPainter &p, const QRectF &box, const QColor &colour) { AppIcons::paint(p, AppIcon::shield, box, colour); };
}

} // namespace

HomeQuickActionSheet::HomeQuickActionSheet(bool landscape, QWidget *parent) : QWidget(parent), m_landscape(landscape)
{
    setObjectName(u"home_quick_action_sheet"_s);
    const AppLocalizations t = AppLocalizations::of(parent);
    auto *layout = new QVBoxLayout(this);
    // In portrait the header starts 30 px down: 12 of margin, 4 for the handle and 14 below it.
    // paintEvent() draws the handle at y = 12 with height 4, so these numbers must change
    // together.
    layout->setContentsMargins(20, landscape ? 16 : 12, 20, landscape ? 16 : 28);
    layout->setSpacing(0);
    if (!landscape) {
        // The drag handle is painted; this keeps its room.
        layout->addSpacing(4 + 14);
    }

    auto *header = new QHBoxLayout();
    auto *title = new QLabel(t.quickActions(), this);
    title->setObjectName(u"quick_actions_title"_s);
    title->setProperty("role", u"title"_s);
    QPushButton *close = AddIcons::closeButton(u"btn_quick_actions_close"_s, &AppLocalizations::close, this);
    header->addWidget(title, 1);
    header->addWidget(close);
    layout->addLayout(header);
    layout->addSpacing(14);

    struct CardSpec
    {
        const char *id;
        ActionCard::IconPainter icon;
        QRgb accent;
        QString title;
        QString description;
        HomeQuickAction action;
    };
    // Keep the rows in the numeric order of HomeQuickAction, because card() uses the enum value as
    // an index into m_cards. The text table in the LiveView callback below must follow the same
    // order, or cards get each other's titles after a language change.
    const CardSpec specs[] = {
        {"action_add_credential", addIcon(AddIcon::editNote), 0xFFEE6C38, t.addCredentialActionTitle(),
         t.addCredentialDesc(), HomeQuickAction::addCredential},
        {"action_scan_qr", addIcon(AddIcon::qrScanner), 0xFF0EA5E9, t.scanQrCodeActionTitle(), t.scanQrCodeActionDesc(),
         HomeQuickAction::scanQr},
        {"action_import_clipboard", addIcon(AddIcon::paste), 0xFF8B5CF6, t.importFromClipboardActionTitle(),
         t.importFromClipboardDesc(), HomeQuickAction::importClipboard},
        {"action_random_password", shieldIcon(), 0xFF10B981, t.randomPasswordTitle(), t.randomPasswordDesc(),
         HomeQuickAction::randomPassword},
    };
    for (const CardSpec &spec : specs) {
        auto *card =
            new ActionCard(QString::fromLatin1(spec.id), spec.icon, {QColor::fromRgba(spec.accent), {}, false}, this);
        card->setTexts(spec.title, spec.description);
        // Copied out of the row because the table is gone once the constructor returns, while the
        // click handler lives on.
        const HomeQuickAction action = spec.action;
        connect(card, &ActionCard::clicked, this, [this, action] { choose(action); });
        // Spacing goes before every card but the first, so four cards get three gaps of 10 and
        // none trails the last.
        if (!m_cards.isEmpty()) layout->addSpacing(10);
        layout->addWidget(card);
        m_cards.append(card);
    }
    setTabOrder(close, m_cards.first());
    // The close button follows by itself.
    LiveView::follow(this, [this, title](const AppLocalizations &texts, const AppColors &) {
        title->setText(texts.quickActions());
        const std::pair<QString, QString> cardTexts[] = {
            {texts.addCredentialActionTitle(), texts.addCredentialDesc()},
            {texts.scanQrCodeActionTitle(), texts.scanQrCodeActionDesc()},
            {texts.importFromClipboardActionTitle(), texts.importFromClipboardDesc()},
            {texts.randomPasswordTitle(), texts.randomPasswordDesc()},
        };
        // Bounded by both lists, so a card added without a text entry keeps its first texts and
        // nothing is read past the end.
        for (qsizetype i = 0; i < m_cards.size() && i < qsizetype(std::size(cardTexts)); ++i)
            m_cards.at(i)->setTexts(cardTexts[i].first, cardTexts[i].second);
    });
}

ActionCard *HomeQuickActionSheet::card(HomeQuickAction action) const
{
    // value() returns a null pointer for an index outside the list, where at() would assert or
    // read out of bounds.
    return m_cards.value(int(action));
}

void HomeQuickActionSheet::choose(HomeQuickAction action)
{
    // Listeners hear the choice before the overlay is asked to close. The integer passed to
    // close() is what show() receives as its result.
    emit chosen(action);
    Overlay::close(this, QVariant(int(action)));
}

void HomeQuickActionSheet::paintEvent(QPaintEvent *)
{
    if (m_landscape) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor handle = AppTheme::colors(AppTheme::isDark()).textMuted;
    handle.setAlphaF(0.4f);
    p.setPen(Qt::NoPen);
    p.setBrush(handle);
    // Centres the 36 px handle: a sheet 400 px wide puts it at x = (400 - 36) / 2 = 182. The
    // radius of 2 is half its height, which rounds the ends fully.
    p.drawRoundedRect(QRectF((width() - 36) / 2.0, 12, 36, 4), 2, 2);
}

QCoro::Task<std::optional<HomeQuickAction>> HomeQuickActionSheet::show(QWidget *context)
{
    QWidget *host = OverlayLayer::hostFor(context);
    // Without a host the size stays a default QSizeF, and the sheet is parented to context
    // instead.
    const QSizeF size = host ? QSizeF(host->size()) : QSizeF();
    const bool landscape = ResponsiveLayout::isLandscape(size);
    // Built inside the window's tree: it measures its texts in the window's language.
    auto *sheet = new HomeQuickActionSheet(landscape, host ? host : context);
    OverlayOptions options = AdaptiveModalSheet::optionsFor(size, kMaxWidth);
    // Rounded on all four corners in landscape, the top two otherwise (the
    // bottom edge of a sheet sits on the window's edge).
    options.objectName = u"home_quick_action_sheet_overlay"_s;
    std::optional<QVariant> result = co_await Overlay::show(context, sheet, std::move(options));
    // A sheet dismissed without a choice gives no value, and the caller gets nullopt.
    if (!result || !result->canConvert<int>()) co_return std::nullopt;
    const int value = result->toInt();
    // The range is checked before the cast so that a stray integer cannot become an invalid
    // action. randomPassword serves as the upper bound, so an action placed after it in the enum
    // would be dropped here until the bound moves too.
    if (value < 0 || value > int(HomeQuickAction::randomPassword)) co_return std::nullopt;
    co_return HomeQuickAction(value);
}
