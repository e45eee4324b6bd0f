/*
 * Builds the shared buttons, headers and cards of the editor dialogs and controls how an overlay
 * may be left. showGuarded() turns the overlay's own dismissals off and installs a guard that
 * hands Escape and barrier clicks to a callback. closeOrAskDiscard() is a decision such a callback
 * can use: it closes an unchanged dialog directly, and otherwise starts a detached task that runs
 * confirmDiscard(), itself a preset for confirm(), and closes on a yes. A property on the dialog
 * keeps a second question from opening. Texts and theme icons are set inside LiveView::follow()
 * callbacks, which hold copies of what they need.
 */
#include "features/totp/edit/editor_dialogs.h"

#include "core/utils/detached_task.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_icons.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// An icon in a faint circle of its own colour; without one, of the accent of
// the theme it is painted in.
class IconBadge : public QWidget
{
public:
    IconBadge(EditorIcon icon, QColor colour, int size, QWidget *parent)
        : QWidget(parent), m_icon(icon), m_colour(std::move(colour))
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Resolved at each paint, so a badge without a colour of its own takes the new accent when
        // it is repainted after a theme switch.
        const QColor colour = m_colour.isValid() ? m_colour : AppTheme::colors(AppTheme::isDark()).accent;
        QColor faint = colour;
        faint.setAlphaF(0.14f);
        p.setPen(Qt::NoPen);
        p.setBrush(faint);
        p.drawEllipse(rect());
        // Leaves 24% free on each side: a 52 px badge gets an inset of 12.48 and a glyph box of
        // 27.04 px.
        const double inset = width() * 0.24;
        EditorIcons::paint(p, m_icon, QRectF(rect()).adjusted(inset, inset, -inset, -inset), colour);
    }

private:
    EditorIcon m_icon;
    QColor m_colour;
};

} // namespace

OverlayCloseGuard::OverlayCloseGuard(OverlayEntry *entry, std::function<void()> attempt)
    : QObject(entry), m_entry(entry), m_attempt(std::move(attempt))
{
    entry->installEventFilter(this);
}

bool OverlayCloseGuard::eventFilter(QObject *watched, QEvent *event)
{
    // Once the entry is closing, further input must not start another attempt.
    if (watched != m_entry || m_entry->isClosing()) return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape) return false;
        // Escape is swallowed even when another overlay lies on top; it just makes no attempt for
        // this one.
        if (OverlayEntry::topOf(m_entry->parentWidget()) == m_entry) m_attempt();
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Remembers where the press began, since a click counts as outside only when both its ends
        // are: a drag from the panel to the barrier makes no attempt.
        m_pressOnBarrier = !m_entry->panel()->geometry().contains(mouse->position().toPoint());
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool onBarrier = !m_entry->panel()->geometry().contains(mouse->position().toPoint());
        const bool attempt = m_pressOnBarrier && onBarrier;
        m_pressOnBarrier = false;
        if (attempt) m_attempt();
        return false;
    }
    default:
        return false;
    }
}

namespace EditorWidgets {

QCoro::Task<std::optional<QVariant>> showGuarded(QWidget *context, QWidget *content, OverlayOptions options,
                                                 std::function<void()> attempt)
{
    // Both built-in dismissals go off whatever the caller asked for; otherwise the overlay could
    // close without `attempt` being consulted.
    options.barrierDismissible = false;
    options.escapeDismissible = false;
    // Tasks start at once: the entry exists when show() returns its task.
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(context, content, std::move(options));
    // The guard has to be in place before the wait below, which lasts until the overlay closes.
    // The entry owns it.
    if (OverlayEntry *entry = OverlayEntry::of(content)) new OverlayCloseGuard(entry, std::move(attempt));
    std::optional<QVariant> answer = co_await showing;
    co_return answer;
}

QColor blue()
{
    return QColor(0x3B, 0x82, 0xF6);
}

void makeBlue(QPushButton *button)
{
    // The same blue as blue(), written out for the style sheet: a change to one needs the other.
    // The button's own sheet takes precedence over an inherited one.
    button->setStyleSheet(u"QPushButton { background: #3B82F6; color: white; border: 1px solid #3B82F6; }"
                          u"QPushButton:focus { border: 2px solid palette(text); }"_s);
}

QCoro::Task<bool> confirmDiscard(QWidget *context, TableText title, TableText message, QString prefix)
{
    ConfirmCardSpec spec;
    spec.icon = EditorIcon::pencilOff;
    spec.title = std::move(title);
    spec.message = std::move(message);
    spec.cancelText = &AppLocalizations::continueEditing;
    spec.confirmText = &AppLocalizations::discardChanges;
    // With these two flags confirm() fills the cancel button and makes that one blue, while the
    // discard button is only outlined.
    spec.emphasiseConfirm = false;
    spec.blueEmphasis = true;
    spec.barrierDismissible = false;
    spec.objectName = prefix;
    spec.cancelObjectName = prefix + u"_continue"_s;
    spec.confirmObjectName = prefix + u"_discard"_s;
    const bool discard = co_await confirm(context, std::move(spec));
    co_return discard;
}

namespace {

// Set on a dialog while its discard question is open.
constexpr const char *kDiscardQuestionOpen = "editorDiscardQuestionOpen";

// The arguments are taken by value because the coroutine outlives the call that started it;
// references could dangle after the first suspension. The dialog is a QPointer since it may be
// destroyed while the question is open.
QCoro::Task<> askThenClose(QPointer<QWidget> dialog, TableText title, TableText message, QString prefix)
{
    QCoro::Task<bool> asking = confirmDiscard(dialog, std::move(title), std::move(message), std::move(prefix));
    const bool discard = co_await asking;
    if (!dialog) co_return;
    // Reset on either answer, so that after "continue" the next close attempt can ask again.
    dialog->setProperty(kDiscardQuestionOpen, false);
    if (discard) Overlay::close(dialog);
}

} // namespace

void closeOrAskDiscard(QWidget *dialog, bool dirty, const TableText &title, const TableText &message,
                       const QString &prefix)
{
    // A property never set reads as an invalid QVariant, whose toBool() is false, so the first
    // attempt passes.
    if (!dialog || dialog->property(kDiscardQuestionOpen).toBool()) return;
    if (!dirty) {
        Overlay::close(dialog);
        return;
    }
    // Has to be set before the task starts: the task runs at once up to its first wait, and clears
    // the flag itself when the answer comes.
    dialog->setProperty(kDiscardQuestionOpen, true);
    startDetached(askThenClose(QPointer<QWidget>(dialog), title, message, prefix), "editor discard question");
}

QPushButton *button(const TableText &text, const QString &variant, const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(objectName);
    if (!variant.isEmpty()) b->setProperty("variant", variant);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    // The text is captured as a copy, because the callback runs again at later switches, when the
    // caller's reference may be gone. The accessible name takes the text as it was before
    // buttonLabel().
    LiveView::follow(b, [b, text](const AppLocalizations &texts, const AppColors &) {
        const QString shown = text.in(texts);
        b->setText(buttonLabel(shown));
        b->setAccessibleName(shown);
    });
    return b;
}

QPushButton *iconButton(EditorIcon icon, const TableText &tooltip, const QString &objectName, QWidget *parent, int size)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setProperty("variant", u"icon"_s);
    b->setIconSize(QSize(size, size));
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    LiveView::follow(b, [b, icon, tooltip, size](const AppLocalizations &texts, const AppColors &colours) {
        b->setIcon(EditorIcons::icon(icon, colours.textMuted, size));
        const QString shown = tooltip.in(texts);
        b->setToolTip(shown);
        b->setAccessibleName(shown);
    });
    return b;
}

