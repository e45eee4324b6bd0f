/*
 * Reads the clipboard selection as UTF-8 over an X connection of its own, blocking the calling
 * thread. readClipboard opens a client, checks that the selection has an owner and tries three
 * text targets in turn. For each, readX11Target asks the owner to put the text into a property of
 * the client's window, waits for the notice, and takes the value out at once or, for INCR, piece
 * by piece. A refused target leads on to the next one; a timeout, a broken connection or too large
 * a text ends the read.
 */
#include "core/services/app/x11_selection_reader.h"

#include <QDeadlineTimer>
#include <QString>

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using X11Status = X11SelectionText::Status;

// The size of one GetProperty request's answer; a multiple of four. The X
// server serves one request at a time: while it copies a large answer, every
// other client's round trip (the app's own window repainting) waits. Pieces
// of 64 KB kept those waits shortest in the measurements under Xvfb.
constexpr quint32 kX11PieceBytes = 64 * 1024;

// xcb allocates replies and events with malloc and leaves them to the caller, hence std::free as
// the deleter.
template <typename T> using OwnedXcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> OwnedXcbReply<T> ownXcbReply(T *reply)
{
    return OwnedXcbReply<T>(reply, &std::free);
}

// One connection, one hidden window to receive the selection on, and the atoms.
class X11SelectionClient
{
public:
    // Every failed step returns early with m_ready still false, so callers must check ready()
    // before using the atoms or the window.
    explicit X11SelectionClient(const QByteArray &display)
    {
        int screenNumber = 0;
        // With a null name xcb takes the display from the environment. On failure it still returns
        // a connection object, in an error state, which the destructor has to release.
        m_connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
        if (!m_connection || xcb_connection_has_error(m_connection)) return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        // Steps to the screen the display name selects; `rem` reaches 0 when there is no such
        // screen.
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem) return;
        m_window = xcb_generate_id(m_connection);
        // Without this mask the server would not report property changes, and an INCR transfer
        // would time out waiting for its first piece.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        const char *names[] = {"CLIPBOARD", "UTF8_STRING", "text/plain;charset=utf-8",
                               "STRING",    "INCR",        "ORVANE_CLIPBOARD_TEXT"};
        // All requests go out before the first reply is read, so the six names cost about one
        // round trip instead of six.
        xcb_intern_atom_cookie_t cookies[std::size(names)];
        for (size_t i = 0; i < std::size(names); ++i)
            cookies[i] = xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(names[i])), names[i]);
        xcb_atom_t atoms[std::size(names)] = {};
        for (size_t i = 0; i < std::size(names); ++i) {
            const auto reply = ownXcbReply(xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
            if (!reply) return;
            atoms[i] = reply->atom;
        }
        clipboard = atoms[0];
        utf8String = atoms[1];
        textPlainUtf8 = atoms[2];
        latin1String = atoms[3];
        incr = atoms[4];
        property = atoms[5];
        m_ready = true;
    }
    ~X11SelectionClient()
    {
        if (!m_connection) return;
        if (m_window) xcb_destroy_window(m_connection, m_window);
        xcb_disconnect(m_connection);
    }
    X11SelectionClient(const X11SelectionClient &) = delete;
    X11SelectionClient &operator=(const X11SelectionClient &) = delete;

    bool ready() const { return m_ready && !xcb_connection_has_error(m_connection); }
    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t window() const { return m_window; }

    bool hasOwner() const
    {
        const auto reply = ownXcbReply(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, clipboard), nullptr));
        return reply && reply->owner != XCB_NONE;
    }

    // The next event that `accept` takes (others are dropped), or none when
    // `deadline` passes or the connection breaks first.
    template <typename Accept> OwnedXcbReply<xcb_generic_event_t> waitFor(const QDeadlineTimer &deadline, Accept accept)
    {
        for (;;) {
            // Queued events are looked at before the deadline, so an answer that has already
            // arrived counts even if time is up. Events behind the accepted one stay queued for
            // the next call.
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                auto owned = ownXcbReply(event);
                if (accept(owned.get())) return owned;
            }
            if (xcb_connection_has_error(m_connection) || deadline.hasExpired())
                return ownXcbReply<xcb_generic_event_t>(nullptr);
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            // Waits between 1 ms and 1 s, then checks the connection and the deadline again: with
            // 2500 ms left and no events, the waits are about 1000, 1000 and 500 ms.
            const qint64 left = deadline.remainingTime();
            ::poll(&fd, 1, int(qBound(qint64(1), left, qint64(1000))));
        }
    }

    // Appends the whole value of the window's property to `out`, in pieces,
    // then deletes the property. False when the connection failed, or the
    // value would take `out` beyond `maxBytes` (then `tooLarge` is set).
    bool takeProperty(QByteArray &out, qint64 maxBytes, bool &tooLarge)
    {
        quint32 offset = 0; // in four-byte units
        for (;;) {
            // Read without deleting, since later pieces come from the same property. A value of
            // 150000 bytes arrives as 65536, 65536 and 18928 bytes at offsets 0, 16384 and 32768.
            const auto reply = ownXcbReply(
                xcb_get_property_reply(m_connection,
                                       xcb_get_property(m_connection, 0, m_window, property, XCB_GET_PROPERTY_TYPE_ANY,
                                                        offset, kX11PieceBytes / 4),
                                       nullptr));
            if (!reply) return false;
            const int length = xcb_get_property_value_length(reply.get());
            // bytes_after makes the full size known from the first reply: 0 + 65536 + 84464 =
            // 150000, so a limit of 100000 stops here after one piece. `out` may already hold
            // earlier INCR pieces, so the limit covers the whole text.
            if (out.size() + length + qint64(reply->bytes_after) > maxBytes) {
                tooLarge = true;
                xcb_delete_property(m_connection, m_window, property);
                xcb_flush(m_connection);
                return false;
            }
            if (out.capacity() < out.size() + length + qint64(reply->bytes_after))
                out.reserve(out.size() + length + qint64(reply->bytes_after));
            out.append(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
            if (reply->bytes_after == 0) break;
            // When more is to come the piece is a full 65536 bytes, so the division leaves no
            // remainder.
            offset += quint32(length) / 4;
        }
        // In an INCR transfer this deletion asks the owner for the next piece, so it must follow
        // the last read. xcb buffers requests; without the flush the owner might not see it while
        // waitFor waits.
        xcb_delete_property(m_connection, m_window, property);
        xcb_flush(m_connection);
        return true;
    }

    // The property's type and, for INCR, the size it announces.
    std::optional<std::pair<xcb_atom_t, quint32>> peekProperty()
    {
        // Reads a single four-byte unit and deletes nothing, so the value is still there for
        // takeProperty.
        const auto reply = ownXcbReply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
            nullptr));
        if (!reply) return std::nullopt;
        quint32 announced = 0;
        if (reply->type == incr && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4)
            announced = *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
        return std::pair<xcb_atom_t, quint32>{reply->type, announced};
    }

    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t utf8String = XCB_NONE;
    xcb_atom_t textPlainUtf8 = XCB_NONE;
    xcb_atom_t latin1String = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    xcb_atom_t property = XCB_NONE;

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    bool m_ready = false;
};

