#pragma once

class QWidget;
class SessionController;

// Opens the vault health dialog over `parent` without waiting for it; it
// examines the controller's records as they are when it opens.
void showVaultHealthDialog(QWidget *parent, SessionController &controller);
