#include "widgets/overlay/overlay_layer.h"

#include "core/platform/shortcut_keys.h"
#include "core/utils/responsive_layout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <coroutine>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr const char *kHostProperty = "qzOverlayHost";
constexpr const char *kTierProperty = "qzOverlayTier";
constexpr const char *kSequenceProperty = "qzOverlaySequence";
constexpr const char *kWatcherName = "overlay_layer_watcher";
constexpr int kDialogMarginX = 16;
constexpr int kDialogMarginY = 12;
constexpr int kEnterMs = 200;

// Keeps the overlays on top when the host gains children after them.
class LayerWatcher : public QObject
{
public:
    explicit LayerWatcher(QWidget *host) : QObject(host), m_host(host)
    {
        setObjectName(QString::fromLatin1(kWatcherName));
        host->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_host && event->type() == QEvent::ChildAdded && !m_pending) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] {
                m_pending = false;
                OverlayLayer::restack(m_host);
            });
        }
        return false;
    }

private:
    QWidget *m_host;
    bool m_pending = false;
};

// Return or keypad Enter with no modifier of a shortcut: Num Lock (the
// keypad modifier) or a locked level-3 shift (the group switch) leaves it Enter.
bool isEnterKey(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           ShortcutKeys::shortcutModifiers(*key) == Qt::NoModifier;
}

// Enter activates the focused button as Space does, as on every desktop:
// Qt's buttons take Enter only inside a QDialog, and this app's dialogs,
// sheets, cards and tiles are overlays and buttons of its own.
class EnterActivatesButtons : public QObject
{
public:
    explicit EnterActivatesButtons(QObject *parent) : QObject(parent) { setObjectName(QString::fromLatin1(kName)); }

    static void installOnce()
    {
        // By name: without Q_OBJECT a typed findChild matches any child.
        if (!qApp || qApp->findChild<QObject *>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly)) return;
        qApp->installEventFilter(new EnterActivatesButtons(qApp));
    }

protected:
    static constexpr const char *kName = "overlay_enter_activates_buttons";

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible()) return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!isEnterKey(key)) return false;
        // One activation per press, not one per repeat of a held key.
        if (!key->isAutoRepeat()) button->click();
        return true;
    }
};

// The panel that holds the content: the theme's surface with rounded corners
// (only the top ones for a bottom sheet).
class OverlayPanel : public QWidget
{
public:
    OverlayPanel(const OverlayOptions &options, QWidget *parent) : QWidget(parent), m_options(options)
    {
        setObjectName(u"overlay_panel"_s);
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_options.paintsSurface) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A hairline keeps a dark surface apart from the dimmed page.
        const QColor base = palette().color(QPalette::Base);
        if (base.lightness() < 128) {
            p.setPen(QPen(palette().color(QPalette::Mid), 1));
        } else {
            p.setPen(Qt::NoPen);
        }
        p.setBrush(base);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = m_options.cornerRadius;
        QPainterPath path;
        if (m_options.presentation == OverlayOptions::Presentation::bottomSheet) {
            path.addRoundedRect(r.adjusted(0, 0, 0, radius), radius, radius);
        } else {
            path.addRoundedRect(r, radius, radius);
        }
        p.drawPath(path);
    }

private:
    OverlayOptions m_options;
};

// Waits for an entry's answer. Resumes the waiting coroutine right inside the
// signal, also when the entry is being destroyed: a queued resume would be
// dropped together with the entry.
struct EntryAnswer
{
    OverlayEntry *entry;
    std::optional<QVariant> result;
    QMetaObject::Connection connection;

