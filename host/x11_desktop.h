#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xkb_keyboard.h"

class QSocketNotifier;
class QTimer;
struct xcb_connection_t;

// This session's X server, reached over a connection of our own (so it works
// whatever platform plug-in Qt uses): a passive grab of Ctrl+Shift+L on the
// root window, the focused window, and typing any Unicode text through the
// XTEST extension. Nothing here runs a shell or a child process.
//
// The grab is made once for every combination of the locks the keymap has
// (Caps Lock, Num Lock, a level-3 or level-5 shift, Scroll Lock on a
// modifier), since a grab matches the modifiers exactly, and it follows the
// keymap when a desktop changes it.
//
// Text is typed key by key with no modifier latched or locked and the first
// layout group (Caps Lock, Num Lock or a locked level-3 shift would change
// the symbols). Signs the layout lacks go through spare keycodes, each sign
// of a stretch on its own keycode. The receiving program reads a key with the
// keymap it holds when it gets to the key, which may be long after it was
// sent, so a spare keycode changes again only once that program has provably
// read every key typed with it: between stretches it is sent the window
// manager's ping (_NET_WM_PING), which it answers only after the events
// queued before it, the keys included. The spare keycodes and the user's
// locks come back the same way after the last key. UI thread only.
class X11Desktop : public QObject
{
    Q_OBJECT
public:
    // Connects to `display` (empty: $DISPLAY). isConnected() tells whether it worked.
    explicit X11Desktop(const QString &display = {}, QObject *parent = nullptr);
    ~X11Desktop() override;

    bool isConnected() const { return m_connection != nullptr; }
    bool hasXTest() const { return m_hasXTest; }
    // Whether a text can be typed at all: XTEST sends the keys, and XKB
    // clears the user's locks for them (without it Caps Lock would flip the
    // case of every letter, so nothing is typed).
    bool canType() const { return m_hasXTest && m_xkb && m_xkb->isAvailable(); }

    // Grabs Ctrl+Shift+L on the root window, with every combination of the
    // locks the keymap holds. False when another client holds it.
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

    enum class Typing {
        typed,
        // Nothing typed: no connection or XTEST, no focused window, a sign
        // that cannot be typed, or more signs outside the layout than one
        // stretch holds for a program that cannot say when it has read them.
        notTyped,
        // Nothing typed: the focus left the window before the first key.
        focusLost,
        // Stopped part-way: the focus left the window, or its program stopped
        // answering or went away. Some keys were typed.
        stopped,
    };
    // Types `text` (Tab and line breaks as their keys) into the window that
    // has the focus now, and only while it keeps it.
    QCoro::Task<Typing> typeText(QString text);

    // The Qt key of the first Latin letter or digit the key `keycode`
    // carries at the first two levels of its first two groups (a shortcut's
    // letter whatever lock is on), else of the ASCII sign at its first level
    // (the comma of Ctrl+,); 0 when none.
    int shortcutKeyOf(uint32_t keycode) const;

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
    // One key of a text: its keycode and whether Shift goes with it.
    struct Key
    {
        uint8_t keycode = 0;
        bool shift = false;
    };
    // A stretch of a text typed with one mapping of the spare keycodes.
    struct Stretch
    {
        std::vector<Key> keys;
        std::vector<std::pair<uint8_t, uint32_t>> signs; // spare keycode, keysym
    };
    // What became of waiting for a program to read what was sent to it.
    enum class Reading { read, gone, silent };
    struct Typed
    {
        Typing result = Typing::typed;
        size_t keys = 0;
        Reading reading = Reading::read; // of the last wait between stretches
    };

    void readEvents();
    // Reads queued events on the next turn of the event loop: a reply waited
    // for takes the events that came before it off the socket, and the
    // socket notifier does not fire for them again.
    void drainSoon();
    bool loadKeyboardMapping();
    void onKeymapChanged();
    // The keycode and whether Shift is needed for `keysym`; keycode 0 when
    // the layout lacks it.
    Key keycodeFor(uint32_t keysym) const;
    // The modifiers that hold a lock or a lockable shift on this keymap.
    uint16_t lockModifiers();
    bool grabAll(uint8_t keycode, uint16_t locks);
    void ungrabAll(uint8_t keycode, uint16_t locks);
    // Keycodes without any sign (none waiting to be emptied), highest first.
    std::vector<uint8_t> spareKeycodes() const;
    std::optional<std::vector<Stretch>> planStretches(const std::u32string &codePoints) const;
    // The window, from `focus` up, whose program answers the ping; 0: none.
    uint32_t pingWindowFor(uint32_t focus);
    bool answersPing(uint32_t window);
    uint32_t parentOf(uint32_t window);
    uint32_t atom(const char *name);
    // Sends the ping to `window` and waits for its answer.
    static QCoro::Task<Reading> waitUntilRead(QPointer<X11Desktop> self, uint32_t window);
    // Types the stretches, mapping the spare keycodes anew for each one once
    // `reader` has read the keys of the one before.
    static QCoro::Task<Typed> typeStretches(QPointer<X11Desktop> self, const std::vector<Stretch> &stretches,
                                            uint32_t focus, uint32_t topLevel, uint32_t reader);
    void watchReader(uint32_t window, bool watch);
    // Types `key` while the focus is still on `focus`, or elsewhere in
    // `topLevel`; false, and nothing typed, when it is not.
    bool pressIfFocused(Key key, uint32_t focus, uint32_t topLevel);
    void restoreSpareKeycodes();
    // Puts back the spare keycodes and the user's locks once `window` (0:
    // none that answers) has read the keys, or after a while.
    void restoreLater(uint32_t window);
    void restoreNow();
    // Clears latches, locks and the group before a text (keeping the user's
    // state to put back); false when they cannot be cleared.
    bool neutraliseKeyboard();
    void restoreKeyboard();
    void mapSpares(const std::vector<std::pair<uint8_t, uint32_t>> &signs);
    void setKeysyms(uint8_t first, const std::vector<uint32_t> &keysyms);
    // Presses and releases `key` (with Shift when it needs it).
    void pressAndRelease(Key key);
    // A round trip; remembers the focus window it reports.
    void sync();

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    // The bits of a window's id that one client chooses; the rest name the client.
    uint32_t m_resourceMask = 0;
    uint8_t m_minKeycode = 0;
    uint8_t m_maxKeycode = 0;
    int m_keysymsPerKeycode = 0;
    std::vector<uint32_t> m_keysyms;
    uint8_t m_hotkeyKeycode = 0;
    uint16_t m_hotkeyLocks = 0;
    bool m_grabbed = false;
    bool m_hasXTest = false;
    bool m_drainQueued = false;
    // A text is being typed: the user's locks stay cleared until it ends.
    bool m_typing = false;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_restoreTimer = nullptr;
    std::vector<uint8_t> m_pendingRestore;
    std::unique_ptr<KeyboardLocks> m_xkb;
    // The user's latches, locks and group while a text is typed with none.
    std::optional<KeyboardLocks::State> m_savedKeyboard;
    uint32_t m_lastFocus = 0;
    // The ping waited for: its window, its token, and what came of it.
    uint32_t m_pingWindow = 0;
    uint32_t m_pingToken = 0;
    uint32_t m_pingCounter = 0;
    bool m_pingAnswered = false;
    bool m_pingWindowGone = false;
    // After a ping went unanswered: the keycodes and locks come back when
    // this window answers after all (or when the timer gives up on it).
    uint32_t m_restoreOnAnswerFrom = 0;
    uint32_t m_restoreOnAnswerToken = 0;
    uint32_t m_atomProtocols = 0;
    uint32_t m_atomPing = 0;
};
