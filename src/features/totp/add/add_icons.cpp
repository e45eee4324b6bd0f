/*
 * Maps the adding views' own glyph names onto the app-wide icon set and leaves the drawing to
 * AppIcons, so a painted icon and a QIcon of one name show the same glyph. It also builds the
 * header close button, which restyles itself through LiveView and closes its overlay on a click.
 */
#include "features/totp/add/add_icons.h"

#include "widgets/app_icons.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QPushButton>

namespace {

// The glyph of the app's one icon set that each adding symbol is.
AppIcon addAppIcon(AddIcon icon)
{
    // Without a default label, compilers that check enum switches can report an AddIcon added
    // without a case; the close glyph below serves only values outside the enum.
    switch (icon) {
    case AddIcon::editNote:
        return AppIcon::editNote;
    case AddIcon::qrScanner:
        return AppIcon::qrScanner;
    case AddIcon::paste:
        return AppIcon::paste;
    case AddIcon::chevronRight:
        return AppIcon::chevronRight;
    case AddIcon::camera:
        return AppIcon::camera;
    case AddIcon::image:
        return AppIcon::image;
    case AddIcon::info:
        return AppIcon::info;
    case AddIcon::warning:
        return AppIcon::warning;
    case AddIcon::back:
        return AppIcon::back;
    case AddIcon::clock:
        return AppIcon::clock;
    case AddIcon::qrCode:
        return AppIcon::qrCode;
    case AddIcon::inbox:
        return AppIcon::inbox;
    case AddIcon::restore:
        return AppIcon::restore;
    }
    return AppIcon::close;
}

} // namespace

void AddIcons::paint(QPainter &p, AddIcon icon, const QRectF &box, const QColor &colour)
{
    AppIcons::paint(p, addAppIcon(icon), box, colour);
}

QIcon AddIcons::icon(AddIcon icon, const QColor &colour, int size)
{
    return AppIcons::icon(addAppIcon(icon), colour, size);
}

QPushButton *AddIcons::closeButton(const QString &objectName, const TableText &label, QWidget *parent)
{
    auto *close = new QPushButton(parent);
    close->setObjectName(objectName);
    close->setProperty("variant", QStringLiteral("icon"));
    close->setCursor(Qt::PointingHandCursor);
    // Icon, tooltip and accessible name are set nowhere else here; label is captured by value
    // because the caller's reference may be gone by the next language or theme change.
    LiveView::follow(close, [close, label](const AppLocalizations &texts, const AppColors &colours) {
        close->setIcon(AppIcons::icon(AppIcon::close, colours.textMuted, 20));
        close->setToolTip(label.in(texts));
        close->setAccessibleName(label.in(texts));
    });
    QObject::connect(close, &QPushButton::clicked, close, [close] { Overlay::close(close); });
    return close;
}