    bool await_ready() const noexcept { return entry->isClosing(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        connection =
            QObject::connect(entry, &OverlayEntry::finished, entry, [this, waiting](std::optional<QVariant> answer) {
                QObject::disconnect(connection);
                result = std::move(answer);
                waiting.resume();
            });
    }
    std::optional<QVariant> await_resume() { return std::move(result); }
};

// Where the keyboard goes when an overlay closes and nothing it can return
// to is left: the outermost widget under `host` that takes the focus itself
// (a screen, whose shortcuts then work at once), overlays excepted.
QWidget *outermostFocusable(QWidget *host)
{
    QList<QWidget *> level{host};
    while (!level.isEmpty()) {
        QList<QWidget *> next;
        for (QWidget *w : std::as_const(level)) {
            if (w != host && (w->focusPolicy() & Qt::StrongFocus) == Qt::StrongFocus && w->isEnabled() &&
                w->isVisible())
                return w;
            for (QWidget *child : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (!child->isWindow() && !child->property(kTierProperty).isValid() && child->isVisible())
                    next.append(child);
            }
        }
        level = next;
    }
    return nullptr;
}

// The keyboard of a window never stays nowhere while nothing is open over
// its screen. An overlay gives the focus back to what had it when it closes;
// that control can go right after (the list or panel rebuilt by the change
// the overlay made, a record removed by a sync), and a widget deleted or
// cleared with the focus leaves it with nobody: the screen's shortcuts then
// did nothing until a click. One turn later, if nothing took it meanwhile
// and the window is still the active one, it goes to the screen under the
// host, as when an overlay closes with nothing to return to. While an
// overlay is open, the overlay's own watch brings the focus back into it.
//
// The desktop types into the window it gave the keyboard to, and the keys go
// to that window's focus widget whether or not Qt counts the window as active.
// After a window of the app's own closes (a file picker), Qt may count none as
// active while the desktop types into this one: a control deleted or hidden
// with the focus then leaves the window with no focus widget, nobody hears of
// it (the application's focus was already none), and every key went to the
// window itself, where nothing answers; buttons did not show their focus nor
// take Enter either. A key that reaches a window while no window is active
// activates it, and a key that reaches the window itself goes to what would
// have had it: the open overlay on top, else the screen.
class FocusKeeper : public QObject
{
public:
    explicit FocusKeeper(QObject *parent) : QObject(parent)
    {
        setObjectName(QString::fromLatin1(kName));
        qApp->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            if (now || !old) return;
            // `old` may be in its destructor: only its host is kept.
            QPointer<QWidget> host(OverlayLayer::hostFor(old));
            if (!host) return;
            QTimer::singleShot(0, this, [host] {
                if (!host || QApplication::focusWidget() || !host->isVisible() || !host->isActiveWindow()) return;
                if (OverlayEntry::topOf(host)) return;
                if (QWidget *screen = outermostFocusable(host)) screen->setFocus(Qt::OtherFocusReason);
            });
        });
    }

    static void installOnce()
    {
        // By name: without Q_OBJECT a typed findChild matches any child.
        if (!qApp || qApp->findChild<QObject *>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly)) return;
        new FocusKeeper(qApp);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        auto *target = static_cast<QWidget *>(watched);
        QWidget *window = target->window();
        if (!window->isVisible() || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
            return false;
        if (!QApplication::activeWindow() && !QApplication::activePopupWidget()) window->activateWindow();
        if (target != window || window->focusWidget() || !hasMarkedHost(window)) return false;
        if (OverlayEntry *top = topEntryIn(window)) {
            top->focusFirst();
        } else if (QWidget *screen = outermostFocusable(window)) {
            screen->setFocus(Qt::OtherFocusReason);
        }
        QWidget *receiver = window->focusWidget();
        if (!receiver) return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                       key->nativeModifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
        QCoreApplication::sendEvent(receiver, &copy);
        return true;
    }

private:
    static bool hasMarkedHost(const QWidget *window)
    {
        if (window->property(kHostProperty).toBool()) return true;
        const QList<QWidget *> children = window->findChildren<QWidget *>();
        return std::any_of(children.cbegin(), children.cend(),
                           [](const QWidget *w) { return w->property(kHostProperty).toBool(); });
    }

    // The open modal overlay opened last among the window's shown ones.
    static OverlayEntry *topEntryIn(const QWidget *window)
    {
        OverlayEntry *top = nullptr;
        qint64 best = -1;
        for (OverlayEntry *entry : window->findChildren<OverlayEntry *>()) {
            const qint64 sequence = entry->property(kSequenceProperty).toLongLong();
            if (!entry->isClosing() && entry->isVisible() && sequence > best) {
                best = sequence;
                top = entry;
            }
        }
        return top;
    }

    static constexpr const char *kName = "overlay_focus_keeper";
};

// A field takes the keyboard first: typing then lands where it is meant to.
bool isTextField(const QWidget *w)
{
    return w->inherits("QLineEdit") || w->inherits("QTextEdit") || w->inherits("QPlainTextEdit") ||
           w->inherits("QAbstractSpinBox");
}

int contentHeightFor(QWidget *panel, int width)
{
    QLayout *layout = panel->layout();
    if (layout && layout->hasHeightForWidth()) return layout->totalHeightForWidth(width);
    return panel->sizeHint().height();
}

} // namespace

