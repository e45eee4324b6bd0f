#pragma once

#include "features/session/session_controller.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

// "Log out of the cloud account?": true for Log Out, false for Cancel, none
// when dismissed (a click outside, Escape). Stateless.
class LogoutConfirmDialog
{
public:
    LogoutConfirmDialog() = delete;

    // The account's phone when it has one, else its user name, else empty.
    static QString accountLabel(const std::optional<QString> &phone, const std::optional<QString> &username);

    // The dialog's content, for pictures and tests; `finish` is done by the
    // buttons through the overlay.
    static QWidget *create(QWidget *context, const QString &accountLabel);
    static QCoro::Task<std::optional<bool>> show(QWidget *context, QString accountLabel);

    static constexpr int kMaxWidth = 340;
};

// Asked during a sign-in to another account while this device holds local
// records: merge them into the new account, load only the new account's, or
// cancel the sign-in. `unsentChanges` (when not 0) are the previous account's
// changes that never reached its service: the prompt warns that a switch loses
// them. A click outside does nothing; Escape, a closed window or a missing
// context answer cancel. Stateless.
class SwitchAccountPromptDialog
{
public:
    SwitchAccountPromptDialog() = delete;

    static QWidget *create(QWidget *context, int localRecordCount, int unsentChanges = 0);
    static QCoro::Task<AccountSwitchChoice> show(QWidget *context, int localRecordCount, int unsentChanges = 0);

    static constexpr int kMaxWidth = 420;
};

// The service ended the session (it answered 401): says so, with what stays
// on the device, and offers to sign in again. True for "Sign In Again", false
// for "Later", none when dismissed (a click outside, Escape). Stateless.
class SessionEndedDialog
{
public:
    SessionEndedDialog() = delete;

    static QWidget *create(QWidget *context, const SessionEndedNotice &notice);
    static QCoro::Task<std::optional<bool>> show(QWidget *context, SessionEndedNotice notice);

    static constexpr int kMaxWidth = 400;
};
