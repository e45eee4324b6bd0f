#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// The installation's device id, kept twice: in the host's settings and in the
// file "device_id" of the host's data folder. Each copy restores the other, so
// that losing one (a kill between the two writes, a reset of the settings)
// never leads to a new id. Lives as long as anyone may still ask for the id,
// also while the window that owns the device channel is being torn down.
class DeviceIdStore
{
public:
    static QString settingsKey() { return QStringLiteral("com.orvane.totp.device_unique_id"); }
    static QString fileName() { return QStringLiteral("device_id"); }

    // `settings` keeps the id and other host settings; its file is kept at 0600
    // in a 0700 folder.
    DeviceIdStore(QString dataDirectory, std::shared_ptr<QSettings> settings);

    // The stored id, else the one kept in the id file, else a new one (32
    // lowercase hexadecimal digits) stored in both places. A copy that is
    // missing is rewritten from the other; failures to write a copy are
    // logged and cost only that copy.
    QString loadOrCreate();

    QSettings &settings() const { return *m_settings; }
    // Writes pending settings and keeps the settings file private.
    void syncSettings() const;

private:
    QString filePath() const;
    void writeFileCopy(const QString &id) const;

    QString m_dataDirectory;
    std::shared_ptr<QSettings> m_settings;
};