void OverlayLayer::markHost(QWidget *host)
{
    if (host) host->setProperty(kHostProperty, true);
    EnterActivatesButtons::installOnce();
    FocusKeeper::installOnce();
}

QWidget *OverlayLayer::hostFor(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (w->property(kHostProperty).toBool()) return const_cast<QWidget *>(w);
        if (w->isWindow()) break;
    }
    return context ? context->window() : nullptr;
}

void OverlayLayer::attach(QWidget *host, QWidget *overlay, OverlayTier tier)
{
    static qint64 sequence = 0;
    EnterActivatesButtons::installOnce();
    FocusKeeper::installOnce();
    overlay->setProperty(kTierProperty, static_cast<int>(tier));
    overlay->setProperty(kSequenceProperty, ++sequence);
    if (!host->findChild<QObject *>(QString::fromLatin1(kWatcherName), Qt::FindDirectChildrenOnly))
        new LayerWatcher(host);
    restack(host);
}

void OverlayLayer::restack(QWidget *host)
{
    if (!host) return;
    QList<QWidget *> overlays;
    for (QWidget *child : host->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->property(kTierProperty).isValid()) overlays.append(child);
    }
    std::stable_sort(overlays.begin(), overlays.end(), [](const QWidget *a, const QWidget *b) {
        const int ta = a->property(kTierProperty).toInt();
        const int tb = b->property(kTierProperty).toInt();
        if (ta != tb) return ta < tb;
        return a->property(kSequenceProperty).toLongLong() < b->property(kSequenceProperty).toLongLong();
    });
    for (QWidget *overlay : overlays)
        overlay->raise();
}

OverlayEntry::OverlayEntry(QWidget *host, QWidget *content, OverlayOptions options)
    : QWidget(host), m_host(host), m_content(content), m_options(std::move(options))
{
    setObjectName(m_options.objectName);
    setAttribute(Qt::WA_StyledBackground, false);
    setFocusPolicy(Qt::StrongFocus);
    m_focusBefore = QApplication::focusWidget();

    m_panel = new OverlayPanel(m_options, this);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content->setParent(m_panel);
    layout->addWidget(content);
    content->show();

    host->installEventFilter(this);
    setGeometry(host->rect());
    OverlayLayer::attach(host, this, OverlayTier::modal);
    m_progress = 0;
    place();
    QWidget::show();

    m_animation = new QPropertyAnimation(this, "progress", this);
    m_animation->setDuration(kEnterMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->start();
    // Keys meant for the screen behind reach the overlay instead (see
    // eventFilter) while it is open.
    qApp->installEventFilter(this);
    // A host that is hidden (the app lock's content while locked) keeps its
    // overlays out of sight: they take the keyboard only once shown.
    if (isVisible()) focusFirst();
    // A focused control that goes away (deleted, or a form rebuilt under it)
    // leaves the keyboard nowhere: it comes back into the topmost overlay,
    // not to the screen behind, once the removal is over.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now || m_closed) return;
        QTimer::singleShot(0, this, [this] {
            if (m_closed || QApplication::focusWidget() || topOf(m_host) != this || !isActiveWindow() || !isVisible())
                return;
            focusFirst();
        });
    });
}

OverlayEntry::~OverlayEntry()
{
    // A host that goes away takes its overlays along: their callers still get
    // their answer (none).
    qApp->removeEventFilter(this);
    // Children deleted after this destructor still move the focus, while
    // this object is only a QWidget any more: the focus watch goes first.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    if (!m_closed) {
        m_closed = true;
        emit finished(std::nullopt);
    }
}

void OverlayEntry::finish(std::optional<QVariant> result)
{
    if (m_closed) return;
    m_closed = true;
    if (m_host) m_host->removeEventFilter(this);
    qApp->removeEventFilter(this);
    const bool focusInside = isAncestorOf(QApplication::focusWidget()) || hasFocus();
    hide();
    // Back where it was; with nothing left to go back to, to the screen
    // below, so that its shortcuts work without a click first.
    if (focusInside || !QApplication::focusWidget()) {
        if (m_focusBefore && m_focusBefore->isVisible() && !isAncestorOf(m_focusBefore)) {
            m_focusBefore->setFocus(Qt::OtherFocusReason);
        } else if (OverlayEntry *below = topOf(m_host)) {
            below->focusFirst();
        } else if (QWidget *screen = m_host ? outermostFocusable(m_host) : nullptr) {
            screen->setFocus(Qt::OtherFocusReason);
        }
    }
    deleteLater();
    emit finished(std::move(result));
}

