#include "core/platform/shortcut_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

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

// Qt's keys of the printable ASCII signs are their codes.
bool isAsciiSign(int key)
{
    return key >= 0x21 && key <= 0x7e && !isLetterOrDigit(key);
}

// A symbol outside ASCII (ŧ, ·, ¹), not one of Qt's special keys.
bool isOtherSymbol(int key)
{
    return key > 0x7e && key < Qt::Key_Escape;
}

// What the desktop sends as the text of a Ctrl chord: a letter's control
// character (Ctrl+T is U+0014), else the sign itself.
QString chordText(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(char16_t(key - Qt::Key_A + 1)));
    return QString(QChar(char16_t(key)));
}

// Hands a Ctrl chord that a lock turned into another symbol to its receiver
// as the chord of the key's letter, without the level-3 shift: the receiver
// (a screen's shortcut, a text field's copy or paste) then acts as with
// nothing locked. Left alone, a text field typed the symbol (Ctrl+ŧ is text
// to QLineEdit, which refuses only exactly Ctrl and Ctrl+Shift) and a screen
// saw a key it has no shortcut for.
class LockedChordFilter : public QObject
{
public:
    using QObject::QObject;

    static void installOnce()
    {
        static QPointer<LockedChordFilter> installed;
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || installed) return;
        installed = new LockedChordFilter(app);
        app->installEventFilter(installed);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Widgets only: the window hands the key on to its focus widget.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !baseKeyLookup()) return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = ShortcutKeys::shortcutModifiers(*key);
        if (mods != Qt::ControlModifier && mods != (Qt::ControlModifier | Qt::ShiftModifier)) return false;
        const int letter = ShortcutKeys::shortcutKey(*key);
        if (letter == key->key()) return false;
        QKeyEvent chord(key->type(), letter, key->modifiers() & ~Qt::GroupSwitchModifier, key->nativeScanCode(),
                        key->nativeVirtualKey(), key->nativeModifiers(), chordText(letter), key->isAutoRepeat(),
                        ushort(key->count()));
        QCoreApplication::sendEvent(watched, &chord);
        key->setAccepted(chord.isAccepted());
        return true;
    }
};

} // namespace

namespace ShortcutKeys {

void setBaseKeyLookup(BaseKeyLookup lookup)
{
    baseKeyLookup() = std::move(lookup);
    if (baseKeyLookup()) LockedChordFilter::installOnce();
}

int shortcutKey(const QKeyEvent &event)
{
    const int key = event.key();
    if (isLetterOrDigit(key) || !baseKeyLookup() || event.nativeScanCode() == 0) return key;
    const int base = baseKeyLookup()(event.nativeScanCode());
    if (isLetterOrDigit(base)) return base;
    // A sign only stands in for a symbol outside ASCII: Ctrl+Shift+, is
    // Ctrl+< on a US layout, and stays so.
    return isAsciiSign(base) && isOtherSymbol(key) ? base : key;
}

Qt::KeyboardModifiers shortcutModifiers(const QKeyEvent &event)
{
    return event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
}

} // namespace ShortcutKeys
