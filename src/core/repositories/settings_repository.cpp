/*
 * Keeps four user-interface settings as strings in an AppStorage, each under its own key, and
 * holds no copy of its own, so a read after a save goes to the storage again. Mode texts are
 * stored unchecked; only the locale treats some texts as absence.
 */
#include "core/repositories/settings_repository.h"

#include "core/services/storage/storage_keys.h"

// Every save hands back the store's status: the store has already logged a
// failed write as a warning, and the caller decides whether the user hears of it.

SettingsRepository::SettingsRepository(AppStorage &storage) : m_storage(storage) {}

QCoro::Task<QString> SettingsRepository::readThemeMode() const
{
    const std::optional<QString> stored = co_await m_storage.getString(StorageKeys::appThemeMode);
    // The default covers only a missing key: a stored empty or unknown text is returned as it is.
    co_return stored.value_or(kSystem);
}

QCoro::Task<StorageStatus> SettingsRepository::saveThemeMode(QString mode)
{
    co_return co_await m_storage.setString(StorageKeys::appThemeMode, mode);
}

QCoro::Task<std::optional<QString>> SettingsRepository::readLocale() const
{
    co_return co_await m_storage.getString(StorageKeys::appLocale);
}

QCoro::Task<StorageStatus> SettingsRepository::saveLocale(std::optional<QString> code)
{
    // The three ways of asking for the system language end as a missing key, so readLocale answers
    // none for them: saving "system" removes the entry, saving "de" stores it.
    if (!code || code->isEmpty() || *code == kSystem) co_return co_await m_storage.remove(StorageKeys::appLocale);
    co_return co_await m_storage.setString(StorageKeys::appLocale, *code);
}

QCoro::Task<QString> SettingsRepository::readOrientationMode() const
{
    const std::optional<QString> stored = co_await m_storage.getString(StorageKeys::appOrientationMode);
    co_return stored.value_or(kSystem);
}

QCoro::Task<StorageStatus> SettingsRepository::saveOrientationMode(QString mode)
{
    co_return co_await m_storage.setString(StorageKeys::appOrientationMode, mode);
}

QCoro::Task<std::optional<QString>> SettingsRepository::readLastIdentifier() const
{
    co_return co_await m_storage.getString(StorageKeys::lastLoginIdentifier);
}

QCoro::Task<StorageStatus> SettingsRepository::saveLastIdentifier(QString identifier)
{
    co_return co_await m_storage.setString(StorageKeys::lastLoginIdentifier, identifier);
}
