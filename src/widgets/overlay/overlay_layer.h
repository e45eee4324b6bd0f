#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QPropertyAnimation;

// Where an overlay sits among the others on one host: modals above the
// content, toasts above modals, the privacy cover above everything.
enum class OverlayTier { modal = 10, toast = 20, cover = 30 };

// The one overlay layer of a window. Dialogs, sheets and toasts are children of
// the layer's host (the privacy wrapper of the root view, else the top-level
// window), kept above the host's content in the order of their tier; within a
// tier the one opened last is on top. UI thread only.
class OverlayLayer
{
public:
    OverlayLayer() = delete;

    // Makes `host` the parent of every overlay opened from inside it.
    static void markHost(QWidget *host);
    // The nearest marked host at or above `context`, else its window; null
    // for a null context.
    static QWidget *hostFor(const QWidget *context);

    // Adds `overlay` (already a child of `host`) to the layer with `tier` and
    // restacks. The layer keeps the order when the host gains children later.
    static void attach(QWidget *host, QWidget *overlay, OverlayTier tier);

    // Raises the overlays of `host` above its content, tier by tier.
    static void restack(QWidget *host);
};

// How a modal overlay is laid out and dismissed.
struct OverlayOptions
{
    enum class Presentation { dialog, bottomSheet };
    Presentation presentation = Presentation::dialog;
    // The panel's width: the caller's width, never more than 92 % of the host
    // (dialog) or than the host (sheet).
    double maxWidth = 400;
    // The panel's height is at most this share of the host's height.
    double maxHeightFactor = 0.9;
    // The panel takes that whole height whatever its content asks for (a
    // page over the whole window), also as the host grows.
    bool fillsHost = false;
    // A click on the barrier closes the overlay without a result.
    bool barrierDismissible = true;
    // Escape closes the overlay without a result.
    bool escapeDismissible = true;
    // The panel paints the theme's surface with this corner radius.
    bool paintsSurface = true;
    double cornerRadius = 20;
    // objectName of the overlay, for tests and screenshots.
    QString objectName = QStringLiteral("overlay_entry");
};

// One modal overlay: a barrier over the whole host that takes every click and
// a panel holding the caller's content. While open it keeps the keyboard focus
// inside itself (Tab and Shift+Tab cycle within the panel) and hands it back to
// the widget that had it when it closes.
class OverlayEntry : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress)
public:
    // Takes ownership of `content`; shows itself at once over `host`.
    OverlayEntry(QWidget *host, QWidget *content, OverlayOptions options);
    ~OverlayEntry() override;

    QWidget *panel() const { return m_panel; }
    QWidget *content() const { return m_content; }
    const OverlayOptions &options() const { return m_options; }
    bool isClosing() const { return m_closed; }

    // Closes with `result` (none: dismissed). Only the first call counts.
    void finish(std::optional<QVariant> result);

    // The entry that holds `widget`, or null.
    static OverlayEntry *of(const QWidget *widget);
    // The open entry on top of `host`'s layer, or null.
    static OverlayEntry *topOf(const QWidget *host);

    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);

    // The panel's place for the current host size.
    QRect panelGeometry() const;

    // Gives the keyboard to the panel's first field, else its default button,
    // else its first control.
    void focusFirst();

signals:
    void finished(std::optional<QVariant> result);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void place();
    QList<QWidget *> focusChain() const;

    QPointer<QWidget> m_host;
    QWidget *m_panel = nullptr;
    QWidget *m_content = nullptr;
    OverlayOptions m_options;
    QPointer<QWidget> m_focusBefore;
    QPropertyAnimation *m_animation = nullptr;
    qreal m_progress = 1;
    bool m_closed = false;
    bool m_pressOnBarrier = false;
};

// Opening modal overlays and awaiting their result.
class Overlay
{
public:
    Overlay() = delete;

    // Opens `content` over the layer of `context` and completes with the value
    // it closes with, or none when dismissed (barrier, Escape, the host gone).
    // A null context completes with none at once and deletes `content`.
    static QCoro::Task<std::optional<QVariant>> show(QWidget *context, QWidget *content, OverlayOptions options);

    // Opens without waiting; the entry, or null for a null context.
    static OverlayEntry *open(QWidget *context, QWidget *content, OverlayOptions options);

    // Closes the overlay that holds `widget` with `result`; false when
    // `widget` is in none.
    static bool close(const QWidget *widget, std::optional<QVariant> result = std::nullopt);
};

// Sheet content as a centred dialog in dialog-mode windows (wide, tablet or
// landscape) and as a bottom sheet in narrow portrait ones.
class AdaptiveModalSheet
{
public:
    AdaptiveModalSheet() = delete;

    // The presentation that `show` picks for a host of `windowSize`.
    static OverlayOptions optionsFor(QSizeF windowSize, double maxWidth, double maxHeightFactor = 0.9);

    static QCoro::Task<std::optional<QVariant>> show(QWidget *context, QWidget *content, double maxWidth,
                                                     double maxHeightFactor = 0.9);
};
