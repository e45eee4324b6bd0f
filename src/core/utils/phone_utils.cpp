/*
 * Cleans, checks and masks mainland China mobile numbers; the check and the mask both run
 * normalize first, so they accept the same separators and prefixes.
 */
#include "core/utils/phone_utils.h"

#include "core/utils/text_utils.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

QString PhoneUtils::normalize(const QString &phone)
{
    if (phone.isEmpty()) return QString();
    static const QRegularExpression separators(u"[,\\-_()]+"_s);
    // Anchored at both ends, so a prefix goes only when a complete mobile number follows;
    // otherwise "86" stays.
    static const QRegularExpression prefixed(u"^(?:\\+86|0086|86)?(1[3-9][0-9]{9})$"_s);
    // A byte-order mark pasted with the number is white space here, as in every trim of the app.
    QString cleaned = TextUtils::removeAllWhitespace(phone);
    cleaned.remove(separators);
    const QRegularExpressionMatch match = prefixed.match(cleaned);
    return match.hasMatch() ? match.captured(1) : cleaned;
}

bool PhoneUtils::isValidMainlandPhone(const QString &phone)
{
    if (phone.isEmpty()) return false;
    static const QRegularExpression mainland(u"^1[3-9][0-9]{9}$"_s);
    return mainland.match(normalize(phone)).hasMatch();
}

QString PhoneUtils::mask(const QString &phone)
{
    if (phone.isEmpty()) return QString();
    const QString cleaned = normalize(phone);
    // Only the length is checked, so any 11 characters left after cleaning are masked, digits or
    // not.
    if (cleaned.size() != 11) return phone;
    return cleaned.left(3) + "****"_L1 + cleaned.right(4);
}
