#pragma once

#include "core/platform/method_channel.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

// Asks the host program to wrap and unwrap small secrets (keys, the session
// token) under a device key that never leaves the host. The app never looks
// inside a wrapped text; it only recognises one by its prefix.
class DeviceSecretWrapper
{
public:
    // The process's wrapper, over the process's messenger (lives until exit).
    static DeviceSecretWrapper &instance();

    // Talks to the host through `messenger` (tests pass a private one).
    explicit DeviceSecretWrapper(ChannelMessenger *messenger = &ChannelMessenger::instance());

    // The host-wrapped text of `secret`, or none when `secret` is empty, the
    // host does not offer wrapping, fails, or answers anything without a known
    // prefix. Never throws. The secret itself never reaches a log line.
    QCoro::Task<std::optional<QString>> wrapSecret(QByteArray secret) const;

    // The bytes inside a host-wrapped text, or none when the text is not one
    // (no host call then), the host cannot open it, or it opens to no bytes.
    // Never throws.
    QCoro::Task<std::optional<QByteArray>> unwrapSecret(QString wrapped) const;

    // unwrapSecret(), telling apart a text the host proves damaged (it is
    // its own kind but does not have the form of one) from one it cannot
    // open now (its key store is locked or away), which says nothing of the
    // text. Never throws.
    struct Unwrapped
    {
        std::optional<QByteArray> secret;
        bool malformed = false;
        // The host's own key to open it is gone, or is not a key: no wait
        // brings it back. `hostKeyPath` is where the host keeps that key.
        enum class HostKey { present, missing, damaged };
        HostKey hostKey = HostKey::present;
        QString hostKeyPath;
    };
    QCoro::Task<Unwrapped> unwrapSecretChecked(QString wrapped) const;

    // The error code a host answers for a wrapped text of its own kind that
    // does not have the form of one.
    static inline const QString kMalformedErrorCode = QStringLiteral("malformed");
    // The error codes a host answers when the key it opens wrapped texts with
    // is gone, or is not a key; the error's details carry the key file's path.
    static inline const QString kSealKeyMissingErrorCode = QStringLiteral("seal-key-missing");
    static inline const QString kSealKeyDamagedErrorCode = QStringLiteral("seal-key-damaged");

    // False when the host reports that the key it wraps with lies in a file
    // beside the data it protects (no keyring on this system): a copy of the
    // user's files would then open whatever is bound to the device. True for
    // every other answer, including a host that does not report it. Never throws.
    QCoro::Task<bool> canBindToDevice() const;

    // Whether `text` begins with one of the six wrap prefixes ("ak1:", "ik1:",
    // "dp1:", "ls1:", "hk1:", "mc1:"), tested as it stands (not trimmed).
    static bool isNativeWrapped(const QString &text);

private:
    MethodChannel m_channel;
};
