#pragma once

#include "core/models/passkey_credential.h"

#include <QFrame>
#include <QList>

#include <functional>

// The passkeys stored with one record: for each the account and the site it
// signs in to, and, when the caller passes a removal request, a button that
// hands that passkey to the request. Shows nothing (and takes no space)
// without passkeys. It neither asks nor changes anything itself: the owner's
// request confirms with the user and does the removal.
class PasskeySectionCard : public QFrame
{
    Q_OBJECT
public:
    using RemoveRequest = std::function<void(const PasskeyCredential &)>;

    // Texts and colours follow the window's language and the theme.
    PasskeySectionCard(QList<PasskeyCredential> passkeys, RemoveRequest onRemoveRequested = {},
                       QWidget *parent = nullptr);

    // The first line of a row: the user name, else the display name, else the site.
    static QString primaryLine(const PasskeyCredential &passkey);
    // The second line: the site, then " · " and the creation day when known.
    static QString secondaryLine(const PasskeyCredential &passkey);

private:
    QList<PasskeyCredential> m_passkeys;
    RemoveRequest m_onRemoveRequested;
};
