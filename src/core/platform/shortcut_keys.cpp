#include "core/platform/shortcut_keys.h"

#include <QKeyEvent>

namespace {

ShortcutKeys::BaseKeyLookup &baseKeyLookup()
{
    static ShortcutKeys::BaseKeyLookup lookup;
    return lookup;
}

bool isLetterOrDigit(int key)
{
    return (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
}

} // namespace

namespace ShortcutKeys {

void setBaseKeyLookup(BaseKeyLookup lookup)
{
    baseKeyLookup() = std::move(lookup);
}

int shortcutKey(const QKeyEvent &event)
{
    const int key = event.key();
    if (isLetterOrDigit(key) || !baseKeyLookup() || event.nativeScanCode() == 0) return key;
    const int base = baseKeyLookup()(event.nativeScanCode());
    return isLetterOrDigit(base) ? base : key;
}

} // namespace ShortcutKeys
