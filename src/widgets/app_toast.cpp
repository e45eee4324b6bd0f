/*
 * Puts a short message bar on a window's overlay layer, slides and fades it in, and removes it
 * when its time is up, its button is pressed or another toast is asked for. The static calls clear
 * the old bar, find the host widget and build an AppToastView, which runs itself from then on. Its
 * constructor starts a slide animation and a life timer; the timer turns the animation round, and
 * the end of that backward run disposes of the widget. The timed and the immediate removal both
 * end in dismiss(), which also clears the pointer the two classes share, currentToast().
 */
#include "widgets/app_toast.h"

#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// With kMaxWidth this bounds the bar: a 400 wide window allows 400 - 2 * 20 = 360, while an 800
// wide one would allow 760 and is held to 560.
constexpr int kSideMargin = 20;
constexpr int kMaxWidth = 560;
// Space under the bar while no on-screen keyboard shows; with one, the gap is the keyboard's
// height plus kKeyboardGap.
constexpr int kBottomGap = 64;
constexpr int kKeyboardGap = 16;
constexpr int kToastIconSize = 19;
const QColor kBarColour(0x1F, 0x20, 0x24, 235);
const QColor kActionColour(0xFF, 0x8A, 0x50);

// A QPointer because the toast is a child of its host: when the host is destroyed and takes the
// toast along, this turns null instead of dangling.
QPointer<AppToastView> &currentToast()
{
    static QPointer<AppToastView> toast;
    return toast;
}

