#include "sync_test_support.h"

#include "core/services/sync/vault_sync_coordinator.h"

#include <gtest/gtest.h>

#include <iterator>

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

// Each id still finds its own record after removals anywhere in the order,
// one at a time or many at once, and after replacements and additions; the
// valid and active lists leave out what they must.
TEST(PlaintextRecordMap, EveryIdFindsItsRecordThroughRemovalsAndReplacements)
{
    PlaintextRecordMap map;
    map.reserve(8);
    for (qint64 id = 1; id <= 8; ++id)
        map.put(plaintextMapEntry(id, u"r%1"_s.arg(id)));
    const QList<TotpRecord> handedOut = map.values();

    const struct
    {
        std::function<void(PlaintextRecordMap &)> change;
        QList<qint64> ids;
    } steps[] = {
        {[](PlaintextRecordMap &m) { m.remove(3); }, {1, 2, 4, 5, 6, 7, 8}},
        {[](PlaintextRecordMap &m) {
             m.remove(QSet<qint64>{1, 6, 99});
         },
         {2, 4, 5, 7, 8}},
        {[](PlaintextRecordMap &m) { m.put(plaintextMapEntry(5, u"r5 again"_s)); }, {2, 4, 5, 7, 8}},
        {[](PlaintextRecordMap &m) { m.put(plaintextMapEntry(9, u"r9"_s)); }, {2, 4, 5, 7, 8, 9}},
        {[](PlaintextRecordMap &m) { m.remove(9); }, {2, 4, 5, 7, 8}},
        {[](PlaintextRecordMap &m) {
             m.remove(QSet<qint64>{2, 8});
         },
         {4, 5, 7}},
    };
    for (size_t at = 0; at < std::size(steps); ++at) {
        const auto &step = steps[at];
        SCOPED_TRACE(at);
        step.change(map);
        EXPECT_EQ(map.ids(), step.ids);
        ASSERT_EQ(map.values().size(), step.ids.size());
        for (qsizetype i = 0; i < step.ids.size(); ++i) {
            const qint64 id = step.ids.at(i);
            const auto found = map.value(id);
            ASSERT_TRUE(found.has_value()) << id;
            EXPECT_EQ(found->id(), id);
            EXPECT_EQ(found->name(), id == 5 && at >= 2 ? u"r5 again"_s : u"r%1"_s.arg(id));
            EXPECT_EQ(map.values().at(i).id(), id);
        }
        for (const qint64 id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 99}) {
            EXPECT_EQ(map.contains(id), step.ids.contains(id)) << id;
            EXPECT_EQ(map.value(id).has_value(), step.ids.contains(id)) << id;
        }
    }
    // The list handed out before any change still holds what it held.
    EXPECT_EQ(plaintextMapNames(handedOut).size(), 8);
    EXPECT_EQ(handedOut.at(2).name(), u"r3"_s);

    map.put(plaintextMapEntry(4, QString()).copyWith({.isArchived = true, .notes = u"kept"_s}));
    map.put(TotpRecord().copyWith({.id = 7}));
    EXPECT_EQ(plaintextMapNames(map.validValues()), (QStringList{QString(), u"r5 again"_s}));
    EXPECT_EQ(plaintextMapNames(map.activeValues()), QStringList{u"r5 again"_s});
    EXPECT_EQ(map.values().size(), 3);
}
