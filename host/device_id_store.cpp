/*
 * Looks the id up in the settings first, then in the file, and generates one only when neither
 * yields text. An id found in one place is copied to the other if that one lacks it, and changes
 * to the settings go through one step that tightens permissions around the write.
 */
#include "device_id_store.h"

#include "private_files.h"

#include "core/utils/atomic_file.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

DeviceIdStore::DeviceIdStore(QString dataDirectory, std::shared_ptr<QSettings> settings)
    : m_dataDirectory(std::move(dataDirectory)), m_settings(std::move(settings))
{}

QString DeviceIdStore::filePath() const
{
    return m_dataDirectory + u'/' + fileName();
}

void DeviceIdStore::syncSettings() const
{
    // The folder first: QSettings creates a missing one with the umask's mode.
    const QString path = m_settings->fileName();
    if (!PrivateFiles::ensurePrivateDirectory(QFileInfo(path).absolutePath())) {
        qWarning() << "设置目录不安全或无法设为私有，设置未保存";
        return;
    }
    // The sync may create the file, so its mode can only be tightened afterwards.
    m_settings->sync();
    if (QFileInfo::exists(path) && !PrivateFiles::ensurePrivateFile(path)) qWarning() << "设置文件无法设为仅本人可读写";
}

void DeviceIdStore::writeFileCopy(const QString &id) const
{
    if (!PrivateFiles::ensurePrivateDirectory(m_dataDirectory) || !AtomicFile::write(filePath(), id.toUtf8()))
        qWarning() << "设备标识文件无法写入";
}

QString DeviceIdStore::loadOrCreate()
{
    const QVariant stored = m_settings->value(settingsKey());
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty()) {
        const QString id = stored.toString();
        // Only existence is tested, so a file that holds a different id stays as it is and the
        // settings win.
        if (!QFileInfo::exists(filePath())) writeFileCopy(id);
        return id;
    }

    QFile file(filePath());
    if (file.open(QIODevice::ReadOnly)) {
        // Trimming drops a trailing newline; a file of whitespace alone counts as holding no id.
        const QString kept = QString::fromUtf8(file.readAll()).trimmed();
        file.close();
        if (!kept.isEmpty()) {
            m_settings->setValue(settingsKey(), kept);
            syncSettings();
            return kept;
        }
    }

    const QString created = QUuid::createUuid().toString(QUuid::Id128);
    m_settings->setValue(settingsKey(), created);
    syncSettings();
    writeFileCopy(created);
    return created;
}
