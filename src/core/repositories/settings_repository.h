#pragma once

#include "core/services/storage/app_storage.h"

#include <QString>

#include <QCoroTask>

#include <optional>

// Typed access to the four user-interface settings in AppStorage. Readers
// never fail: absence gives the documented default.
class SettingsRepository
{
public:
    static inline const QString kSystem = QStringLiteral("system");

    // `storage` must outlive the repository.
    explicit SettingsRepository(AppStorage &storage = AppStorage::instance());

    // The stored theme text, or "system" when absent.
    QCoro::Task<QString> readThemeMode() const;
    // Stores "light", "dark" or "system" as given.
    QCoro::Task<StorageStatus> saveThemeMode(QString mode);

    // The stored language code, or none (follow the system language).
    QCoro::Task<std::optional<QString>> readLocale() const;
    // None, an empty code or "system" removes the override; any other code is stored.
    QCoro::Task<StorageStatus> saveLocale(std::optional<QString> code);

    // The stored orientation text, or "system" when absent.
    QCoro::Task<QString> readOrientationMode() const;
    // Stores the mode's name: "portrait", "landscape" or "system".
    QCoro::Task<StorageStatus> saveOrientationMode(QString mode);

    // The last sign-in identifier, or none.
    QCoro::Task<std::optional<QString>> readLastIdentifier() const;
    // Stores the text as given; callers store "" to forget it.
    QCoro::Task<StorageStatus> saveLastIdentifier(QString identifier);

private:
    AppStorage &m_storage;
};
