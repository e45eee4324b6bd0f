#include "x11_desktop.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <QCoroTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

constexpr uint32_t kKeysymL = 0x006c;
constexpr uint32_t kKeysymShiftL = 0xffe1;
constexpr uint32_t kKeysymTab = 0xff09;
constexpr uint32_t kKeysymReturn = 0xff0d;
constexpr uint16_t kHotkeyMods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
// How often the answer to a ping is looked for.
constexpr std::chrono::milliseconds kPingPoll{5};
// How long a program may take to read what was typed before the rest of the
// text is given up: a program this slow is hung rather than busy.
constexpr std::chrono::milliseconds kReadLimit{30000};
// A program that gave no answer within the limit may still read its keys
// later: its spare keycodes and the user's locks come back when it answers,
// or after this long.
constexpr std::chrono::milliseconds kUnansweredRestoreDelay{60000};
// A program that cannot answer the ping is given this long to read the keys
// of its single stretch.
constexpr std::chrono::milliseconds kUnconfirmedRestoreDelay{3000};

// Keysyms whose modifier is a lock or a shift that can be locked: a grab
// must allow them set.
bool isLockKeysym(uint32_t keysym)
{
    switch (keysym) {
    case 0xffe5: // Caps_Lock
    case 0xffe6: // Shift_Lock
    case 0xff7f: // Num_Lock
    case 0xff14: // Scroll_Lock
    case 0xff7e: // Mode_switch
    case 0xfe02: // ISO_Level3_Latch
    case 0xfe03: // ISO_Level3_Shift
    case 0xfe04: // ISO_Level3_Lock
    case 0xfe11: // ISO_Level5_Shift
    case 0xfe12: // ISO_Level5_Latch
    case 0xfe13: // ISO_Level5_Lock
        return true;
    default:
        return false;
    }
}

// Keysyms of the modifiers that make shortcuts of their own: a modifier that
// carries one is never taken for a lock (Ctrl+Shift+Alt+L is not ours).
bool isShortcutModifierKeysym(uint32_t keysym)
{
    return keysym >= 0xffe7 && keysym <= 0xffec; // Meta, Alt and Super, left and right
}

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
    m_resourceMask = setup->resource_id_mask;
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(m_connection, &xcb_test_id);
    m_hasXTest = xtest && xtest->present;
    loadKeyboardMapping();
    m_xkb = std::make_unique<KeyboardLocks>(name);
    m_restoreTimer = new QTimer(this);
    m_restoreTimer->setSingleShot(true);
    connect(m_restoreTimer, &QTimer::timeout, this, [this] { restoreNow(); });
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
    drainSoon();
    if (!reply) return false;
    m_keysymsPerKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
    m_keysyms.assign(syms, syms + length);
    std::free(reply);
    return true;
}

X11Desktop::Key X11Desktop::keycodeFor(uint32_t keysym) const
{
    if (m_keysymsPerKeycode <= 0) return {};
    // Plain first, then with Shift: columns 0 and 1 of the core mapping.
    for (int column = 0; column < std::min(2, m_keysymsPerKeycode); ++column) {
        for (size_t index = 0; index + column < m_keysyms.size(); index += m_keysymsPerKeycode) {
            if (m_keysyms[index + column] == keysym)
                return {static_cast<uint8_t>(m_minKeycode + index / m_keysymsPerKeycode), column == 1};
        }
    }
    return {};
}

