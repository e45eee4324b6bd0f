#pragma once

// The real program, built beside the host tests, a private profile for each
// run of it (its own data, settings and runtime folders), and its log.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace host_program {

inline QString programPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../host/qz_totp_app"));
}

// `loggingRules` switches on the log lines the test reads.
inline QProcessEnvironment profile(const QTemporaryDir &dir, const QString &loggingRules)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QDir().mkpath(dir.filePath(QStringLiteral("run")));
    QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

// The program's log until `done` says it is complete, the program ended, or
// `timeoutMs` passed.
inline QByteArray logUntil(QProcess &program, const std::function<bool(const QByteArray &)> &done, int timeoutMs)
{
    QByteArray log;
    (void)QTest::qWaitFor(
        [&] {
            program.waitForReadyRead(50);
            log += program.readAllStandardError();
            return done(log) || program.state() == QProcess::NotRunning;
        },
        timeoutMs);
    log += program.readAllStandardError();
    return log;
}

} // namespace host_program
