#pragma once

#include "core/services/storage/app_storage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

#include <sys/stat.h>

namespace storage_test {

// An environment whose application support look-up answers `support` (empty:
// the look-up fails) and whose variables are exactly `variables`.
inline AppStorageEnvironment environmentWith(QString support, QMap<QString, QString> variables = {})
{
    AppStorageEnvironment environment;
    environment.applicationSupportDirectory = [support] { return support; };
    environment.variable = [variables](const QString &name) -> std::optional<QString> {
        if (!variables.contains(name)) return std::nullopt;
        return variables.value(name);
    };
    return environment;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(bytes) == bytes.size();
}

// The permission bits of `path` (e.g. 0600), or -1 when it cannot be read.
inline int modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 07777);
}

inline QStringList entriesOf(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Records every debug line while alive, whatever the logging rules say.
class DebugLog
{
public:
    DebugLog()
    {
        s_current = this;
        m_previousFilter = QLoggingCategory::installFilter(&DebugLog::filter);
        m_previousHandler = qInstallMessageHandler(&DebugLog::handle);
    }
    ~DebugLog()
    {
        qInstallMessageHandler(m_previousHandler);
        QLoggingCategory::installFilter(m_previousFilter);
        s_current = nullptr;
    }
    DebugLog(const DebugLog &) = delete;
    DebugLog &operator=(const DebugLog &) = delete;

    const QStringList &lines() const { return m_lines; }
    QString joined() const { return m_lines.join(QLatin1Char('\n')); }

private:
    static void filter(QLoggingCategory *category)
    {
        if (s_current && s_current->m_previousFilter) s_current->m_previousFilter(category);
        if (qstrcmp(category->categoryName(), "default") == 0) category->setEnabled(QtDebugMsg, true);
    }
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (s_current) s_current->m_lines.append(message);
    }

    static inline DebugLog *s_current = nullptr;
    QLoggingCategory::CategoryFilter m_previousFilter = nullptr;
    QtMessageHandler m_previousHandler = nullptr;
    QStringList m_lines;
};

} // namespace storage_test
