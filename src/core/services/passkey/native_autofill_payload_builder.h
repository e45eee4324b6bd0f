#pragma once

#include "core/models/totp_record.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>

// Turns records into the autofill snapshot's entries and autofill events into
// records. Pure functions, safe to call from any thread; never fail.
namespace NativeAutofillPayloadBuilder {

// One password entry per active record with a password or TOTP secret. The
// password is sent exactly as stored, so what is filled equals what was saved.
QVariantList buildPasswordPayloads(const QList<TotpRecord> &records);

// The passkey entries of the active records (usable passkeys only).
QVariantList buildPasskeyPayloads(const QList<TotpRecord> &records);

// The user name to fill: the issuer when it holds the account (an e-mail or
// phone number) and the name does not, else the name.
QString resolveUsername(const TotpRecord &record);
// The record's web addresses (website, then url fields), without app links
// and repeats that differ only in letter case.
QStringList extractUrls(const TotpRecord &record);
// The Android packages bound through "androidapp://" addresses, lower case.
QStringList extractAndroidPackages(const TotpRecord &record);

// The host of an address, trimmed and lower case ("https://" assumed when no
// scheme); one leading "www." removed when `stripWww`. None when empty.
std::optional<QString> extractHost(const QString &address, bool stripWww);

// A saved password: (index of the changed record, record), index -1 for a new
// one; none when the record already holds exactly this password. With an
// empty user name only a record without a user name for the same app or site
// matches, so another account's password is never replaced.
std::optional<std::pair<int, TotpRecord>>
buildRecordForPasswordSaved(const std::optional<QString> &androidPackage, const QDateTime &now, const QString &password,
                            const std::optional<QString> &title, const QString &username,
                            const std::optional<QString> &websiteUrl, const QList<TotpRecord> &records);

// An app binding: (index, changed record), or none when nothing changes.
std::optional<std::pair<int, TotpRecord>> buildRecordForAppBinding(const QString &androidPackage, const QDateTime &now,
                                                                   qint64 recordId, const QList<TotpRecord> &records);

QList<VaultCustomField> appendAndroidBindingField(const QList<VaultCustomField> &fields, const QString &package);

} // namespace NativeAutofillPayloadBuilder
