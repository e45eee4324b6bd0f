#pragma once

#include <QtGlobal>
#include <qnamespace.h>

#include <functional>

class QKeyEvent;

// The key a Ctrl shortcut names, and the modifiers it is made of. A locked
// level-3 or level-5 shift turns a key into another symbol (T into ŧ, 1 into
// ¹, the comma into · on a German layout), and Qt reports that symbol with
// the group switch modifier; the desktop host, which reads the keymap, tells
// which letter, digit or sign the key carries at its first levels. UI thread
// only.
namespace ShortcutKeys {

// Gives the Qt key of the letter or digit that the key with `nativeScanCode`
// carries at its first levels, else the ASCII sign it carries at its first
// level, or 0 when it carries neither.
using BaseKeyLookup = std::function<int(quint32 nativeScanCode)>;

// Installed by the host while it can read the keymap; empty: none. The first
// lookup installed also installs an application-wide key filter: a Ctrl
// chord whose key a lock turned into another symbol reaches every widget as
// the chord of the key's letter (Ctrl+ŧ as Ctrl+T), so that the screens'
// shortcuts and the text fields' own Ctrl+C and Ctrl+V work whatever is locked.
void setBaseKeyLookup(BaseKeyLookup lookup);

// Qt's key of `event`; where a lock turned the key into a symbol the key does
// not carry at its first levels, the letter, digit or sign it carries there,
// where the host can tell.
int shortcutKey(const QKeyEvent &event);

// The modifiers of `event` a shortcut is made of (Ctrl, Shift, Alt, Meta):
// without Num Lock's keypad modifier and without a level-3 shift, held or
// locked, which Qt reports as the group switch modifier.
Qt::KeyboardModifiers shortcutModifiers(const QKeyEvent &event);

} // namespace ShortcutKeys