int X11Desktop::shortcutKeyOf(uint32_t keycode) const
{
    if (keycode < m_minKeycode || keycode > m_maxKeycode || m_keysymsPerKeycode <= 0) return 0;
    const size_t start = size_t(keycode - m_minKeycode) * m_keysymsPerKeycode;
    if (start >= m_keysyms.size()) return 0;
    // Group 1's two levels, then group 2's: a layout without Latin letters
    // (Cyrillic, Greek) has them in another group.
    for (int column = 0; column < std::min(4, m_keysymsPerKeycode) && start + column < m_keysyms.size(); ++column) {
        const uint32_t keysym = m_keysyms[start + column];
        if (keysym >= 'a' && keysym <= 'z') return Qt::Key_A + int(keysym - 'a');
        if (keysym >= 'A' && keysym <= 'Z') return Qt::Key_A + int(keysym - 'A');
        if (keysym >= '0' && keysym <= '9') return Qt::Key_0 + int(keysym - '0');
    }
    // A key without one (the comma of Ctrl+,): the ASCII sign of its first
    // level, whose keysym is its code, as Qt's key is.
    const uint32_t plain = m_keysyms[start];
    if (plain > 0x20 && plain < 0x7f) return int(plain);
    return 0;
}

uint16_t X11Desktop::lockModifiers()
{
    // Lock is Caps Lock's on every keymap; the others are wherever the
    // keymap puts Num Lock, Scroll Lock and the level-3 and level-5 shifts.
    uint16_t locks = XCB_MOD_MASK_LOCK;
    uint16_t shortcuts = 0;
    xcb_get_modifier_mapping_reply_t *reply =
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    drainSoon();
    if (!reply) return locks;
    const int width = reply->keycodes_per_modifier;
    const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(reply);
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < width; ++i) {
            const xcb_keycode_t keycode = keycodes[row * width + i];
            if (keycode < m_minKeycode || keycode > m_maxKeycode || m_keysymsPerKeycode <= 0) continue;
            const size_t start = size_t(keycode - m_minKeycode) * m_keysymsPerKeycode;
            for (int column = 0; column < m_keysymsPerKeycode && start + column < m_keysyms.size(); ++column) {
                const uint32_t keysym = m_keysyms[start + column];
                if (isLockKeysym(keysym)) locks |= uint16_t(1u << row);
                if (isShortcutModifierKeysym(keysym)) shortcuts |= uint16_t(1u << row);
            }
        }
    }
    std::free(reply);
    return locks & ~(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | shortcuts);
}

bool X11Desktop::grabAll(uint8_t keycode, uint16_t locks)
{
    // A passive grab matches the modifiers exactly: one for every
    // combination of the locks that may be on when the keys are pressed.
    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t extra = locks;; extra = (extra - 1) & locks) {
        cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root, kHotkeyMods | extra, keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (extra == 0) break;
    }
    bool refused = false;
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    drainSoon();
    if (refused) ungrabAll(keycode, locks);
    return !refused;
}

void X11Desktop::ungrabAll(uint8_t keycode, uint16_t locks)
{
    for (uint16_t extra = locks;; extra = (extra - 1) & locks) {
        xcb_ungrab_key(m_connection, keycode, m_root, kHotkeyMods | extra);
        if (extra == 0) break;
    }
    xcb_flush(m_connection);
}

bool X11Desktop::grabHotkey()
{
    if (!m_connection) return false;
    if (m_grabbed) return true;
    const uint8_t keycode = keycodeFor(kKeysymL).keycode;
    if (!keycode) return false;
    const uint16_t locks = lockModifiers();
    if (!grabAll(keycode, locks)) return false;
    m_hotkeyKeycode = keycode;
    m_hotkeyLocks = locks;
    m_grabbed = true;
    return true;
}

void X11Desktop::releaseHotkey()
{
    if (!m_connection || !m_grabbed) return;
    ungrabAll(m_hotkeyKeycode, m_hotkeyLocks);
    sync();
    m_grabbed = false;
}

void X11Desktop::onKeymapChanged()
{
    loadKeyboardMapping();
    if (!m_grabbed) return;
    // Another layout may put L on another key, or a lock on another modifier.
    const uint8_t keycode = keycodeFor(kKeysymL).keycode;
    const uint16_t locks = lockModifiers();
    if (keycode == m_hotkeyKeycode && locks == m_hotkeyLocks) return;
    ungrabAll(m_hotkeyKeycode, m_hotkeyLocks);
    m_grabbed = keycode && grabAll(keycode, locks);
    m_hotkeyKeycode = m_grabbed ? keycode : 0;
    m_hotkeyLocks = m_grabbed ? locks : 0;
}

