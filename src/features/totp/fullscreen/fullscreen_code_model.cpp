/*
 * Turns a period and a moment into countdown figures, and a code into two halves with box and font
 * sizes. Neither step keeps state, so the dialog can recompute both at each refresh.
 */
#include "features/totp/fullscreen/fullscreen_code_model.h"

#include "core/models/totp_record.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

CodeCountdown CodeCountdown::at(int period, const QDateTime &now)
{
    CodeCountdown c;
    c.period = period < 1 ? 30 : period;
    c.periodMs = qint64(c.period) * 1000;
    const qint64 nowMs = now.isValid() ? now.toMSecsSinceEpoch() : 0;
    qint64 elapsed = nowMs % c.periodMs;
    // The remainder keeps the sign of nowMs, so a time before 1970 is shifted back into
    // 0..periodMs-1.
    if (elapsed < 0) elapsed += c.periodMs;
    c.remainingMs = c.periodMs - elapsed;
    c.progress = std::clamp(double(c.remainingMs) / double(c.periodMs), 0.0, 1.0);
    // Rounding up keeps the count from showing 0: 12001 ms left gives 13, 1 ms gives 1.
    c.secondsLeft = std::clamp(int((c.remainingMs + 999) / 1000), 1, c.period);
    c.expiring = c.secondsLeft <= kAlertSeconds;
    return c;
}

CodeDigitLayout CodeDigitLayout::of(const QString &code)
{
    const QString shown = code.isEmpty() ? u"------"_s : code;
    CodeDigitLayout layout;
    // Seven characters split into 4 and 3.
    const qsizetype half = (shown.size() + 1) / 2;
    layout.first = shown.first(half);
    layout.second = shown.sliced(half);
    if (shown.size() <= 6) {
        layout.box = QSize(42, 62);
        layout.fontSize = 32;
    } else if (shown.size() <= 8) {
        layout.box = QSize(34, 52);
        layout.fontSize = 26;
    } else {
        layout.box = QSize(28, 44);
        layout.fontSize = 20;
    }
    return layout;
}

QString algorithmTagText(const TotpRecord &record)
{
    switch (record.algorithm()) {
    case TotpAlgorithm::sha256:
        return u"SHA-256"_s;
    case TotpAlgorithm::sha512:
        return u"SHA-512"_s;
    case TotpAlgorithm::sha1:
        break;
    }
    return u"SHA-1"_s;
}
