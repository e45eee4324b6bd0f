#pragma once

#include <QString>
#include <QStringView>

// A count with its English noun in the right number: "1 token", "2 tokens",
// "0 tokens". Chinese texts need no such choice.
inline QString englishCount(qint64 count, QStringView one, QStringView many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many).toString();
}

// The English word that agrees with a count: `one` for 1, else `many`
// ("is"/"are", "was"/"were", "it"/"them").
inline QString englishFor(qint64 count, QStringView one, QStringView many)
{
    return (count == 1 ? one : many).toString();
}
