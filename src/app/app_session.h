#pragma once

#include "features/session/auth_guard_state.h"

#include <QCoroTask>
#include <QLocale>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

class QWidget;

// What the root view needs of the session: its bootstrap, the first-screen
// decision, the chosen language and theme, and the screens. The session
// controller plugs in behind this; until then a placeholder does. One instance
// per process, owned by the root view; UI thread only.
class AppSession : public QObject
{
    Q_OBJECT
public:
    enum class Screen { splash, home, signIn };

    using QObject::QObject;

    // Runs the session bootstrap once. Throws BootstrapFailure (or any
    // std::exception) when the session cannot start.
    virtual QCoro::Task<> bootstrap() = 0;

    // After a successful bootstrap, on every change: splash while still
    // bootstrapping without records or user; the home screen with a user, a
    // record or offline mode; else sign-in.
    virtual Screen firstScreen() const = 0;

    // The user's language (none: the system's) and theme ("light", "dark",
    // "system").
    virtual std::optional<QLocale> locale() const { return std::nullopt; }
    virtual QString themeMode() const { return QStringLiteral("system"); }

    // A new view of `screen` (home or sign-in), owned by `parent`.
    virtual QWidget *createScreen(Screen screen, QWidget *parent) = 0;

    // What the app lock runs when the app comes back to the foreground.
    virtual AuthGuardState::ForegroundCallback foregroundCallback() { return {}; }

signals:
    // The session changed: the root re-decides the first screen, the language
    // and the theme.
    void changed();
};

class StartupTexts;

// The bootstrap failed: `cause` names why; `restore`, when set, brings back the
// store's last good copy (the failure page offers it).
class BootstrapFailure : public std::runtime_error
{
public:
    // The cause in the words of the failure page's own texts: the page asks
    // for it in the language it shows, so that it never speaks two.
    using CauseText = std::function<QString(const StartupTexts &texts)>;
    // Runs the restore: empty when it was done (the program then starts over
    // on the store), else why it could not be, which the page shows. It has
    // logged the failure.
    using Restore = std::function<CauseText()>;

    BootstrapFailure(QString cause, Restore restore = {})
        : std::runtime_error(cause.toStdString()), m_cause(std::move(cause)), m_restore(std::move(restore))
    {}
    BootstrapFailure(CauseText causeText, Restore restore = {})
        : std::runtime_error("start-up failed"), m_causeText(std::move(causeText)), m_restore(std::move(restore))
    {}
    const QString &cause() const noexcept { return m_cause; }
    // Empty when the cause is a fixed text (cause()).
    const CauseText &causeText() const noexcept { return m_causeText; }
    const Restore &restore() const noexcept { return m_restore; }

private:
    QString m_cause;
    CauseText m_causeText;
    Restore m_restore;
};
