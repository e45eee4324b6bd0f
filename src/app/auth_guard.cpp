#include "app/auth_guard.h"

#include "core/utils/detached_task.h"

#include "core/localization/app_localizations.h"
#include "core/services/security/app_lifecycle.h"
#include "widgets/app_lock_view.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QPushButton>
#include <QWindow>

AuthGuard::AuthGuard(QWidget *child, AuthGuardState::ForegroundCallback onForeground, QWidget *parent,
                     SecurityService *security, AppLifecycle *lifecycle)
    : QWidget(parent), m_lifecycle(lifecycle ? lifecycle : &AppLifecycle::instance()),
      m_state(new AuthGuardState(std::move(onForeground), security, m_lifecycle, this)),
      m_child(child ? child : new QWidget()), m_lockView(new AppLockView(this))
{
    // Both layers share one cell: the lock view lies over the child.
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_child, 0, 0);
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
        const bool focusWasInside = m_child->isAncestorOf(QApplication::focusWidget());
        m_lockView->show();
        m_lockView->raise();
        // Hidden, the child keeps its state but takes no input and leaves the
        // accessibility tree.
        m_child->hide();
        if (focusWasInside) m_lockView->unlockButton()->setFocus();
    } else {
        m_child->show();
        m_lockView->hide();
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
