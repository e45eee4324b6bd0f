/*
 * Turns a QVariant tree into tagged bytes and back, so that two sides can exchange values without
 * sharing objects. Encoding first walks the whole tree to check its kinds and depth and only then
 * writes it, since the writer itself refuses nothing. Decoding checks tags, depth and stream
 * status as it goes, and gives a value only when the input ends with it. Kinds are narrowed on the
 * way: integers come back as signed 64-bit and string lists as general lists.
 */
#include "core/platform/standard_method_codec.h"

#include <QDataStream>
#include <QIODevice>

namespace {

// Each value is one tag byte, then its payload if it has one. The numbers are the byte format
// itself: changing one makes read take bytes already written for another kind.
enum Tag : quint8 { Null = 0, False = 1, True = 2, Int = 3, Double = 4, Text = 5, Bytes = 6, List = 7, Map = 8 };

// Nesting deeper than this is refused rather than risking the stack.
constexpr int kMaxDepth = 64;

bool isPlain(const QVariant &v, int depth)
{
    // The root is depth 0 and read counts the same way, so what passes here is not refused for
    // depth when decoded: 64 lists around a number pass, 65 do not.
    if (depth > kMaxDepth) return false;
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return true;
    case QMetaType::ULongLong:
        // write stores integers as qint64, so a number from 2^63 up would come back negative; it
        // is refused instead.
        return v.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
    case QMetaType::QStringList:
        return true;
    case QMetaType::QVariantList:
        for (const QVariant &item : v.toList())
            if (!isPlain(item, depth + 1)) return false;
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!isPlain(it.value(), depth + 1)) return false;
        return true;
    }
    default:
        return false;
    }
}

void write(QDataStream &out, const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out << quint8(Null);
        return;
    case QMetaType::Bool:
        out << quint8(v.toBool() ? True : False);
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        out << quint8(Int) << qint64(v.toLongLong());
        return;
    case QMetaType::Double:
        out << quint8(Double) << v.toDouble();
        return;
    case QMetaType::QString:
        out << quint8(Text) << v.toString();
        return;
    case QMetaType::QByteArray:
        out << quint8(Bytes) << v.toByteArray();
        return;
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        const QVariantList list = v.toList();
        // The count goes first so that read knows where the list ends: a list of true and 5 takes
        // 1 + 4 + 1 + 9 = 15 bytes.
        out << quint8(List) << quint32(list.size());
        for (const QVariant &item : list)
            write(out, item);
        return;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = v.toMap();
        out << quint8(Map) << quint32(map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // Keys carry no tag, being text in every map, and go out in the map's sorted order.
            out << it.key();
            write(out, it.value());
        }
        return;
    }
    default:
        out << quint8(Null);
    }
}

bool read(QDataStream &in, QVariant &out, int depth)
{
    if (depth > kMaxDepth) return false;
    quint8 tag = 0;
    in >> tag;
    if (in.status() != QDataStream::Ok) return false;
    switch (tag) {
    // Null and the two booleans are complete with their tag and return at once; kinds with a
    // payload break out of the switch, so that the status check at the end catches one cut short.
    case Null:
        out = QVariant();
        return true;
    case False:
        out = false;
        return true;
    case True:
        out = true;
        return true;
    case Int: {
        qint64 n = 0;
        in >> n;
        out = QVariant::fromValue(n);
        break;
    }
    case Double: {
        double d = 0;
        in >> d;
        out = d;
        break;
    }
    case Text: {
        // Texts travel as UTF-16 so that every code unit, a leading byte-order
        // mark included, arrives as it was sent.
        QString text;
        in >> text;
        out = text.isNull() ? QString(QLatin1String("")) : text;
        break;
    }
    case Bytes: {
        QByteArray bytes;
        in >> bytes;
        out = bytes.isNull() ? QByteArray("") : bytes;
        break;
    }
    case List: {
        quint32 count = 0;
        in >> count;
        QVariantList list;
        // The count is not used to reserve memory: one larger than the input can fill ends at the
        // first failed read, not in a huge allocation.
        for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            QVariant item;
            if (!read(in, item, depth + 1)) return false;
            list.append(item);
        }
        out = list;
        break;
    }
    case Map: {
        quint32 count = 0;
        in >> count;
        QVariantMap map;
        for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            QString key;
            in >> key;
            QVariant item;
            if (!read(in, item, depth + 1)) return false;
            // When a key is repeated, the last value wins.
            map.insert(key, item);
        }
        out = map;
        break;
    }
    default:
        return false;
    }
    return in.status() == QDataStream::Ok;
}

} // namespace

namespace StandardMethodCodec {

bool isPlainValue(const QVariant &value)
{
    return isPlain(value, 0);
}

std::optional<QByteArray> encode(const QVariant &value)
{
    if (!isPlainValue(value)) return std::nullopt;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Fixed so that the layout does not follow the Qt release in use; decode must name the same
    // version.
    out.setVersion(QDataStream::Qt_6_4);
    write(out, value);
    return bytes;
}

std::optional<QVariant> decode(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    QVariant value;
    // Bytes left over after one complete value are a failure too. A decoded null is not: it gives
    // a set optional that holds an invalid QVariant.
    if (!read(in, value, 0) || !in.atEnd()) return std::nullopt;
    return value;
}

std::optional<QVariant> copy(const QVariant &value)
{
    const auto bytes = encode(value);
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

} // namespace StandardMethodCodec