OverlayEntry *OverlayEntry::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *entry = qobject_cast<OverlayEntry *>(const_cast<QWidget *>(w))) return entry;
    }
    return nullptr;
}

OverlayEntry *OverlayEntry::topOf(const QWidget *host)
{
    if (!host) return nullptr;
    OverlayEntry *top = nullptr;
    qint64 best = -1;
    for (OverlayEntry *entry : host->findChildren<OverlayEntry *>(Qt::FindDirectChildrenOnly)) {
        const qint64 seq = entry->property(kSequenceProperty).toLongLong();
        if (!entry->m_closed && seq > best) {
            best = seq;
            top = entry;
        }
    }
    return top;
}

void OverlayEntry::setProgress(qreal progress)
{
    m_progress = progress;
    place();
    update();
}

QRect OverlayEntry::panelGeometry() const
{
    const QSize host = size();
    if (m_options.presentation == OverlayOptions::Presentation::bottomSheet) {
        const int width = static_cast<int>(std::min<double>(m_options.maxWidth, host.width()));
        const int limit = static_cast<int>(m_options.maxHeightFactor * host.height());
        const int height = m_options.fillsHost ? limit : std::clamp(contentHeightFor(m_panel, width), 0, limit);
        const int y = host.height() - static_cast<int>(height * m_progress);
        return {(host.width() - width) / 2, y, width, height};
    }
    const QSizeF limits =
        ResponsiveLayout::getDialogConstraints(QSizeF(host), m_options.maxHeightFactor, m_options.maxWidth);
    const int width = static_cast<int>(std::min<double>(limits.width(), host.width() - 2 * kDialogMarginX));
    const int maxHeight = static_cast<int>(std::min<double>(limits.height(), host.height() - 2 * kDialogMarginY));
    const int height = std::clamp(contentHeightFor(m_panel, width), 0, std::max(0, maxHeight));
    return {(host.width() - width) / 2, (host.height() - height) / 2, width, height};
}

void OverlayEntry::place()
{
    m_panel->setGeometry(panelGeometry());
}

bool OverlayEntry::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
        // Nothing under the barrier may react.
        event->accept();
        return true;
    case QEvent::LayoutRequest:
        place();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool OverlayEntry::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden overlay (its host locked away) takes no keys: they belong to
    // what is on screen, the lock view's button among them.
    if (event->type() == QEvent::KeyPress && !m_closed && watched->isWidgetType() && isVisible()) {
        // A key aimed at a widget of this window outside the topmost overlay
        // (the focus was left behind, or went there by a click): the overlay
        // takes the focus and the key, so that Tab stays inside it and
        // Escape closes it rather than acting on the screen behind.
        auto *target = static_cast<QWidget *>(watched);
        // Toasts and the privacy cover sit above the modal tier: theirs.
        int tier = 0;
        for (const QWidget *w = target; w && w != m_host; w = w->parentWidget())
            tier = std::max(tier, w->property(kTierProperty).toInt());
        if (m_host && target->window() == window() && OverlayEntry::of(target) != this && topOf(m_host) == this &&
            tier < static_cast<int>(OverlayTier::toast)) {
            focusFirst();
            QWidget *inside = QApplication::focusWidget();
            if (!inside || !(inside == this || isAncestorOf(inside))) inside = this;
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return true;
            // With its native codes: a Ctrl chord is read by the key's letter from them.
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                           key->nativeModifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
            QCoreApplication::sendEvent(inside, &copy);
            return true;
        }
    }
    if (watched == m_host && event->type() == QEvent::Resize) {
        setGeometry(m_host->rect());
        place();
    }
    if (watched == m_panel && event->type() == QEvent::LayoutRequest) place();
    return QWidget::eventFilter(watched, event);
}

void OverlayEntry::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_options.escapeDismissible && topOf(m_host) == this) {
        finish(std::nullopt);
    } else if (isEnterKey(event) && !event->isAutoRepeat() && topOf(m_host) == this) {
        // Enter that nothing took activates the default button. A field or
        // a list passes Enter on after its own answer to it (a submit, an
        // activated row), so Enter from those is left to that answer.
        const QWidget *focus = QApplication::focusWidget();
        if (!focus || !(isTextField(focus) || focus->inherits("QAbstractItemView"))) {
            for (auto *button : m_panel->findChildren<QPushButton *>()) {
                if (button->isDefault() && button->isEnabled() && button->isVisibleTo(m_panel)) {
                    button->click();
                    break;
                }
            }
        }
    }
    // Keys the content did not take stop here, not in the screen below.
    event->accept();
}

