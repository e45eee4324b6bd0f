#pragma once

#include <QWidget>

#include <QCoroTask>

class SessionController;

// Offers, at a cold start without data, to restore the device rescue copy:
// "Not Now" remembers the refusal for good; "Restore" closes the dialog and
// then restores through the controller, reporting the outcome in a toast
// while the opening view is still shown. It must be answered: neither a click
// beside it nor Escape closes it.
class RescueBackupPromptDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMaxWidth = 420;

    // What the dialog closes with.
    enum Choice { notNow = 0, restore = 1 };

    explicit RescueBackupPromptDialog(QWidget *parent = nullptr);

    // Completes when the dialog has closed and, after "Restore", the restore
    // has ended. A restore that throws is reported like one that found nothing.
    static QCoro::Task<> show(QWidget *context, SessionController &controller);
};
