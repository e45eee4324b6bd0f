#pragma once

#include "core/models/totp_record.h"
#include "core/utils/secure_bytes.h"

#include <QDateTime>
#include <QList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class SessionController;

// A signed-out session with fixed data for GUI tests and screen pictures: a
// real SessionController over the process's AppStorage (the caller has
// initialised or reset it), a fixed device key, a wall clock the owner sets,
// no reachable service, and the given records saved locally. Bootstrapped
// and in offline mode when the constructor returns. UI thread only.
class DemoSession
{
public:
    struct Options
    {
        // The wall clock the controller reads (local time).
        QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(8, 0));
        QList<TotpRecord> records;
        // Enter offline mode ("use without an account") after the bootstrap.
        bool offline = true;
        // What the device rescue copy gives; none: nothing (also at the start).
        std::function<QCoro::Task<std::optional<QList<TotpRecord>>>()> rescueRecords;
        // What a rescue file the user picks gives; none: nothing (no dialog).
        std::function<QCoro::Task<std::optional<QList<TotpRecord>>>()> pickRescueBackup;
        // The 32-byte device key; none: a fixed one.
        std::function<QCoro::Task<SecureBytes>()> deviceKey;
    };

    explicit DemoSession(Options options);
    ~DemoSession();
    DemoSession(const DemoSession &) = delete;
    DemoSession &operator=(const DemoSession &) = delete;

    SessionController &controller() { return *m_controller; }
    void setNow(const QDateTime &now) { m_now = now; }
    const QDateTime &now() const { return m_now; }

    // A few records of well-known services (names, issuers, folders, one
    // pinned, one archived, one Chinese title) for pictures.
    static QList<TotpRecord> sampleRecords();

private:
    QDateTime m_now;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<SessionController> m_controller;
};
