#pragma once

#include <QtGlobal>

#include <functional>

class QKeyEvent;

// The key a Ctrl shortcut names. A locked level-3 or level-5 shift turns a
// key into another symbol (T into ŧ, 1 into ¹ on a German layout), and Qt
// reports that symbol; the desktop host, which reads the keymap, tells which
// letter or digit the key carries at its first levels. UI thread only.
namespace ShortcutKeys {

// Gives the Qt key of the letter or digit that the key with `nativeScanCode`
// carries at its first levels, or 0 when it carries none.
using BaseKeyLookup = std::function<int(quint32 nativeScanCode)>;

// Installed by the host while it can read the keymap; empty: none.
void setBaseKeyLookup(BaseKeyLookup lookup);

// Qt's key of `event`; when that is no letter or digit, the letter or digit
// the key carries without the locks, where the host can tell.
int shortcutKey(const QKeyEvent &event);

} // namespace ShortcutKeys
