#pragma once

// An AI agent outside the app: tests/data/ai_grant_agent.py (Python's
// `cryptography` package) makes the agent's key and opens the grants the app
// sealed, so grants are checked against a second implementation.

#include "config/crypto_constants.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace ai_agent {

struct AgentKey
{
    QString privateHex;
    QString uncompressed; // Base64 of the 65-byte point
    QString compressed;   // Base64 of the 33-byte point
};

struct AgentRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline QString scriptPath()
{
    return QStringLiteral(QZ_TEST_DATA_DIR "/ai_grant_agent.py");
}

inline AgentRun runAgentScript(const QStringList &args, const QByteArray &input = {})
{
    AgentRun run;
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) return run;
    QProcess process;
    process.start(python, QStringList{scriptPath()} + args);
    if (!process.waitForStarted(30000)) return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Why the agent cannot run here (python3 or its `cryptography` package is
// missing); none when it can.
inline std::optional<QString> unavailableReason()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) return QStringLiteral("python3 is not installed (apt install python3 python3-cryptography)");
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import cryptography")});
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("python3 has no `cryptography` package (apt install python3-cryptography)");
    return std::nullopt;
}

// A new key of the agent; empty fields when the script failed.
inline AgentKey newAgentKey()
{
    const AgentRun run = runAgentScript({QStringLiteral("gen")});
    const QStringList lines = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
    if (run.exitCode != 0 || lines.size() < 3) return {};
    return {lines[0], lines[1], lines[2]};
}

// The run of `open` on `bundle`: its output is the payload as sealed.
inline AgentRun openGrant(const QString &bundle, const AgentKey &agent)
{
    const QString label = QString::fromLatin1(CryptoConstants::kAiGrantKeyLabel.data(),
                                              qsizetype(CryptoConstants::kAiGrantKeyLabel.size()));
    return runAgentScript({QStringLiteral("open"), agent.privateHex, label}, bundle.toUtf8());
}

// The payload the agent read, keys in the order sealed; discarded when the
// agent refused the bundle.
inline nlohmann::ordered_json openedPayload(const QString &bundle, const AgentKey &agent)
{
    const AgentRun run = openGrant(bundle, agent);
    if (run.exitCode != 0) return nlohmann::ordered_json::value_t::discarded;
    return nlohmann::ordered_json::parse(run.out.toStdString(), nullptr, false);
}

} // namespace ai_agent
