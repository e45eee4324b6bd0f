/*
 * Moves a phase from gate to bootstrapping and then to running or failed, and maps it to the
 * screen to show. The constructor or onAgreed() starts the bootstrap coroutine, which writes its
 * outcome back and emits changed(). Once running, the session's firstScreen() decides.
 */
#include "app/root_view_state.h"

#include "app/app_entry.h"
#include "core/localization/startup_texts.h"
#include "core/services/security/privacy_service.h"
#include "core/utils/detached_task.h"

#include <QDebug>

#include <exception>

RootViewState::RootViewState(AppSession *session, std::function<bool()> hasAccepted,
                             std::function<bool()> storageFailed, QObject *parent)
    : QObject(parent), m_session(session)
{
    if (!hasAccepted) hasAccepted = [] { return PrivacyService::hasAcceptedPrivacyAgreementSync(); };
    if (!storageFailed) storageFailed = [] { return !preparedStorageOpening().ok; };
    if (m_session) connect(m_session, &AppSession::changed, this, &RootViewState::changed);
    if (storageFailed()) {
        // Not accepted: nothing is known of the agreement. The bootstrap
        // fails with the store's cause and the failure page shows it.
        startBootstrap();
    } else if (hasAccepted()) {
        m_accepted = true;
        startBootstrap();
    }
}

RootViewState::Screen RootViewState::screen() const
{
    switch (m_phase) {
    case Phase::gate:
        return Screen::gate;
    case Phase::bootstrapping:
        return Screen::splash;
    case Phase::failed:
        return Screen::failed;
    case Phase::running:
        break;
    }
    if (!m_session) return Screen::splash;
    switch (m_session->firstScreen()) {
    case AppSession::Screen::splash:
        return Screen::splash;
    case AppSession::Screen::home:
        return Screen::home;
    case AppSession::Screen::signIn:
        return Screen::signIn;
    }
    return Screen::splash;
}

void RootViewState::onAgreed()
{
    // Two quick taps, or the reminder's agree after the gate's, each run a
    // whole acceptance; only the first may start the session.
    if (m_accepted) return;
    m_accepted = true;
    startBootstrap();
    emit changed();
}

void RootViewState::startBootstrap()
{
    // Needed beside m_accepted: after a storage failure the bootstrap has started with m_accepted
    // still false, so a later onAgreed() passes its own check and is stopped here.
    if (m_bootstrapStarts > 0) return;
    ++m_bootstrapStarts;
    // Set before the call below: the coroutine runs at once up to its first suspension, and an
    // outcome reached without suspending would otherwise be overwritten.
    m_phase = Phase::bootstrapping;
    startOwned(this, runBootstrap(QPointer<RootViewState>(this), m_session), "session start");
}

QCoro::Task<> RootViewState::runBootstrap(QPointer<RootViewState> self, QPointer<AppSession> session)
{
    QString cause;
    BootstrapFailure::CauseText causeText;
    BootstrapFailure::Restore restore;
    bool failed = false;
    try {
        // Without a session nothing is awaited and the phase still becomes running; screen() then
        // stays on the splash.
        if (session) co_await session->bootstrap();
    } catch (const BootstrapFailure &failure) {
        failed = true;
        cause = failure.cause();
        causeText = failure.causeText();
        restore = failure.restore();
    } catch (const std::exception &error) {
        failed = true;
        // causeText stays empty here, so failureCause() falls back to this text whatever language
        // is asked for.
        cause = QString::fromUtf8(error.what());
    }
    if (failed) {
        // Also for whoever reads the log of a start that showed the page.
        const QString logged = causeText ? causeText(StartupTexts(false)) : cause;
        qWarning().noquote() << QStringLiteral("启动失败，显示初始化失败页面: ") + logged;
    }
    if (!self) co_return;
    // Phase, cause and restore action are all stored before the signal, so a slot that reads them
    // sees one complete outcome.
    self->m_phase = failed ? Phase::failed : Phase::running;
    self->m_failureCause = cause;
    self->m_failureCauseText = std::move(causeText);
    self->m_restore = std::move(restore);
    emit self->changed();
}
