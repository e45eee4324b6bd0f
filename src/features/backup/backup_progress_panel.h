#pragma once

#include "core/utils/work_progress.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class AppLocalizations;
class OverlayEntry;
class QProgressBar;
class QTimer;

// A modal panel over `context` while a long export or restore works on a
// worker: what is happening and a bar that follows `progress` (a busy bar
// while its total is unknown). It opens only once the work has taken longer
// than a moment, so a small vault never sees it flash, and closes when the
// object goes (or, with `closeWhenComplete`, once the progress is full, so
// that a save dialog that follows is not covered). UI thread.
class BackupProgressPanel
{
public:
    static constexpr int kOpenDelayMs = 400;

    BackupProgressPanel(QWidget *context, QString message, std::shared_ptr<WorkProgress> progress,
                        bool closeWhenComplete = false);
    // The same with a text of the tables, said again in the language
    // switched to while the panel shows.
    using Text = std::function<QString(const AppLocalizations &)>;
    BackupProgressPanel(QWidget *context, Text message, std::shared_ptr<WorkProgress> progress,
                        bool closeWhenComplete = false);
    ~BackupProgressPanel();
    BackupProgressPanel(const BackupProgressPanel &) = delete;
    BackupProgressPanel &operator=(const BackupProgressPanel &) = delete;

private:
    void tick();
    void close();

    QPointer<QWidget> m_context;
    Text m_message;
    std::shared_ptr<WorkProgress> m_progress;
    bool m_closeWhenComplete = false;
    int m_ticks = 0;
    bool m_done = false;
    QPointer<QTimer> m_timer;
    QPointer<OverlayEntry> m_entry;
    QPointer<QProgressBar> m_bar;
};
