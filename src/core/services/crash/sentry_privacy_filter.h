#pragma once

#include "core/services/crash/sentry_event.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

// The crash client's before-send and before-breadcrumb hooks: drops noise and
// bursts of the same error, and replaces every secret it can recognise with
// "[REDACTED]" before anything leaves the device. Static functions; the
// hooks run on the UI thread, `redact` may run anywhere.
class SentryPrivacyFilter
{
public:
    SentryPrivacyFilter() = delete;

    static inline const QString kRedacted = QStringLiteral("[REDACTED]");

    // Texts that mark events not worth a report (see matchesIgnorePattern).
    // Our QR scanner's start-up failures report these codes and this message.
    static inline const QString kScannerInitializingMessage =
        QStringLiteral("The scanner controller is still initializing");
    static inline const QString kScannerInitializingCode = QStringLiteral("controllerInitializing");
    static inline const QString kScannerAlreadyInitializedCode = QStringLiteral("controllerAlreadyInitialized");

    // The cleaned event, or none when it is dropped (noise or a repeat within
    // 30 s). Records the event's signature for the burst rule. Never throws.
    static std::optional<SentryEvent> filterEvent(const SentryEvent &event, const SentryHint &hint = {});

    // The cleaned breadcrumb; none stays none. Never throws.
    static std::optional<SentryBreadcrumb> filterBreadcrumb(const std::optional<SentryBreadcrumb> &breadcrumb,
                                                            const SentryHint &hint = {});

    // `text` with otpauth links (also percent-encoded), secret parameters and
    // assignments, bearer and basic credentials, cookie header lines, recovery
    // keys, JSON secret fields (also in JSON kept inside a JSON string) and the
    // values of hidden custom fields replaced; the empty text comes back
    // unchanged. Thread-safe.
    static QString redact(const QString &text);

    // True for transient gateway noise and for events whose texts match an
    // ignore text. Pure.
    static bool shouldIgnore(const SentryEvent &event);

    // True when the non-empty `text` contains one of the ignore texts.
    static bool matchesIgnorePattern(const QString &text);

    // A copy of a JSON value in which every entry under a secret key is
    // "[REDACTED]" and every other text is redacted, at any depth.
    static nlohmann::ordered_json redactJson(const nlohmann::ordered_json &value);

    // True for a map key whose value is a secret: it contains "secret",
    // "password", "token", "auth", "key", "cookie", "session" or "credential",
    // or it is one of the secret field names this system sends (case-insensitive).
    static bool isSecretKey(const QString &key);

    // Replaces the clock of the burst rule; an empty function restores the
    // real one. For tests.
    static void setClockForTesting(std::function<QDateTime()> clock);
    // Forgets every recorded signature. For tests.
    static void resetForTesting();

private:
    static bool isTransientGatewayNoise(const SentryEvent &event);
    static bool isDuplicateBurst(const SentryEvent &event);
};
