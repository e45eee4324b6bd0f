// Records whose stored rows a damaged key hides, signed in: the start shows
// every row that reads and counts the rest, and a refresh brings back what
// the service holds of them, whatever the cursor says; a kept copy's older
// row never goes back over what the refresh brought.

#include "support/session_fixture.h"

#include "core/services/storage/lmdb_environment.h"
#include "core/services/storage/mmkv_storage_backend.h"
#include "support/wait_until.h"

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

// A record whose sealed payload no longer opens, with a kept copy that holds
// it intact; a refresh then brings the service's newer edit of it. The copy's
// older row is no way back any more: the restore offers nothing, and the edit
// stays at the next start.
TEST_F(SessionStoreDamageTest, ARowTheServiceBroughtBackIsNeverRestoredOverByAnOlderCopy)
{
    const int64_t id = fake.addRecord(account, payload("before", "AAAABBBBCCCCDDDA")).at("id").get<int64_t>();
    fake.addRecord(account, payload("other", "AAAABBBBCCCCDDDB"));
    auto session = startSession(true);
    ASSERT_EQ(session->records().size(), 2);
    session.reset();
    restart(); // keeps a copy of the intact store

    {
        MmkvStorageBackend rows(AppStorage::mmkvEnvironment()->database(MmkvVaultRowStore::kStoreId));
        const QString key = MmkvVaultRowStore::rowKey(id);
        QString text = rows.readString(key).valueOrThrow().value_or(QString());
        const qsizetype at = text.indexOf(u"\"encrypted_payload\":\""_s) + 30;
        ASSERT_GT(at, 30);
        text[at] = QChar(text.at(at).unicode() ^ 0x01);
        StorageBatch batch;
        batch.setString(key, text);
        ASSERT_TRUE(rows.commit(batch).ok());
    }
    restart();

    fake.scriptFault("/api/*", FakeFault::drop().always());
    session = startSession(true);
    EXPECT_EQ(session->damagedRecordCount(), 1);
    ASSERT_EVENTUALLY_WITHIN(!session->isSearchingKeptCopies(), 20000);
    ASSERT_TRUE(session->canRestoreDamagedRecords());

    fake.clearFaults();
    blockEventStream();
    ASSERT_TRUE(fake.updateRecord(account, id, payload("after", "AAAABBBBCCCCDDDA")).has_value());
    runSync(session->refreshRecords());
    waitIdle(*session);
    ASSERT_EQ(session->damagedRecordCount(), 0);

    EXPECT_FALSE(session->restoreDamagedRecords());
    EXPECT_FALSE(session->canRestoreDamagedRecords());
    session.reset();
    restart();
    fake.scriptFault("/api/*", FakeFault::drop().always());
    session = startSession(true);
    EXPECT_EQ(sortedNames(session->records()).join(u' ').toStdString(), "after other");
    EXPECT_EQ(session->damagedRecordCount(), 0);
}
