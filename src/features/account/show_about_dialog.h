#pragma once

class QWidget;
class SessionController;

// Opens the about box over `parent` without waiting for it.
void showAboutDialog(QWidget *parent, SessionController &controller);
