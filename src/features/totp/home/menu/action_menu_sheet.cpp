/*
 * Builds a record's action menu and a yes/no dialog, and the coroutines that show them and wait
 * for the choice. A static function creates the widget, hands it to the overlay and suspends; a
 * click passes a QVariant to Overlay::close, and that value comes back as the awaited answer, or
 * none when nothing was chosen. Menu rows and dialog widgets start blank, and their texts and
 * theme colours come from a LiveView::follow callback. The code here only reports the choice;
 * carrying it out is up to the caller.
 */
#include "features/totp/home/menu/action_menu_sheet.h"

#include "core/localization/app_localizations.h"
#include "features/totp/home/card/field_box.h"
#include "features/totp/home/detail/detail_panel.h"
#include "features/totp/home/logic/home_view_logic.h"
#include "widgets/app_icons.h"
#include "widgets/icon_canvas.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The menu's own signs: each names its action (a pencil for edit, a star for
// pinning, a bin for delete), which the field signs of the card do not.
enum class MenuGlyph { edit, fullscreen, qrCode, star, starFilled, archive, remove };

// Draws the glyph from points given as fractions of an inset box, so the shapes scale with its
// size. A new glyph needs its own case, and points outside 0..1 would use up the inset.
void paintMenuGlyph(QPainter &p, MenuGlyph glyph, const QRectF &box, const QColor &colour)
{
    // The inset leaves room for strokes that run along the edge. In the 18-pixel box of a menu row
    // it is 1.44 pixels a side, while half the stroke of 18 / 11 = 1.64 pixels needs only 0.82.
    const QRectF b = box.adjusted(box.width() * 0.08, box.height() * 0.08, -box.width() * 0.08, -box.height() * 0.08);
    const IconCanvas c(p, b, colour, std::max(1.5, box.width() / 11));
    const double w = b.width(), h = b.height();
    switch (glyph) {
    case MenuGlyph::edit: {
        QPainterPath pencil;
        pencil.moveTo(c.at(0.08, 0.92));
        pencil.lineTo(c.at(0.14, 0.68));
        pencil.lineTo(c.at(0.7, 0.12));
        pencil.lineTo(c.at(0.88, 0.3));
        pencil.lineTo(c.at(0.32, 0.86));
        pencil.closeSubpath();
        p.drawPath(pencil);
        p.drawLine(c.at(0.58, 0.24), c.at(0.76, 0.42));
        break;
    }
    case MenuGlyph::fullscreen: {
        // The length of each arm of the four corner brackets, as a fraction of the side.
        const double k = 0.32;
        p.drawPolyline(QPolygonF{c.at(0, k), c.at(0, 0), c.at(k, 0)});
        p.drawPolyline(QPolygonF{c.at(1 - k, 0), c.at(1, 0), c.at(1, k)});
        p.drawPolyline(QPolygonF{c.at(1, 1 - k), c.at(1, 1), c.at(1 - k, 1)});
        p.drawPolyline(QPolygonF{c.at(k, 1), c.at(0, 1), c.at(0, 1 - k)});
        break;
    }
    case MenuGlyph::qrCode: {
        const double s = 0.38;
        // Starting at 1 - s puts the far edge of a square exactly on the edge of the box.
        for (const QPointF corner : {c.at(0, 0), c.at(1 - s, 0), c.at(0, 1 - s)})
            p.drawRoundedRect(QRectF(corner, QSizeF(w * s, h * s)), w * 0.06, w * 0.06);
        // Only after the outlined squares: from here on the dots are filled shapes without an
        // outline.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        const double d = w * 0.16;
        for (const QPointF dot : {c.at(0.62, 0.62), c.at(0.84, 0.84), c.at(0.62, 0.84)})
            p.drawRect(QRectF(dot, QSizeF(d, d)));
        break;
    }
    case MenuGlyph::star:
    case MenuGlyph::starFilled: {
        // Both stars share one outline; the filled one differs only in its brush.
        if (glyph == MenuGlyph::starFilled) p.setBrush(colour);
        p.drawPolygon(homeStarPolygon(b.center() + QPointF(0, h * 0.04), 0.52 * w, 0.22 * w));
        break;
    }
    case MenuGlyph::archive:
        p.drawRoundedRect(QRectF(c.at(0, 0.1), c.at(1, 0.34)), w * 0.05, w * 0.05);
        // The body starts at 0.34, where the lid ends, so the two parts meet.
        p.drawPolyline(QPolygonF{c.at(0.08, 0.34), c.at(0.08, 0.92), c.at(0.92, 0.92), c.at(0.92, 0.34)});
        p.drawLine(c.at(0.38, 0.54), c.at(0.62, 0.54));
        break;
    case MenuGlyph::remove:
        // The rim at 0.2 is the line on which both the handle and the bin end.
        p.drawLine(c.at(0.04, 0.2), c.at(0.96, 0.2));
        p.drawPolyline(QPolygonF{c.at(0.36, 0.2), c.at(0.4, 0.04), c.at(0.6, 0.04), c.at(0.64, 0.2)});
        p.drawPolyline(QPolygonF{c.at(0.14, 0.2), c.at(0.2, 0.96), c.at(0.8, 0.96), c.at(0.86, 0.2)});
        p.drawLine(c.at(0.4, 0.4), c.at(0.4, 0.76));
        p.drawLine(c.at(0.6, 0.4), c.at(0.6, 0.76));
        break;
    }
}

