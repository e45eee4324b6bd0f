#include "features/quick_fill/quick_fill_launcher.h"

#include "app/auth_guard.h"
#include "core/services/autofill/desktop_autofill_service.h"
#include "core/utils/detached_task.h"
#include "features/quick_fill/desktop_quick_fill_dialog.h"
#include "features/session/session_controller.h"

#include <QPointer>
#include <QWidget>

namespace {

QCoro::Task<> openQuickFillPalette(QPointer<QWidget> context, QPointer<SessionController> controller)
{
    if (!context || !controller) co_return;
    co_await DesktopQuickFillDialog::show(context, *controller);
}

// While the app lock is on, the palette waits for the unlock it offers:
// nothing of the vault is listed, copied or typed before it succeeds.
void openBehindTheLock(QPointer<QWidget> context, QPointer<SessionController> controller, const char *what)
{
    if (!context || !controller) return;
    auto open = [context, controller, what] { startDetached(openQuickFillPalette(context, controller), what); };
    if (AuthGuardState *guard = AuthGuard::of(context)) {
        guard->runWhenUnlocked(QStringLiteral("quick_fill"), context, std::move(open));
        return;
    }
    open();
}

QCoro::Task<> openQuickFillFromHotkey(QPointer<QWidget> home, QPointer<SessionController> controller)
{
    // The host raised the window already; the palette opens without holding
    // the host's call until it closes.
    openBehindTheLock(home, controller, "quick fill from the hotkey");
    co_return;
}

} // namespace

namespace QuickFillLauncher {

void open(QWidget *context, SessionController &controller)
{
    openBehindTheLock(QPointer<QWidget>(context), QPointer<SessionController>(&controller), "quick fill");
}

void attachGlobalHotkey(QWidget *home, SessionController &controller)
{
    DesktopAutofillService &autofill = DesktopAutofillService::instance();
    QPointer<QWidget> view(home);
    QPointer<SessionController> session(&controller);
    const quint64 token =
        autofill.attachHotkeyListener([view, session] { return openQuickFillFromHotkey(view, session); });
    QObject::connect(home, &QObject::destroyed,
                     [token] { DesktopAutofillService::instance().detachHotkeyListener(token); });
    startDetached(autofill.syncNativeHotkeyPreference(), "hotkey preference");
}

} // namespace QuickFillLauncher