void X11Desktop::drainSoon()
{
    if (m_drainQueued) return;
    m_drainQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_drainQueued = false;
        readEvents();
    });
}

void X11Desktop::readEvents()
{
    if (!m_connection) return;
    bool keymapChanged = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS && m_grabbed) {
            auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
            if (press->detail == m_hotkeyKeycode && (press->state & kHotkeyMods) == kHotkeyMods) emit hotkeyPressed();
        } else if (type == XCB_MAPPING_NOTIFY) {
            auto *mapping = reinterpret_cast<xcb_mapping_notify_event_t *>(event);
            if (mapping->request != XCB_MAPPING_POINTER) keymapChanged = true;
        } else if (type == XCB_CLIENT_MESSAGE) {
            // A program's answer to the ping comes back on the root window.
            auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->window == m_root && message->format == 32 && m_atomPing &&
                message->data.data32[0] == m_atomPing) {
                const uint32_t token = message->data.data32[1];
                if (m_pingToken && token == m_pingToken) m_pingAnswered = true;
                if (m_restoreOnAnswerToken && token == m_restoreOnAnswerToken) restoreNow();
            }
        } else if (type == XCB_DESTROY_NOTIFY) {
            auto *destroyed = reinterpret_cast<xcb_destroy_notify_event_t *>(event);
            if (m_pingWindow && destroyed->window == m_pingWindow) m_pingWindowGone = true;
            // Its keys are read by nobody now.
            if (m_restoreOnAnswerFrom && destroyed->window == m_restoreOnAnswerFrom) restoreNow();
        }
        std::free(event);
    }
    // Once for a burst of changes: each one is a round trip to read it.
    if (keymapChanged) onKeymapChanged();
}

uint32_t X11Desktop::parentOf(uint32_t window)
{
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
    drainSoon();
    if (!tree) return 0;
    const uint32_t parent = tree->parent;
    std::free(tree);
    return parent;
}

uint32_t X11Desktop::topLevelOf(uint32_t window)
{
    if (!m_connection) return 0;
    uint32_t current = window;
    while (current && current != m_root) {
        const uint32_t parent = parentOf(current);
        if (!parent) return 0;
        if (parent == m_root) return current;
        current = parent;
    }
    return 0;
}

uint32_t X11Desktop::focusedTopLevel()
{
    if (!m_connection) return 0;
    sync();
    // None (0) and PointerRoot (1) are no window.
    if (m_lastFocus <= 1) return 0;
    return topLevelOf(m_lastFocus);
}

uint32_t X11Desktop::atom(const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    drainSoon();
    if (!reply) return 0;
    const uint32_t value = reply->atom;
    std::free(reply);
    return value;
}

void X11Desktop::activate(uint32_t window)
{
    if (!m_connection || !window) return;
    if (const uint32_t active = atom("_NET_ACTIVE_WINDOW")) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = active;
        message.data.data32[0] = 2; // from a pager: the window manager obeys
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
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
    drainSoon();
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
    const KeyboardLocks::State saved = *m_savedKeyboard;
    m_savedKeyboard.reset();
    if (!m_xkb) return;
    // A lock the user set since the text began is theirs: it stays.
    const std::optional<KeyboardLocks::State> now = m_xkb->state();
    if (now && !now->isNeutral()) return;
    m_xkb->restore(saved);
}

void X11Desktop::sync()
{
    xcb_get_input_focus_reply_t *focus =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    if (focus) {
        m_lastFocus = focus->focus;
        std::free(focus);
    }
    drainSoon();
}

void X11Desktop::setKeysyms(uint8_t first, const std::vector<uint32_t> &keysyms)
{
    const auto count = static_cast<uint8_t>(keysyms.size() / m_keysymsPerKeycode);
    xcb_change_keyboard_mapping(m_connection, count, first, static_cast<uint8_t>(m_keysymsPerKeycode), keysyms.data());
    const size_t start = size_t(first - m_minKeycode) * m_keysymsPerKeycode;
    std::copy(keysyms.begin(), keysyms.end(), m_keysyms.begin() + start);
}