// One row of the menu: glyph, title, subtitle; a button for the keyboard.
class MenuItem : public QPushButton
{
public:
    // The glyph comes as the int value of a MenuGlyph, and paintEvent casts it back, so any other
    // number would leave the tile without a sign.
    MenuItem(const QString &title, const QString &subtitle, const QColor &accent, bool colourTitle, int glyph,
             QWidget *parent)
        : QPushButton(parent), m_title(title), m_subtitle(subtitle), m_accent(accent), m_colourTitle(colourTitle),
          m_glyph(glyph)
    {
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        // paintEvent relies on this height: the tile sits at (58 - 36) / 2 = 11, the title takes 9
        // to 29 and the subtitle 30 to 50. Change them together.
        setFixedHeight(58);
        setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 12px; background: transparent; }"));
    }

    // The texts and colour again, in another language or theme.
    void setLook(const QString &title, const QString &subtitle, const QColor &accent)
    {
        m_title = title;
        m_subtitle = subtitle;
        m_accent = accent;
        // The title is painted and never set as the button's text, so a screen reader gets it only
        // through this name, which must follow each change of language.
        setAccessibleName(title);
        update();
    }

protected:
    // Paints the whole row without calling the base class. The theme's colours are read on each
    // paint, but the accent is stored and changes only through setLook.
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = AppTheme::colors(AppTheme::isDark());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus()) {
            // Hover and focus share the fill; only focus adds the outline, so keyboard users can
            // tell where they are.
            p.setPen(hasFocus() ? QPen(c.accent, 1) : Qt::NoPen);
            p.setBrush(c.surfaceVariant);
            // The half-pixel inset puts the one-pixel outline on pixel centres and keeps it inside
            // the widget.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        }
        const QRectF tile(12, (height() - 36) / 2.0, 36, 36);
        QColor tint = m_accent;
        tint.setAlphaF(0.12f);
        // The focus outline's pen may still be set and would otherwise draw a border around the
        // tile.
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(tile, 10, 10);
        paintMenuGlyph(p, MenuGlyph(m_glyph), tile.adjusted(9, 9, -9, -9), m_accent);
        QFont title = font();
        title.setPixelSize(15);
        title.setWeight(QFont::DemiBold);
        p.setFont(title);
        p.setPen(m_colourTitle ? m_accent : c.text);
        // The tile ends at 48, so the text starts at 60 and, being width - 72 wide, stops 12
        // pixels short of the right edge.
        const QRectF text(tile.right() + 12, 9, width() - tile.right() - 24, 20);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m_title);
        QFont sub = font();
        sub.setPixelSize(12);
        p.setFont(sub);
        p.setPen(c.textMuted);
        // Measured with the same font it is drawn in; otherwise the ellipsis would come too early
        // or too late.
        p.drawText(text.translated(0, 21), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(sub).elidedText(m_subtitle, Qt::ElideRight, int(text.width())));
    }

private:
    QString m_title, m_subtitle;
    QColor m_accent;
    bool m_colourTitle;
    int m_glyph;
};

QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // QLabel by default guesses whether a text is rich text, so a record's name containing tags
    // would be rendered as markup instead of shown as typed.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The header texts and the pinned state are taken from the record once, here. A later change of
