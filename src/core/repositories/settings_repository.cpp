#include "core/repositories/settings_repository.h"

#include "core/services/storage/storage_keys.h"

SettingsRepository::SettingsRepository(AppStorage &storage) : m_storage(storage) {}

QCoro::Task<QString> SettingsRepository::readThemeMode() const
{
    co_return (co_await m_storage.getString(StorageKeys::appThemeMode)).value_or(kSystem);
}

QCoro::Task<> SettingsRepository::saveThemeMode(QString mode)
{
    co_await m_storage.setString(StorageKeys::appThemeMode, mode);
}

QCoro::Task<std::optional<QString>> SettingsRepository::readLocale() const
{
    co_return co_await m_storage.getString(StorageKeys::appLocale);
}

QCoro::Task<> SettingsRepository::saveLocale(std::optional<QString> code)
{
    if (!code || code->isEmpty() || *code == kSystem) {
        co_await m_storage.remove(StorageKeys::appLocale);
    } else {
        co_await m_storage.setString(StorageKeys::appLocale, *code);
    }
}

QCoro::Task<QString> SettingsRepository::readOrientationMode() const
{
    co_return (co_await m_storage.getString(StorageKeys::appOrientationMode)).value_or(kSystem);
}

QCoro::Task<> SettingsRepository::saveOrientationMode(QString mode)
{
    co_await m_storage.setString(StorageKeys::appOrientationMode, mode);
}

QCoro::Task<std::optional<QString>> SettingsRepository::readLastIdentifier() const
{
    co_return co_await m_storage.getString(StorageKeys::lastLoginIdentifier);
}

QCoro::Task<> SettingsRepository::saveLastIdentifier(QString identifier)
{
    co_await m_storage.setString(StorageKeys::lastLoginIdentifier, identifier);
}
