/*
 * Builds the frame and the small widgets that account dialogs are put together from. The frame
 * takes its size from a column inside a scroll area; layout requests of that column pass through
 * an event filter, which refreshes the frame's geometry and its scroll bar. Wording is handed
 * around as functions of the language: followText() keeps one follower object per label or button,
 * and LiveView calls it again with the current texts. Busy buttons share the "kitBusy" property
 * between setBusyLabel() and the follower's setter. Widgets are made with a parent, which owns
 * them.
 */
#include "features/account/account_dialog_kit.h"

#include "core/api/api_exception.h"
#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_account_dialogs.h"
#include "core/utils/format_exception.h"
#include "widgets/centered_scroll.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

class AccountIconDisc : public QWidget
{
public:
    AccountIconDisc(AuthIcon icon, QColor colour, int size, QWidget *parent)
        : QWidget(parent), m_icon(icon), m_colour(colour)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = m_colour;
        // Only the copy is made faint; the icon below is painted in the full m_colour.
        fill.setAlphaF(0.14f);
        p.setBrush(fill);
        const QRectF box(rect());
        p.drawEllipse(box);
        // The icon takes half the width, centred: a 48 px disc holds a 24 px icon that starts 12
        // px from the left and top.
        const qreal icon = box.width() * 0.5;
        AuthIcons::paint(p, m_icon, QRectF(box.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)), m_colour);
    }

private:
    AuthIcon m_icon;
    QColor m_colour;
};

// A label that toggles its check box when clicked.
class AccountCheckLabel : public QLabel
{
public:
    AccountCheckLabel(QCheckBox *box, QWidget *parent) : QLabel(parent), m_box(box)
    {
        setWordWrap(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release reaches the label that was pressed even when the pointer has left it, so the
        // rect test lets the user cancel by dragging off. toggle() also works on a disabled box,
        // hence the isEnabled() test.
        if (m_box->isEnabled() && rect().contains(event->position().toPoint())) m_box->toggle();
        QLabel::mouseReleaseEvent(event);
    }

private:
    // Not owned; checkRow() makes the box and this label children of the same row.
    QCheckBox *m_box;
};

// Tells the overlay that the dialog's height changed when its column does.
// The column lives in a scroll area, which swallows its layout requests: a
// line shown, a step or a mode switched grew the column, the panel kept its
// old height and the new content scrolled (or was cut off) instead.
class DialogColumnWatcher : public QObject
{
public:
    // The frame is the parent, so the watcher goes with it and m_frame stays valid for as long as
    // the watcher lives.
    DialogColumnWatcher(QWidget *body, QWidget *frame, std::function<void()> changed)
        : QObject(frame), m_frame(frame), m_changed(std::move(changed))
    {
        body->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Posted after the column was invalidated; the overlay asks for the
        // new height once this request has run the column's layout again.
        if (event->type() == QEvent::LayoutRequest) {
            m_frame->updateGeometry();
            m_changed();
        }
        // The event is only observed. Returning true would keep the request from the column, which
        // would then not be laid out again.
        return false;
    }

private:
    QWidget *m_frame;
    std::function<void()> m_changed;
};

// The text a widget follows through language switches: one per widget, so
// that a later text (an error said anew) replaces the one followed.
class KitTextFollower : public QObject
{
public:
    using Setter = std::function<void(const QString &text, const QString &plain)>;

    explicit KitTextFollower(QObject *view) : QObject(view) {}

    static KitTextFollower *of(QWidget *view, Setter setter)
    {
        // An existing follower keeps its first setter and the new one is dropped. That works
        // because followText() passes an equivalent setter each time for the same widget. The
        // class has no Q_OBJECT, so the search goes by dynamic_cast and not by qobject_cast.
        for (QObject *child : view->children()) {
            if (auto *follower = dynamic_cast<KitTextFollower *>(child)) return follower;
        }
        auto *follower = new KitTextFollower(view);
        // Set before LiveView gets the callback, since apply() calls m_setter without testing it.
        follower->m_setter = std::move(setter);
        // The guard turns null when the widget deletes its follower, so a callback that comes
        // later does nothing.
        QPointer<KitTextFollower> guard(follower);
        LiveView::follow(view, [guard](const AppLocalizations &texts, const AppColors &) {
            if (guard) guard->apply(texts);
        });
        return follower;
    }

    void follow(AccountDialogKit::Text text)
    {
        // Stored before apply(), which reads m_text both now and at each later language switch.
        m_text = std::move(text);
        apply(AppLocalizations::of(parent()));
    }

