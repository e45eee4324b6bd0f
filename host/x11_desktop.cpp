#include "x11_desktop.h"

#include <QByteArray>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <QCoroTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>

namespace {

constexpr uint32_t kKeysymL = 0x006c;
constexpr uint32_t kKeysymShiftL = 0xffe1;
constexpr uint32_t kKeysymTab = 0xff09;
constexpr uint32_t kKeysymReturn = 0xff0d;
constexpr uint16_t kNumLockMask = XCB_MOD_MASK_2;
constexpr uint16_t kHotkeyMods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
// Time for the receiving client to read a changed mapping before the keys
// that use it.
constexpr std::chrono::milliseconds kRemapPause{30};
// Time for it to read the keys before their spare keycodes change again; at
// the end of a text the keycodes are emptied later still.
constexpr std::chrono::milliseconds kRestorePause{250};
constexpr std::chrono::milliseconds kFinalRestoreDelay{1500};

uint32_t keysymForCodePoint(char32_t c)
{
    if (c == U'\t') return kKeysymTab;
    if (c == U'\n' || c == U'\r') return kKeysymReturn;
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return c;
    return 0x01000000u | c;
}

} // namespace

X11Desktop::X11Desktop(const QString &display, QObject *parent) : QObject(parent)
{
    const QByteArray name = display.toLocal8Bit();
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
    m_minKeycode = setup->min_keycode;
    m_maxKeycode = setup->max_keycode;
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(m_connection, &xcb_test_id);
    m_hasXTest = xtest && xtest->present;
    loadKeyboardMapping();
    m_xkb = std::make_unique<KeyboardLocks>(name);
    m_restoreTimer = new QTimer(this);
    m_restoreTimer->setSingleShot(true);
    m_restoreTimer->setInterval(kFinalRestoreDelay);
    connect(m_restoreTimer, &QTimer::timeout, this, [this] {
        restoreSpareKeycodes();
        restoreKeyboard();
    });
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

X11Desktop::~X11Desktop()
{
    if (!m_connection) return;
    releaseHotkey();
    restoreSpareKeycodes();
    restoreKeyboard();
    xcb_disconnect(m_connection);
}

bool X11Desktop::loadKeyboardMapping()
{
    const uint8_t count = m_maxKeycode - m_minKeycode + 1;
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, m_minKeycode, count), nullptr);
    if (!reply) return false;
    m_keysymsPerKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
    m_keysyms.assign(syms, syms + length);
    std::free(reply);
    return true;
}

std::pair<uint8_t, bool> X11Desktop::keycodeFor(uint32_t keysym) const
{
    if (m_keysymsPerKeycode <= 0) return {0, false};
    // Plain first, then with Shift: columns 0 and 1 of the core mapping.
    for (int column = 0; column < std::min(2, m_keysymsPerKeycode); ++column) {
        for (size_t index = 0; index + column < m_keysyms.size(); index += m_keysymsPerKeycode) {
            if (m_keysyms[index + column] == keysym)
                return {static_cast<uint8_t>(m_minKeycode + index / m_keysymsPerKeycode), column == 1};
        }
    }
    return {0, false};
}

bool X11Desktop::grabHotkey()
{
    if (!m_connection) return false;
    if (m_grabbed) return true;
    m_hotkeyKeycode = keycodeFor(kKeysymL).first;
    if (!m_hotkeyKeycode) return false;
    const uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, kNumLockMask, XCB_MOD_MASK_LOCK | kNumLockMask};
    bool refused = false;
    for (uint16_t extra : variants) {
        xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 1, m_root, kHotkeyMods | extra, m_hotkeyKeycode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        for (uint16_t extra : variants)
            xcb_ungrab_key(m_connection, m_hotkeyKeycode, m_root, kHotkeyMods | extra);
        xcb_flush(m_connection);
        return false;
    }
    m_grabbed = true;
    return true;
}

void X11Desktop::releaseHotkey()
{
    if (!m_connection || !m_grabbed) return;
    const uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, kNumLockMask, XCB_MOD_MASK_LOCK | kNumLockMask};
    for (uint16_t extra : variants)
        xcb_ungrab_key(m_connection, m_hotkeyKeycode, m_root, kHotkeyMods | extra);
    sync();
    m_grabbed = false;
}

