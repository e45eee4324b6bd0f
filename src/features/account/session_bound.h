#pragma once

class QWidget;
class SessionController;

// Dialogs that belong to the account signed in now (its password, its
// deletion, its sign-out, its vault) close with its session.
namespace SessionBound {

// Closes the overlay that holds `content` (with no answer) once the service
// ends the session signed in now (a 401 to any request, its own included).
// A sign-out the dialog itself makes (a deleted account) leaves it to close
// with its own answer. Nothing when no one is signed in. UI thread only.
void closeWhenSessionEnds(QWidget *content, SessionController &controller);

// The same for the overlay opened last over `context`'s overlay layer (for a
// dialog whose content the caller does not hold).
void closeTopOverlayWhenSessionEnds(QWidget *context, SessionController &controller);

} // namespace SessionBound