void X11Desktop::mapSpares(const std::vector<std::pair<uint8_t, uint32_t>> &signs)
{
    // One request for each run of neighbouring keycodes: every request makes
    // each client read the keymap again.
    std::vector<std::pair<uint8_t, uint32_t>> sorted = signs;
    std::sort(sorted.begin(), sorted.end());
    size_t i = 0;
    while (i < sorted.size()) {
        size_t end = i + 1;
        while (end < sorted.size() && sorted[end].first == sorted[end - 1].first + 1)
            ++end;
        std::vector<uint32_t> syms(size_t(end - i) * m_keysymsPerKeycode, 0);
        for (size_t k = i; k < end; ++k) {
            const size_t at = (k - i) * m_keysymsPerKeycode;
            syms[at] = sorted[k].second;
            if (m_keysymsPerKeycode > 1) syms[at + 1] = sorted[k].second;
        }
        setKeysyms(sorted[i].first, syms);
        i = end;
    }
    sync();
}

void X11Desktop::pressAndRelease(Key key)
{
    const uint8_t shiftKey = key.shift ? keycodeFor(kKeysymShiftL).keycode : 0;
    if (shiftKey) xcb_test_fake_input(m_connection, XCB_KEY_PRESS, shiftKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_KEY_PRESS, key.keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, key.keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (shiftKey) xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, shiftKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

std::optional<std::vector<X11Desktop::Stretch>> X11Desktop::planStretches(const std::u32string &codePoints) const
{
    // Each stretch is the longest run whose signs outside the layout fit on
    // the spare keycodes, one keycode for each sign.
    const std::vector<uint8_t> spares = spareKeycodes();
    std::vector<Stretch> stretches;
    size_t position = 0;
    while (position < codePoints.size()) {
        Stretch stretch;
        std::map<uint32_t, uint8_t> assigned;
        size_t end = position;
        for (; end < codePoints.size(); ++end) {
            const uint32_t keysym = keysymForCodePoint(codePoints[end]);
            if (const Key key = keycodeFor(keysym); key.keycode) {
                stretch.keys.push_back(key);
                continue;
            }
            auto found = assigned.find(keysym);
            if (found == assigned.end()) {
                if (assigned.size() == spares.size()) break;
                found = assigned.emplace(keysym, spares[assigned.size()]).first;
                stretch.signs.emplace_back(found->second, keysym);
            }
            stretch.keys.push_back({found->second, false});
        }
        if (end == position) return std::nullopt; // not one spare keycode
        position = end;
        stretches.push_back(std::move(stretch));
    }
    return stretches;
}

bool X11Desktop::answersPing(uint32_t window)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, m_atomProtocols, XCB_ATOM_ATOM, 0, 64), nullptr);
    drainSoon();
    if (!reply) return false;
    bool answers = false;
    if (reply->format == 32) {
        const auto *atoms = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        answers = std::find(atoms, atoms + count, m_atomPing) != atoms + count;
    }
    std::free(reply);
    return answers;
}

uint32_t X11Desktop::pingWindowFor(uint32_t focus)
{
    if (!m_atomProtocols) m_atomProtocols = atom("WM_PROTOCOLS");
    if (!m_atomPing) m_atomPing = atom("_NET_WM_PING");
    if (!m_atomProtocols || !m_atomPing) return 0;
    // The program's own window holds the focus, or holds the window that
    // does. Only the program that gets the keys can say it has read them: a
    // window of another client (one embedding it) does not count.
    const uint32_t client = focus & ~m_resourceMask;
    for (uint32_t window = focus; window > 1 && window != m_root && (window & ~m_resourceMask) == client;
         window = parentOf(window)) {
        if (answersPing(window)) return window;
    }
    return 0;
}