    void apply(const AppLocalizations &texts)
    {
        // Calling an empty std::function would throw, so an empty Text becomes an empty string
        // here.
        const QString text = m_text ? m_text(texts) : QString();
        // Both forms are passed on: a label shows the plain text, while a button shows the first
        // and uses the plain one as its accessible name.
        m_setter(buttonLabel(text), text);
    }

private:
    Setter m_setter;
    AccountDialogKit::Text m_text;
};

// A button that never had "kitBusy" set reads as not busy and shows its label. The accessible name
// is set in either state, so a busy button still has one.
void kitSetButtonLabel(QAbstractButton *button, const QString &label, const QString &plain)
{
    // Busy, the spinner stands where the label was.
    button->setText(button->property("kitBusy").toBool() ? QString() : label);
    button->setAccessibleName(plain);
}

} // namespace

AccountDialogFrame::AccountDialogFrame(const QString &objectName, int maxWidth, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    setMaximumWidth(maxWidth);
    // No layout of its own: a layout would answer the overlay's
    // height-for-width question in place of heightForWidth() below, and the
    // scroll area it holds has none (the panel came out 0 px high).
    m_scroll = createVerticalScrollArea(this);
    m_scroll->setObjectName(objectName + u"_scroll"_s);
    m_body = new QWidget(m_scroll);
    m_body->setObjectName(u"scroll_content"_s);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(24, 22, 24, 20);
    m_column->setSpacing(12);
    // The column is already the body's layout at this point, as QScrollArea needs it to be when it
    // takes the widget.
    m_scroll->setWidget(m_body);
    new DialogColumnWatcher(m_body, this, [this] { fitScrollBar(); });
}

void AccountDialogFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The bar's policy is chosen for the new size first, so that the scroll area's own resize
    // already lays the column out with it. The geometry is set by hand because the frame has no
    // layout.
    fitScrollBar();
    m_scroll->setGeometry(rect());
}