// language or theme refreshes the rows but does not read the record again.
ActionMenuSheet::ActionMenuSheet(const TotpRecord &record, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("totp_action_menu"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 16, 12, 12);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 0, 8, 4);
    header->setSpacing(12);
    auto *brand = new BrandTile(record, 36, this);
    header->addWidget(brand);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto *title = new QLabel(HomeViewLogic::copyTitle(record), this);
    title->setObjectName(QStringLiteral("action_menu_title"));
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setBold(true);
    f.setPixelSize(16);
    title->setFont(f);
    auto *subtitle = new QLabel(HomeViewLogic::menuSubtitle(record), this);
    subtitle->setObjectName(QStringLiteral("action_menu_subtitle"));
    subtitle->setProperty("role", QStringLiteral("muted"));
    subtitle->setTextFormat(Qt::PlainText);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);
    auto *divider = new QFrame(this);
    divider->setProperty("role", QStringLiteral("divider"));
    column->addWidget(divider);
    // Has to exist before the first addItem call, which appends its row to this layout.
    m_items = new QVBoxLayout;
    m_items->setSpacing(2);
    column->addLayout(m_items);

    using G = MenuGlyph;
    const bool pinned = record.isFavorite();
    addItem(Action::edit, QStringLiteral("btn_action_menu_edit"), false, int(G::edit));
    // Without TOTP there is no code to enlarge or to show as a QR code, so such a record gets four
    // rows instead of six.
    if (record.hasTotp()) {
        addItem(Action::fullscreen, QStringLiteral("btn_action_menu_fullscreen"), false, int(G::fullscreen));
        addItem(Action::qrCode, QStringLiteral("btn_action_menu_qr"), false, int(G::qrCode));
    }
    addItem(Action::toggleFavorite, QStringLiteral("btn_action_menu_favorite"), false,
            int(pinned ? G::star : G::starFilled));
    // A filled star offers the pin, an outline its removal.
    if (auto *favorite = findChild<QWidget *>(QStringLiteral("btn_action_menu_favorite")))
        favorite->setProperty("filledStar", !pinned);
    // Here true colours the title as well as the glyph; the favourite row above shows its amber
    // only in the sign and its tile.
    addItem(Action::archive, QStringLiteral("btn_action_menu_archive"), true, int(G::archive));
    addItem(Action::remove, QStringLiteral("btn_action_menu_delete"), true, int(G::remove));

    // The menu may stay open while the language or the theme changes.
    LiveView::follow(this, [this, pinned](const AppLocalizations &texts, const AppColors &colours) {
        const QColor neutral = colours.textMuted;
        const QColor amber = colours.dark ? QColor(0xFFFBBF24) : QColor(0xFFD97706);
        const QColor red = colours.dark ? QColor(0xFFF87171) : QColor(0xFFDC2626);
        for (auto it = m_itemsByAction.cbegin(); it != m_itemsByAction.cend(); ++it) {
            // The cast holds because addItem puts only MenuItem objects into the map. A new Action
            // also needs a case in this switch, or its row stays blank.
            auto *item = static_cast<MenuItem *>(it.value());
            switch (Action(it.key())) {
            case Action::edit:
                item->setLook(texts.edit(), texts.editSub(), neutral);
                break;
            case Action::fullscreen:
                item->setLook(texts.fullscreen(), texts.fullscreenSub(), neutral);
                break;
            case Action::qrCode:
                item->setLook(texts.showQrCode(), texts.showQrCodeSub(), neutral);
                break;
            case Action::toggleFavorite:
                // Uses the same pinned value that chose the star above, so the sign and the text
                // agree.
                item->setLook(pinned ? texts.unpinCredential() : texts.pinCredential(),
                              pinned ? texts.unpinCredentialSub() : texts.pinCredentialSub(), amber);
                break;
            case Action::archive:
                item->setLook(texts.moveToArchive(), texts.moveToArchiveSub(), amber);
                break;
            case Action::remove:
                item->setLook(texts.deleteCredential(), texts.deleteCredentialSub(), red);
                break;
            }
        }
    });
}

// Adds a row without texts or colour; the follow callback finds it through m_itemsByAction and
// fills it in. The order of the calls is the order of the rows.
void ActionMenuSheet::addItem(Action action, const QString &objectName, bool colourTitle, int glyph)
{
    auto *item = new MenuItem(QString(), QString(), QColor(), colourTitle, glyph, this);
    item->setObjectName(objectName);
    m_itemsByAction.insert(int(action), item);
    connect(item, &QPushButton::clicked, this, [this, action] {
        // A double click caught while closing runs nothing more.
        if (m_chosen) return;
        // Set before closing, so a second click that arrives during the close already finds it.
        m_chosen = true;
        // The action travels as an int inside the QVariant, and show casts it back to Action.
        Overlay::close(this, QVariant(int(action)));
    });
    m_items->addWidget(item);
}

// The record is taken by value so that it lives in the coroutine's frame and does not depend on
// the caller's copy while the menu is open.
QCoro::Task<std::optional<ActionMenuSheet::Action>> ActionMenuSheet::show(QWidget *context, TotpRecord record)
{
    auto *menu = new ActionMenuSheet(record, context);
    const std::optional<QVariant> answer = co_await AdaptiveModalSheet::show(context, menu, 480);
    // No answer means that the menu closed without a choice, which callers must tell apart from
    // every action.
    if (!answer) co_return std::nullopt;
    co_return Action(answer->toInt());
}

