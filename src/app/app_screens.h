#pragma once

class HomeScreen;
class QWidget;
class SessionController;

// Connects the screens of the app to each other: the home screen's editor,
// fullscreen, adding, import, unlock and sign-in actions open the screens that
// own them. The root view's session builds its home page with it.
namespace AppScreens {

// The home screen over `controller`, its actions wired, owned by `parent`.
HomeScreen *createHomeScreen(SessionController &controller, QWidget *parent);

// Makes ControllerAppSession build that home screen, and the import sheet
// use the scanner page. Call once before the root view is created.
void install();

} // namespace AppScreens
