#include "core/services/backup/backup_restore_service.h"

#include <QGuiApplication>
#include <QWindow>

namespace {

constexpr qreal kFallbackSide = 100.0;

// The logical size of the application's first shown window, or an empty size.
QSizeF firstViewLogicalSize()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) return {};
    const auto windows = QGuiApplication::topLevelWindows();
    for (const QWindow *window : windows) {
        // QWindow::size() is already in logical pixels (the physical size over
        // the device pixel ratio).
        if (window->isVisible()) return QSizeF(window->size());
    }
    return {};
}

} // namespace

QRectF BackupRestoreService::getSafeSharePositionOrigin(const std::optional<QRectF> &anchor)
{
    if (anchor && anchor->width() > 0 && anchor->height() > 0) return *anchor;
    return getSafeSharePositionOrigin(anchor, firstViewLogicalSize());
}

QRectF BackupRestoreService::getSafeSharePositionOrigin(const std::optional<QRectF> &anchor,
                                                        const QSizeF &viewLogicalSize)
{
    if (anchor && anchor->width() > 0 && anchor->height() > 0) return *anchor;
    const qreal width = viewLogicalSize.width();
    const qreal height = viewLogicalSize.height();
    if (width > 0 && height > 0) {
        return QRectF((width - kFallbackSide) / 2, (height - kFallbackSide) / 2, kFallbackSide, kFallbackSide);
    }
    return QRectF(0, 0, kFallbackSide, kFallbackSide);
}
