#pragma once

// A private X server (Xvfb) for one test, and a separate program that owns
// its clipboard: the real X11 roads of a paste, without the user's display.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace x11test {

// Skipped by the caller where Xvfb is not installed (start() gives false).
class XvfbDisplay
{
public:
    // `screen`: the size and depth of its one screen.
    bool start(const QString &screen = QStringLiteral("640x480x24"))
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) return false;
        // The server picks a free display and writes its number to standard
        // output; without -noreset it resets when its last client leaves.
        m_process.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                                  QStringLiteral("-screen"), QStringLiteral("0"), screen, QStringLiteral("-nolisten"),
                                  QStringLiteral("tcp")});
        if (!m_process.waitForStarted(10000)) return false;
        QDeadlineTimer deadline(20000);
        QByteArray out;
        while (!out.contains('\n') && !deadline.hasExpired()) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
        }
        const QByteArray number = out.trimmed();
        if (number.isEmpty()) return false;
        m_display = ":" + number;
        return true;
    }
    ~XvfbDisplay()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(5000);
    }
    const QByteArray &display() const { return m_display; }
    QString displayName() const { return QString::fromLatin1(m_display); }

private:
    QProcess m_process;
    QByteArray m_display;
};

// The program `owner` (the suites' QZ_CLIPBOARD_OWNER) holding the text of
// the file at `path` on the clipboard of `display` until this goes.
class ClipboardOwner
{
public:
    bool start(const QString &owner, const QByteArray &display, const QString &path)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_process.setProcessEnvironment(environment);
        m_process.start(owner, {path});
        if (!m_process.waitForStarted(10000)) return false;
        QDeadlineTimer deadline(60000);
        QByteArray out;
        while (!out.contains('\n') && !deadline.hasExpired()) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
        }
        return out.startsWith("READY");
    }
    ~ClipboardOwner()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

} // namespace x11test
