// How an import settles records against the vault and among themselves, and
// that the indexed look-up finds the same record a front-to-back scan finds.

#include "core/services/sync/record_duplicate_index.h"
#include "core/services/sync/totp_merge_engine.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Qt::Literals::StringLiterals;

namespace {

TotpRecord rec(qint64 id, const QString &name, const QString &issuer, const QString &secret = {},
               const QString &password = {})
{
    TotpRecordChanges changes{.id = id, .name = name, .issuer = issuer};
    if (!secret.isEmpty()) changes.secret = secret;
    if (!password.isEmpty()) changes.password = password;
    return TotpRecord().copyWith(changes);
}

QList<qint64> ids(const QList<TotpRecord> &records)
{
    QList<qint64> out;
    for (const TotpRecord &record : records)
        out.append(record.id());
    return out;
}

const QString kS1 = u"JBSWY3DPEHPK3PXP"_s;
const QString kS2 = u"GEZDGNBVGY3TQOJQ"_s;

TEST(SettleImportedRecords, MergesIntoTheVaultOrEarlierNewRecordsAndKeepsTheRest)
{
    struct Case
    {
        const char *what;
        QList<TotpRecord> vault;
        QList<TotpRecord> incoming;
        bool merge;
        QList<qint64> changed;  // vault ids a merge changed
        QList<qint64> freshIds; // the incoming ids that stay new, in order
    };
    const QList<Case> cases = {
        {"same secret and issuer",
         {rec(1, u"alice"_s, u"GitHub"_s, kS1)},
         {rec(500, u"alice"_s, u"GitHub"_s, u"jbsw y3dp ehpk 3pxp"_s)},
         true,
         {1},
         {}},
        {"two new copies of one account",
         {rec(1, u"bob"_s, u"Google"_s, kS2)},
         {rec(500, u"carol"_s, u"Dropbox"_s, kS1), rec(501, u"carol"_s, u"Dropbox"_s, kS1)},
         true,
         {},
         {500}},
        {"the first duplicate in vault order wins",
         {rec(1, u"dave"_s, u"Steam"_s, {}, u"pw"_s), rec(2, u"dave"_s, u"Steam"_s, {}, u"pw"_s)},
         {rec(500, u"dave"_s, u"Steam"_s, {}, u"pw"_s)},
         true,
         {1},
         {}},
        {"overwrite ignores the vault",
         {rec(1, u"alice"_s, u"GitHub"_s, kS1)},
         {rec(500, u"alice"_s, u"GitHub"_s, kS1), rec(501, u"alice"_s, u"GitHub"_s, kS1)},
         false,
         {},
         {500}},
        {"empty records are left out",
         {},
         {TotpRecord().copyWith({.id = 500}), rec(501, u"eve"_s, {})},
         true,
         {},
         {501}},
        // The vault record gains the secret from the first import; the second
        // import matches it only through that secret.
        {"a merged-in secret is found by later records",
         {rec(1, u"frank"_s, u"GitHub"_s)},
         {rec(500, u"frank"_s, u"GitHub"_s, kS1), rec(501, u"work account"_s, u"GitHub"_s, kS1)},
         true,
         {1},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ImportSettlement settled = settleImportedRecords(c.vault, c.incoming, c.merge);
        QList<qint64> changed = settled.changedIds.values();
        std::sort(changed.begin(), changed.end());
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(ids(settled.fresh), c.freshIds);
        EXPECT_EQ(ids(settled.vault), c.merge ? ids(c.vault) : QList<qint64>());
    }
}

// The app's own backup: twins its vault kept apart stay apart, and merged
// into a vault each record of the backup changes at most the one record it is.
TEST(SettleRestoredRecords, EachRecordOfTheBackupFindsAtMostTheOneRecordItIs)
{
    const TotpRecord alice = rec(0, u"alice"_s, u"GitHub"_s, kS1);
    const auto as = [](const TotpRecord &record, qint64 id, const QString &notes) {
        return record.copyWith({.id = id, .notes = notes});
    };
    const TotpRecord copy = alice.copyWith({.name = u"alice (conflict copy)"_s, .isArchived = true});
    struct Case
    {
        const char *what;
        QList<TotpRecord> vault;
        QList<TotpRecord> incoming;
        bool merge;
        QList<qint64> changed;  // vault ids a merge changed
        QList<qint64> freshIds; // the incoming ids that stay new, in order
    };
    const QList<Case> cases = {
        {"twins into an empty vault", {}, {as(alice, 500, {}), as(alice, 501, {})}, true, {}, {500, 501}},
        {"twins over a vault", {as(alice, 1, {})}, {as(alice, 500, {}), as(alice, 501, {})}, false, {}, {500, 501}},
        {"the vault's own backup merged back",
         {as(alice, 1, u"laptop"_s), as(copy, 2, u"phone"_s)},
         {as(alice, 1, u"laptop"_s), as(copy, 2, u"phone"_s)},
         true,
         {},
         {}},
        // Ids given anew since (a sign-in): each finds the twin of its content.
        {"twins under new ids",
         {as(alice, 10, u"laptop"_s), as(alice, 11, u"spare"_s)},
         {as(alice, 1, u"spare"_s), as(alice, 2, u"laptop"_s)},
         true,
         {},
         {}},
        {"an edited conflict copy finds the copy",
         {as(alice, 10, u"laptop"_s), as(copy, 11, u"phone"_s)},
         {as(copy, 2, u"phone, edited"_s), as(alice, 1, u"laptop"_s)},
         true,
         {11},
         {}},
        {"a twin deleted since comes back",
         {as(alice, 1, {})},
         {as(alice, 1, {}), as(alice, 2, u"spare"_s)},
         true,
         {},
         {2}},
        {"two records of the backup never change one vault record",
         {as(alice, 10, {})},
         {as(alice, 1, u"one"_s), as(alice, 2, u"two"_s)},
         true,
         {10},
         {2}},
        {"an id alone is no match", {rec(1, u"bob"_s, u"Google"_s, kS2)}, {as(alice, 1, {})}, true, {}, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ImportSettlement settled = settleRestoredRecords(c.vault, c.incoming, c.merge);
        QList<qint64> changed = settled.changedIds.values();
        std::sort(changed.begin(), changed.end());
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(ids(settled.fresh), c.freshIds);
        EXPECT_EQ(ids(settled.vault), c.merge ? ids(c.vault) : QList<qint64>());
    }
}

TEST(SettleImportedRecords, AMergedVaultRecordTakesTheImportedSecret)
{
    const ImportSettlement settled =
        settleImportedRecords({rec(1, u"frank"_s, u"GitHub"_s)}, {rec(500, u"frank"_s, u"GitHub"_s, kS1)}, true);
    ASSERT_EQ(settled.vault.size(), 1);
    EXPECT_EQ(settled.vault.first().secret().value_or(QString()), kS1);
    EXPECT_EQ(settled.vault.first().id(), 1);
}

// The import settled one record after another, each merged into the first
// earlier one it duplicates: what the settling must give for an empty vault.
QList<TotpRecord> settledByScan(const QList<TotpRecord> &incoming)
{
    QList<TotpRecord> fresh;
    for (const TotpRecord &record : incoming) {
        if (!record.isValid()) continue;
        const auto at = std::find_if(fresh.begin(), fresh.end(), [&record](const TotpRecord &earlier) {
            return TotpMergeEngine::areRecordsDuplicate(earlier, record, RecordIdScope::foreign);
        });
        if (at == fresh.end())
            fresh.append(record);
        else
            *at = TotpMergeEngine::mergeDuplicateRecords(*at, record, RecordIdScope::foreign);
    }
    return fresh;
}

QStringList contentOf(const QList<TotpRecord> &records)
{
    QStringList out;
    for (const TotpRecord &record : records)
        out.append(QString::fromStdString(record.toJson().dump()));
    return out;
}

TotpRecord withPasskey(const TotpRecord &record, const QString &credentialId)
{
    PasskeyCredentialFields passkey;
    passkey.credentialId = credentialId;
    passkey.rpId = u"example.com"_s;
    passkey.userName = record.name();
    return record.copyWith({.passkeys = QList<PasskeyCredential>{PasskeyCredential(passkey)}});
}

// An import into an empty vault (an overwrite) settles as that scan does,
// both when no two records can be duplicates (each with a secret of its own,
// no passkey shared) and when some can.
TEST(SettleImportedRecords, AnImportIntoAnEmptyVaultSettlesAsAScanDoes)
{
    const TotpRecord empty = TotpRecord().copyWith({.id = 9});
    struct Case
    {
        const char *what;
        QList<TotpRecord> incoming;
    };
    const QList<Case> cases = {
        {"secrets of their own", {rec(1, u"a"_s, u"X"_s, kS1), rec(2, u"a"_s, u"X"_s, kS2)}},
        {"one secret written two ways",
         {rec(1, u"a"_s, u"X"_s, kS1), rec(2, u"b"_s, u"X"_s, u"jbsw y3dp ehpk 3pxp"_s)}},
        {"empty records among them", {empty, rec(1, u"a"_s, u"X"_s, kS1), empty, rec(2, u"b"_s, u"Y"_s, kS2)}},
        {"a record without a secret", {rec(1, u"a"_s, u"X"_s, kS1), rec(2, u"a"_s, u"X"_s, {}, u"pw"_s)}},
        {"two without secrets", {rec(1, u"a"_s, u"X"_s, {}, u"pw"_s), rec(2, u"a"_s, u"X"_s, {}, u"pw"_s)}},
        {"a passkey shared across secrets",
         {withPasskey(rec(1, u"a"_s, u"X"_s, kS1), u"c1"_s), withPasskey(rec(2, u"b"_s, u"Y"_s, kS2), u"c1"_s)}},
        {"passkeys of their own",
         {withPasskey(rec(1, u"a"_s, u"X"_s, kS1), u"c1"_s), withPasskey(rec(2, u"b"_s, u"Y"_s, kS2), u"c2"_s)}},
        {"nothing valid", {empty, empty}},
        {"nothing", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool merge : {false, true}) {
            const ImportSettlement settled = settleImportedRecords({}, c.incoming, merge);
            EXPECT_EQ(contentOf(settled.fresh), contentOf(settledByScan(c.incoming)));
            EXPECT_TRUE(settled.changedIds.isEmpty());
            EXPECT_TRUE(settled.vault.isEmpty());
        }
    }
    // Many records, each with a secret of its own, some invalid: all kept in order.
    QList<TotpRecord> many;
    for (int i = 0; i < 3000; ++i)
        many.append(i % 100 == 0 ? empty : rec(i + 1, u"user"_s, u"Svc"_s, kS1 + QString::number(i)));
    EXPECT_EQ(contentOf(settleImportedRecords({}, many, false).fresh), contentOf(settledByScan(many)));
}

// A mixed vault where many records share names, secrets and issuers: every
// candidate's indexed answer equals the first match of a plain scan.
TEST(RecordDuplicateIndex, FindsWhatAScanFromTheFrontFinds)
{
    QList<TotpRecord> vault;
    const QStringList names{u"alice"_s, u"Alice "_s, u"bob"_s, u""_s};
    const QStringList issuers{u"GitHub"_s, u"Google"_s, u""_s};
    const QStringList secrets{kS1, kS2, u""_s};
    qint64 id = 1;
    for (const QString &name : names)
        for (const QString &issuer : issuers)
            for (const QString &secret : secrets) {
                const QString password = id % 2 ? u"pw"_s : QString();
                vault.append(rec(id, name, issuer, secret, password));
                ++id;
            }
    for (const RecordIdScope scope : {RecordIdScope::foreign, RecordIdScope::sameVault}) {
        RecordDuplicateIndex index(scope);
        for (qsizetype i = 0; i < vault.size(); ++i)
            index.add(i, vault[i]);
        for (const TotpRecord &candidate : vault) {
            std::optional<qsizetype> scanned;
            for (qsizetype i = 0; i < vault.size() && !scanned; ++i)
                if (TotpMergeEngine::areRecordsDuplicate(vault[i], candidate, scope)) scanned = i;
            EXPECT_EQ(index.findFirst(vault, candidate), scanned) << candidate.id();
        }
    }
}

// Many records under one secret, with names and issuers that contain one
// another, brands that agree or clash, websites and empty fields: indexed one
// by one and asked between additions, the index answers as a scan does.
TEST(RecordDuplicateIndex, AGroupSharingOneSecretAnswersAsAScanDoes)
{
    const QStringList names{u"alice"_s, u"alice@example.com"_s, u"Alice Work"_s, u"bob"_s,   u"ob"_s, u"b"_s,
                            u""_s,      u"carol@corp"_s,        u"dave1"_s,      u"dave12"_s};
    const QStringList issuers{
        u"GitHub"_s, u"github enterprise"_s, u"Google"_s, u"Gmail"_s, u"Vendor 1."_s, u"Vendor 12."_s, u"endor"_s,
        u""_s,       u"Microsoft"_s,         u"x"_s};
    const QStringList websites{u""_s, u"https://github.com/login"_s, u"accounts.google.com"_s,
                               u"https://vendor.example"_s};
    std::mt19937 random(7);
    auto pick = [&random](const QStringList &from) { return from[qsizetype(random() % quint32(from.size()))]; };
    auto make = [&](qint64 id) {
        TotpRecordChanges changes{.id = id, .name = pick(names), .issuer = pick(issuers)};
        const quint32 roll = random() % 10;
        if (roll < 7)
            changes.secret = kS1;
        else if (roll < 8)
            changes.secret = kS2;
        if (const QString site = pick(websites); !site.isEmpty()) changes.websiteUrl = site;
        if (random() % 4 == 0) changes.password = u"pw"_s;
        return TotpRecord().copyWith(changes);
    };
    for (const RecordIdScope scope : {RecordIdScope::foreign, RecordIdScope::sameVault}) {
        QList<TotpRecord> vault;
        RecordDuplicateIndex index(scope);
        for (qint64 id = 1; id <= 160; ++id) {
            const TotpRecord candidate = make(id % 40 == 0 ? id - 20 : id);
            std::optional<qsizetype> scanned;
            for (qsizetype i = 0; i < vault.size() && !scanned; ++i)
                if (TotpMergeEngine::areRecordsDuplicate(vault[i], candidate, scope)) scanned = i;
            ASSERT_EQ(index.findFirst(vault, candidate), scanned)
                << candidate.id() << ' ' << candidate.name().toStdString() << ' '
                << candidate.issuer().value_or(QString()).toStdString();
            index.add(vault.size(), candidate);
            vault.append(candidate);
        }
    }
}

// Ten thousand records under one secret that are not duplicates of each
// other (names and issuers never contain one another): settling them, and a
// merge of a tenth of them back, ends in seconds, not the minutes a
// comparison of every pair takes, and finds exactly the true duplicates.
// The pairwise comparison this guards against took minutes; the sanitizers
// slow the linear one down several times on a busy machine.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kSettleLimitMs = 90000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr qint64 kSettleLimitMs = 90000;
#else
constexpr qint64 kSettleLimitMs = 20000;
#endif
#else
constexpr qint64 kSettleLimitMs = 20000;
#endif

TEST(SettleImportedRecords, TenThousandRecordsSharingOneSecretSettleQuickly)
{
    constexpr int kCount = 10000;
    QList<TotpRecord> incoming;
    // Numbers padded behind a letter: a bare "163" or "126" names a brand,
    // and two records of one brand are duplicates.
    const auto tag = [](int i) { return u"k%1"_s.arg(i, 5, 10, QLatin1Char('0')); };
    for (int i = 1; i <= kCount; ++i)
        incoming.append(rec(i, u"acct-%1@example.com"_s.arg(tag(i)), u"Vendor %1."_s.arg(tag(i)), kS1));
    QElapsedTimer clock;
    clock.start();
    const ImportSettlement restored = settleImportedRecords({}, incoming, false);
    EXPECT_EQ(restored.fresh.size(), kCount);

    QList<TotpRecord> again;
    QList<qint64> expected;
    for (int i = 1; i <= kCount; i += 10) {
        again.append(rec(100000 + i, u"ACCT-%1@example.com "_s.arg(tag(i)), u"vendor %1."_s.arg(tag(i)),
                         u"jbsw y3dp ehpk 3pxp"_s));
        expected.append(i);
    }
    // Related only through an issuer one contains: a duplicate of the first.
    again.append(rec(200000, u"someone else"_s, u"Vendor k00001. Europe"_s, kS1));
    // Under the same secret, nothing relates it to any of them.
    again.append(rec(200001, u"new account"_s, u"Another Vendor"_s, kS1));
    const ImportSettlement merged = settleImportedRecords(incoming, again, true);
    QList<qint64> changed = merged.changedIds.values();
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, expected);
    EXPECT_EQ(ids(merged.fresh), QList<qint64>{200001});
    EXPECT_LT(clock.elapsed(), kSettleLimitMs);
}

// A vault whose records share one secret, merged back from its own backup
// after each got a new id (a sign-in): each record pairs by content with its
// own, without walking the whole group for each.
TEST(SettleRestoredRecords, TenThousandRecordsSharingOneSecretPairUpQuickly)
{
    constexpr int kCount = 10000;
    const auto tag = [](int i) { return u"k%1"_s.arg(i, 5, 10, QLatin1Char('0')); };
    QList<TotpRecord> vault;
    QList<TotpRecord> backup;
    for (int i = 1; i <= kCount; ++i) {
        vault.append(rec(i, u"acct-%1@example.com"_s.arg(tag(i)), u"Vendor %1."_s.arg(tag(i)), kS1));
        backup.prepend(vault.constLast().copyWith({.id = 100000 + i}));
    }
    QElapsedTimer clock;
    clock.start();
    const ImportSettlement merged = settleRestoredRecords(vault, backup, true);
    EXPECT_TRUE(merged.changedIds.isEmpty());
    EXPECT_TRUE(merged.fresh.isEmpty());
    EXPECT_LT(clock.elapsed(), kSettleLimitMs);
}

} // namespace
