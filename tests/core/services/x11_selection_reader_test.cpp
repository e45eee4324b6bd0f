// The clipboard read the way any X11 client reads a selection, from a
// separate program that owns it on a private X server: small texts, a large
// one handed over in pieces, one beyond the limit, no owner, and an owner
// that never answers.
#include "core/services/app/x11_selection_reader.h"

#include "support/x11_session.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// In bytes, as compared with the size of the UTF-8 text.
constexpr qint64 kX11ReaderLimit = 20'000'000;

class X11SelectionReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A skip in SetUp keeps the test body from running, so a machine without Xvfb reports
        // these tests as skipped, not failed.
        if (!server.start()) GTEST_SKIP() << "Xvfb is not available";
    }

    // A separate program owning `text` on the server's clipboard.
    std::unique_ptr<x11test::ClipboardOwner> ownerOf(const QByteArray &text)
    {
        // Later calls in one test reuse this path, so Truncate is needed to drop what a longer
        // earlier text left. The file is closed before the owner starts, so the program finds the
        // text complete.
        const QString path = dir.filePath(u"copied.txt"_s);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        auto owner = std::make_unique<x11test::ClipboardOwner>();
        EXPECT_TRUE(owner->start(QStringLiteral(QZ_CLIPBOARD_OWNER), server.display(), path));
        return owner;
    }

    QTemporaryDir dir;
    x11test::XvfbDisplay server;
};

// 20 MB of links, one a line, just below the limit.
QByteArray x11LargeText()
{
    QByteArray text;
    text.reserve(kX11ReaderLimit);
    // A line takes at most 62 bytes here (56 fixed and up to 6 digits). The last one is added
    // below 19,999,800 bytes, so the result ends between that and 19,999,862: under the limit, yet
    // over it once the test appends 300 bytes.
    for (int i = 0; text.size() < kX11ReaderLimit - 200; ++i)
        text += "otpauth://totp/Svc:u" + QByteArray::number(i) + "?secret=JBFHX9CSUMMI2IFV&issuer=Svc\n";
    return text;
}

TEST_F(X11SelectionReaderTest, ReadsWhatTheOwnerHoldsExactlyOrSaysWhyNot)
{
    {
        // Has to come first, while no owner has been started on this fixture's server.
        SCOPED_TRACE("no owner");
        const X11SelectionText read = X11SelectionReader::readClipboard(server.display(), kX11ReaderLimit);
        EXPECT_EQ(read.status, X11SelectionText::Status::empty);
    }
    const QByteArray small = u"otpauth://totp/招商银行:李雷?secret=JBFHX9CSUMMI2IFV&issuer=招商银行 ✓\n"_s.toUtf8();
    const QByteArray large = x11LargeText();
    const struct
    {
        const char *what;
        QByteArray text;
        X11SelectionText::Status status;
    } cases[] = {
        {"a line of Chinese and signs", small, X11SelectionText::Status::text},
        {"20 MB handed over in pieces", large, X11SelectionText::Status::text},
        {"over the limit", large + QByteArray(300, 'A'), X11SelectionText::Status::tooLarge},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Held until the read is over: in X11 the owning client hands out the selection itself, so
        // the text is gone once that client ends.
        const auto owner = ownerOf(c.text);
        QElapsedTimer clock;
        clock.start();
        const X11SelectionText read = X11SelectionReader::readClipboard(server.display(), kX11ReaderLimit);
        EXPECT_EQ(read.status, c.status);
        if (c.status == X11SelectionText::Status::text) {
            EXPECT_EQ(read.utf8.size(), c.text.size());
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, up to 20 MB
            // each, on a mismatch.
            EXPECT_TRUE(read.utf8 == c.text);
        } else {
            // A refused text must not come back cut off at the limit.
            EXPECT_TRUE(read.utf8.isEmpty());
        }
        // The time is only printed; no limit is checked.
        std::printf("%s: %lld ms\n", c.what, static_cast<long long>(clock.elapsed()));
    }
}

TEST_F(X11SelectionReaderTest, AnOwnerThatNeverAnswersEndsTheReadWithoutText)
{
    // A client that takes the selection and never answers a request for it.
    xcb_connection_t *silent = xcb_connect(server.display().constData(), nullptr);
    // xcb_connect reports failure through the connection's error state and not through a null
    // pointer.
    ASSERT_FALSE(xcb_connection_has_error(silent));
    const xcb_setup_t *setup = xcb_get_setup(silent);
    const xcb_window_t window = xcb_generate_id(silent);
    // An unmapped input-only window is enough, since a selection needs a window only as its owner.
    xcb_create_window(silent, XCB_COPY_FROM_PARENT, window, xcb_setup_roots_iterator(setup).data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // 9 is the length of "CLIPBOARD", and the 0 before it has the server create the atom if it
    // does not exist yet.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(silent, xcb_intern_atom(silent, 0, 9, "CLIPBOARD"), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_set_selection_owner(silent, window, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    // xcb buffers requests. Without the flush the server might not hear of the owner, and the read
    // would find an empty clipboard instead of a silent one.
    xcb_flush(silent);

    const X11SelectionText read =
        X11SelectionReader::readClipboard(server.display(), kX11ReaderLimit, std::chrono::milliseconds(300));
    EXPECT_EQ(read.status, X11SelectionText::Status::noAnswer);
    EXPECT_TRUE(read.utf8.isEmpty());
    // Disconnecting gives up the selection, so it has to wait until the read has returned.
    xcb_disconnect(silent);
}

TEST(X11SelectionReader, NoServerLeavesTheReadToTheCaller)
{
    // Runs without the fixture, so it needs no Xvfb, but it relies on no server listening on
    // display 4711. The status differs from empty, which lets a caller tell an unreachable server
    // from a clipboard nobody owns.
    const X11SelectionText read = X11SelectionReader::readClipboard(":4711", kX11ReaderLimit);
    EXPECT_EQ(read.status, X11SelectionText::Status::unavailable);
}

} // namespace
