#pragma once

#include <QString>

class QObject;

// Rows of the desktop's own app lock (the user's login password, checked
// through PAM) and of auto-type's refusals. A table of its own rather than a
// part of AppLocalizations, so that its rows do not rebuild every file that
// includes the shared table.
class DesktopLockTexts
{
public:
    explicit DesktopLockTexts(bool zh) : m_zh(zh) {}
    // The language installed for the view tree of `context` (see AppLocalizations::of).
    static DesktopLockTexts of(const QObject *context);
    bool isZh() const { return m_zh; }

    // The password prompt.
    QString promptTitle() const;
    // The password field's hint; "%1" stands for the account's name.
    QString promptPasswordHint() const;
    QString promptConfirm() const;
    QString promptCancel() const;
    // Why the prompt shows when the lock is being switched on.
    QString enableLockReason() const;

    // "Unlock with" the owner check's `name` (the lock's button, the vault
    // dialog's owner-check button). In Chinese a space stands only between a
    // Chinese character and a Latin one: "使用登录密码解锁", "使用 Face ID 解锁".
    QString unlockWith(const QString &name) const;
    // The vault was opened through the owner check called `name`.
    QString vaultUnlockedWith(const QString &name) const;

    // Why an owner check did not pass, from the failure's code and detail
    // (SecurityService::OwnerCheckFailure).
    QString failureReason(const QString &code, const QString &detail) const;
    // `text` followed by `reason`, on one line (a toast).
    QString withReason(const QString &text, const QString &reason) const;
    // `reason` as a line of its own under a message (the lock view).
    QString reasonLine(const QString &reason) const;

    // Auto-type typed nothing, or not all of the text, and why.
    QString autoTypeModifiersHeld() const;
    QString autoTypeOwnWindow() const;
    QString autoTypeNoTarget() const;
    QString autoTypeFocusMoved() const;
    QString autoTypeInterrupted() const;

private:
    QString pick(const char16_t *zh, const char16_t *en) const;

    bool m_zh;
};