void X11Desktop::readEvents()
{
    if (!m_connection) return;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS && m_grabbed) {
            auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
            if (press->detail == m_hotkeyKeycode && (press->state & kHotkeyMods) == kHotkeyMods) emit hotkeyPressed();
        } else if (type == XCB_MAPPING_NOTIFY) {
            loadKeyboardMapping();
        }
        std::free(event);
    }
}

uint32_t X11Desktop::topLevelOf(uint32_t window)
{
    if (!m_connection) return 0;
    uint32_t current = window;
    while (current && current != m_root) {
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, current), nullptr);
        if (!tree) return 0;
        const uint32_t parent = tree->parent;
        std::free(tree);
        if (parent == m_root) return current;
        current = parent;
    }
    return 0;
}

uint32_t X11Desktop::focusedTopLevel()
{
    if (!m_connection) return 0;
    xcb_get_input_focus_reply_t *focus =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    if (!focus) return 0;
    const uint32_t window = focus->focus;
    std::free(focus);
    // None (0) and PointerRoot (1) are no window.
    if (window <= 1) return 0;
    return topLevelOf(window);
}

void X11Desktop::activate(uint32_t window)
{
    if (!m_connection || !window) return;
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
    if (atom) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom->atom;
        message.data.data32[0] = 2; // from a pager: the window manager obeys
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        std::free(atom);
    }
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    sync();
}

bool X11Desktop::modifiersHeld()
{
    if (!m_connection) return false;
    if (m_xkb && m_xkb->isAvailable()) {
        const std::optional<KeyboardLocks::State> state = m_xkb->state();
        // Unreadable: better to wait than to type into a shortcut.
        return !state || state->modifiersHeld();
    }
    xcb_query_pointer_reply_t *pointer =
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
    if (!pointer) return false;
    const uint16_t mask = pointer->mask;
    std::free(pointer);
    return mask & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 |
                   XCB_MOD_MASK_5);
}

bool X11Desktop::neutraliseKeyboard()
{
    // Without XKB the core protocol cannot clear a lock: Caps Lock would
    // flip the case of every letter, so nothing is typed.
    if (!m_xkb || !m_xkb->isAvailable()) return false;
    const std::optional<KeyboardLocks::State> state = m_xkb->state();
    if (!state) return false;
    if (state->isNeutral()) return true;
    // A state saved by the previous text and not put back yet is the user's;
    // what is set now came after it.
    if (!m_savedKeyboard) m_savedKeyboard = state;
    if (!m_xkb->neutralise()) return false;
    const std::optional<KeyboardLocks::State> after = m_xkb->state();
    return after && after->isNeutral();
}

void X11Desktop::restoreKeyboard()
{
    if (!m_savedKeyboard) return;
    if (m_xkb) m_xkb->restore(*m_savedKeyboard);
    m_savedKeyboard.reset();
}

