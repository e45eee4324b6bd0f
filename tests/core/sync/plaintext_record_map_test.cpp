#include "sync_test_support.h"

#include "core/services/sync/vault_sync_coordinator.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace synctest;

namespace {

TotpRecord plaintextMapEntry(qint64 id, const QString &name)
{
    return draft(name).copyWith({.id = id});
}

QStringList plaintextMapNames(const QList<TotpRecord> &records)
{
    QStringList names;
    for (const TotpRecord &record : records)
        names.append(record.name());
    return names;
}

} // namespace

// The list of values is kept between reads; every change must show in the
// next read, whichever read came before it.
TEST(PlaintextRecordMap, ValuesFollowEveryChangeAfterBeingRead)
{
    PlaintextRecordMap map;
    EXPECT_TRUE(map.values().isEmpty());
    map.put(plaintextMapEntry(1, u"one"_s));
    map.put(plaintextMapEntry(2, u"two"_s));
    const QList<TotpRecord> before = map.values();
    EXPECT_EQ(plaintextMapNames(before), (QStringList{u"one"_s, u"two"_s}));

    const struct
    {
        std::function<void(PlaintextRecordMap &)> change;
        QStringList expected;
    } steps[] = {
        {[](PlaintextRecordMap &m) { m.put(plaintextMapEntry(1, u"uno"_s)); }, {u"uno"_s, u"two"_s}},
        {[](PlaintextRecordMap &m) { m.put(plaintextMapEntry(3, u"three"_s)); }, {u"uno"_s, u"two"_s, u"three"_s}},
        {[](PlaintextRecordMap &m) { m.remove(2); }, {u"uno"_s, u"three"_s}},
        {[](PlaintextRecordMap &m) { m.remove(99); }, {u"uno"_s, u"three"_s}},
        {[](PlaintextRecordMap &m) { m.clear(); }, {}},
        {[](PlaintextRecordMap &m) { m.put(plaintextMapEntry(4, u"four"_s)); }, {u"four"_s}},
    };
    for (const auto &step : steps) {
        (void)map.values();
        step.change(map);
        EXPECT_EQ(plaintextMapNames(map.values()), step.expected);
    }
    // A list handed out earlier keeps what it held.
    EXPECT_EQ(plaintextMapNames(before), (QStringList{u"one"_s, u"two"_s}));

    // A copy of the map goes its own way.
    PlaintextRecordMap copy = map;
    copy.put(plaintextMapEntry(5, u"five"_s));
    EXPECT_EQ(plaintextMapNames(map.values()), QStringList{u"four"_s});
    EXPECT_EQ(plaintextMapNames(copy.values()), (QStringList{u"four"_s, u"five"_s}));
}
