// Drives the app under a private X server as a user would, for the
// measurements of bench/paste_x11.sh: key presses through the XTEST
// extension, and pictures of the screen to see where it stands.
//   x11_drive DISPLAY key:ctrl+n click:640,462 key:Return sleep:300 shot:/tmp/screen.png
#include <QImage>
#include <QString>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// A name outside the table must be one character long, and its byte value then serves as the
// keysym, since Latin-1 keysyms equal their character codes: "n" gives 0x6e. Everything else, the
// empty name included, gives 0, which the key map never holds.
uint32_t keysymOf(const std::string &name)
{
    static const std::map<std::string, uint32_t> named{
        {"Tab", 0xff09},  {"Return", 0xff0d}, {"Escape", 0xff1b}, {"space", 0x20},      {"Down", 0xff54},
        {"Up", 0xff52},   {"ctrl", 0xffe3},   {"shift", 0xffe1},  {"alt", 0xffe9},      {"Home", 0xff50},
        {"Left", 0xff51}, {"Right", 0xff53},  {"End", 0xff57},    {"BackSpace", 0xff08}};
    if (const auto it = named.find(name); it != named.end()) return it->second;
    if (name.size() == 1) return uint32_t(static_cast<unsigned char>(name[0]));
    return 0;
}

class Driver
{
public:
    // m_ok is set only at the very end, so ok() stays false when the connection or the keyboard
    // mapping fails. No command may be sent then, as m_root may still be null.
    explicit Driver(const char *display)
    {
        m_c = xcb_connect(display, nullptr);
        if (xcb_connection_has_error(m_c)) return;
        const xcb_setup_t *setup = xcb_get_setup(m_c);
        m_root = xcb_setup_roots_iterator(setup).data;
        const uint8_t first = setup->min_keycode;
        // Both ends count: keycodes 8 to 255 make 248 keys.
        const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t *mapping =
            xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, first, count), nullptr);
        if (!mapping) return;
        // One flat table owned by the reply, with keysyms_per_keycode entries for each key. With 7
        // per key, entry 1 of key 2 is syms[15].
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping);
        for (int k = 0; k < count; ++k) {
            for (int s = 0; s < mapping->keysyms_per_keycode; ++s) {
                const xcb_keysym_t sym = syms[k * mapping->keysyms_per_keycode + s];
                // Zero marks an unused slot, and the first keycode found for a symbol wins. The
                // column is not stored, so a symbol that needs shift gives only its key, and the
                // chord has to name shift itself.
                if (sym && !m_keycodes.count(sym)) m_keycodes[sym] = uint8_t(first + k);
            }
        }
        std::free(mapping);
        m_ok = true;
    }
    ~Driver() { xcb_disconnect(m_c); }
    bool ok() const { return m_ok; }

    // Every name is resolved before the first event goes out, so an unknown name returns false
    // without leaving a key pressed.
    bool chord(const std::string &spec)
    {
        std::vector<uint8_t> keys;
        size_t from = 0;
        // For "ctrl+n" the first pass takes "ctrl" and moves from to 5; the second takes "n" and
        // moves it to 7, past the size of 6, which ends the loop. An empty spec still makes one
        // pass and is refused there.
        while (from <= spec.size()) {
            size_t plus = spec.find('+', from);
            if (plus == std::string::npos) plus = spec.size();
            const uint32_t sym = keysymOf(spec.substr(from, plus - from));
            const auto it = m_keycodes.find(sym);
            if (it == m_keycodes.end()) return false;
            keys.push_back(it->second);
            from = plus + 1;
        }
        for (const uint8_t key : keys)
            xcb_test_fake_input(m_c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // Released in reverse order, so that a modifier is held until the key it modifies is up.
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            xcb_test_fake_input(m_c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_aux_sync();
        return true;
    }

    // A left click at root coordinates `x,y`.
    bool click(const std::string &where)
    {
        const size_t comma = where.find(',');
        if (comma == std::string::npos) return false;
        const int16_t x = int16_t(std::atoi(where.substr(0, comma).c_str()));
        const int16_t y = int16_t(std::atoi(where.substr(comma + 1).c_str()));
        // The button events carry no position here, so the pointer has to move first. Detail 0
        // makes the motion absolute, measured from the root window.
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root->root, x, y, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_aux_sync();
        return true;
    }

    bool shot(const std::string &path)
    {
        const uint16_t w = m_root->width_in_pixels;
        const uint16_t h = m_root->height_in_pixels;
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root->root, 0, 0, w, h, ~0u), nullptr);
        if (!image) return false;
        // The QImage borrows the pixels of the reply, so the reply may be freed only after the
        // picture has been saved.
        const QImage picture(xcb_get_image_data(image), w, h, QImage::Format_RGB32);
        const bool saved = picture.copy().save(QString::fromStdString(path));
        std::free(image);
        return saved;
    }

private:
    // Requests wait in a client buffer. Asking for the input focus and waiting for the answer
    // flushes them, and the answer comes only after the server has handled what was sent before
    // it. The app may still be reacting by then.
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t *m_c = nullptr;
    // Points into the setup data of the connection: not freed separately, and valid only as long
    // as m_c.
    xcb_screen_t *m_root = nullptr;
    std::map<uint32_t, uint8_t> m_keycodes;
    bool m_ok = false;
};

} // namespace

// Exit code 2 means no display argument, 3 no usable display, 1 a failed command. Commands run in
// argument order and the first failure ends the run.
int main(int argc, char **argv)
{
    if (argc < 2) return 2;
    Driver driver(argv[1]);
    if (!driver.ok()) return 3;
    for (int i = 2; i < argc; ++i) {
        const std::string command = argv[i];
        const size_t colon = command.find(':');
        // Only the first colon splits, so a path may hold more of them. Without one, the whole
        // argument becomes the verb.
        const std::string verb = command.substr(0, colon);
        const std::string what = colon == std::string::npos ? std::string() : command.substr(colon + 1);
        // Stays false for an unknown verb, which is then reported like a failed command.
        bool done = false;
        if (verb == "key") done = driver.chord(what);
        if (verb == "shot") done = driver.shot(what);
        if (verb == "click") done = driver.click(what);
        if (verb == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(what.c_str())));
            done = true;
        }
        if (!done) {
            std::fprintf(stderr, "failed: %s\n", command.c_str());
            return 1;
        }
    }
    return 0;
}
