#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// Reading the argument maps of channel calls on the host side: a value of
// another kind counts as absent.
namespace ChannelArguments {

// The map, or an empty map when `arguments` is no map.
inline QVariantMap map(const QVariant &arguments)
{
    return arguments.typeId() == QMetaType::QVariantMap ? arguments.toMap() : QVariantMap();
}

// A list whose elements are all texts; anything else (a number among the
// texts, a map, a text alone) gives the empty list.
inline QStringList textList(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList) return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList) return {};
    QStringList out;
    for (const QVariant &element : value.toList()) {
        if (element.typeId() != QMetaType::QString) return {};
        out.append(element.toString());
    }
    return out;
}

} // namespace ChannelArguments
