#pragma once

class QWidget;
class SessionController;

// Opens the feedback dialog over `parent` without waiting for it.
void showFeedbackDialog(QWidget *parent, SessionController &controller);