void AccountDialogFrame::fitScrollBar()
{
    // The scroll area measures the column at the width it has with its bar
    // showing. Once the bar showed for a moment (the panel still growing),
    // the narrower column wrapped into more lines than the panel was sized
    // for, so the bar stayed for good. The frame measures the full width.
    const bool fits = heightForWidth(width()) <= height();
    // A column that needs 500 px in a 500 px frame switches the bar off; at 501 px the bar may
    // show.
    m_scroll->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

QSize AccountDialogFrame::sizeHint() const
{
    return m_body->sizeHint();
}

QSize AccountDialogFrame::minimumSizeHint() const
{
    // The width is the least the content can take, but the height may shrink to 80 px, below which
    // the frame does not ask to go; the column scrolls in what is left.
    return QSize(m_body->minimumSizeHint().width(), 80);
}

int AccountDialogFrame::heightForWidth(int width) const
{
    // A column without wrapped text has no height-for-width of its own.
    const int height = m_column->hasHeightForWidth() ? m_column->totalHeightForWidth(width) : -1;
    // The size hint also stands in when the layout answers 0 or less. Both figures include the
    // column's margins.
    return height > 0 ? height : m_column->totalSizeHint().height();
}

void AccountDialogFrame::closeWith(std::optional<QVariant> result)
{
    if (!Overlay::close(this, std::move(result))) hide();
}

AppLocalizations AccountDialogFrame::texts() const
{
    return AppLocalizations::of(this);
}

namespace AccountDialogKit {

Text same(QString text)
{
    // The text is moved into the function, which can therefore outlive the caller's string.
    return [text = std::move(text)](const AppLocalizations &) { return text; };
}

Text row(QString (AccountDialogTexts::*getter)() const)
{
    // The table is built over the texts for this one call, where the template in the header calls
    // the getter on the texts themselves.
    return [getter](const AppLocalizations &texts) { return (AccountDialogTexts(texts).*getter)(); };
}

void followText(QLabel *label, Text text)
{
    // The bare label pointer stays valid: the setter lives in the follower, which is a child of
    // the label and is deleted with it.
    KitTextFollower::of(label, [label](const QString &, const QString &plain) {
        label->setText(plain);
    })->follow(std::move(text));
}

void followText(QAbstractButton *button, Text text)
{
    KitTextFollower::of(button, [button](const QString &label, const QString &plain) {
        kitSetButtonLabel(button, label, plain);
    })->follow(std::move(text));
}

QString failureText(const std::exception &error, bool everyOccurrence)
{
    // A service message is returned as it is, neither stripped nor trimmed.
    if (const auto *api = dynamic_cast<const ApiException *>(&error)) return api->message();
    QString text;
    if (const auto *format = dynamic_cast<const FormatException *>(&error))
        text = format->message();
    else
        text = QString::fromUtf8(error.what());
    // "Exception: Exception: no reply" becomes "no reply" when every occurrence goes, and
    // "Exception: no reply" when only the first does.
    if (everyOccurrence) {
        text.remove(u"Exception:"_s);
    } else {
        const qsizetype at = text.indexOf(u"Exception: "_s);
        // 11 is the length of "Exception: " with its space.
        if (at >= 0) text.remove(at, 11);
    }
    return text.trimmed();
}

QWidget *iconDisc(AuthIcon icon, const QColor &colour, int size, QWidget *parent)
{
    return new AccountIconDisc(icon, colour, size, parent);
}

QLabel *title(Text text, const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setProperty("role", u"title"_s);
    label->setWordWrap(true);
    followText(label, std::move(text));
    return label;
}

QLabel *muted(Text text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setProperty("role", u"muted"_s);
    label->setWordWrap(true);
    followText(label, std::move(text));
    return label;
}

QString tint(const QColor &colour, double alpha)
{
    QColor c = colour;
    c.setAlphaF(float(alpha));
    // Style sheets read this form with the alpha first: pure red at 0.2 gives "#33ff0000".
    return c.name(QColor::HexArgb);
}

QWidget *noticeBox(const QString &objectName, Colour colour, Text text, QWidget *parent, std::optional<AuthIcon> icon,
                   QLabel **label)
{
    auto *box = new QFrame(parent);
    // The box and its label need different names, as the style sheet below picks the box by its
    // own.
    box->setObjectName(objectName + u"_box"_s);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    QLabel *glyph = nullptr;
    if (icon) {
        glyph = new QLabel(box);
        glyph->setStyleSheet(u"background: transparent; border: none;"_s);
        row->addWidget(glyph, 0, Qt::AlignTop);
    }
    auto *words = new QLabel(box);
    words->setObjectName(objectName);
    words->setWordWrap(true);
    // Markup in the text is shown as typed and not interpreted.
    words->setTextFormat(Qt::PlainText);
    row->addWidget(words, 1);
    followText(words, std::move(text));
    // The box's tint and the text's colour may be the theme's own.
    LiveView::follow(box, [box, glyph, words, icon, colour](const AppLocalizations &, const AppColors &colours) {
        const QColor tone = colour(colours);
        // QLabel derives from QFrame, so a rule without the object name would draw the border and
        // tint around the icon and the words too.
        box->setStyleSheet(u"QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }"_s.arg(
            box->objectName(), tint(tone, 0.08), tint(tone, 0.35)));
        // A pixmap does not follow the theme, so it is rendered again in the new tone.
        if (glyph && icon) glyph->setPixmap(AuthIcons::icon(*icon, tone, 20).pixmap(20, 20));
        words->setStyleSheet(u"background: transparent; border: none; color: %1;"_s.arg(tone.name()));
    });
    if (label) *label = words;
    return box;
}

QWidget *noticeBox(const QString &objectName, const QColor &colour, Text text, QWidget *parent,
                   std::optional<AuthIcon> icon, QLabel **label)
{
    // The wrapper ignores the theme it is handed, so this box keeps the given colour through theme
    // changes.
    return noticeBox(
        objectName, [colour](const AppColors &) { return colour; }, std::move(text), parent, icon, label);
}

QLabel *errorLine(const QString &objectName, QWidget *parent)
{
    auto *line = new QLabel(parent);
    line->setObjectName(objectName);
    line->setWordWrap(true);
    line->setTextFormat(Qt::PlainText);
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    line->setStyleSheet(u"QLabel#%1 { color: %2; background: %3; border-radius: 10px; padding: 8px 12px; }"_s.arg(
        objectName, colors.danger.name(), tint(colors.danger, 0.10)));
    // Stays hidden until setError() gives it a text.
    line->hide();
    return line;
}

QLabel *fieldError(const QString &objectName, QWidget *parent)
{
    auto *line = new QLabel(parent);
    line->setObjectName(objectName);
    line->setWordWrap(true);
    line->setTextFormat(Qt::PlainText);
    line->setStyleSheet(u"color: %1; font-size: 12px;"_s.arg(AppTheme::colors(AppTheme::isDark()).danger.name()));
    line->hide();
    return line;
}

QLabel *fieldLabel(Text text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setStyleSheet(u"font-weight: 600;"_s);
    followText(label, std::move(text));
    return label;
}

void setError(QLabel *line, const std::optional<Text> &text)
{
    // Without a text the follower gets an empty function, so the old message is cleared and a
    // language switch cannot bring it back.
    followText(line, text.value_or(Text()));
    // Visibility goes by the optional and not by the words: a Text that is set but empty shows an
    // empty line.
    line->setVisible(text.has_value());
}

QPushButton *button(const QString &objectName, const QString &variant, Text label, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setProperty("variant", variant);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(40);
    followText(b, std::move(label));
    return b;
}

QProgressBar *addSpinner(QPushButton *button)
{
    auto *inside = new QHBoxLayout(button);
    inside->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new QProgressBar(button);
    // Taken from the button's name as it is now, so the button must be named before this call.
    spinner->setObjectName(button->objectName() + u"_progress"_s);
    // A range of 0 to 0 makes the bar a busy indicator with no progress value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(18, 18);
    spinner->hide();
    inside->addWidget(spinner, 0, Qt::AlignCenter);
    return spinner;
}

void setBusyLabel(QPushButton *button, QProgressBar *spinner, bool busy, Text label)
{
    // Set before followText(), which applies the label at once and reads this property. In the
    // other order a button turning busy would keep its label under the spinner, and one turning
    // idle would stay blank.
    button->setProperty("kitBusy", busy);
    followText(button, std::move(label));
    spinner->setVisible(busy);
}

QWidget *field(const QString &objectName, Text hint, bool secret, QWidget *parent, QLineEdit **edit, QToolButton **eye)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *line = new QLineEdit(row);
    line->setObjectName(objectName);
    line->setMinimumHeight(40);
    layout->addWidget(line, 1);
    *edit = line;
    QToolButton *toggle = nullptr;
    if (secret) {
        line->setEchoMode(QLineEdit::Password);
        // Input methods and the context menu stay off while the text is shown too, since the eye
        // button changes only the echo mode.
        line->setAttribute(Qt::WA_InputMethodEnabled, false);
        line->setContextMenuPolicy(Qt::NoContextMenu);
        toggle = new QToolButton(row);
        toggle->setObjectName(objectName + u"_visibility"_s);
        toggle->setAutoRaise(true);
        toggle->setCursor(Qt::PointingHandCursor);
        // A click on the eye does not take the focus from the field, while Tab still reaches the
        // button.
        toggle->setFocusPolicy(Qt::TabFocus);
        // The icon tells the present state, eyeOff while the text is hidden. The same function
        // serves theme changes and clicks.
        const auto update = [line, toggle] {
            const QColor muted = AppTheme::colors(AppTheme::isDark()).textMuted;
            toggle->setIcon(
                AuthIcons::icon(line->echoMode() == QLineEdit::Password ? AuthIcon::eyeOff : AuthIcon::eye, muted, 20));
        };
        LiveView::follow(toggle, [update](const AppLocalizations &, const AppColors &) { update(); });
        QObject::connect(toggle, &QToolButton::clicked, line, [line, update] {
            line->setEchoMode(line->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
            update();
        });
        layout->addWidget(toggle);
        // Written only for a secret field; otherwise the caller's pointer keeps the value it had.
        if (eye) *eye = toggle;
    }
    // A dialog that words its placeholder itself (one field for two uses)
    // passes none.
    if (hint) {
        // The hint is read again at each language switch. The eye has no text of its own, so it
        // takes the field's name as its accessible name.
        LiveView::follow(line, [line, toggle, hint](const AppLocalizations &texts, const AppColors &) {
            const QString text = hint(texts);
            line->setPlaceholderText(text);
            line->setAccessibleName(text);
            if (toggle) toggle->setAccessibleName(text);
        });
    }
    return row;
}

QWidget *checkRow(const QString &objectName, Text text, QWidget *parent, QCheckBox **box)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *check = new QCheckBox(row);
    check->setObjectName(objectName);
    check->setCursor(Qt::PointingHandCursor);
    // Keeps the box beside the first line when the label wraps.
    layout->addWidget(check, 0, Qt::AlignTop);
    // The words stand in a label of their own because QCheckBox does not wrap its text. The box
    // therefore has none and gets the words as its accessible name below.
    auto *label = new AccountCheckLabel(check, row);
    layout->addWidget(label, 1);
    LiveView::follow(label, [label, check, text](const AppLocalizations &texts, const AppColors &) {
        const QString words = text ? text(texts) : QString();
        label->setText(words);
        check->setAccessibleName(words);
    });
    *box = check;
    return row;
}

} // namespace AccountDialogKit
