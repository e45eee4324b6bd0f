#pragma once

class QWidget;
class SessionController;

// Opens the clear-local-data dialog over `parent` without waiting; its
// export offer starts the backup export.
void showClearLocalDataDialog(QWidget *parent, SessionController &controller);
