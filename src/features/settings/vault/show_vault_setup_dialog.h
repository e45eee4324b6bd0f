#pragma once

class QWidget;
class SessionController;

// Opens the vault setup dialog over `parent` without waiting for it.
void showVaultSetupDialog(QWidget *parent, SessionController &controller);
