#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class AppLocalizations;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTimer;
class AppToastView;

// The one transient message at the bottom of a window. At most one toast is on
// screen: a new one replaces the old at once. All on the UI thread.
class AppToast
{
public:
    AppToast() = delete;

    enum class Icon { None, Error, Info, Success, Warning };

    // A text of the tables, read again in the new language when the language
    // changes while the toast is on screen.
    using Text = std::function<QString(const AppLocalizations &)>;

    // A button on the toast; shown only when both label and callback are given.
    struct Action
    {
        QString label;
        std::function<void()> onAction;
        // When given, the label follows the language (`label` is then unused).
        Text labelOf;
    };

    struct Options
    {
        int durationMs = 2000;
        Icon icon = Icon::None;
        QColor iconColor = QColor(0xEE, 0x6C, 0x38);
        Action action;
    };

    // Shows `message` over the window of `context`; shows nothing when
    // `context` is null. The duration counts from the start of the slide-in.
    static void show(QWidget *context, const QString &message, const Options &options);
    static void show(QWidget *context, const QString &message) { show(context, message, Options{}); }
    static void showError(QWidget *context, const QString &message, int durationMs = 3000, Action action = {});
    static void showInfo(QWidget *context, const QString &message, int durationMs = 2000, Action action = {});
    static void showSuccess(QWidget *context, const QString &message, Action action = {});
    static void showWarning(QWidget *context, const QString &message);
    // The same with a text of the tables that follows a language switch.
    static void show(QWidget *context, Text message, const Options &options);
    static void showError(QWidget *context, Text message, int durationMs = 3000, Action action = {});
    static void showInfo(QWidget *context, Text message, int durationMs = 2000, Action action = {});
    static void showSuccess(QWidget *context, Text message, Action action = {});
    static void showWarning(QWidget *context, Text message);

    // Removes the toast on screen at once, if any.
    static void hide();

    // The toast on screen, or null.
    static AppToastView *current();

    static constexpr int kSlideMs = 220;
};

// The overlay widget of one toast: a child of the window it is shown over,
// kept above its siblings and placed at the bottom centre.
class AppToastView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress)
public:
    AppToastView(QWidget *window, const QString &message, const AppToast::Options &options,
                 AppToast::Text messageOf = {});

    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);

    // The timer that ends the toast's life.
    const QTimer *lifeTimer() const { return m_lifeTimer; }

    // Starts the slide-out; the toast removes itself at its end.
    void expire();
    // Removes the toast now, without the slide-out.
    void dismiss();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
    void onActionClicked();

    QPointer<QWidget> m_window;
    QLabel *m_message = nullptr;
    QPushButton *m_actionButton = nullptr;
    std::function<void()> m_onAction;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QPropertyAnimation *m_animation = nullptr;
    QTimer *m_lifeTimer = nullptr;
    qreal m_progress = 0;
    bool m_dismissed = false;
};
