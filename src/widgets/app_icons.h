#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>

// The app's one set of line icons, drawn with QPainter through IconCanvas so
// that they take any colour and stay sharp at any scale. The feature sets
// (AuthIcons, AddIcons, EditorIcons) name glyphs of this set.
enum class AppIcon {
    // Filled shield with a check, and with a padlock.
    shield,
    privacy,
    document,
    close,
    openExternal,
    copy,
    check,
    checkCircle,
    // Outlined shield with a check.
    shieldOutline,
    person,
    personAdd,
    lock,
    lockReset,
    phone,
    message,
    eye,
    eyeOff,
    clear,
    cloudOff,
    error,
    warning,
    info,
    swap,
    upload,
    download,
    logout,
    back,
    clock,
    editNote,
    qrScanner,
    qrCode,
    paste,
    chevronRight,
    chevronDown,
    camera,
    image,
    inbox,
    restore,
    building,
    key,
    dice,
    tune,
    globe,
    folder,
    notes,
    pencil,
    pencilOff,
    link,
    plus,
    minus,
    bin,
    refresh,
    search,
    ruler,
    dots,
    textLines,
};

class AppIcons
{
public:
    AppIcons() = delete;

    // Draws `icon` filling `box` in `colour`.
    static void paint(QPainter &painter, AppIcon icon, const QRectF &box, const QColor &colour);
    // The icon as a QIcon of `size` logical pixels.
    static QIcon icon(AppIcon icon, const QColor &colour, int size = 24);
};

// A table text as a button or menu label: "&" is shown, not taken as the
// keyboard mnemonic marker ("Agree & Continue").
inline QString buttonLabel(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}
