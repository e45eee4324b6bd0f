#pragma once

class QWidget;
class SessionController;

// Where the palette opens from: the home screen's Ctrl+Shift+L and the
// host's global hotkey.
namespace QuickFillLauncher {

// Opens the palette over the window of `context` (nothing while one is open).
void open(QWidget *context, SessionController &controller);

// Makes the host's global hotkey open the palette over `home` for as long as
// `home` lives, and pushes the stored hotkey preference to the host.
void attachGlobalHotkey(QWidget *home, SessionController &controller);

} // namespace QuickFillLauncher
