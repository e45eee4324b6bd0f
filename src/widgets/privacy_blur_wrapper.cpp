#include "widgets/privacy_blur_wrapper.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_icons.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QWindow>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// A Gaussian blur of sigma 25 spreads each point over about 150 pixels; two
// smooth scalings through a small image give the same look at a fraction of
// the cost, which matters when the window is going away.
QImage blurred(const QImage &source)
{
    if (source.isNull()) return source;
    const QSize small = (source.size() / 24).expandedTo(QSize(2, 2));
    QImage tiny = source.scaled(source.size() / 6, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return tiny.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

// The cover itself: painted from a blurred picture of what it hides, taking
// every click, key and wheel turn.
class PrivacyCover : public QWidget
{
public:
    PrivacyCover(QWidget *host, QImage background) : QWidget(host), m_background(blurred(background))
    {
        setObjectName(u"privacy_blur_overlay"_s);
        setAttribute(Qt::WA_StyledBackground, false);
        setFocusPolicy(Qt::StrongFocus);
        setGeometry(host->rect());
    }

    // The picture of what it hides, taken again (a switch of the theme or
    // the language changed how that looks).
    void setBackground(const QImage &background)
    {
        m_background = blurred(background);
        update();
    }

protected:
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ContextMenu:
        case QEvent::ShortcutOverride:
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }
    bool focusNextPrevChild(bool) override { return true; }

    void paintEvent(QPaintEvent *) override
    {
        const AppColors colors = AppTheme::colors(AppTheme::isDark());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!m_background.isNull()) p.drawImage(rect(), m_background);
        p.fillRect(rect(), colors.scrim);

        const QPointF centre = QRectF(rect()).center();
        const QString text = AppLocalizations::of(this).privacyProtected();
        QFont font = this->font();
        font.setPixelSize(15);
        font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        const qreal blockHeight = 60 + 12 + metrics.height();
        const QRectF badge(centre.x() - 30, centre.y() - blockHeight / 2, 60, 60);

        QColor tint = colors.accent;
        tint.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(badge);
        AppIcons::paint(p, AppIcon::shield, QRectF(badge.center().x() - 16, badge.center().y() - 16, 32, 32),
                        colors.accent);

        p.setFont(font);
        p.setPen(colors.text);
        const QRectF textBox(0, badge.bottom() + 12, width(), metrics.height());
        p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop, text);
    }

private:
    QImage m_background;
};

PrivacyBlurWrapper::PrivacyBlurWrapper(QWidget *child, bool enabled, QWidget *parent, AppLifecycle *lifecycle)
    : QWidget(parent), m_lifecycle(lifecycle ? lifecycle : &AppLifecycle::instance()),
      m_child(child ? child : new QWidget()), m_enabled(enabled)
{
    setObjectName(u"privacy_blur_wrapper"_s);
    OverlayLayer::markHost(this);
    m_child->setParent(this);
    m_child->setGeometry(rect());
    m_child->show();
    connect(m_lifecycle, &AppLifecycle::stateChanged, this, &PrivacyBlurWrapper::onLifecycle);
    onLifecycle(m_lifecycle->state());
}

void PrivacyBlurWrapper::setChild(QWidget *child)
{
    QWidget *old = m_child;
    m_child = child ? child : new QWidget();
    m_child->setParent(this);
    m_child->setGeometry(rect());
    m_child->lower();
    m_child->show();
    if (old != m_child) old->deleteLater();
}

QWidget *PrivacyBlurWrapper::cover() const
{
    return m_cover;
}

void PrivacyBlurWrapper::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // X11 and Wayland seldom report a hidden application: the window's own
    // minimise and hide are what count.
    if (QWindow *handle = window()->windowHandle()) m_lifecycle->followWindow(handle);
}

void PrivacyBlurWrapper::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_child->setGeometry(rect());
    if (m_cover) m_cover->setGeometry(rect());
}

void PrivacyBlurWrapper::onLifecycle(AppLifecycleState state)
{
    // On the desktop only hidden and paused cover the window; a window that
    // merely lost the focus is still the user's to look at.
    if (!m_enabled || state == AppLifecycleState::resumed) {
        setObscured(false);
        return;
    }
    // Covered from the event loop: a window that is being destroyed reports
    // itself hidden on its way out, and must not gain a child then.
    QTimer::singleShot(0, this, [this] {
        if (m_lifecycle->state() != AppLifecycleState::resumed) setObscured(true);
    });
}

void PrivacyBlurWrapper::setObscured(bool obscured)
{
    if (obscured == m_obscured) return;
    m_obscured = obscured;
    if (obscured) {
        const QImage picture = isVisible() ? grab().toImage() : QImage();
        m_cover = new PrivacyCover(this, picture);
        // A switch while covered repaints the app beneath in its new look:
        // the cover takes its picture again, from the app alone (itself
        // stays out of it). Its badge and text are painted as they are.
        LiveView::follow(m_cover, [this, taken = false](const AppLocalizations &, const AppColors &) mutable {
            if (!std::exchange(taken, true)) return;
            if (m_cover && m_child->isVisible()) m_cover->setBackground(m_child->grab().toImage());
        });
        OverlayLayer::attach(this, m_cover, OverlayTier::cover);
        m_cover->show();
        if (isAncestorOf(QApplication::focusWidget())) {
            m_focusBefore = QApplication::focusWidget();
            m_cover->setFocus(Qt::OtherFocusReason);
        }
    } else if (m_cover) {
        PrivacyCover *cover = m_cover;
        m_cover = nullptr;
        cover->hide();
        cover->deleteLater();
        // The screen below gets its focus back.
        if (m_focusBefore) m_focusBefore->setFocus(Qt::OtherFocusReason);
        m_focusBefore = nullptr;
    }
}