void X11Desktop::watchReader(uint32_t window, bool watch)
{
    // The reader's own window tells when it is destroyed; the answer to a
    // ping goes to the root window, for those who listen there.
    if (window) {
        const uint32_t mask = watch ? XCB_EVENT_MASK_STRUCTURE_NOTIFY : XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    }
    // Toolkits send the answer with either notify mask (besides the
    // redirect that reaches the window manager).
    const bool listen = m_typing || m_restoreOnAnswerFrom;
    const uint32_t rootMask =
        listen ? XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY : XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &rootMask);
    xcb_flush(m_connection);
}

QCoro::Task<X11Desktop::Reading> X11Desktop::waitUntilRead(QPointer<X11Desktop> self, uint32_t window)
{
    if (!self) co_return Reading::silent;
    // A token of our own where a window manager puts its time stamp: the
    // program sends the message back as it came.
    if (++self->m_pingCounter == 0) ++self->m_pingCounter;
    const uint32_t token = self->m_pingCounter;
    self->m_pingWindow = window;
    self->m_pingToken = token;
    self->m_pingAnswered = false;
    self->m_pingWindowGone = false;
    xcb_client_message_event_t ping{};
    ping.response_type = XCB_CLIENT_MESSAGE;
    ping.format = 32;
    ping.window = window;
    ping.type = self->m_atomProtocols;
    ping.data.data32[0] = self->m_atomPing;
    ping.data.data32[1] = token;
    ping.data.data32[2] = window;
    const xcb_void_cookie_t sent = xcb_send_event_checked(self->m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char *>(&ping));
    if (xcb_generic_error_t *error = xcb_request_check(self->m_connection, sent)) {
        // The window is gone: nobody reads its keys any more.
        std::free(error);
        co_return Reading::gone;
    }
    QElapsedTimer waited;
    waited.start();
    while (true) {
        self->readEvents();
        if (self->m_pingAnswered) co_return Reading::read;
        if (self->m_pingWindowGone) co_return Reading::gone;
        if (waited.elapsed() > kReadLimit.count()) co_return Reading::silent;
        co_await QCoro::sleepFor(kPingPoll);
        if (!self) co_return Reading::silent;
    }
}

bool X11Desktop::pressIfFocused(Key key, uint32_t focus, uint32_t topLevel)
{
    // With the server grabbed no other client can move the focus between
    // the look at it and the key, which goes where the focus is when the
    // server handles it. Nothing is awaited while the server is held.
    xcb_grab_server(m_connection);
    sync();
    // The focus may move between windows of the same program (a toolkit
    // that gives each field a window of its own).
    const bool focused = m_lastFocus == focus || (m_lastFocus > 1 && topLevelOf(m_lastFocus) == topLevel);
    if (focused) pressAndRelease(key);
    xcb_ungrab_server(m_connection);
    xcb_flush(m_connection);
    return focused;
}

QCoro::Task<X11Desktop::Typing> X11Desktop::typeText(QString text)
{
    if (!m_connection || !m_hasXTest || m_typing) co_return Typing::notTyped;
    QPointer<X11Desktop> self(this);
    std::u32string codePoints = text.toStdU32String();
    text.fill(u'\0');
    struct Wipe
    {
        std::u32string &text;
        ~Wipe() { std::fill(text.begin(), text.end(), U'\0'); }
    } wipe{codePoints};

    sync();
    const uint32_t focus = m_lastFocus;
    const uint32_t topLevel = focus > 1 ? topLevelOf(focus) : 0;
    if (!topLevel) co_return Typing::notTyped;
    const std::optional<std::vector<Stretch>> stretches = planStretches(codePoints);
    if (!stretches) co_return Typing::notTyped;
    const uint32_t reader = pingWindowFor(focus);
    const auto remapped = std::count_if(stretches->begin(), stretches->end(),
                                        [](const Stretch &stretch) { return !stretch.signs.empty(); });
    // A program that cannot say when it has read its keys gets one mapping
    // of the spare keycodes only: changing it again could change keys it
    // has not read yet.
    if (!reader && remapped > 1) co_return Typing::notTyped;
    if (!neutraliseKeyboard()) {
        restoreKeyboard();
        co_return Typing::notTyped;
    }
    m_typing = true;
    watchReader(reader, true);
    const Typed typed = co_await typeStretches(self, *stretches, focus, topLevel, reader);
    if (!self) co_return Typing::stopped;
    m_typing = false;
    Typing result = typed.result;
    if (!typed.keys) {
        watchReader(reader, false);
        restoreNow();
        co_return result;
    }
    if (!reader) {
        watchReader(0, false);
        restoreLater(0);
        co_return result;
    }
    // The spare keycodes and the locks come back once the last key is read.
    Reading reading = typed.reading;
    if (reading == Reading::read) {
        reading = co_await waitUntilRead(self, reader);
        if (!self) co_return Typing::stopped;
    }
    if (reading == Reading::silent) {
        // It may still read them: what they need stays until it answers.
        restoreLater(reader);
        co_return Typing::stopped;
    }
    watchReader(reader, false);
    restoreNow();
    co_return result;
}

