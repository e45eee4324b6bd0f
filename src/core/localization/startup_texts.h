#pragma once

#include <QString>

class QObject;

// Rows of the start-up pages: the failure page's heading and each cause it
// can name. A table of its own rather than a part of AppLocalizations, so
// that its rows do not rebuild every file that includes the shared table.
class StartupTexts
{
public:
    explicit StartupTexts(bool zh) : m_zh(zh) {}
    // The language installed for the view tree of `context` (see AppLocalizations::of).
    static StartupTexts of(const QObject *context);
    bool isZh() const { return m_zh; }

    // Put before the cause.
    QString failed() const;
    QString storeDamaged() const;
    QString storeDiskFull() const;
    QString storeReadOnly() const;
    QString storePermissionDenied() const;
    QString storeCannotOpen() const;
    // Another running start holds the data and does not answer.
    QString storeInUse() const;
    QString deviceKeyUnavailable() const;
    QString deviceKeyDamaged() const;
    // The host's seal-key file (at `path`) is gone, or is not a key: waiting
    // cannot help, so the text says what the user can do.
    QString sealKeyMissing(const QString &path) const;
    QString sealKeyDamaged(const QString &path) const;
    // The lock file that admits one running program per data folder (at
    // `path`) cannot be taken: it is a folder, a symbolic link, or the system
    // refuses it for another reason (its error number `code`).
    QString lockFileIsFolder(const QString &path) const;
    QString lockFileIsLink(const QString &path) const;
    QString lockFileUnusable(const QString &path, int code) const;

private:
    QString pick(const QString &zh, const QString &en) const { return m_zh ? zh : en; }
    bool m_zh;
};
