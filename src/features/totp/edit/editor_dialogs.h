#pragma once

#include "features/totp/edit/editor_icons.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/table_text.h"
#include "widgets/theme/app_theme.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class OverlayEntry;
class QAction;
class QLabel;
class QPushButton;
class QWidget;

// Turns the ways a user tries to leave an editor overlay (Escape while it is
// on top, a click on its barrier) into one call of `attempt`, which decides
// whether to close. The overlay itself must be opened with both dismissals
// off. Lives as long as the entry.
class OverlayCloseGuard : public QObject
{
public:
    OverlayCloseGuard(OverlayEntry *entry, std::function<void()> attempt);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OverlayEntry *m_entry;
    std::function<void()> m_attempt;
    bool m_pressOnBarrier = false;
};

// The small confirmation cards of the editor. Texts of the tables follow a
// language switch while the card is open.
struct ConfirmCardSpec
{
    EditorIcon icon = EditorIcon::warning;
    // The icon's colour; its circle is the same colour, faint. None: the
    // theme's accent.
    QColor iconColour;
    TableText title;
    TableText message;
    TableText cancelText;
    TableText confirmText;
    // Which answer is emphasised (filled): the confirming one, or the other.
    bool emphasiseConfirm = true;
    // A filled blue emphasised button instead of the accent.
    bool blueEmphasis = false;
    double maxWidth = 340;
    bool barrierDismissible = true;
    QString objectName = QStringLiteral("confirm_card");
    QString cancelObjectName = QStringLiteral("confirm_card_cancel");
    QString confirmObjectName = QStringLiteral("confirm_card_confirm");
};

namespace EditorWidgets {

// Opens `content` with the close guard: Escape and a click outside call
// `attempt` instead of closing; completes with what the content closes with.
QCoro::Task<std::optional<QVariant>> showGuarded(QWidget *context, QWidget *content, OverlayOptions options,
                                                 std::function<void()> attempt);

// Opens the card over `context`: true only when the confirming button was
// pressed; Escape, the other button or a click outside (when allowed) give false.
QCoro::Task<bool> confirm(QWidget *context, ConfirmCardSpec spec);

// The question a small editor dialog asks before it drops unsaved input:
// "Continue Editing" (blue, emphasised) or "Discard Changes"; a click outside
// does not answer. True: discard. Object names are "<prefix>", "<prefix>_continue"
// and "<prefix>_discard".
QCoro::Task<bool> confirmDiscard(QWidget *context, TableText title, TableText message, QString prefix);

// The close procedure of a small editor dialog: closes `dialog` at once when
// nothing is `dirty`, else asks confirmDiscard and closes on "Discard". A
// second attempt while the question is open does nothing.
void closeOrAskDiscard(QWidget *dialog, bool dirty, const TableText &title, const TableText &message,
                       const QString &prefix);

// The widgets below show their texts (and an icon's theme colour) in the
// language and theme of the moment: they follow a switch by themselves.

// A flat button with `objectName`, its text also its accessible name.
// `variant` is the theme's button variant ("filled", "text", "outlined", ...).
QPushButton *button(const TableText &text, const QString &variant, const QString &objectName, QWidget *parent);
// An icon-only button in the theme's muted colour; the tooltip is also its
// accessible name.
QPushButton *iconButton(EditorIcon icon, const TableText &tooltip, const QString &objectName, QWidget *parent,
                        int size = 20);
// A dialog header: an icon in a faint circle, a bold title and a close button
// (objectName "<prefix>_close"); the close button is returned through `close`.
QWidget *header(EditorIcon icon, const TableText &title, const TableText &closeTooltip, const QString &prefix,
                QWidget *parent, QPushButton **close);
// The blue of the emphasised "continue editing" buttons.
QColor blue();
void makeBlue(QPushButton *button);
// A small label over a field.
QLabel *fieldLabel(const TableText &text, QWidget *parent);
// An icon of the editor's set drawn in a colour of the theme, on `action`
// (a field's leading or trailing icon), again after a theme switch.
void followIcon(QAction *action, EditorIcon icon, QColor AppColors::*colour, int size = 18);

} // namespace EditorWidgets
