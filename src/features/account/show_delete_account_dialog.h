#pragma once

class QWidget;
class SessionController;

// Opens the delete-account dialog over `parent` without waiting for it.
void showDeleteAccountDialog(QWidget *parent, SessionController &controller);
