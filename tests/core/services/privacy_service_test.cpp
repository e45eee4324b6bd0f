/*
 * Checks that acceptance of the privacy agreement is tied to one exact version string in
 * AppStorage, and what happens when that storage fails. The tests swap the storage backend, the
 * operating system and the locale, which are global, and then compare the synchronous and the
 * asynchronous query or look at the error from accepting. Reads and writes fail differently: a
 * failed read counts as "not accepted", while a failed or lost write throws an error with a
 * message in the user's language.
 */
#include "core/services/security/privacy_service.h"

#include "core/localization/app_locale_state.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/memory_storage_backend.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// A store whose every operation fails.
class FailingBackend final : public StorageBackend
{
public:
    // The text thrown here comes back as the tail of the messages expected in
    // AFailedSaveThrowsTheBilingualError.
    std::optional<QString> getString(const QString &) const override { throw std::runtime_error("disk gone"); }
    void setString(const QString &, const QString &) override { throw std::runtime_error("disk gone"); }
    std::optional<qint64> getInt(const QString &) const override { throw std::runtime_error("disk gone"); }
    void setInt(const QString &, qint64) override { throw std::runtime_error("disk gone"); }
    std::optional<bool> getBool(const QString &) const override { throw std::runtime_error("disk gone"); }
    void setBool(const QString &, bool) override { throw std::runtime_error("disk gone"); }
    void remove(const QString &) override { throw std::runtime_error("disk gone"); }
};

// A store that accepts writes and keeps nothing, as a store does whose disk write failed.
class ForgetfulBackend final : public StorageBackend
{
public:
    std::optional<QString> getString(const QString &) const override { return std::nullopt; }
    void setString(const QString &, const QString &) override {}
    std::optional<qint64> getInt(const QString &) const override { return std::nullopt; }
    void setInt(const QString &, qint64) override {}
    std::optional<bool> getBool(const QString &) const override { return std::nullopt; }
    void setBool(const QString &, bool) override {}
    void remove(const QString &) override {}
};

// The message of the save error, or none when accepting succeeded.
std::optional<QString> acceptanceError()
{
    // Only the save error is caught. A plain runtime_error from the backend that got through
    // unwrapped would leave this helper and fail the test.
    try {
        runSync(PrivacyService::acceptPrivacyAgreement());
    } catch (const PrivacyAgreementSaveError &error) {
        return error.message();
    }
    return std::nullopt;
}

class PrivacyServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppStorage::resetForTesting();
        // A fixed system keeps the host from deciding the result: under "ohos" the queries answer
        // true whatever is stored.
        PlatformUtils::setOperatingSystemOverride(u"linux"_s);
    }
    void TearDown() override
    {
        AppStorage::resetForTesting();
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
        AppLocaleState::setOverrideLocale(std::nullopt);
    }
};

TEST_F(PrivacyServiceTest, OnlyTheCurrentVersionCountsAsAccepted)
{
    const struct
    {
        // nullopt leaves the key unwritten, which is a different case from storing an empty
        // string.
        std::optional<QString> stored;
        bool accepted;
    } cases[] = {
        {std::nullopt, false}, {u"2.0.0"_s, true},  {u"1.0.0"_s, false}, {u"1.9.9"_s, false},
        {u"2.0.0 "_s, false},  {u"2.0.1"_s, false}, {u""_s, false},      {u"true"_s, false},
    };
    for (const auto &c : cases) {
        // Drops the previous row's value, so that an absent row is really absent wherever it
        // stands in the table.
        AppStorage::resetForTesting();
        if (c.stored) AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, *c.stored);
        const QString label = c.stored.value_or(u"<absent>"_s);
        // The comparison is exact: "2.0.0 " with a trailing space fails, and so does the higher
        // "2.0.1".
        EXPECT_EQ(PrivacyService::hasAcceptedPrivacyAgreementSync(), c.accepted) << label.toStdString();
        EXPECT_EQ(runSync(PrivacyService::hasAcceptedPrivacyAgreement()), c.accepted) << label.toStdString();
    }
}

TEST_F(PrivacyServiceTest, AcceptingStoresTheCurrentVersion)
{
    // Starting from an outdated version shows that accepting overwrites an existing value and does
    // not merely fill in a missing one.
    AppStorage::instance().setStringSync(StorageKeys::privacyAgreementAccepted, u"1.0.0"_s);
    EXPECT_EQ(acceptanceError(), std::nullopt);
    // The key is spelled out instead of taken from StorageKeys, so changing the constant's value
    // fails here; acceptances stored under the old key would no longer be found.
    EXPECT_EQ(AppStorage::instance().getStringSync(u"privacy_agreement_accepted"_s), u"2.0.0"_s);
    EXPECT_TRUE(PrivacyService::hasAcceptedPrivacyAgreementSync());
}

TEST_F(PrivacyServiceTest, HarmonyOsCountsAsAcceptedWithoutReading)
{
    PlatformUtils::setOperatingSystemOverride(u"ohos"_s);
    // With this backend a query that relied on a read would come out false, as in
    // AReadErrorCountsAsNotAccepted, so true means the stored value played no part.
    AppStorage::resetForTesting(std::make_unique<FailingBackend>());
    EXPECT_TRUE(PrivacyService::hasAcceptedPrivacyAgreementSync());
    EXPECT_TRUE(runSync(PrivacyService::hasAcceptedPrivacyAgreement()));
}

TEST_F(PrivacyServiceTest, AReadErrorCountsAsNotAccepted)
{
    AppStorage::resetForTesting(std::make_unique<FailingBackend>());
    EXPECT_FALSE(PrivacyService::hasAcceptedPrivacyAgreementSync());
    EXPECT_FALSE(runSync(PrivacyService::hasAcceptedPrivacyAgreement()));
}

TEST_F(PrivacyServiceTest, AFailedSaveThrowsTheBilingualError)
{
    const struct
    {
        const char *locale;
        // A factory, because the rows are const and a unique_ptr held in one could not be moved
        // out into resetForTesting.
        std::function<std::unique_ptr<StorageBackend>()> backend;
        QString expected;
    } cases[] = {
        {"en_US", [] { return std::make_unique<FailingBackend>(); },
         u"Failed to save privacy agreement state: disk gone"_s},
        {"zh_CN", [] { return std::make_unique<FailingBackend>(); }, u"保存隐私协议状态失败: disk gone"_s},
        // A write that the store swallowed must not pass as an acceptance.
        {"en_US", [] { return std::make_unique<ForgetfulBackend>(); },
         u"Failed to save privacy agreement state: value not kept"_s},
    };
    for (const auto &c : cases) {
        // The locale picks the language of the prefix only; the cause after the colon stays as it
        // was thrown.
        AppLocaleState::setOverrideLocale(QLocale(QString::fromLatin1(c.locale)));
        AppStorage::resetForTesting(c.backend());
        // A save that wrongly succeeded yields nullopt, which differs from the expected text, so a
        // missing exception fails here too.
        EXPECT_EQ(acceptanceError(), c.expected);
    }
}

} // namespace
