#include "xkb_keyboard.h"

// Xlib's macros (None, Bool, KeyPress...) would clash with Qt's names: this
// file includes nothing else after them and never shares a unity batch.
#include <X11/XKBlib.h>

namespace {

constexpr unsigned kUseCoreKeyboard = 0x0100;
constexpr unsigned kAllModifiers = 0xff;
// Shift, Control, Mod1 (Alt), Mod3 (Hyper), Mod4 (Super), Mod5 (level-3 shift);
// Lock and Mod2 (Num Lock) held down change nothing that matters here.
constexpr unsigned kHeldModifiers = 0x01 | 0x04 | 0x08 | 0x20 | 0x40 | 0x80;

} // namespace

bool KeyboardLocks::State::modifiersHeld() const
{
    return (baseMods & kHeldModifiers) != 0;
}

bool KeyboardLocks::State::isNeutral() const
{
    return latchedMods == 0 && lockedMods == 0 && latchedGroup == 0 && lockedGroup == 0;
}

KeyboardLocks::KeyboardLocks(const QByteArray &display)
{
    int event = 0;
    int error = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    int reason = 0;
    m_display =
        XkbOpenDisplay(display.isEmpty() ? nullptr : display.constData(), &event, &error, &major, &minor, &reason);
}

KeyboardLocks::~KeyboardLocks()
{
    if (m_display) XCloseDisplay(m_display);
}

std::optional<KeyboardLocks::State> KeyboardLocks::state()
{
    if (!m_display) return std::nullopt;
    XkbStateRec reading{};
    if (XkbGetState(m_display, kUseCoreKeyboard, &reading) != Success) return std::nullopt;
    State state;
    state.baseMods = reading.base_mods;
    state.latchedMods = reading.latched_mods;
    state.lockedMods = reading.locked_mods;
    // The base and latched groups travel as signed 16-bit values.
    state.baseGroup = static_cast<short>(reading.base_group);
    state.latchedGroup = static_cast<short>(reading.latched_group);
    state.lockedGroup = reading.locked_group;
    return state;
}

bool KeyboardLocks::neutralise()
{
    if (!m_display) return false;
    const bool done = XkbLockModifiers(m_display, kUseCoreKeyboard, kAllModifiers, 0) &&
                      XkbLatchModifiers(m_display, kUseCoreKeyboard, kAllModifiers, 0) &&
                      XkbLockGroup(m_display, kUseCoreKeyboard, 0) && XkbLatchGroup(m_display, kUseCoreKeyboard, 0);
    // Applied before anything sent afterwards on the other connection.
    XSync(m_display, False);
    return done;
}

void KeyboardLocks::restore(const State &saved)
{
    if (!m_display) return;
    XkbLockModifiers(m_display, kUseCoreKeyboard, kAllModifiers, saved.lockedMods);
    XkbLockGroup(m_display, kUseCoreKeyboard, static_cast<unsigned>(saved.lockedGroup));
    XkbLatchModifiers(m_display, kUseCoreKeyboard, kAllModifiers, saved.latchedMods);
    XkbLatchGroup(m_display, kUseCoreKeyboard, static_cast<unsigned>(saved.latchedGroup));
    XSync(m_display, False);
}
