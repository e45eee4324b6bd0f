#pragma once

class QWidget;
class SessionController;

// Opens the vault disable dialog over `parent` without waiting for it.
void showVaultDisableDialog(QWidget *parent, SessionController &controller);