ConfirmDialog::ConfirmDialog(const TableText &title, const TableText &text, const TableText &warning,
                             const TableText &confirmLabel, const QString &confirmObjectName, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("home_confirm_dialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    auto *heading = new QLabel(this);
    heading->setObjectName(QStringLiteral("home_confirm_title"));
    heading->setProperty("role", QStringLiteral("title"));
    column->addWidget(heading);
    QLabel *body = wrapped(QString(), this);
    body->setObjectName(QStringLiteral("home_confirm_text"));
    column->addWidget(body);
    QLabel *box = nullptr;
    // Without a warning no box is built, and box stays null for the callback below to test.
    if (!warning.isEmpty()) {
        box = wrapped(QString(), this);
        box->setObjectName(QStringLiteral("delete_passkey_warning"));
        column->addWidget(box);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(this);
    cancel->setObjectName(QStringLiteral("btn_confirm_cancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    // Cancel answers with an explicit false, whereas closing the dialog another way may give no
    // value; ask turns both into false.
    connect(cancel, &QPushButton::clicked, this, [this] { Overlay::close(this, QVariant(false)); });
    auto *confirm = new QPushButton(this);
    confirm->setObjectName(confirmObjectName);
    confirm->setProperty("variant", QStringLiteral("danger"));
    connect(confirm, &QPushButton::clicked, this, [this] { Overlay::close(this, QVariant(true)); });
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    // The question may stay open while the language or the theme changes.
    LiveView::follow(this, [=](const AppLocalizations &texts, const AppColors &c) {
        // The callback holds copies of the TableText parameters and of the widget pointers, since
        // it can run long after the constructor's references have ended. Each run resolves the
        // texts again in the current language.
        heading->setText(title.in(texts));
        body->setText(text.in(texts));
        cancel->setText(texts.cancel());
        const QString confirmText = confirmLabel.in(texts);
        confirm->setText(confirmText);
        confirm->setAccessibleName(confirmText);
        // The warning's part has to stay last, because this return ends the callback for a dialog
        // without a box.
        if (!box) return;
        box->setText(warning.in(texts));
        // The first three values fill the background's red, green and blue at an alpha of 26 out
        // of 255, about a tenth; the last one fills both places marked %4, the text and the
        // border.
        box->setStyleSheet(QStringLiteral("background:rgba(%1,%2,%3,26); color:%4; border:1px solid %4;"
                                          " border-radius:10px; padding:10px;")
                               .arg(c.danger.red())
                               .arg(c.danger.green())
                               .arg(c.danger.blue())
                               .arg(c.danger.name()));
    });
}

// Parameters are taken by value because the coroutine suspends while the dialog is open, and
// references to a caller's temporaries could dangle by then.
QCoro::Task<bool> ConfirmDialog::ask(QWidget *context, TableText title, TableText text, TableText warning,
                                     TableText confirmLabel, QString confirmObjectName)
{
    auto *dialog = new ConfirmDialog(title, text, warning, confirmLabel, confirmObjectName, context);
    OverlayOptions options;
    options.maxWidth = 420;
    options.objectName = QStringLiteral("home_confirm_overlay");
    const std::optional<QVariant> answer = co_await Overlay::show(context, dialog, std::move(options));
    // True only for the confirm button; cancelling and closing without an answer both count as no.
    co_return answer && answer->toBool();
}

// Only asks: the record is still there afterwards, and the caller deletes it when the answer is
// true.
QCoro::Task<bool> ConfirmDialog::confirmDeleteRecord(QWidget *context, TotpRecord record, TableText title)
{
    const HomeViewLogic::PasskeyWarning passkeys = HomeViewLogic::passkeyWarning(record);
    // Stays empty for a record without passkeys, so the dialog shows no warning box.
    TableText warning;
    if (passkeys.count > 0) {
        // Captures the count and the ids by value, as the dialog calls this again whenever the
        // language changes.
        warning = [passkeys](const AppLocalizations &texts) {
            return texts.deleteRecordPasskeyWarning(passkeys.count, passkeys.rpIds);
        };
    }
    const TableText text = [shown = record.displayTitle(), name = record.name()](const AppLocalizations &texts) {
        return texts.deleteTotpContent(shown, name);
    };
    // The button's label is passed as a member function rather than a finished string, so it too
    // can be looked up again in a new language. The named task stays in this coroutine's frame
    // until the answer arrives.
    QCoro::Task<bool> asking = ask(context, std::move(title), text, warning, &AppLocalizations::confirmDelete,
                                   QStringLiteral("btn_confirm_delete"));
    const bool answer = co_await asking;
    co_return answer;
}
