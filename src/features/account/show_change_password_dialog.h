#pragma once

class QWidget;
class SessionController;

// Opens the change-password dialog over `parent` without waiting; shows the
// success toast when the password was changed.
void showChangePasswordDialog(QWidget *parent, SessionController &controller);
