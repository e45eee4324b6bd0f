// A 20 MB paste through the real X11 clipboard: a separate program owns the
// selection on a private X server, and the clipboard import runs in a process
// of its own on the X11 platform (this suite started again), with the app's
// own clipboard reading. The window's event loop must keep turning while the
// text is handed over and read.
#include "add_account_test_support.h"

#include "support/x11_session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr const char *kPasteChildVariable = "QZ_X11_PASTE_CHILD";

class ClipboardPasteProcess : public AddAccountWindowTest
{
};

// The child: one paste, the longest gap between two turns of the event loop
// (a 1 ms timer), and what reached the batch import.
TEST_F(ClipboardPasteProcess, PastesOnce)
{
    if (qEnvironmentVariableIsEmpty(kPasteChildVariable)) GTEST_SKIP() << "runs only as the X11 paste's process";
    ASSERT_EQ(QGuiApplication::platformName(), u"xcb"_s);
    AddAccountHooks hooks;
    qsizetype reached = -1;
    hooks.processDetectedImport = [&reached](QWidget *, ImportCandidates records, QString,
                                             QList<ImportSkip>) -> QCoro::Task<> {
        reached = records.size();
        co_return;
    };
    auto flows = std::make_unique<AddAccountFlows>(controller(), window.get(), hooks);
    // A window that has drawn text already, as the app's has: the first text
    // a process draws loads its fonts, which is not the paste's doing.
    auto *label = new QLabel(u"Orvane TOTP"_s, window.get());
    label->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    label->grab();
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    qint64 turns = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        ++turns;
    });
    tick.start();
    runSync(flows->importFromClipboard());
    tick.stop();
    std::printf("qz-x11-paste %lld %lld %lld %lld\n", static_cast<long long>(longest),
                static_cast<long long>(clock.elapsed()), static_cast<long long>(turns),
                static_cast<long long>(reached));
    std::fflush(stdout);
}

TEST(ClipboardX11Paste, TheWindowKeepsTurningWhileA20MBPasteIsRead)
{
    x11test::XvfbDisplay server;
    if (!server.start()) GTEST_SKIP() << "Xvfb is not available";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray links;
    int count = 0;
    for (; links.size() < 20'000'000 - 200; ++count)
        links += "otpauth://totp/Svc:u" + QByteArray::number(count) + "?secret=JBSWY3DPEHPK3PXP&issuer=Svc\n";
    const QString path = dir.filePath(u"links.txt"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(links);
    file.close();
    x11test::ClipboardOwner owner;
    ASSERT_TRUE(owner.start(QStringLiteral(QZ_CLIPBOARD_OWNER), server.display(), path));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPasteChildVariable), u"1"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"DISPLAY"_s, QString::fromLatin1(server.display()));
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.remove(u"GTEST_TOTAL_SHARDS"_s);
    environment.remove(u"GTEST_SHARD_INDEX"_s);
    child.setProcessEnvironment(environment);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=ClipboardPasteProcess.PastesOnce"_s});
    ASSERT_TRUE(child.waitForFinished(120'000));
    qint64 longest = -1, total = -1, turns = -1, reached = -1;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("qz-x11-paste ")) continue;
        const QList<QByteArray> fields = line.split(' ');
        longest = fields.value(1).toLongLong();
        total = fields.value(2).toLongLong();
        turns = fields.value(3).toLongLong();
        reached = fields.value(4).toLongLong();
    }
    std::printf("20 MB paste: %lld ms in all, longest gap %lld ms, %lld turns\n", static_cast<long long>(total),
                static_cast<long long>(longest), static_cast<long long>(turns));
    EXPECT_EQ(reached, count);
    ASSERT_GE(longest, 0) << "the paste's process gave no figure";
    // Read on the UI thread, the transfer alone held it for most of a second,
    // nearly half of the whole paste. Read off it, the longest gap is what
    // the X server's other work costs a repaint (under a tenth of the paste,
    // also on a loaded machine, where every figure stretches alike).
    EXPECT_LT(longest * 4, total);
}

} // namespace
