/*
 * Feeds hand-built records to VaultHealthService and compares the finished report field by field.
 * Lambdas in the Environment stand in for the key check, the mirror and the breadcrumb sink, so a
 * test can change one condition at a time. A table of cases covers scoring without the mirror, and
 * a separate test covers the mirror and self-heal. examine and selfHeal return coroutines, which
 * runSync finishes while the locals captured by those lambdas are still alive.
 */
#include "core/services/health/vault_health_service.h"
#include "support/async.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TotpRecord secret(const QString &name, const QString &value)
{
    return TotpRecord().copyWith({.name = name, .secret = value});
}

TotpRecord login(const QString &name, const QString &password, const QString &totp = QString(), bool archived = false)
{
    TotpRecordChanges changes{.name = name, .isArchived = archived, .password = password};
    // An empty totp leaves the secret unset, because the password-only count depends on the record
    // having no secret.
    if (!totp.isEmpty()) changes.secret = totp;
    return TotpRecord().copyWith(changes);
}

// Takes the list by value: a coroutine keeps its own copy of such a parameter, while a reference
// could dangle once the task is suspended.
QCoro::Task<std::optional<QList<TotpRecord>>> mirrorOf(std::optional<QList<TotpRecord>> records)
{
    co_return records;
}

QCoro::Task<bool> wrote(bool result)
{
    co_return result;
}

// Filled by position, so a case must spell out encrypted and keyHeld to reach score, while
// trailing counts it leaves off stay 0.
struct HealthCase
{
    const char *name;
    QList<TotpRecord> records;
    bool encrypted = false;
    bool keyHeld = true;
    int score;
    // Three items are reported even for an empty vault; the case with passwords raises this to
    // six.
    int items;
    int duplicates = 0;
    // In weak_keys, ABCDEFG1 holds a character outside Base32 and ABCDEFG has only seven, while
    // ABCDEFGH== passes with its padding, giving 2.
    int weakKeys = 0;
    int weakPasswords = 0;
    // Counts groups, not records: c, d and e share one password in the passwords case and give 1.
    int reused = 0;
    // In the passwords case a, b, d and e count; c also has a secret and f is archived, giving 4.
    int passwordOnly = 0;
};

class HealthTable : public ::testing::TestWithParam<HealthCase>
{
};

// The desktop keeps no rescue mirror: its item and penalty are left out.
TEST_P(HealthTable, DesktopReport)
{
    const HealthCase &c = GetParam();
    QList<SentryBreadcrumb> crumbs;
    VaultHealthService::Environment environment;
    // readMirror and writeMirror stay unset, so examine has to finish without them here.
    environment.rescueMirrorKept = false;
    environment.hasMasterKey = [&c] { return c.keyHeld; };
    environment.breadcrumb = [&crumbs](SentryBreadcrumb crumb) { crumbs.append(std::move(crumb)); };
    const VaultHealthService service(environment);
    const VaultHealthReport report = runSync(service.examine(c.encrypted, false, c.records));
    EXPECT_EQ(report.score, c.score);
    EXPECT_EQ(report.items.size(), c.items);
    EXPECT_EQ(report.duplicateGroups, c.duplicates);
    EXPECT_EQ(report.weakKeyCount, c.weakKeys);
    EXPECT_EQ(report.weakPasswordCount, c.weakPasswords);
    EXPECT_EQ(report.reusedPasswordGroups, c.reused);
    EXPECT_EQ(report.passwordOnlyCount, c.passwordOnly);
    EXPECT_TRUE(report.rescueSynced);
    EXPECT_FALSE(report.canSelfHeal);
    for (const VaultHealthItem &item : report.items)
        EXPECT_NE(item.title, u"Offline Rescue Backup"_s);
    // One examination leaves exactly one breadcrumb. The assertion is fatal because the next line
    // indexes the list.
    ASSERT_EQ(crumbs.size(), 1);
    EXPECT_EQ(crumbs[0].category, u"vault.health_check"_s);
}

