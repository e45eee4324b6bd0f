/*
 * Draws the editor's symbols by translating each one to a glyph of the app's icon set and passing
 * the call on to AppIcons. The translation is one switch that both public functions go through, so
 * a painted symbol and its QIcon show the same glyph. It keeps no state: box, colour and size are
 * handed on unchanged.
 */
#include "features/totp/edit/editor_icons.h"

#include "widgets/app_icons.h"

namespace {

// The glyph of the app's one icon set that each editor symbol is.
AppIcon editorAppIcon(EditorIcon icon)
{
    // Without a default case a compiler can warn when a new EditorIcon has no line here; a new
    // symbol needs an entry in both the enum and this switch.
    switch (icon) {
    case EditorIcon::person:
        return AppIcon::person;
    case EditorIcon::building:
        return AppIcon::building;
    case EditorIcon::key:
        return AppIcon::key;
    case EditorIcon::dice:
        return AppIcon::dice;
    case EditorIcon::tune:
        return AppIcon::tune;
    case EditorIcon::globe:
        return AppIcon::globe;
    case EditorIcon::folder:
        return AppIcon::folder;
    case EditorIcon::notes:
        return AppIcon::notes;
    case EditorIcon::pencil:
        return AppIcon::pencil;
    case EditorIcon::pencilOff:
        return AppIcon::pencilOff;
    case EditorIcon::lock:
        return AppIcon::lock;
    case EditorIcon::link:
        return AppIcon::link;
    case EditorIcon::plus:
        return AppIcon::plus;
    case EditorIcon::minus:
        return AppIcon::minus;
    case EditorIcon::bin:
        return AppIcon::bin;
    case EditorIcon::refresh:
        return AppIcon::refresh;
    case EditorIcon::search:
        return AppIcon::search;
    case EditorIcon::check:
        return AppIcon::check;
    case EditorIcon::checkCircle:
        return AppIcon::checkCircle;
    case EditorIcon::eye:
        return AppIcon::eye;
    case EditorIcon::eyeOff:
        return AppIcon::eyeOff;
    case EditorIcon::close:
        return AppIcon::close;
    case EditorIcon::back:
        return AppIcon::back;
    // The one symbol whose glyph has another name.
    case EditorIcon::shield:
        return AppIcon::shieldOutline;
    case EditorIcon::copy:
        return AppIcon::copy;
    case EditorIcon::ruler:
        return AppIcon::ruler;
    case EditorIcon::chevronDown:
        return AppIcon::chevronDown;
    case EditorIcon::dots:
        return AppIcon::dots;
    case EditorIcon::textLines:
        return AppIcon::textLines;
    case EditorIcon::paste:
        return AppIcon::paste;
    case EditorIcon::warning:
        return AppIcon::warning;
    case EditorIcon::clear:
        return AppIcon::clear;
    }
    // Reached only by a value outside the enumerators, since each of them returns above; it also
    // gives the function a result on every path.
    return AppIcon::close;
}

} // namespace

void EditorIcons::paint(QPainter &painter, EditorIcon icon, const QRectF &box, const QColor &colour)
{
    AppIcons::paint(painter, editorAppIcon(icon), box, colour);
}

QIcon EditorIcons::icon(EditorIcon icon, const QColor &colour, int size)
{
    return AppIcons::icon(editorAppIcon(icon), colour, size);
}
