#pragma once

#include "core/models/passkey_credential.h"

#include <QFrame>
#include <QList>

#include <functional>

// The passkeys stored with one record: for each the account and the site it
// signs in to, and, when the caller passes a removal action, a button that
// removes it after a confirmation. Shows nothing (and takes no space) without
// passkeys. It changes nothing itself: the caller's action does the removal.
class PasskeySectionCard : public QFrame
{
    Q_OBJECT
public:
    using RemoveAction = std::function<void(const PasskeyCredential &)>;

    PasskeySectionCard(QList<PasskeyCredential> passkeys, bool dark, RemoveAction onRemove = {},
                       QWidget *parent = nullptr);

    // The first line of a row: the user name, else the display name, else the site.
    static QString primaryLine(const PasskeyCredential &passkey);
    // The second line: the site, then " · " and the creation day when known.
    static QString secondaryLine(const PasskeyCredential &passkey);

private:
    void confirmRemoval(const PasskeyCredential &passkey);

    QList<PasskeyCredential> m_passkeys;
    RemoveAction m_onRemove;
};