void OverlayEntry::mousePressEvent(QMouseEvent *event)
{
    m_pressOnBarrier = !m_panel->geometry().contains(event->position().toPoint());
    event->accept();
}

void OverlayEntry::mouseReleaseEvent(QMouseEvent *event)
{
    const bool onBarrier = !m_panel->geometry().contains(event->position().toPoint());
    if (m_pressOnBarrier && onBarrier && m_options.barrierDismissible) finish(std::nullopt);
    m_pressOnBarrier = false;
    event->accept();
}

void OverlayEntry::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(110 * m_progress)));
}

QList<QWidget *> OverlayEntry::focusChain() const
{
    QList<QWidget *> chain;
    QWidget *w = m_panel;
    do {
        w = w->nextInFocusChain();
        if (w != m_panel && m_panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
            w->isVisibleTo(m_panel) && !chain.contains(w))
            chain.append(w);
    } while (w && w != m_panel && chain.size() < 500);
    return chain;
}

bool OverlayEntry::focusNextPrevChild(bool next)
{
    const QList<QWidget *> chain = focusChain();
    if (chain.isEmpty()) {
        setFocus(Qt::TabFocusReason);
        return true;
    }
    QWidget *current = QApplication::focusWidget();
    // A focus proxy's owner stands for it in the chain.
    while (current && !chain.contains(current) && current != this && isAncestorOf(current))
        current = current->parentWidget();
    qsizetype index = chain.indexOf(current);
    if (index < 0) {
        index = next ? 0 : chain.size() - 1;
    } else {
        index = (index + (next ? 1 : chain.size() - 1)) % chain.size();
    }
    chain.at(index)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void OverlayEntry::focusFirst()
{
    // Its first field, else its default button, else its first control.
    const QList<QWidget *> chain = focusChain();
    QWidget *first = chain.isEmpty() ? nullptr : chain.first();
    for (QWidget *w : chain) {
        if (isTextField(w)) {
            first = w;
            break;
        }
    }
    if (first && !isTextField(first)) {
        // The header's close button (its name ends in "_close") is the way
        // out, not the way in: the first other control takes it.
        for (QWidget *w : chain) {
            if (!w->objectName().endsWith(u"_close"_s)) {
                first = w;
                break;
            }
        }
        for (QWidget *w : chain) {
            if (w->property("default").toBool()) {
                first = w;
                break;
            }
        }
    }
    if (first) {
        first->setFocus(Qt::PopupFocusReason);
    } else {
        setFocus(Qt::PopupFocusReason);
    }
}

OverlayEntry *Overlay::open(QWidget *context, QWidget *content, OverlayOptions options)
{
    QWidget *host = OverlayLayer::hostFor(context);
    if (!host) {
        delete content;
        return nullptr;
    }
    return new OverlayEntry(host, content, std::move(options));
}

QCoro::Task<std::optional<QVariant>> Overlay::show(QWidget *context, QWidget *content, OverlayOptions options)
{
    OverlayEntry *entry = open(context, content, std::move(options));
    if (!entry) co_return std::nullopt;
    EntryAnswer answer{entry, std::nullopt, {}};
    std::optional<QVariant> result = co_await answer;
    co_return result;
}

bool Overlay::close(const QWidget *widget, std::optional<QVariant> result)
{
    OverlayEntry *entry = OverlayEntry::of(widget);
    if (!entry) return false;
    entry->finish(std::move(result));
    return true;
}

OverlayOptions AdaptiveModalSheet::optionsFor(QSizeF windowSize, double maxWidth, double maxHeightFactor)
{
    OverlayOptions options;
    options.maxWidth = maxWidth;
    options.maxHeightFactor = maxHeightFactor;
    options.cornerRadius = 20;
    options.objectName = u"adaptive_modal_sheet"_s;
    options.presentation = ResponsiveLayout::isDialogMode(windowSize) ? OverlayOptions::Presentation::dialog
                                                                      : OverlayOptions::Presentation::bottomSheet;
    return options;
}

QCoro::Task<std::optional<QVariant>> AdaptiveModalSheet::show(QWidget *context, QWidget *content, double maxWidth,
                                                              double maxHeightFactor)
{
    QWidget *host = OverlayLayer::hostFor(context);
    const QSizeF size = host ? QSizeF(host->size()) : QSizeF();
    OverlayOptions options = optionsFor(size, maxWidth, maxHeightFactor);
    std::optional<QVariant> result = co_await Overlay::show(context, content, std::move(options));
    co_return result;
}
