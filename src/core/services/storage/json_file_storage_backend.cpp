/*
 * Keeps the key-value pairs in memory and rewrites them whole as one JSON object after a change.
 * load() has to come before the first write, because a write replaces the file with what memory
 * holds. An unusable file is renamed out of the way; if that fails, disk writes are blocked and
 * reads answer with an error. The single setters and apply() keep their change in memory even when
 * the file write fails, while commit() takes it back and returns the reason.
 */
#include "core/services/storage/json_file_storage_backend.h"

#include "core/utils/atomic_file.h"
#include "core/utils/json_depth.h"
#include "core/utils/text_utils.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void logReadFailure(const QString &why)
{
    qDebug().noquote() << QStringLiteral("读取本地 JSON 存储失败: ") + why;
}

void logWriteFailure(const QString &why)
{
    qDebug().noquote() << QStringLiteral("写入本地 JSON 存储失败: ") + why;
}

} // namespace

JsonFileStorageBackend::JsonFileStorageBackend(QString filePath) : m_filePath(std::move(filePath)) {}

// Resets the report but neither the values nor the write block, so it belongs on a newly made
// object. Each way out other than a successful parse adds no values.
JsonFileStorageBackend::LoadReport JsonFileStorageBackend::load()
{
    m_loadReport = {};
    const QFileInfo info(m_filePath);
    // A dangling link does not count as existing, so it is asked for separately; it then fails to
    // open and is set aside. With nothing at the path, the report keeps its defaults and the store
    // starts empty.
    if (!info.exists() && !info.isSymLink()) return m_loadReport;

    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        setAside(QStringLiteral("cannot open: ") + file.errorString());
        return m_loadReport;
    }
    const QByteArray bytes = file.readAll();
    // readAll() can return part of the data after an error, so the file's error state is tested
    // before the bytes are parsed.
    if (file.error() != QFileDevice::NoError) {
        setAside(QStringLiteral("cannot read: ") + file.errorString());
        return m_loadReport;
    }
    file.close();

    // Blank after trimming, so a byte-order mark or any Unicode white space alone counts as blank.
    if (TextUtils::isBlank(QString::fromUtf8(bytes))) {
        // A blank file stays where it is, and the next write replaces it.
        m_loadReport.outcome = LoadOutcome::Blank;
        return m_loadReport;
    }

    // A damaged or planted file nested deeper than any this app writes would
    // exhaust the stack while its tree is built: set it aside unread.
    if (JsonDepth::exceeds(bytes)) {
        setAside(QStringLiteral("JSON nested too deeply"));
        return m_loadReport;
    }
    nlohmann::ordered_json decoded;
    try {
        decoded = nlohmann::ordered_json::parse(bytes.cbegin(), bytes.cend());
    } catch (const nlohmann::json::parse_error &error) {
        // The library's message quotes the text around the fault, which may be a
        // token or a key: only the position goes to the log.
        setAside(QStringLiteral("invalid JSON near byte %1").arg(error.byte));
        return m_loadReport;
    } catch (const std::exception &) {
        setAside(QStringLiteral("invalid JSON"));
        return m_loadReport;
    }
    // Text such as [] or 42 is valid JSON but holds no keys, so it is set aside like a damaged
    // file.
    if (!decoded.is_object()) {
        setAside(QStringLiteral("not a JSON object"));
        return m_loadReport;
    }
    m_values.insertAll(decoded);
    m_loadReport.outcome = LoadOutcome::Loaded;
    return m_loadReport;
}

// Moves the file away without deleting it and notes the outcome in the report. True means the path
// is free for new writes.
bool JsonFileStorageBackend::setAside(const QString &why)
{
    logReadFailure(why);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = m_filePath + QStringLiteral(".corrupt-") + stamp;
    // rename() would silently replace an existing target, so a free name is looked for first. Two
    // files set aside within the same second end in the stamp and in the stamp plus -2. The link
    // test also catches a dangling link.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        target = m_filePath + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    }
    const int rc = std::rename(QFile::encodeName(m_filePath).constData(), QFile::encodeName(target).constData());
    // Copied before the calls below can change errno.
    const int code = errno;
    if (rc == 0) {
        m_loadReport.outcome = LoadOutcome::SetAside;
        m_loadReport.setAsidePath = target;
        qDebug().noquote() << QStringLiteral("无法使用的本地 JSON 存储文件已另存为: ") + target;
        return true;
    }
    // Writing now would destroy what may still be recoverable by hand.
    m_loadReport.outcome = LoadOutcome::Unreadable;
    m_diskWritesBlocked = true;
    qDebug().noquote() << QStringLiteral("无法移走本地 JSON 存储文件，本次运行不再写入: ") +
                              QString::fromLocal8Bit(std::strerror(code));
    return false;
}