bool isX11Event(const xcb_generic_event_t *event, uint8_t type)
{
    // The top bit marks an event sent by another client, which is how a selection owner delivers
    // its notice: 0x9f with the bit cleared is 0x1f, XCB_SELECTION_NOTIFY.
    return (event->response_type & ~0x80) == type;
}

// The text of one target; none when the owner has no text of that target.
std::optional<X11SelectionText> readX11Target(X11SelectionClient &client, xcb_atom_t target, qint64 maxBytes,
                                              std::chrono::milliseconds stepTimeout)
{
    xcb_connection_t *c = client.connection();
    xcb_convert_selection(c, client.window(), client.clipboard, target, client.property, XCB_CURRENT_TIME);
    xcb_flush(c);
    // The owner writes the property before it sends the notice, so this wait also drops the event
    // of that first write; the INCR loop below would otherwise take it for a piece.
    const auto notified = client.waitFor(QDeadlineTimer(stepTimeout), [&client](const xcb_generic_event_t *event) {
        if (!isX11Event(event, XCB_SELECTION_NOTIFY)) return false;
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
        return notify->requestor == client.window() && notify->selection == client.clipboard;
    });
    if (!notified) return X11SelectionText{X11Status::noAnswer, {}};
    // No property means the owner refused this target. Returning none, unlike noAnswer, lets
    // readClipboard try the next one.
    if (reinterpret_cast<const xcb_selection_notify_event_t *>(notified.get())->property == XCB_NONE)
        return std::nullopt;

    const auto peeked = client.peekProperty();
    if (!peeked) return X11SelectionText{X11Status::noAnswer, {}};
    X11SelectionText read{X11Status::text, {}};
    bool tooLarge = false;
    if (peeked->first != client.incr) {
        if (!client.takeProperty(read.utf8, maxBytes, tooLarge))
            return X11SelectionText{tooLarge ? X11Status::tooLarge : X11Status::noAnswer, {}};
    } else {
        // A large text comes in pieces: deleting the property asks for the
        // next one, and an empty piece ends the transfer. The size the owner
        // announces is a lower bound.
        if (qint64(peeked->second) > maxBytes) {
            xcb_delete_property(c, client.window(), client.property);
            xcb_flush(c);
            return X11SelectionText{X11Status::tooLarge, {}};
        }
        read.utf8.reserve(qint64(peeked->second));
        xcb_delete_property(c, client.window(), client.property);
        xcb_flush(c);
        for (;;) {
            // Each piece gets a new deadline, so stepTimeout limits a silence and not the whole
            // transfer. Our own deletions raise property events too; the NEW_VALUE test passes
            // over them.
            const auto changed = client.waitFor(QDeadlineTimer(stepTimeout), [&client](const xcb_generic_event_t *e) {
                if (!isX11Event(e, XCB_PROPERTY_NOTIFY)) return false;
                const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                return notify->window == client.window() && notify->atom == client.property &&
                       notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!changed) return X11SelectionText{X11Status::noAnswer, {}};
            const qsizetype before = read.utf8.size();
            if (!client.takeProperty(read.utf8, maxBytes, tooLarge))
                return X11SelectionText{tooLarge ? X11Status::tooLarge : X11Status::noAnswer, {}};
            // Nothing was appended, so this was the empty piece that ends the transfer.
            if (read.utf8.size() == before) break;
        }
    }
    // STRING is Latin-1, where bytes from 0x80 up need two in UTF-8: E9 becomes C3 A9.
    if (target == client.latin1String) read.utf8 = QString::fromLatin1(read.utf8).toUtf8();
    if (read.utf8.isEmpty()) read.status = X11Status::empty;
    return read;
}

} // namespace

X11SelectionText X11SelectionReader::readClipboard(const QByteArray &display, qint64 maxBytes,
                                                   std::chrono::milliseconds stepTimeout)
{
    X11SelectionClient client(display);
    if (!client.ready()) return {X11Status::unavailable, {}};
    if (!client.hasOwner()) return {X11Status::empty, {}};
    // UTF-8 targets come first because Latin-1 cannot carry every character.
    for (const xcb_atom_t target : {client.utf8String, client.textPlainUtf8, client.latin1String}) {
        // Any result ends the loop, noAnswer included, so a silent owner costs one timeout and not
        // three.
        if (std::optional<X11SelectionText> read = readX11Target(client, target, maxBytes, stepTimeout))
            return std::move(*read);
    }
    // The owner refused all three targets, as one offering only an image would.
    return {X11Status::empty, {}};
}
