#pragma once

#include <QString>

class QObject;

// Rows of the home screen's notice about changes sealed under the master
// password the vault had before it was changed on another device, and of the
// prompt that asks for that password. A table of its own rather than a part
// of AppLocalizations, so that its rows do not rebuild every file that
// includes the shared table. Counts are plain decimal digits.
class PreviousPasswordTexts
{
public:
    explicit PreviousPasswordTexts(bool zh) : m_zh(zh) {}
    // The language installed for the view tree of `context` (see AppLocalizations::of).
    static PreviousPasswordTexts of(const QObject *context);
    bool isZh() const { return m_zh; }

    // The notice: how many changes wait, why, and what is at stake.
    QString bannerTitle(int count) const;
    QString bannerBody(int count) const;
    QString bannerAction() const;

    // The prompt.
    QString promptTitle() const;
    QString promptBody(int count) const;
    QString passwordLabel() const;
    QString passwordHint() const;
    QString showPassword() const;
    QString confirm() const;
    QString working() const;
    QString enterPassword() const;
    QString wrongPassword() const;
    QString failed() const;

    // What the prompt ends with: the changes reached the service, or they are
    // sealed under the vault's password now and wait for the service.
    QString synced(int count) const;
    QString waitingForService(int count) const;

private:
    QString pick(const QString &zh, const QString &en) const { return m_zh ? zh : en; }

    bool m_zh;
};
