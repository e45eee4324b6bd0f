#pragma once

#include "core/models/totp_record.h"

#include <QDateTime>
#include <QString>

#include <optional>

// A per-view memo of the last code, so that a view redrawn on every clock tick
// runs the HMAC only once per time step and record change. Not thread-safe;
// each view owns its own.
class TotpPeriodCodeCache
{
public:
    // The text generateTotpCode(record, now) gives, computed only when the time
    // step, the secret text, the digits, the period or the algorithm changed
    // since the last call. Never fails.
    QString resolve(const TotpRecord &record, const QDateTime &now);

private:
    struct Memo
    {
        std::optional<qint64> step; // none for an invalid time
        std::optional<QString> secret;
        int digits = 0;
        int period = 0;
        TotpAlgorithm algorithm{};
        bool shownHere = true;
        QString code;
    };
    std::optional<Memo> m_memo;
};