QWidget *header(EditorIcon icon, const TableText &title, const TableText &closeTooltip, const QString &prefix,
                QWidget *parent, QPushButton **close)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new IconBadge(icon, QColor(), 34, row));
    auto *label = new QLabel(row);
    label->setProperty("role", u"title"_s);
    label->setObjectName(prefix + u"_title"_s);
    label->setWordWrap(true);
    LiveView::follow(
        label, [label, title](const AppLocalizations &texts, const AppColors &) { label->setText(title.in(texts)); });
    layout->addWidget(label, 1);
    QPushButton *closeButton = iconButton(EditorIcon::close, closeTooltip, prefix + u"_close"_s, row);
    layout->addWidget(closeButton);
    // `close` may be null. Nothing is connected here: the caller has to wire the button to its own
    // way of closing.
    if (close) *close = closeButton;
    return row;
}

QLabel *fieldLabel(const TableText &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setStyleSheet(u"font-weight: 600; font-size: 13px;"_s);
    LiveView::follow(
        label, [label, text](const AppLocalizations &texts, const AppColors &) { label->setText(text.in(texts)); });
    return label;
}

void followIcon(QAction *action, EditorIcon icon, QColor AppColors::*colour, int size)
{
    // The colour comes as a pointer to a member of AppColors, not as a value, so each run reads it
    // from the theme then in force.
    LiveView::follow(action, [action, icon, colour, size](const AppLocalizations &, const AppColors &colours) {
        action->setIcon(EditorIcons::icon(icon, colours.*colour, size));
    });
}

QCoro::Task<bool> confirm(QWidget *context, ConfirmCardSpec spec)
{
    auto *card = new QWidget(OverlayLayer::hostFor(context));
    card->setObjectName(spec.objectName + u"_content"_s);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(new IconBadge(spec.icon, spec.iconColour, 52, card), 0, Qt::AlignHCenter);
    auto *title = new QLabel(card);
    title->setObjectName(spec.objectName + u"_title"_s);
    title->setProperty("role", u"title"_s);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    layout->addWidget(title);
    auto *message = new QLabel(card);
    message->setObjectName(spec.objectName + u"_message"_s);
    message->setProperty("role", u"muted"_s);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    layout->addWidget(message);
    // The card is built before it joins the window: it reads the window's
    // language once it is there, and again at every switch.
    LiveView::follow(card, [title, message, spec](const AppLocalizations &texts, const AppColors &) {
        title->setText(spec.title.in(texts));
        message->setText(spec.message.in(texts));
    });
    layout->addSpacing(6);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    // Emphasis only swaps the two styles; cancel stays first and the confirming button second.
    QPushButton *cancel =
        button(spec.cancelText, spec.emphasiseConfirm ? u"outlined"_s : u"filled"_s, spec.cancelObjectName, card);
    QPushButton *ok =
        button(spec.confirmText, spec.emphasiseConfirm ? u"filled"_s : u"outlined"_s, spec.confirmObjectName, card);
    if (spec.blueEmphasis) makeBlue(spec.emphasiseConfirm ? ok : cancel);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(ok, 1);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, card, [card] { Overlay::close(card, false); });
    QObject::connect(ok, &QPushButton::clicked, card, [card] { Overlay::close(card, true); });

    OverlayOptions options;
    options.maxWidth = spec.maxWidth;
    options.barrierDismissible = spec.barrierDismissible;
    options.objectName = spec.objectName;
    std::optional<QVariant> answer = co_await Overlay::show(context, card, options);
    // The buttons close the card with false or true. An overlay dismissed without a value gives no
    // answer, which counts as false, the same as cancel.
    co_return answer && answer->toBool();
}

} // namespace EditorWidgets
