#include "app/auth_guard.h"

#include "core/utils/detached_task.h"

#include "core/localization/app_localizations.h"
#include "core/services/security/app_lifecycle.h"
#include "widgets/app_lock_view.h"
#include "widgets/overlay/overlay_layer.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QPushButton>
#include <QWindow>

AuthGuard::AuthGuard(QWidget *child, AuthGuardState::ForegroundCallback onForeground, QWidget *parent,
                     SecurityService *security, AppLifecycle *lifecycle)
    : QWidget(parent), m_lifecycle(lifecycle ? lifecycle : &AppLifecycle::instance()),
      m_state(new AuthGuardState(std::move(onForeground), security, m_lifecycle, this)), m_content(new QWidget(this)),
      m_child(child ? child : new QWidget()), m_lockView(new AppLockView(this))
{
    m_content->setObjectName(QStringLiteral("app_lock_content"));
    auto *contentLayout = new QGridLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(m_child, 0, 0);
    // Overlays opened from the pages are children of the content, so they
    // hide with it: with the window's layer above the guard they lay over the
    // lock view.
    OverlayLayer::markHost(m_content);

    // Both layers share one cell: the lock view lies over the content.
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content, 0, 0);
    layout->addWidget(m_lockView, 0, 0);

    connect(m_state, &AuthGuardState::changed, this, &AuthGuard::rebuild);
    connect(m_lockView, &AppLockView::unlockRequested, m_state,
            [state = m_state] { startDetached(state->triggerUnlock(), "app lock unlock"); });
    rebuild();
}

AuthGuard::~AuthGuard() = default;

AuthGuardState *AuthGuard::of(const QObject *context)
{
    for (const QObject *object = context; object; object = object->parent()) {
        if (const auto *guard = qobject_cast<const AuthGuard *>(object)) return guard->state();
    }
    return nullptr;
}

void AuthGuard::rebuild()
{
    AppLockView::Model model;
    model.biometricLabel = m_state->biometricLabel();
    model.authenticating = m_state->showsAuthenticating();
    model.errorText = m_state->errorText();
    model.textsInChinese = m_state->textsInChinese();
    m_lockView->setModel(model);

    if (m_state->isLocked()) {
        QWidget *focused = QApplication::focusWidget();
        const bool focusWasInside = m_content->isAncestorOf(focused);
        if (!m_shownLocked && focusWasInside) m_focusBeforeLock = focused;
        m_shownLocked = true;
        m_lockView->show();
        m_lockView->raise();
        // Hidden, the child and its overlays keep their state but take no
        // input and leave the accessibility tree.
        m_content->hide();
        if (focusWasInside || !QApplication::focusWidget()) m_lockView->unlockButton()->setFocus();
    } else {
        m_content->show();
        m_lockView->hide();
        if (m_shownLocked) {
            m_shownLocked = false;
            if (m_focusBeforeLock && m_focusBeforeLock->isVisible()) m_focusBeforeLock->setFocus(Qt::OtherFocusReason);
            m_focusBeforeLock = nullptr;
        }
    }
}

void AuthGuard::followViewLanguage()
{
    m_state->updateViewLanguage(AppLocalizations::of(this).isZh());
}

void AuthGuard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // X11 and Wayland seldom report a hidden application; the window's own
    // minimise and hide are what tell the lock that the user went away.
    if (QWindow *handle = window()->windowHandle()) m_lifecycle->followWindow(handle);
    followViewLanguage();
}

void AuthGuard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) followViewLanguage();
    QWidget::changeEvent(event);
}