// The toast's icon, drawn in its colour so that any colour can be asked for.
class ToastIcon : public QWidget
{
public:
    ToastIcon(AppToast::Icon icon, QColor colour, QWidget *parent) : QWidget(parent), m_icon(icon), m_colour(colour)
    {
        setFixedSize(kToastIconSize, kToastIconSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Insets the 19 px square to 16 px, so c is (9.5, 9.5) and r is 8. Half the width of the
        // circle's pen, 0.9, then still fits inside the widget.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QPen pen(m_colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        const QPointF c = box.center();
        const qreal r = box.width() / 2;
        switch (m_icon) {
        case AppToast::Icon::None:
            return;
        case AppToast::Icon::Error:
        case AppToast::Icon::Info: {
            const bool error = m_icon == AppToast::Icon::Error;
            p.setPen(pen);
            p.drawEllipse(box);
            // Error draws an exclamation mark, Info the same parts turned round into an i. With r
            // = 8 the error stem runs from 4 above the centre to 0.8 below, its dot 3.6 below; the
            // info stem runs from 0.4 above to 4 below, its dot 3.36 above.
            const qreal top = error ? c.y() - r * 0.5 : c.y() - r * 0.05;
            const qreal bottom = error ? c.y() + r * 0.1 : c.y() + r * 0.5;
            p.drawLine(QPointF(c.x(), top), QPointF(c.x(), bottom));
            p.setPen(Qt::NoPen);
            p.setBrush(m_colour);
            p.drawEllipse(QPointF(c.x(), error ? c.y() + r * 0.45 : c.y() - r * 0.42), 1.2, 1.2);
            return;
        }
        case AppToast::Icon::Success: {
            p.setPen(Qt::NoPen);
            p.setBrush(m_colour);
            p.drawEllipse(box);
            QPen tick(Qt::white, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(tick);
            p.setBrush(Qt::NoBrush);
            QPainterPath path;
            path.moveTo(c.x() - r * 0.45, c.y() + r * 0.02);
            path.lineTo(c.x() - r * 0.1, c.y() + r * 0.36);
            path.lineTo(c.x() + r * 0.48, c.y() - r * 0.3);
            p.drawPath(path);
            return;
        }
        case AppToast::Icon::Warning: {
            QPainterPath triangle;
            triangle.moveTo(c.x(), box.top());
            triangle.lineTo(box.right(), box.bottom() - 1);
            triangle.lineTo(box.left(), box.bottom() - 1);
            triangle.closeSubpath();
            p.setPen(QPen(m_colour, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(m_colour);
            p.drawPath(triangle);
            // The mark takes the bar's own colour, so it looks cut out of the filled triangle. The
            // round cap is what turns drawPoint() into a dot as wide as the pen.
            p.setPen(QPen(kBarColour, 1.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(c.x(), c.y() - r * 0.25), QPointF(c.x(), c.y() + r * 0.3));
            p.drawPoint(QPointF(c.x(), c.y() + r * 0.62));
            return;
        }
        }
    }

private:
    AppToast::Icon m_icon;
    QColor m_colour;
};

} // namespace

void AppToast::show(QWidget *context, const QString &message, const Options &options)
{
    // Runs before the checks, so a call with a null context or no host still takes down the toast
    // on screen. It must also precede the assignment below, which would otherwise drop the shared
    // pointer to a toast that is still showing.
    hide();
    if (!context) return;
    // The toast lives on the window's overlay layer, above open dialogs.
    QWidget *host = OverlayLayer::hostFor(context);
    if (!host) return;
    currentToast() = new AppToastView(host, message, options);
}

void AppToast::show(QWidget *context, Text message, const Options &options)
{
    // As in the other overload, the old toast goes even when nothing replaces it. An empty
    // `message` function is turned away because it would give a bar without words.
    hide();
    if (!context || !message) return;
    QWidget *host = OverlayLayer::hostFor(context);
    if (!host) return;
    // The plain message is left empty here; the words come from the function, through the language
    // callback set up in the constructor.
    currentToast() = new AppToastView(host, QString(), options, std::move(message));
}

void AppToast::showError(QWidget *context, Text message, int durationMs, Action action)
{
    show(context, std::move(message), Options{durationMs, Icon::Error, QColor(0xEF, 0x44, 0x44), std::move(action)});
}

void AppToast::showInfo(QWidget *context, Text message, int durationMs, Action action)
{
    show(context, std::move(message), Options{durationMs, Icon::Info, QColor(0xEE, 0x6C, 0x38), std::move(action)});
}

void AppToast::showSuccess(QWidget *context, Text message, Action action)
{
    show(context, std::move(message), Options{2500, Icon::Success, QColor(0x10, 0xB9, 0x81), std::move(action)});
}

void AppToast::showWarning(QWidget *context, Text message)
{
    show(context, std::move(message), Options{3000, Icon::Warning, QColor(0xF5, 0x9E, 0x0B), {}});
}

void AppToast::showError(QWidget *context, const QString &message, int durationMs, Action action)
{
    show(context, message, Options{durationMs, Icon::Error, QColor(0xEF, 0x44, 0x44), std::move(action)});
}

void AppToast::showInfo(QWidget *context, const QString &message, int durationMs, Action action)
{
    show(context, message, Options{durationMs, Icon::Info, QColor(0xEE, 0x6C, 0x38), std::move(action)});
}

void AppToast::showSuccess(QWidget *context, const QString &message, Action action)
{
    show(context, message, Options{2500, Icon::Success, QColor(0x10, 0xB9, 0x81), std::move(action)});
}

void AppToast::showWarning(QWidget *context, const QString &message)
{
    show(context, message, Options{3000, Icon::Warning, QColor(0xF5, 0x9E, 0x0B), {}});
}

void AppToast::hide()
{
    if (AppToastView *toast = currentToast()) toast->dismiss();
    currentToast() = nullptr;
}

AppToastView *AppToast::current()
{
    return currentToast();
}

AppToastView::AppToastView(QWidget *window, const QString &message, const AppToast::Options &options,
                           AppToast::Text messageOf)
    : QWidget(window), m_window(window)
{
    setObjectName(u"app_toast"_s);
    // The bar is painted here; a background rule of the window's style sheet
    // must not reach the toast or its parts.
    setAttribute(Qt::WA_StyledBackground, false);
    setStyleSheet(u"background: transparent;"_s);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(10);
    if (options.icon != AppToast::Icon::None) {
        auto *icon = new ToastIcon(options.icon, options.iconColor, this);
        icon->setObjectName(u"app_toast_icon"_s);
        layout->addWidget(icon, 0, Qt::AlignVCenter);
    }

    m_message = new QLabel(message, this);
    m_message->setObjectName(u"app_toast_message"_s);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setStyleSheet(u"color: white; font-size: 14px; background: transparent;"_s);
    layout->addWidget(m_message, 1);

    // Either kind of label will do, but without a callback there is no button. m_actionButton then
    // stays null, which the language callback checks for.
    const bool hasAction = (!options.action.label.isEmpty() || options.action.labelOf) && options.action.onAction;
    if (hasAction) {
        auto *divider = new QFrame(this);
        divider->setObjectName(u"app_toast_divider"_s);
        divider->setFixedSize(1, 18);
        divider->setStyleSheet(u"background: rgba(255, 255, 255, 60);"_s);
        layout->addWidget(divider, 0, Qt::AlignVCenter);

        m_actionButton = new QPushButton(options.action.label, this);
        m_actionButton->setObjectName(u"app_toast_action"_s);
        m_actionButton->setFlat(true);
        m_actionButton->setCursor(Qt::PointingHandCursor);
        m_actionButton->setStyleSheet(
            u"QPushButton { color: %1; font-weight: 600; border: none; background: transparent; padding: 4px; }"_s.arg(
                kActionColour.name()));
        m_onAction = options.action.onAction;
        connect(m_actionButton, &QPushButton::clicked, this, &AppToastView::onActionClicked);
        layout->addWidget(m_actionButton, 0, Qt::AlignVCenter);
    } else {
        // A toast without a button must not swallow taps meant for the screen.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    m_opacity = new QGraphicsOpacityEffect(this);
    // Invisible until the animation takes over, so the bar does not flash up at full strength when
    // it is shown below.
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);

    // Drives setProgress() through the property's name. One animation serves both ways: forwards
    // for the slide-in, backwards for the slide-out.
    m_animation = new QPropertyAnimation(this, "progress", this);
    m_animation->setDuration(AppToast::kSlideMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // The signal comes at the end of either run. After the slide-in there is nothing to do; only
    // the backward run that expire() sets off ends in removal.
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        if (m_animation->direction() == QAbstractAnimation::Backward) dismiss();
    });

    m_lifeTimer = new QTimer(this);
    m_lifeTimer->setObjectName(u"app_toast_timer"_s);
    m_lifeTimer->setSingleShot(true);
    // A negative duration counts as 0, which fires as soon as the event loop gets to it.
    m_lifeTimer->setInterval(std::max(0, options.durationMs));
    connect(m_lifeTimer, &QTimer::timeout, this, &AppToastView::expire);

    // Texts of the tables follow a language switch while the toast shows.
    if (messageOf || options.action.labelOf) {
        // The functions are captured by value because `options` belongs to the caller and may be
        // gone when the language changes. New words can alter the width and the number of lines,
        // hence the place() at the end.
        LiveView::follow(this, [this, messageOf, labelOf = options.action.labelOf](const AppLocalizations &texts,
                                                                                   const AppColors &) {
            if (messageOf) m_message->setText(messageOf(texts));
            if (labelOf && m_actionButton) m_actionButton->setText(labelOf(texts));
            if (m_window) place();
        });
    }

    window->installEventFilter(this);
    // Sets the geometry before the widget is shown, so that it first appears at its starting
    // position and not in the window's corner.
    place();
    QWidget::show();
    OverlayLayer::attach(window, this, OverlayTier::toast);
    m_animation->start();
    m_lifeTimer->start();
}

void AppToastView::setProgress(qreal progress)
{
    // Stored first because place() reads it for the vertical offset. One value thus keeps the fade
    // and the slide in step.
    m_progress = progress;
    m_opacity->setOpacity(progress);
    place();
}

void AppToastView::expire()
{
    if (m_dismissed) return;
    m_lifeTimer->stop();
    // Runs the slide-in backwards from wherever it stands.
    m_animation->setDirection(QAbstractAnimation::Backward);
    // If the life time is shorter than the 220 ms slide-in, the animation is still running and the
    // new direction is enough. A finished one has to be started again, and going backwards it
    // begins at its end, progress 1.
    if (m_animation->state() != QAbstractAnimation::Running) m_animation->start();
}

void AppToastView::dismiss()
{
    if (m_dismissed) return;
    // Set before the teardown, so that a later or nested call returns at once and a pending
    // expire() does nothing.
    m_dismissed = true;
    m_lifeTimer->stop();
    m_animation->stop();
    if (m_window) m_window->removeEventFilter(this);
    // Clears the shared pointer only while it still means this toast; a newer one must not be
    // forgotten.
    if (currentToast() == this) currentToast() = nullptr;
    QWidget::hide();
    // Deletion waits for the event loop because this can run inside a signal of the toast's own
    // button or animation, and the sender must survive until its signal returns. The hide() above
    // already took the bar off the screen.
    deleteLater();
}

void AppToastView::onActionClicked()
{
    // A local copy, so the callable stays alive even if the action destroys the window and this
    // toast with it. The toast goes first, which leaves the screen clear for a dialog or a new
    // toast the action may open.
    const std::function<void()> action = m_onAction;
    dismiss();
    if (action) action();
}

// As wide as the text on one line if that fits, else the widest allowed, with the height following
// from the word wrap. An error toast with a 100 px text and no button asks for 40 of margins + 100
// + 4 of slack + 19 for the icon + 10 of spacing = 173.
QSize AppToastView::sizeHint() const
{
    const int available = m_window ? std::min(m_window->width() - 2 * kSideMargin, kMaxWidth) : kMaxWidth;
    const QMargins margins = layout()->contentsMargins();
    m_message->ensurePolished(); // measure with the style sheet's font
    int natural = margins.left() + margins.right() + m_message->fontMetrics().horizontalAdvance(m_message->text()) + 4;
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // The minimum size matters for the icon: a plain QWidget has no valid size hint, so its
        // width comes from what setFixedSize() set.
        if (child != m_message && !child->isHidden())
            natural += child->sizeHint().expandedTo(child->minimumSize()).width() + layout()->spacing();
    }
    // In a window narrower than both side margins `available` is negative; the width then stops at
    // 0.
    const int width = std::max(0, std::min(natural, available));
    const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : layout()->sizeHint().height();
    return {width, height};
}

bool AppToastView::eventFilter(QObject *watched, QEvent *event)
{
    // The toast's position is relative to the window, so a resize calls for a new one and a move
    // does not. The event is only observed and still reaches the window.
    if (watched == m_window && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void AppToastView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBarColour);
    p.drawRoundedRect(QRectF(rect()), 24, 24);
}

// Centres the bar and adds the slide offset to its resting line. In a 600 high window a 44 high
// bar rests at 600 - 64 - 44 = 492 and starts 44 / 4 = 11 lower, at 503. Over a 250 high keyboard
// the gap becomes 266 and the bar rests at 290.
void AppToastView::place()
{
    if (!m_window) return;
    const QSize size = sizeHint();
    int bottomGap = kBottomGap;
    const QInputMethod *input = QGuiApplication::inputMethod();
    // A keyboard reported as visible but with an empty rectangle covers nothing, so the usual gap
    // stays.
    if (input && input->isVisible() && input->keyboardRectangle().height() > 0)
        bottomGap = static_cast<int>(input->keyboardRectangle().height()) + kKeyboardGap;
    const int x = (m_window->width() - size.width()) / 2;
    const int restingY = m_window->height() - bottomGap - size.height();
    // Slides up from a quarter of its height below its place.
    const int y = restingY + static_cast<int>((1.0 - m_progress) * size.height() / 4.0);
    setGeometry(x, y, size.width(), size.height());
}