// The value stays in memory even if the file write fails. This form returns nothing, so the
// outcome is found only in m_lastWriteSucceeded and the log.
void JsonFileStorageBackend::setString(const QString &key, const QString &value)
{
    m_values.set(key, value.toStdString());
    persist();
}

void JsonFileStorageBackend::setInt(const QString &key, qint64 value)
{
    m_values.set(key, value);
    persist();
}

void JsonFileStorageBackend::setBool(const QString &key, bool value)
{
    m_values.set(key, value);
    persist();
}

void JsonFileStorageBackend::remove(const QString &key)
{
    m_values.remove(key);
    persist();
}

// The batch changes memory first and is then written once, not once for each change.
void JsonFileStorageBackend::apply(const StorageBatch &batch)
{
    if (batch.isEmpty()) return;
    m_values.apply(batch);
    persist();
}

bool JsonFileStorageBackend::persist(QString *error)
{
    // Starts as false, so that each early return below leaves it false; only the end of a complete
    // write sets it.
    m_lastWriteSucceeded = false;
    auto failed = [error](const QString &why) {
        logWriteFailure(why);
        if (error) *error = why;
        return false;
    };
    if (m_diskWritesBlocked) return failed(QStringLiteral("the existing file could not be moved aside"));
    const QString directory = QFileInfo(m_filePath).absolutePath();
    // Tested on each write, so a folder removed while the app runs is made again.
    if (!QFileInfo(directory).isDir()) {
        if (!AtomicFile::makePrivatePath(directory))
            return failed(QStringLiteral("cannot create directory ") + directory);
    }
    std::string text;
    try {
        // The indent of -1 gives compact output. The replace handler writes a substitute character
        // for invalid UTF-8 where the default would throw, so one bad string does not stop the
        // other values from being saved.
        text = m_values.object().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception &) {
        return failed(QStringLiteral("cannot encode the values"));
    }
    QString reason;
    if (!AtomicFile::write(m_filePath, QByteArrayView(text.data(), qsizetype(text.size())), &reason))
        return failed(reason);
    m_lastWriteSucceeded = true;
    return true;
}

// An empty text means that reads may go ahead. A file that was set aside is no error here, but an
// unreadable one is: its keys would otherwise look absent, and a caller might create new data in
// their place.
QString JsonFileStorageBackend::unreadableReason() const
{
    return m_loadReport.outcome == LoadOutcome::Unreadable
               ? QStringLiteral("the JSON store could not be read nor moved aside")
               : QString();
}

StorageRead<QString> JsonFileStorageBackend::readString(const QString &key) const
{
    if (const QString why = unreadableReason(); !why.isEmpty()) return StorageRead<QString>::failure(why);
    return StorageRead<QString>::fromOptional(m_values.getString(key));
}

StorageRead<qint64> JsonFileStorageBackend::readInt(const QString &key) const
{
    if (const QString why = unreadableReason(); !why.isEmpty()) return StorageRead<qint64>::failure(why);
    return StorageRead<qint64>::fromOptional(m_values.getInt(key));
}

StorageRead<bool> JsonFileStorageBackend::readBool(const QString &key) const
{
    if (const QString why = unreadableReason(); !why.isEmpty()) return StorageRead<bool>::failure(why);
    return StorageRead<bool>::fromOptional(m_values.getBool(key));
}

StorageRead<QStringList> JsonFileStorageBackend::listKeys(const QString &prefix) const
{
    if (const QString why = unreadableReason(); !why.isEmpty()) return StorageRead<QStringList>::failure(why);
    return StorageRead<QStringList>::of(m_values.keysWithPrefix(prefix));
}

StorageStatus JsonFileStorageBackend::commit(const StorageBatch &batch)
{
    // An empty batch succeeds without touching the disk, even while writes are blocked.
    if (batch.isEmpty()) return {};
    // What reads answer must be what the next start finds.
    JsonValueMap before = m_values;
    // With a stored as 1 and a batch that sets it to 2, a failed write moves the saved values back
    // and reads answer 1 again.
    m_values.apply(batch);
    QString error;
    if (persist(&error)) return {};
    m_values = std::move(before);
    return StorageStatus::failure(error);
}
