/*
 * Translates the sign-in pages' symbol names into glyphs of the app's icon set and passes the
 * drawing on to AppIcons. Painting and making an icon go through the same mapping, so a symbol
 * looks the same either way.
 */
#include "features/auth/auth_icons.h"

#include "widgets/app_icons.h"

namespace {

// The glyph of the app's one icon set that each sign-in symbol is.
AppIcon authAppIcon(AuthIcon icon)
{
    // There is no default case, so a compiler can warn when a new AuthIcon has no glyph here.
    switch (icon) {
    case AuthIcon::person:
        return AppIcon::person;
    case AuthIcon::lock:
        return AppIcon::lock;
    case AuthIcon::phone:
        return AppIcon::phone;
    case AuthIcon::shield:
        return AppIcon::shieldOutline;
    case AuthIcon::message:
        return AppIcon::message;
    case AuthIcon::eye:
        return AppIcon::eye;
    case AuthIcon::eyeOff:
        return AppIcon::eyeOff;
    case AuthIcon::clear:
        return AppIcon::clear;
    case AuthIcon::cloudOff:
        return AppIcon::cloudOff;
    case AuthIcon::error:
        return AppIcon::error;
    case AuthIcon::warning:
        return AppIcon::warning;
    case AuthIcon::swap:
        return AppIcon::swap;
    case AuthIcon::upload:
        return AppIcon::upload;
    case AuthIcon::download:
        return AppIcon::download;
    case AuthIcon::logout:
        return AppIcon::logout;
    case AuthIcon::lockReset:
        return AppIcon::lockReset;
    case AuthIcon::personAdd:
        return AppIcon::personAdd;
    case AuthIcon::back:
        return AppIcon::back;
    case AuthIcon::check:
        return AppIcon::check;
    case AuthIcon::clock:
        return AppIcon::clock;
    }
    // Reached only by a value outside the enumeration; it gives such a value a glyph and the
    // function a result on every path.
    return AppIcon::close;
}

} // namespace

void AuthIcons::paint(QPainter &p, AuthIcon icon, const QRectF &box, const QColor &colour)
{
    AppIcons::paint(p, authAppIcon(icon), box, colour);
}

// `size` is handed to AppIcons as it is; the header's default of 20 applies when a caller names
// none.
QIcon AuthIcons::icon(AuthIcon icon, const QColor &colour, int size)
{
    return AppIcons::icon(authAppIcon(icon), colour, size);
}
