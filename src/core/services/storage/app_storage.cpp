#include "core/services/storage/app_storage.h"

#include "core/services/storage/memory_storage_backend.h"
#include "core/services/storage/mmkv_storage_backend.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

struct ActiveBackend
{
    std::unique_ptr<StorageBackend> backend = std::make_unique<MemoryStorageBackend>();
    AppStorage::BackendKind kind = AppStorage::BackendKind::Memory;
};

ActiveBackend &active()
{
    static ActiveBackend state;
    return state;
}

AppStorage::BackendKind kindOf(const StorageBackend *backend)
{
    if (dynamic_cast<const MmkvStorageBackend *>(backend)) return AppStorage::BackendKind::Mmkv;
    if (dynamic_cast<const JsonFileStorageBackend *>(backend)) return AppStorage::BackendKind::JsonFile;
    return AppStorage::BackendKind::Memory;
}

void install(std::unique_ptr<StorageBackend> backend)
{
    auto &state = active();
    state.kind = kindOf(backend.get());
    // The old backend goes first, so that an LMDB environment is closed before
    // the same directory could be opened again.
    state.backend.reset();
    state.backend = std::move(backend);
}

// The application's own folder is created owner-only; a folder that already
// exists is left as it is.
void createPrivateDirectory(const QString &path)
{
    if (QFileInfo(path).exists()) return;
    if (QDir().mkpath(path)) QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void initializeNow(const AppStorageEnvironment &environment)
{
    QString mmkvError;
    try {
        const QString support =
            environment.applicationSupportDirectory ? environment.applicationSupportDirectory() : QString();
        if (support.isEmpty()) throw LmdbError(QStringLiteral("no application support directory"));
        createPrivateDirectory(support);
        const QString root = support + QLatin1Char('/') + AppStorage::kMmkvRootFolderName;
        install(MmkvStorageBackend::open(root, AppStorage::kMmkvStoreId));
        qDebug().noquote() << QStringLiteral("MMKV 存储引擎初始化成功 (mmapId: ") + AppStorage::kMmkvStoreId +
                                  QStringLiteral(", rootDir: ") + root + QStringLiteral(")");
        return;
    } catch (const std::exception &error) {
        mmkvError = QString::fromLocal8Bit(error.what());
    }
    qDebug().noquote() << QStringLiteral("MMKV 初始化未就绪，尝试本地持久化文件存储兜底: ") + mmkvError;

    try {
        const QString directory = AppStorage::jsonFileDirectory(environment);
        if (!directory.isEmpty()) {
            const QString path = directory + QLatin1Char('/') + AppStorage::kJsonFileName;
            auto backend = std::make_unique<JsonFileStorageBackend>(path);
            backend->load();
            install(std::move(backend));
            qDebug().noquote() << QStringLiteral("启用 JsonFileStorageBackend 本地持久化存储: ") + path;
            return;
        }
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("初始化本地文件存储失败: ") + QString::fromLocal8Bit(error.what());
    }

    // What was written before initialize stays when memory stays the store.
    if (active().kind != AppStorage::BackendKind::Memory) install(std::make_unique<MemoryStorageBackend>());
}

StorageBackend &backend()
{
    return *active().backend;
}

} // namespace

AppStorageEnvironment AppStorageEnvironment::system()
{
    AppStorageEnvironment environment;
    environment.applicationSupportDirectory = [] {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        return base.isEmpty() ? QString() : base + QLatin1Char('/') + AppStorage::kAppFolderName;
    };
    environment.variable = [](const QString &name) -> std::optional<QString> {
        const QByteArray utf8 = name.toUtf8();
        if (!qEnvironmentVariableIsSet(utf8.constData())) return std::nullopt;
        return qEnvironmentVariable(utf8.constData());
    };
    return environment;
}

AppStorageEnvironment AppStorageEnvironment::at(const QString &supportDirectory)
{
    AppStorageEnvironment environment;
    environment.applicationSupportDirectory = [supportDirectory] { return supportDirectory; };
    environment.variable = [](const QString &) -> std::optional<QString> { return std::nullopt; };
    return environment;
}

