#pragma once

#include <QCoroTask>

#include <QString>

#include <stdexcept>

// The controller's per-record operations as the home and archived screens
// call them. The operations arrive in the controller from another part of
// the work; until a build has one, calling it fails like a failed operation
// (the screens then show their fallback error) instead of breaking the build.
namespace SessionRecordOps {

class Unavailable : public std::runtime_error
{
public:
    Unavailable() : std::runtime_error("operation unavailable") {}
};

template <typename Controller>
QCoro::Task<> toggleFavorite(Controller &controller, qint64 id)
{
    if constexpr (requires { controller.toggleFavoriteRecord(id); })
        co_await controller.toggleFavoriteRecord(id);
    else
        throw Unavailable();
}

template <typename Controller>
QCoro::Task<> archive(Controller &controller, qint64 id)
{
    if constexpr (requires { controller.archiveRecord(id); })
        co_await controller.archiveRecord(id);
    else
        throw Unavailable();
}

template <typename Controller>
QCoro::Task<> unarchive(Controller &controller, qint64 id)
{
    if constexpr (requires { controller.unarchiveRecord(id); })
        co_await controller.unarchiveRecord(id);
    else
        throw Unavailable();
}

template <typename Controller>
QCoro::Task<> renameFolder(Controller &controller, QString oldName, QString newName)
{
    if constexpr (requires { controller.renameFolder(oldName, newName); })
        co_await controller.renameFolder(oldName, newName);
    else
        throw Unavailable();
}

} // namespace SessionRecordOps
