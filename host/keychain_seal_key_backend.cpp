/*
 * Reads and writes a device seal key as binary data in the desktop keyring. A read first asks the
 * session bus whether a Secret Service runs or can be started, then runs a QtKeychain job and
 * turns its outcome into a status that keeps "no keyring", "no entry" and "keyring failed" apart.
 * A write goes straight to its job and reports plain success or failure. Both are coroutines that
 * wait for their job without blocking the event loop.
 */
#include "keychain_seal_key_backend.h"

#include "core/utils/secure_bytes.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDebug>

#include <QCoroDBusPendingCall>
#include <QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
const QString kNameHasOwner = QStringLiteral("NameHasOwner");
const QString kListActivatableNames = QStringLiteral("ListActivatableNames");

// Addresses the message bus itself, not a service on it.
QDBusMessage busMethodCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

// An error or an empty reply becomes an invalid QVariant, which converts to false and to an empty
// list, so callers read a failed call as "no".
QCoro::Task<QVariant> busCall(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = busMethodCall(method);
    call.setArguments(arguments);
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return QVariant();
    co_return reply.arguments().constFirst();
}

// Whether a Secret Service runs on the session bus or can be started there.
QCoro::Task<bool> secretServiceAnswers()
{
    if (!QDBusConnection::sessionBus().isConnected()) co_return false;
    QVariantList name;
    name.append(kSecretService);
    const QVariant running = co_await busCall(kNameHasOwner, name);
    if (running.toBool()) co_return true;
    // A service that is installed but not yet running counts as present, because the bus starts an
    // activatable name when it is first called.
    const QVariant activatable = co_await busCall(kListActivatableNames, QVariantList());
    co_return activatable.toStringList().contains(kSecretService);
}

} // namespace

KeychainSealKeyBackend::KeychainSealKeyBackend(QString service, QString entry)
    : m_service(std::move(service)), m_entry(std::move(entry))
{}

QCoro::Task<SealKeyRead> KeychainSealKeyBackend::read()
{
    using Status = SealKeyRead::Status;
    if (!co_await secretServiceAnswers()) co_return SealKeyRead{Status::NoStore, {}};

    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
    // The unique_ptr owns the job. With auto-delete on, the job would delete itself after
    // finishing as well, and its error and data are still read after that.
    job->setAutoDelete(false);
    // Without a keyring the job has to fail rather than store or look for the key unencrypted.
    job->setInsecureFallback(false);
    job->setKey(m_entry);
    job->start(); // queued: finished() always comes on a later turn of the event loop
    co_await qCoro(job.get(), &QKeychain::Job::finished);

    switch (job->error()) {
    case QKeychain::NoError: {
        QByteArray bytes = job->binaryData();
        // Starts as Unreadable, so that bytes which do not form a key are told apart from a
        // missing entry; Found is set together with a key.
        SealKeyRead result{Status::Unreadable, {}};
        result.key = DeviceSealKey::fromBytes(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                              std::size_t(bytes.size()));
        if (result.key) result.status = Status::Found;
        SecureBytes::wipe(bytes);
        co_return result;
    }
    // The keyring answered and holds no such entry, unlike NoStore, where there is no keyring to
    // ask.
    case QKeychain::EntryNotFound:
        co_return SealKeyRead{Status::Missing, {}};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        co_return SealKeyRead{Status::NoStore, {}};
    default:
        qDebug() << "读取密钥环失败" << job->errorString();
        co_return SealKeyRead{Status::Unreadable, {}};
    }
}

// Does not probe the bus first: an absent service surfaces as a job error and gives false.
QCoro::Task<bool> KeychainSealKeyBackend::write(const DeviceSealKey &key)
{
    auto job = std::make_unique<QKeychain::WritePasswordJob>(m_service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(m_entry);
    // Built with an explicit length, since key bytes may include zeros.
    QByteArray bytes(reinterpret_cast<const char *>(key.data()), qsizetype(key.size()));
    job->setBinaryData(bytes);
    SecureBytes::wipe(bytes);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError) {
        qDebug() << "写入密钥环失败" << job->errorString();
        co_return false;
    }
    co_return true;
}