// One duplicate group costs 15, two weak keys cost 30, and an encrypted vault without its key
// costs 15. The passwords case loses 54 and ends at 46. In floor_at_zero the lock and the
// duplicate group take 30, and seven weak keys push the score down to 0 but not below. The case
// name becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, HealthTable,
    ::testing::Values(
        HealthCase{"empty", {}, false, true, 100, 3},
        HealthCase{"duplicates_ignore_spaces_and_case",
                   {secret(u"a"_s, u"JBSW Y3DP"_s), secret(u"b"_s, u"jbswy3dp"_s)},
                   false,
                   true,
                   85,
                   3,
                   1},
        HealthCase{"weak_keys",
                   {secret(u"a"_s, u"ABCDEFG1"_s), secret(u"b"_s, u"ABCDEFG"_s), secret(u"c"_s, u"ABCDEFGH=="_s)},
                   false,
                   true,
                   70,
                   3,
                   0,
                   2},
        HealthCase{"locked_encrypted_vault", {secret(u"a"_s, u"JBFHX9CSUMMI2IFV"_s)}, true, false, 85, 3},
        HealthCase{"unencrypted_vault_needs_no_key", {secret(u"a"_s, u"JBFHX9CSUMMI2IFV"_s)}, false, false, 100, 3},
        HealthCase{"passwords",
                   {login(u"a"_s, u"123456789012"_s), login(u"b"_s, u"Password"_s),
                    login(u"c"_s, u"abcdefgh1"_s, u"JBFHX9CSUMMI2IFV"_s), login(u"d"_s, u"abcdefgh1"_s),
                    login(u"e"_s, u"abcdefgh1"_s), login(u"f"_s, u"x"_s, QString(), true)},
                   false,
                   true,
                   100 - 24 - 10 - 20,
                   6,
                   0,
                   0,
                   2,
                   1,
                   4},
        HealthCase{"floor_at_zero",
                   {secret(u"a"_s, u"1"_s), secret(u"b"_s, u"1"_s), secret(u"c"_s, u"8"_s), secret(u"d"_s, u"9"_s),
                    secret(u"e"_s, u"0"_s), secret(u"f"_s, u"11"_s), secret(u"g"_s, u"88"_s)},
                   true,
                   false,
                   0,
                   3,
                   1,
                   7}),
    [](const ::testing::TestParamInfo<HealthCase> &testCase) { return std::string(testCase.param.name); });

TEST(VaultHealth, WeakPasswordRules)
{
    EXPECT_TRUE(VaultHealthService::isWeakPassword(u"1234567"_s));
    // Twelve characters do not rescue a password made only of digits.
    EXPECT_TRUE(VaultHealthService::isWeakPassword(u"123456789012"_s));
    EXPECT_TRUE(VaultHealthService::isWeakPassword(u"Letmein"_s));
    EXPECT_TRUE(VaultHealthService::isWeakPassword(u"Password"_s));
    EXPECT_FALSE(VaultHealthService::isWeakPassword(u"abcdefgh1"_s));
    // Nine characters without a digit pass, so a digit is not required.
    EXPECT_FALSE(VaultHealthService::isWeakPassword(u"密码密码密码密码a"_s));
}

TEST(VaultHealth, PhonesKeepTheMirrorCheckAndSelfHeal)
{
    VaultHealthService::Environment environment;
    environment.rescueMirrorKept = true;
    environment.hasMasterKey = [] { return true; };
    environment.breadcrumb = [](SentryBreadcrumb) {};
    environment.readMirror = [] { return mirrorOf(std::nullopt); };
    int writes = 0;
    environment.writeMirror = [&writes](QList<TotpRecord>) {
        ++writes;
        return wrote(true);
    };
    const VaultHealthService phone(environment);
    const QList<TotpRecord> records{secret(u"a"_s, u"JBFHX9CSUMMI2IFV"_s)};
    const VaultHealthReport report = runSync(phone.examine(false, true, records));
    EXPECT_EQ(report.items.size(), 4);
    EXPECT_EQ(report.items[2].title, u"离线防卸载急救镜像"_s);
    EXPECT_FALSE(report.items[2].ok);
    // The missing mirror costs 10: the same single record in an unencrypted vault scores 100 in
    // the table.
    EXPECT_EQ(report.score, 90);
    EXPECT_TRUE(report.canSelfHeal);
    EXPECT_TRUE(runSync(phone.selfHeal(records)));
    EXPECT_EQ(writes, 1);

    // Only the flag changes; writeMirror is still set and counts into the same variable. An
    // unchanged count therefore shows that selfHeal refused before writing.
    environment.rescueMirrorKept = false;
    const VaultHealthService desktop(environment);
    EXPECT_FALSE(runSync(desktop.selfHeal(records)));
    EXPECT_EQ(writes, 1);
}

} // namespace