AppStorage &AppStorage::instance()
{
    static AppStorage storage;
    return storage;
}

QCoro::Task<> AppStorage::initialize()
{
    return initialize(AppStorageEnvironment::system());
}

QCoro::Task<> AppStorage::initialize(AppStorageEnvironment environment)
{
    initializeNow(environment);
    co_return;
}

QString AppStorage::jsonFileDirectory(const AppStorageEnvironment &environment)
{
    const QString support =
        environment.applicationSupportDirectory ? environment.applicationSupportDirectory() : QString();
    if (!support.isEmpty()) return support;
    if (!environment.variable) return {};
    for (const auto *name : {"APPDATA", "LOCALAPPDATA", "USERPROFILE"}) {
        const auto value = environment.variable(QLatin1String(name));
        if (!value) continue;
        // Only the first variable that is set counts, even when it is empty.
        if (!value->isEmpty()) return *value + QLatin1Char('/') + kAppFolderName;
        break;
    }
    const auto home = environment.variable(QStringLiteral("HOME"));
    if (home && !home->isEmpty()) return *home + QStringLiteral("/.local/share/") + kAppFolderName;
    return {};
}

bool AppStorage::usingMmkv()
{
    return active().kind == BackendKind::Mmkv;
}

AppStorage::BackendKind AppStorage::backendKind()
{
    return active().kind;
}

std::shared_ptr<LmdbEnvironment> AppStorage::mmkvEnvironment()
{
    const auto *mmkv = dynamic_cast<const MmkvStorageBackend *>(active().backend.get());
    return mmkv ? mmkv->database().environment() : nullptr;
}

std::optional<QString> AppStorage::jsonFilePath()
{
    const auto *json = dynamic_cast<const JsonFileStorageBackend *>(active().backend.get());
    return json ? std::optional<QString>(json->filePath()) : std::nullopt;
}

std::optional<JsonFileStorageBackend::LoadReport> AppStorage::jsonFileLoadReport()
{
    const auto *json = dynamic_cast<const JsonFileStorageBackend *>(active().backend.get());
    return json ? std::optional(json->loadReport()) : std::nullopt;
}

void AppStorage::resetForTesting(std::unique_ptr<StorageBackend> replacement)
{
    install(replacement ? std::move(replacement) : std::make_unique<MemoryStorageBackend>());
}

std::optional<QString> AppStorage::getStringSync(const QString &key) const
{
    return backend().getString(key);
}

void AppStorage::setStringSync(const QString &key, const QString &value)
{
    backend().setString(key, value);
}

std::optional<qint64> AppStorage::getIntSync(const QString &key) const
{
    return backend().getInt(key);
}

void AppStorage::setIntSync(const QString &key, qint64 value)
{
    backend().setInt(key, value);
}

std::optional<bool> AppStorage::getBoolSync(const QString &key) const
{
    return backend().getBool(key);
}

void AppStorage::setBoolSync(const QString &key, bool value)
{
    backend().setBool(key, value);
}

void AppStorage::removeSync(const QString &key)
{
    backend().remove(key);
}

QStringList AppStorage::keysWithPrefixSync(const QString &prefix) const
{
    return backend().keysWithPrefix(prefix);
}

void AppStorage::applySync(const StorageBatch &batch)
{
    backend().apply(batch);
}

QCoro::Task<std::optional<QString>> AppStorage::getString(QString key) const
{
    co_return getStringSync(key);
}

QCoro::Task<> AppStorage::setString(QString key, QString value)
{
    setStringSync(key, value);
    co_return;
}

QCoro::Task<std::optional<qint64>> AppStorage::getInt(QString key) const
{
    co_return getIntSync(key);
}

QCoro::Task<> AppStorage::setInt(QString key, qint64 value)
{
    setIntSync(key, value);
    co_return;
}

QCoro::Task<std::optional<bool>> AppStorage::getBool(QString key) const
{
    co_return getBoolSync(key);
}

QCoro::Task<> AppStorage::setBool(QString key, bool value)
{
    setBoolSync(key, value);
    co_return;
}

QCoro::Task<> AppStorage::remove(QString key)
{
    removeSync(key);
    co_return;
}
