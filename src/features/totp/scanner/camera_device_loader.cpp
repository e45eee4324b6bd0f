/*
 * Hands out camera devices from a factory function that is resolved out of a shared library once
 * and then reused. The factory, the directory override and the last error live in one process-wide
 * state, which create() fills on demand and the setters change. That state has no lock.
 */
#include "features/totp/scanner/camera_device_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

using namespace Qt::Literals::StringLiterals;

namespace {

struct LoaderState
{
    // Null means not resolved yet, so after a failed load the next create() searches again.
    CameraDeviceFactory factory = nullptr;
    // Unset means the default directories; a set but empty list means that no directory is
    // searched.
    std::optional<QStringList> directories;
    QString error;
};

LoaderState &loaderState()
{
    static LoaderState state;
    return state;
}

QStringList defaultDirectories()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    return {programDir, QDir::cleanPath(programDir + u"/../lib"_s)};
}

// The library stays loaded for the rest of the process: devices made by it
// may outlive any one scanner.
CameraDeviceFactory loadFactory(QString &error)
{
    QStringList failures;
    for (const QString &directory : CameraDeviceLoader::searchDirectories()) {
        const QString path =
            QDir(directory).filePath(u"lib"_s + QLatin1String(CameraDeviceLoader::kLibraryName) + u".so"_s);
        if (!QFile::exists(path)) continue;
        // Destroying a QLibrary does not unload it, so the returned function pointer outlives this
        // local object.
        QLibrary library(path);
        if (!library.load()) {
            failures.append(library.errorString());
            continue;
        }
        if (auto factory = reinterpret_cast<CameraDeviceFactory>(library.resolve(QZ_CAMERA_DEVICE_FACTORY))) {
            return factory;
        }
        // The file loaded but lacks the entry point; the next directory is still tried.
        failures.append(library.errorString());
    }
    error = failures.isEmpty() ? u"camera library not found"_s : failures.join(u"; "_s);
    return nullptr;
}

} // namespace

std::unique_ptr<CameraDevice> CameraDeviceLoader::create()
{
    LoaderState &state = loaderState();
    if (!state.factory) state.factory = loadFactory(state.error);
    if (!state.factory) return nullptr;
    state.error.clear();
    return std::unique_ptr<CameraDevice>(state.factory());
}

QString CameraDeviceLoader::error()
{
    return loaderState().error;
}

QStringList CameraDeviceLoader::searchDirectories()
{
    const LoaderState &state = loaderState();
    return state.directories ? *state.directories : defaultDirectories();
}

void CameraDeviceLoader::setSearchDirectories(QStringList directories)
{
    LoaderState &state = loaderState();
    state.directories = std::move(directories);
    // Drops the cached factory, or create() would go on using it and ignore the new directories.
    state.factory = nullptr;
}

void CameraDeviceLoader::setFactory(CameraDeviceFactory factory)
{
    loaderState().factory = factory;
}
