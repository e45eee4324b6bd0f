#pragma once

#include "app/app_session.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// The rules of the root view: the privacy gate until the agreement is
// accepted, then the bootstrap (started once, however often the user agrees),
// then the first screen on every change of the session. No widgets.
class RootViewState : public QObject
{
    Q_OBJECT
public:
    enum class Phase { gate, bootstrapping, running, failed };
    enum class Screen { gate, splash, home, signIn, failed };

    // `session` must outlive this object. `hasAccepted` reads the stored
    // acceptance (PrivacyService by default). An accepted agreement starts
    // the bootstrap here. So does a store that could not be opened
    // (`storageFailed`, the prepared opening by default): the acceptance lives
    // in that store, and the failure page with its restore must come first.
    explicit RootViewState(AppSession *session, std::function<bool()> hasAccepted = {},
                           std::function<bool()> storageFailed = {}, QObject *parent = nullptr);

    Phase phase() const { return m_phase; }
    // What the window shows now.
    Screen screen() const;
    bool isAccepted() const { return m_accepted; }
    int bootstrapStarts() const { return m_bootstrapStarts; }

    // The failure's cause in the words of `texts` (the page's own language),
    // and its restore action (may be empty).
    QString failureCause(const StartupTexts &texts) const
    {
        return m_failureCauseText ? m_failureCauseText(texts) : m_failureCause;
    }
    const BootstrapFailure::Restore &restoreAction() const { return m_restore; }

    // The gate's acceptance handler: marks the agreement accepted and starts
    // the bootstrap, once; later calls change nothing.
    void onAgreed();

    AppSession *session() const { return m_session; }

signals:
    // Anything that screen() depends on changed.
    void changed();

private:
    void startBootstrap();
    static QCoro::Task<> runBootstrap(QPointer<RootViewState> self, QPointer<AppSession> session);

    QPointer<AppSession> m_session;
    Phase m_phase = Phase::gate;
    bool m_accepted = false;
    int m_bootstrapStarts = 0;
    QString m_failureCause;
    BootstrapFailure::CauseText m_failureCauseText;
    BootstrapFailure::Restore m_restore;
};
