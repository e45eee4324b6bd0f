#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

// Backup and restore of the vault. For now only the anchor rule that every
// share sheet of the app uses.
class BackupRestoreService
{
public:
    BackupRestoreService() = delete;

    // A share sheet's anchor in global logical coordinates that is safe to hand
    // to the system: `anchor` itself when its width and height are both above
    // 0; else a 100 x 100 square centred in the first application window; else
    // (0, 0, 100, 100). Never fails; without a GUI application there is no window.
    static QRectF getSafeSharePositionOrigin(const std::optional<QRectF> &anchor);

    // The same rule with the window's logical size given (an empty size stands
    // for no window).
    static QRectF getSafeSharePositionOrigin(const std::optional<QRectF> &anchor, const QSizeF &viewLogicalSize);
};