void X11Desktop::sync()
{
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void X11Desktop::setKeysym(uint8_t keycode, uint32_t keysym)
{
    std::vector<xcb_keysym_t> syms(m_keysymsPerKeycode, 0);
    if (keysym) {
        syms[0] = keysym;
        if (m_keysymsPerKeycode > 1) syms[1] = keysym;
    }
    xcb_change_keyboard_mapping(m_connection, 1, keycode, m_keysymsPerKeycode, syms.data());
    const size_t start = size_t(keycode - m_minKeycode) * m_keysymsPerKeycode;
    std::copy(syms.begin(), syms.end(), m_keysyms.begin() + start);
    sync();
}

void X11Desktop::pressAndRelease(uint8_t keycode, bool shift)
{
    const uint8_t shiftKey = shift ? keycodeFor(kKeysymShiftL).first : 0;
    if (shiftKey) xcb_test_fake_input(m_connection, XCB_KEY_PRESS, shiftKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (shiftKey) xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, shiftKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

QCoro::Task<bool> X11Desktop::typeText(QString text)
{
    if (!m_connection || !m_hasXTest) co_return false;
    QPointer<X11Desktop> self(this);
    const std::u32string codePoints = text.toStdU32String();
    text.fill(u'\0');
    // The user's locks come back with the spare keycodes, well after the last
    // key: a client that reloads the keymap meanwhile reads the state anew,
    // and must still find it neutral for the keys it has not read yet.
    struct RestoreLater
    {
        QPointer<X11Desktop> desktop;
        ~RestoreLater()
        {
            if (desktop && desktop->m_savedKeyboard) desktop->m_restoreTimer->start();
        }
    } restoreLater{self};
    if (!neutraliseKeyboard()) co_return false;
    size_t position = 0;
    while (position < codePoints.size()) {
        // The longest stretch whose missing signs fit on the spare keycodes:
        // they are all mapped before its first key and emptied only well
        // after its last, since a client reads a key with the mapping it has
        // when it gets to it.
        std::vector<uint8_t> spares = spareKeycodes();
        std::map<uint32_t, uint8_t> assigned;
        size_t end = position;
        for (; end < codePoints.size(); ++end) {
            const uint32_t keysym = keysymForCodePoint(codePoints[end]);
            if (keycodeFor(keysym).first || assigned.count(keysym)) continue;
            if (assigned.size() == spares.size()) break;
            assigned.emplace(keysym, spares[assigned.size()]);
        }
        if (end == position) co_return false; // not one spare keycode
        for (const auto &[keysym, keycode] : assigned)
            setKeysym(keycode, keysym);
        if (!assigned.empty()) {
            co_await QCoro::sleepFor(kRemapPause);
            if (!self) co_return false;
        }
        for (size_t i = position; i < end; ++i) {
            const uint32_t keysym = keysymForCodePoint(codePoints[i]);
            const auto found = assigned.find(keysym);
            if (found != assigned.end()) {
                pressAndRelease(found->second, false);
                continue;
            }
            const auto [keycode, shift] = keycodeFor(keysym);
            pressAndRelease(keycode, shift);
        }
        position = end;
        if (assigned.empty()) continue;
        if (position < codePoints.size()) {
            // The spares are needed again for the next stretch.
            co_await QCoro::sleepFor(kRestorePause);
            if (!self) co_return false;
            for (const auto &[keysym, keycode] : assigned)
                setKeysym(keycode, 0);
        } else {
            for (const auto &[keysym, keycode] : assigned)
                m_pendingRestore.push_back(keycode);
            m_restoreTimer->start();
        }
    }
    co_return true;
}

std::vector<uint8_t> X11Desktop::spareKeycodes() const
{
    std::vector<uint8_t> spares;
    if (m_keysymsPerKeycode <= 0) return spares;
    // From the top: the highest keycodes are the least likely to be on a keyboard.
    for (size_t index = m_keysyms.size(); index >= static_cast<size_t>(m_keysymsPerKeycode);
         index -= m_keysymsPerKeycode) {
        const size_t start = index - m_keysymsPerKeycode;
        bool empty = true;
        for (int column = 0; column < m_keysymsPerKeycode; ++column)
            empty = empty && m_keysyms[start + column] == 0;
        const auto keycode = static_cast<uint8_t>(m_minKeycode + start / m_keysymsPerKeycode);
        if (empty && std::find(m_pendingRestore.begin(), m_pendingRestore.end(), keycode) == m_pendingRestore.end())
            spares.push_back(keycode);
    }
    return spares;
}

void X11Desktop::restoreSpareKeycodes()
{
    if (!m_connection) return;
    for (uint8_t keycode : m_pendingRestore)
        setKeysym(keycode, 0);
    m_pendingRestore.clear();
}

bool X11Desktop::sendChord(const std::vector<uint32_t> &keysyms)
{
    if (!m_connection || !m_hasXTest) return false;
    std::vector<uint8_t> keycodes;
    for (uint32_t keysym : keysyms) {
        const uint8_t keycode = keycodeFor(keysym).first;
        if (!keycode) return false;
        keycodes.push_back(keycode);
    }
    for (uint8_t keycode : keycodes)
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = keycodes.rbegin(); it != keycodes.rend(); ++it)
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
    return true;
}

bool X11Desktop::sendKey(uint32_t keysym, bool press)
{
    if (!m_connection || !m_hasXTest) return false;
    const uint8_t keycode = keycodeFor(keysym).first;
    if (!keycode) return false;
    xcb_test_fake_input(m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
    sync();
    return true;
}
