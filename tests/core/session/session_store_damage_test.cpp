// Records whose stored rows a damaged key hides, signed in: the start shows
// every row that reads and counts the rest, and a refresh brings back what
// the service holds of them, whatever the cursor says.

#include "support/session_fixture.h"

#include "core/services/storage/lmdb_environment.h"

using namespace sessiontest;

namespace {

struct KeyDamageCase
{
    const char *name;
    bool idListKeyDamaged;
};

class SessionStoreDamageTest : public SessionFixture, public ::testing::WithParamInterface<KeyDamageCase>
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        blockEventStream();
    }

    static Json payload(const std::string &name, const std::string &secret)
    {
        return Json{{"name", name}, {"issuer", "Acme"}, {"secret", secret},
                    {"digits", 6},  {"period", 30},     {"algorithm", "SHA1"}};
    }

    // Moves the stored value under `from` to the key `to`, with `value`
    // instead when given: the keys stay in order, so the store's own check
    // passes.
    static void moveKey(const QByteArray &from, const QByteArray &to, const std::optional<QByteArray> &value = {})
    {
        const LmdbDatabase database = AppStorage::mmkvEnvironment()->database(MmkvVaultRowStore::kStoreId);
        const std::optional<QByteArray> stored = database.get(QString::fromUtf8(from));
        ASSERT_TRUE(stored.has_value()) << from.constData();
        LmdbWriteBatch batch;
        batch.removeRaw(database, from);
        batch.putRaw(database, to, value ? *value : *stored);
        database.environment()->commit(batch);
    }
};

} // namespace

// Twelve records on the service and here; six rows lose their key and their
// value. With the id list intact they are named by their ids; with its key
// damaged too, only counted. Either way the start says how many, and a
// refresh brings all twelve back without touching the service's records.
TEST_P(SessionStoreDamageTest, ARefreshBringsBackWhatTheServiceHoldsOfRecordsADamagedKeyHid)
{
    const KeyDamageCase &c = GetParam();
    QList<int64_t> ids;
    for (int i = 0; i < 12; ++i)
        ids.append(fake.addRecord(account, payload("record-" + std::to_string(i),
                                                   "AAAABBBBCCCCDDD" + std::string(1, char('A' + i))))
                       .at("id")
                       .get<int64_t>());
    auto session = startSession(true);
    ASSERT_EQ(session->records().size(), 12);
    ASSERT_GE(cursor(), 1); // the next sync starts from the cursor
    session.reset();
    restart(); // keeps a copy of the intact store

    for (int i = 0; i < 12; i += 2) {
        const QByteArray key = MmkvVaultRowStore::rowKey(ids.at(i)).toUtf8();
        moveKey(key, key + "x", QByteArray("s{\"id\":"));
    }
    if (c.idListKeyDamaged) moveKey(MmkvVaultRowStore::kRowIdsKey.toUtf8(), QByteArray("_row_idz"));
    restart();

    // Offline first: the start shows what reads and counts the rest.
    fake.scriptFault("/api/*", FakeFault::drop().always());
    session = startSession(true);
    EXPECT_EQ(session->records().size(), 6);
    EXPECT_EQ(session->damagedRecordCount(), 6);
    session.reset();
    fake.clearFaults();
    blockEventStream();

    session = startSession(true);
    runSync(session->refreshRecords());
    waitIdle(*session);
    EXPECT_EQ(session->records().size(), 12);
    // Named by their ids, the rows are mended; values no id names stay
    // counted as they are: which record each held is unknown.
    EXPECT_EQ(session->damagedRecordCount(), c.idListKeyDamaged ? 6 : 0);
    EXPECT_EQ(fake.records(account).size(), 12u);
}

INSTANTIATE_TEST_SUITE_P(Damage, SessionStoreDamageTest,
                         ::testing::Values(KeyDamageCase{"ListedIds", false}, KeyDamageCase{"IdListKeyToo", true}),
                         [](const auto &param) { return std::string(param.param.name); });