QCoro::Task<X11Desktop::Typed> X11Desktop::typeStretches(QPointer<X11Desktop> self,
                                                         const std::vector<Stretch> &stretches, uint32_t focus,
                                                         uint32_t topLevel, uint32_t reader)
{
    Typed typed;
    // Keys sent with the current mapping that the program may not have read.
    bool unread = false;
    for (const Stretch &stretch : stretches) {
        if (!stretch.signs.empty()) {
            if (unread) {
                typed.reading = co_await waitUntilRead(self, reader);
                if (!self || typed.reading != Reading::read) {
                    typed.result = Typing::stopped;
                    co_return typed;
                }
                unread = false;
            }
            self->mapSpares(stretch.signs);
            for (const auto &sign : stretch.signs) {
                if (std::find(self->m_pendingRestore.begin(), self->m_pendingRestore.end(), sign.first) ==
                    self->m_pendingRestore.end())
                    self->m_pendingRestore.push_back(sign.first);
            }
        }
        for (const Key key : stretch.keys) {
            if (!self->pressIfFocused(key, focus, topLevel)) {
                typed.result = typed.keys ? Typing::stopped : Typing::focusLost;
                co_return typed;
            }
            ++typed.keys;
            unread = true;
        }
    }
    co_return typed;
}

void X11Desktop::restoreLater(uint32_t window)
{
    m_restoreOnAnswerFrom = window;
    m_restoreOnAnswerToken = window ? m_pingToken : 0;
    m_restoreTimer->start(window ? kUnansweredRestoreDelay : kUnconfirmedRestoreDelay);
}

void X11Desktop::restoreNow()
{
    if (!m_connection) return;
    m_restoreTimer->stop();
    const uint32_t waitedFor = m_restoreOnAnswerFrom;
    m_restoreOnAnswerFrom = 0;
    m_restoreOnAnswerToken = 0;
    if (waitedFor) watchReader(waitedFor, false);
    restoreSpareKeycodes();
    // A text being typed now needs the locks cleared still; they come back
    // after it.
    if (!m_typing) restoreKeyboard();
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
    if (!m_connection || m_pendingRestore.empty()) return;
    const std::vector<uint32_t> none(m_keysymsPerKeycode, 0);
    for (uint8_t keycode : m_pendingRestore)
        setKeysyms(keycode, none);
    m_pendingRestore.clear();
    sync();
}

bool X11Desktop::sendChord(const std::vector<uint32_t> &keysyms)
{
    if (!m_connection || !m_hasXTest) return false;
    std::vector<uint8_t> keycodes;
    for (uint32_t keysym : keysyms) {
        const uint8_t keycode = keycodeFor(keysym).keycode;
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
    const uint8_t keycode = keycodeFor(keysym).keycode;
    if (!keycode) return false;
    xcb_test_fake_input(m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
    sync();
    return true;
}
