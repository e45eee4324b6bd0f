#pragma once

#include "core/services/app/service_timer.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class ChannelMessenger;

// The only way the app copies a secret (code, password, hidden field, recovery
// key). The copy goes through the host, which marks it for clipboard managers;
// with auto-clear on, the clipboard is emptied 30 s later if it still holds that
// copy. Use from the UI thread only.
class ClipboardGuardService
{
public:
    static constexpr std::chrono::seconds kClearDelay{30};
    // The MIME type and value that ask clipboard managers to keep a copy out of their history.
    static inline const QString kPasswordManagerHintType = QStringLiteral("x-kde-passwordManagerHint");
    static inline const QByteArray kPasswordManagerHintSecret = QByteArrayLiteral("secret");

    // The system clipboard as the guard uses it.
    struct Clipboard
    {
        // The clipboard's current plain text; empty when it holds none or there is no clipboard.
        std::function<QString()> readText;
        // Replaces the clipboard content with `text`, marked as secret when not
        // empty; an empty text leaves an empty clipboard.
        std::function<void(const QString &text)> writeText;
    };

    struct Dependencies
    {
        TimerFactory timers;           // default: QTimer
        Clipboard clipboard;           // default: the GUI application's clipboard, nothing without one
        ChannelMessenger *messenger{}; // host calls; default: the process's messenger
    };

    // Created on first use; lives until exit (or the next resetInstanceForTesting).
    static ClipboardGuardService &instance();
    static void resetInstanceForTesting();
    static void resetInstanceForTesting(Dependencies dependencies);

    ClipboardGuardService();
    explicit ClipboardGuardService(Dependencies dependencies);
    ~ClipboardGuardService();
    ClipboardGuardService(const ClipboardGuardService &) = delete;
    ClipboardGuardService &operator=(const ClipboardGuardService &) = delete;

    // Copies `text` now and, when it is not empty and auto-clear is on, empties
    // the clipboard kClearDelay later unless another copy or a cancel came first
    // or the clipboard no longer holds this copy. A failed write is swallowed
    // and answered with false (true: the host took the copy, or the clipboard
    // now reads back as `text`), so views show "copied" only when it is; a
    // storage error while reading the setting reaches the caller.
    QCoro::Task<bool> copySensitive(QString text);

    // The stored setting: on when absent, "1" or "true" in any case.
    QCoro::Task<bool> isAutoClearEnabled() const;
    // Stores "1" or "0"; turning it off drops a pending clear.
    QCoro::Task<> setAutoClearEnabled(bool enabled);
    // Drops a pending clear.
    void cancelPendingClear();

    bool hasPendingClear() const { return m_pendingTimer != nullptr; }

private:
    void onClearTimer(quint64 copyNumber);

    Dependencies m_dependencies;
    quint64 m_copyCounter = 0;
    std::unique_ptr<ServiceTimer> m_pendingTimer;
    // SHA-256 of the copy the pending clear belongs to: enough to recognise it
    // without keeping the secret itself.
    QByteArray m_pendingDigest;
};
