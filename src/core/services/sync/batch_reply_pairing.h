#pragma once

#include "core/models/totp_record.h"

#include <QList>

#include <optional>

// The records a batch create was answered with, paired with those sent.
namespace BatchReplyPairing {

// Whether a batch reply's record is the one sent: the sealed payload for an
// encrypted vault (the service keeps it as sent); else the identity both
// carry; else the visible content.
bool isReplyTo(const TotpRecord &reply, const TotpRecord &sent);

// The record to keep for each sent one (by position when the reply has as
// many records as were sent, else by `isReplyTo`), none where no reply fits.
// `records` are the local records, `sent` their server form. Touches nothing
// but its arguments.
QList<std::optional<TotpRecord>> pair(const QList<TotpRecord> &records, const QList<TotpRecord> &sent,
                                      const QList<TotpRecord> &replies, bool encrypted);

} // namespace BatchReplyPairing
