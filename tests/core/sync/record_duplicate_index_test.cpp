// How an import settles records against the vault and among themselves, and
// that the indexed look-up finds the same record a front-to-back scan finds.

#include "core/services/sync/record_duplicate_index.h"

#include <gtest/gtest.h>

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

TEST(SettleImportedRecords, AMergedVaultRecordTakesTheImportedSecret)
{
    const ImportSettlement settled =
        settleImportedRecords({rec(1, u"frank"_s, u"GitHub"_s)}, {rec(500, u"frank"_s, u"GitHub"_s, kS1)}, true);
    ASSERT_EQ(settled.vault.size(), 1);
    EXPECT_EQ(settled.vault.first().secret().value_or(QString()), kS1);
    EXPECT_EQ(settled.vault.first().id(), 1);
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

} // namespace
