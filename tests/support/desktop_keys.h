#pragma once

// Keys as an X11 desktop hands them to the app, native codes included, on a
// German layout ("de") with the level-3 shift locked (Mod5), as the xcb
// platform of Qt 6.4 reported them under Xvfb. The lock comes as the group
// switch modifier on every key, and each key of a Ctrl chord as its level-3
// symbol: Ctrl+T as Ctrl+ŧ, Ctrl+, as Ctrl+·. The host tests check the
// letters of `germanBaseKey` against the real keymap.

#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <QWindow>

namespace desktopkeys {

constexpr quint32 kNativeShift = 0x01;
constexpr quint32 kNativeControl = 0x04;
constexpr quint32 kNativeLevel3 = 0x80; // Mod5, where the level-3 shift sits

struct DesktopKey
{
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode; // the X keycode
    quint32 keysym;
    quint32 nativeModifiers;
    QString text;
};

inline DesktopKey level3Key(const char *name, int key, quint32 scanCode, quint32 keysym, QString text = {})
{
    return {name, key, Qt::GroupSwitchModifier, scanCode, keysym, kNativeLevel3, std::move(text)};
}

// Ctrl (and Shift, when `shift`) held with the level-3 shift locked.
inline DesktopKey level3Chord(const char *name, int symbol, quint32 scanCode, quint32 keysym, QString text,
                              bool shift = false)
{
    Qt::KeyboardModifiers modifiers = Qt::ControlModifier | Qt::GroupSwitchModifier;
    quint32 native = kNativeControl | kNativeLevel3;
    if (shift) {
        modifiers |= Qt::ShiftModifier;
        native |= kNativeShift;
    }
    return {name, symbol, modifiers, scanCode, keysym, native, std::move(text)};
}

// Plain keys with the level-3 shift locked.
inline DesktopKey returnKey()
{
    return level3Key("Return", Qt::Key_Return, 36, 0xff0d, QStringLiteral("\r"));
}
inline DesktopKey keypadEnter()
{
    DesktopKey key = level3Key("keypad Enter", Qt::Key_Enter, 104, 0xff8d, QStringLiteral("\r"));
    key.modifiers |= Qt::KeypadModifier;
    return key;
}
inline DesktopKey escape()
{
    return level3Key("Escape", Qt::Key_Escape, 9, 0xff1b, QStringLiteral("\x1b"));
}
inline DesktopKey down()
{
    return level3Key("Down", Qt::Key_Down, 116, 0xff54);
}
inline DesktopKey up()
{
    return level3Key("Up", Qt::Key_Up, 111, 0xff52);
}
inline DesktopKey pageDown()
{
    return level3Key("Page Down", Qt::Key_PageDown, 117, 0xff56);
}
inline DesktopKey pageUp()
{
    return level3Key("Page Up", Qt::Key_PageUp, 112, 0xff55);
}
inline DesktopKey home()
{
    return level3Key("Home", Qt::Key_Home, 110, 0xff50);
}
inline DesktopKey end()
{
    return level3Key("End", Qt::Key_End, 115, 0xff57);
}

// Ctrl chords with the level-3 shift locked.
inline DesktopKey ctrlA()
{
    return level3Chord("Ctrl+A", 0xc6, 38, 0xe6, QStringLiteral("æ"));
}
inline DesktopKey ctrlC()
{
    return level3Chord("Ctrl+C", 0xa2, 54, 0xa2, QStringLiteral("¢"));
}
inline DesktopKey ctrlF()
{
    return level3Chord("Ctrl+F", 0x110, 41, 0x1f0, QStringLiteral("đ"));
}
inline DesktopKey ctrlI()
{
    return level3Chord("Ctrl+I", 0x2192, 31, 0x8fd, QStringLiteral("→"));
}
inline DesktopKey ctrlN()
{
    return level3Chord("Ctrl+N", 0x201d, 57, 0xad3, QStringLiteral("”"));
}
inline DesktopKey ctrlR()
{
    return level3Chord("Ctrl+R", 0xb6, 27, 0xb6, QStringLiteral("¶"));
}
inline DesktopKey ctrlT()
{
    return level3Chord("Ctrl+T", 0x166, 28, 0x3bc, QStringLiteral("ŧ"));
}
inline DesktopKey ctrlV()
{
    return level3Chord("Ctrl+V", 0x201e, 55, 0xafe, QStringLiteral("„"));
}
inline DesktopKey ctrl1()
{
    return level3Chord("Ctrl+1", 0xb9, 10, 0xb9, QStringLiteral("¹"));
}
inline DesktopKey ctrlComma()
{
    return level3Chord("Ctrl+,", 0xb7, 59, 0xb7, QStringLiteral("·"));
}
inline DesktopKey ctrlShiftC()
{
    return level3Chord("Ctrl+Shift+C", 0xa9, 54, 0xa9, QStringLiteral("©"), true);
}
inline DesktopKey ctrlShiftL()
{
    return level3Chord("Ctrl+Shift+L", 0x141, 46, 0x1a3, QStringLiteral("Ł"), true);
}

// What the host's reading of the German keymap answers for these keys' X
// keycodes (X11Desktop::shortcutKeyOf): the letter, digit or sign at their
// first levels.
inline int germanBaseKey(quint32 scanCode)
{
    switch (scanCode) {
    case 10:
        return Qt::Key_1;
    case 11:
        return Qt::Key_2;
    case 12:
        return Qt::Key_3;
    case 27:
        return Qt::Key_R;
    case 28:
        return Qt::Key_T;
    case 31:
        return Qt::Key_I;
    case 38:
        return Qt::Key_A;
    case 41:
        return Qt::Key_F;
    case 46:
        return Qt::Key_L;
    case 54:
        return Qt::Key_C;
    case 55:
        return Qt::Key_V;
    case 57:
        return Qt::Key_N;
    case 59:
        return Qt::Key_Comma;
    default:
        return 0;
    }
}

// Presses and releases `key` in `window`, which hands them to its focus
// widget as it does the desktop's keys. True when the press was taken.
inline bool send(QWindow *window, const DesktopKey &key)
{
    QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, key.scanCode, key.keysym, key.nativeModifiers, key.text);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key.key, key.modifiers, key.scanCode, key.keysym, key.nativeModifiers,
                      key.text);
    QCoreApplication::sendEvent(window, &release);
    return press.isAccepted();
}

} // namespace desktopkeys
