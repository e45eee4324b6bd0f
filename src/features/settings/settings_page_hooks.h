#pragma once

#include <QCoroTask>

#include <functional>

class QWidget;
class SessionController;

// The screens and dialogs the settings page opens that live elsewhere; the
// app's wiring fills them in. A road left empty hides its tile, or leaves a
// tile the page always shows without an action.
//
// Each road is handed the page as the context to open over and the session's
// controller. A dialog road completes with true when it did its work (the
// password changed, the account deleted, the data cleared), which is when the
// page shows its success or closes itself. Make them plain lambdas that call
// a coroutine function with their arguments by value: a coroutine lambda
// reads its captures through a closure that may be gone when it resumes.
struct SettingsPageHooks
{
    using Dialog = std::function<QCoro::Task<bool>(QWidget *context, SessionController &controller)>;
    using Opener = std::function<void(QWidget *context, SessionController &controller)>;

    Dialog changePassword;
    Dialog deleteAccount;
    // `exportFirst` runs the page's export when the user asks to export
    // before clearing (the dialog closes with false first).
    std::function<QCoro::Task<bool>(QWidget *context, SessionController &controller, std::function<void()> exportFirst)>
        clearLocalData;
    Dialog feedback;
    Dialog about;
    Dialog vaultSetup;
    Dialog vaultDisable;
    Dialog vaultHealth;
    // The desktop quick-fill options (the provider tile on Linux).
    Opener quickFillOptions;
    // The AI agents screen; only reached while signed in.
    Opener aiAgents;
};
