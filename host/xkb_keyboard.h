#pragma once

#include <QByteArray>

#include <optional>

struct _XDisplay;

// The keyboard's modifier and group state on an X server, read and set
// through the XKB extension over a connection of its own: what is held down,
// latched (a sticky key waiting for the next key) and locked (Caps Lock, Num
// Lock, a locked level-3 shift, a layout group other than the first). A key
// sent through XTEST is read with that state, so typing a text exactly means
// typing it with nothing latched or locked. UI thread only.
class KeyboardLocks
{
public:
    struct State
    {
        unsigned baseMods = 0; // held down
        unsigned latchedMods = 0;
        unsigned lockedMods = 0;
        int baseGroup = 0;
        int latchedGroup = 0;
        int lockedGroup = 0;

        // Shift, Ctrl, Alt, Super, Hyper or a level-3 shift held down: keys
        // sent now would become shortcuts or other symbols.
        bool modifiersHeld() const;
        // Something latched or locked, or a group other than the first.
        bool isNeutral() const;
    };

    // Connects to `display` (empty: $DISPLAY); isAvailable() tells whether
    // the server has XKB.
    explicit KeyboardLocks(const QByteArray &display);
    ~KeyboardLocks();
    KeyboardLocks(const KeyboardLocks &) = delete;
    KeyboardLocks &operator=(const KeyboardLocks &) = delete;

    bool isAvailable() const { return m_display != nullptr; }

    std::optional<State> state();
    // Unlocks and unlatches every modifier and selects the first group;
    // false when the server did not take it.
    bool neutralise();
    // Puts back the latches, locks and locked group of `saved`.
    void restore(const State &saved);

private:
    _XDisplay *m_display = nullptr;
};
