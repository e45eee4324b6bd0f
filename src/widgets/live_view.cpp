#include "widgets/live_view.h"

#include "widgets/theme/app_theme_signals.h"

#include <QEvent>
#include <QObject>

namespace {

// A hidden child of the view: it goes with it, and it watches the view's own
// events, which reach it before the view's handlers.
class LiveViewFollower : public QObject
{
public:
    LiveViewFollower(QObject *view, LiveView::Apply apply) : QObject(view), m_apply(std::move(apply))
    {
        setObjectName(QStringLiteral("live_view_follower"));
        view->installEventFilter(this);
        connect(&AppThemeSignals::instance(), &AppThemeSignals::brightnessChanged, this, [this] { refresh(false); });
        refresh(true);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent()) {
            switch (event->type()) {
            case QEvent::LanguageChange:
            // A view made before it joined the window's tree (or moved to
            // another) reads that tree's language once it is there.
            case QEvent::ParentChange:
            case QEvent::Show:
                refresh(false);
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void refresh(bool first)
    {
        const AppLocalizations texts = AppLocalizations::of(parent());
        const bool dark = AppTheme::isDark();
        if (!first && texts.locale() == m_locale && dark == m_dark) return;
        m_locale = texts.locale();
        m_dark = dark;
        m_apply(texts, AppTheme::colors(dark));
    }

    LiveView::Apply m_apply;
    QLocale m_locale;
    bool m_dark = false;
};

} // namespace

void LiveView::follow(QObject *view, Apply apply)
{
    if (!view || !apply) return;
    new LiveViewFollower(view, std::move(apply));
}
