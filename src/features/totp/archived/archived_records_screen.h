#pragma once

#include "core/models/totp_record.h"

#include <QWidget>

#include <QCoroTask>

#include <functional>

class CenteredListView;
class QLabel;
class SessionController;

// The archived records, each with Unarchive and Delete; no codes. Follows
// the controller: a record unarchived or deleted leaves the list on the
// next notification.
class ArchivedRecordsScreen : public QWidget
{
    Q_OBJECT
public:
    ArchivedRecordsScreen(SessionController &controller, QWidget *parent);

    // The back button; the app wires it to return to the settings page.
    std::function<void()> onBack;

    QCoro::Task<> unarchive(TotpRecord record);
    QCoro::Task<> remove(TotpRecord record);
    void rebuild();

private:
    SessionController &m_controller;
    QLabel *m_title;
    CenteredListView *m_list;
    QWidget *m_empty;
};
