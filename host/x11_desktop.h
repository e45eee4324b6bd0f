#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "xkb_keyboard.h"

class QSocketNotifier;
class QTimer;
struct xcb_connection_t;

// This session's X server, reached over a connection of our own (so it works
// whatever platform plug-in Qt uses): a passive grab of Ctrl+Shift+L on the
// root window, the focused window, and typing any Unicode text through the
// XTEST extension. Text is typed key by key; a character the keyboard layout
// lacks goes through a spare keycode that is mapped to it for that key press
// and emptied again afterwards. Nothing here runs a shell or a child
// process. A text is typed with no modifier latched or locked and the first
// layout group (Caps Lock, Num Lock or a locked level-3 shift would change
// the symbols); the user's state comes back once the text is through.
// UI thread only.
class X11Desktop : public QObject
{
    Q_OBJECT
public:
    // Connects to `display` (empty: $DISPLAY). isConnected() tells whether it worked.
    explicit X11Desktop(const QString &display = {}, QObject *parent = nullptr);
    ~X11Desktop() override;

    bool isConnected() const { return m_connection != nullptr; }
    bool hasXTest() const { return m_hasXTest; }

    // Grabs Ctrl+Shift+L on the root window, with every combination of the
    // Caps Lock and Num Lock states. False when another client holds it.
    bool grabHotkey();
    void releaseHotkey();
    bool hotkeyGrabbed() const { return m_grabbed; }

    // The top-level window (a child of the root) that holds the keyboard
    // focus; 0 when none does.
    uint32_t focusedTopLevel();
    // The top-level window that holds `window`; 0 for none or the root.
    uint32_t topLevelOf(uint32_t window);
    // Asks the window manager to activate `window` and sets the input focus
    // on it, for desktops without a window manager.
    void activate(uint32_t window);
    // Whether Shift, Ctrl, Alt, Super, Hyper or a level-3 shift is held
    // down now (locked modifiers such as Caps Lock do not count).
    bool modifiersHeld();

    // Types `text` (Tab and line breaks as their keys); false when the
    // connection or XTEST is missing, or a character could not be typed.
    QCoro::Task<bool> typeText(QString text);

    // Presses the keys of `keysyms` in order and releases them in reverse
    // (a chord such as Ctrl+Shift+L); false when a key is not on the layout.
    bool sendChord(const std::vector<uint32_t> &keysyms);
    // Presses (or releases) the key of `keysym` alone, as a keyboard held
    // down would; false when it is not on the layout.
    bool sendKey(uint32_t keysym, bool press);

signals:
    // Ctrl+Shift+L was pressed while grabbed.
    void hotkeyPressed();

private:
    void readEvents();
    bool loadKeyboardMapping();
    // The keycode and whether Shift is needed for `keysym`; keycode 0 when
    // the layout lacks it.
    std::pair<uint8_t, bool> keycodeFor(uint32_t keysym) const;
    // Keycodes without any sign (none waiting to be emptied), highest first.
    std::vector<uint8_t> spareKeycodes() const;
    void restoreSpareKeycodes();
    // Clears latches, locks and the group before a text (keeping the user's
    // state to put back); false when they cannot be cleared.
    bool neutraliseKeyboard();
    void restoreKeyboard();
    void setKeysym(uint8_t keycode, uint32_t keysym);
    void pressAndRelease(uint8_t keycode, bool shift);
    void sync();

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    uint8_t m_minKeycode = 0;
    uint8_t m_maxKeycode = 0;
    int m_keysymsPerKeycode = 0;
    std::vector<uint32_t> m_keysyms;
    uint8_t m_hotkeyKeycode = 0;
    bool m_grabbed = false;
    bool m_hasXTest = false;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_restoreTimer = nullptr;
    std::vector<uint8_t> m_pendingRestore;
    std::unique_ptr<KeyboardLocks> m_xkb;
    // The user's latches, locks and group while a text is typed with none.
    std::optional<KeyboardLocks::State> m_savedKeyboard;
};
