/*
 * Reuses the last code while the time step, secret text, digits, period, algorithm and
 * codeShownHere() all match; otherwise calls generateTotpCode() and replaces the memo.
 */
#include "core/utils/totp_period_code_cache.h"

#include "core/utils/totp_generator.h"

QString TotpPeriodCodeCache::resolve(const TotpRecord &record, const QDateTime &now)
{
    const int period = record.period() < 1 ? 30 : record.period();
    std::optional<qint64> step;
    // With a period of 30, 59999 ms falls in step 1 and 60000 ms in step 2.
    if (now.isValid()) step = now.toMSecsSinceEpoch() / (static_cast<qint64>(period) * 1000);

    if (m_memo && m_memo->step == step && m_memo->secret == record.secret() && m_memo->digits == record.digits() &&
        m_memo->period == period && m_memo->algorithm == record.algorithm() &&
        m_memo->shownHere == record.codeShownHere()) {
        return m_memo->code;
    }
    QString code = generateTotpCode(record, now);
    m_memo = Memo{step, record.secret(), record.digits(), period, record.algorithm(), record.codeShownHere(), code};
    return code;
}
