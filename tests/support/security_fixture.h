/*
 * Puts time, platform, system language, stored settings and owner prompts under a test's control.
 * SetUp replaces process-wide state before the test body runs, and TearDown drops the store and
 * the platform and language replacements so that they don't reach the next test. The setting
 * helpers write to the shared AppStorage instance, not to the service.
 */
#pragma once

#include "core/localization/app_locale_state.h"
#include "core/services/security/security_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"
#include "support/fake_device_owner_authenticator.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace security_test {

using namespace std::chrono_literals;

// A store whose every read fails.
class FailingReadsBackend final : public StorageBackend
{
public:
    // Throws instead of returning nullopt, which would look like a key that was never stored.
    std::optional<QString> getString(const QString &) const override { throw std::runtime_error("read failed"); }
    void setString(const QString &, const QString &) override {}
    std::optional<qint64> getInt(const QString &) const override { throw std::runtime_error("read failed"); }
    void setInt(const QString &, qint64) override {}
    std::optional<bool> getBool(const QString &) const override { throw std::runtime_error("read failed"); }
    void setBool(const QString &, bool) override {}
    void remove(const QString &) override {}
};

// A SecurityService on a hand-driven clock with a fake owner check, over an
// empty memory store, on Linux with an English system language.
class SecurityFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppStorage::resetForTesting();
        AppLocaleState::setOverrideLocale(std::nullopt);
        AppLocaleState::setSystemLocaleProvider([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
        PlatformUtils::setOperatingSystemOverride(QStringLiteral("linux"));
        // Ownership is shared, so a test can still change outcomes and read recorded prompts
        // through m_fake.
        m_security.setAuthenticator(m_fake);
    }

    void TearDown() override
    {
        AppStorage::resetForTesting();
        AppLocaleState::setSystemLocaleProvider({});
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
    }

    // Fires nothing by itself: the service sees the new time when it next calls its clock. From
    // the start value, advance(30s) gives 10'030'000 ms.
    void advance(std::chrono::milliseconds step) { m_now += step; }
    void setLockEnabled(bool on) { AppStorage::instance().setBoolSync(StorageKeys::isBiometricEnabled, on); }
    void setTimeout(qint64 seconds)
    {
        AppStorage::instance().setIntSync(StorageKeys::securityAutoLockTimeoutSeconds, seconds);
    }
    void setStoredLocale(const QString &code) { AppStorage::instance().setStringSync(StorageKeys::appLocale, code); }

    // Lets queued steps (posted calls, awaited signals) run.
    static void settle()
    {
        // A step resumed in one pass may queue another, hence several passes; the count is fixed,
        // so longer chains may remain unfinished.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    std::chrono::milliseconds m_now{10'000'000};
    std::shared_ptr<FakeDeviceOwnerAuthenticator> m_fake = std::make_shared<FakeDeviceOwnerAuthenticator>();
    // The clock reads m_now through this on each call, so m_now must stay declared before the
    // service to outlive it.
    SecurityService m_security{[this] { return m_now; }};
};

} // namespace security_test
