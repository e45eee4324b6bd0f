/*
 * Copies secrets to the clipboard and later removes them if they are still there. A copy is
 * offered to the host first on some platforms and otherwise written through Qt; then the
 * auto-clear setting is read and a timer armed. A running copy number ties each timer to its copy,
 * and a digest lets the timer recognise the copy without storing its text. Since copying suspends
 * at the host and at storage, state is checked again after waiting.
 */
#include "core/services/app/clipboard_guard_service.h"

#include "core/platform/device_channel.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDebug>
#include <QGuiApplication>
#include <QMimeData>

#include <openssl/crypto.h>

#include <exception>

namespace {

std::unique_ptr<ClipboardGuardService> &instanceSlot()
{
    static std::unique_ptr<ClipboardGuardService> value;
    return value;
}

QClipboard *systemClipboard()
{
    // The clipboard needs a QGuiApplication; with a plain QCoreApplication, or none, the cast
    // gives null and callers treat the clipboard as absent.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) return nullptr;
    return QGuiApplication::clipboard();
}

ClipboardGuardService::Clipboard systemClipboardAccess()
{
    return {
        [] {
            QClipboard *clipboard = systemClipboard();
            return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
        },
        [](const QString &text) {
            QClipboard *clipboard = systemClipboard();
            if (clipboard == nullptr) return;
            auto *mime = new QMimeData();
            mime->setText(text);
            // Clearing puts no hint on the clipboard, as there is no secret left to mark.
            if (!text.isEmpty()) {
                mime->setData(ClipboardGuardService::kPasswordManagerHintType,
                              ClipboardGuardService::kPasswordManagerHintSecret);
            }
            // The clipboard takes ownership of mime, so it is not deleted here.
            clipboard->setMimeData(mime, QClipboard::Clipboard);
        },
    };
}

QByteArray digestOf(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    const QByteArray digest = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256);
    // Wipes the temporary UTF-8 copy of the secret. OPENSSL_cleanse is used because a plain memset
    // before release may be optimised away.
    OPENSSL_cleanse(utf8.data(), size_t(utf8.size()));
    return digest;
}

bool sameDigest(const QByteArray &a, const QByteArray &b)
{
    // Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both; its
    // running time does not depend on where they differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// Whether a non-empty copy goes to the host, which marks it for clipboard
// managers in the platform's own way.
bool hostCopiesSecrets()
{
    return PlatformUtils::isMacOS() || PlatformUtils::isWindows() || PlatformUtils::isAndroid() ||
           PlatformUtils::isLinux();
}

// The write step. Takes its collaborators by value so that a write still
// waiting for the host does not depend on the service. Every failure is
// swallowed; the answer says whether the clipboard holds `text` now.
QCoro::Task<bool> writeClipboard(ClipboardGuardService::Clipboard clipboard, ChannelMessenger *messenger, QString text)
{
    try {
        const DeviceChannel device(messenger);
        if (!text.isEmpty() && hostCopiesSecrets()) {
            const DeviceReply<bool> copied = co_await device.copySensitiveClipboard(text);
            // A reply without true does not end the attempt: control falls through to the local
            // write below.
            if (copied.value) co_return true;
        }
        if (text.isEmpty() && PlatformUtils::isAndroid()) {
            const DeviceReply<bool> cleared = co_await device.clearSensitiveClipboard();
            if (cleared.value) co_return true;
        }
        clipboard.writeText(text);
        // Reading back shows whether the write took effect, for instance when there is no
        // clipboard at all: a non-empty text then differs from the empty one read, giving false.
        co_return clipboard.readText() == text;
    } catch (const std::exception &error) {
        qWarning() << "[ClipboardGuard] clipboard write failed:" << error.what();
    }
    co_return false;
}

} // namespace

ClipboardGuardService &ClipboardGuardService::instance()
{
    if (!instanceSlot()) instanceSlot() = std::make_unique<ClipboardGuardService>();
    return *instanceSlot();
}

void ClipboardGuardService::resetInstanceForTesting()
{
    resetInstanceForTesting(Dependencies{});
}

void ClipboardGuardService::resetInstanceForTesting(Dependencies dependencies)
{
    // Destroys the previous service, so references obtained from instance() before this call
    // become invalid.
    instanceSlot() = std::make_unique<ClipboardGuardService>(std::move(dependencies));
}

ClipboardGuardService::ClipboardGuardService() : ClipboardGuardService(Dependencies{}) {}

ClipboardGuardService::ClipboardGuardService(Dependencies dependencies) : m_dependencies(std::move(dependencies))
{
    // Each missing dependency is filled in separately, so a caller may replace just the timers and
    // keep the system clipboard.
    if (!m_dependencies.timers) m_dependencies.timers = qtTimerFactory();
    const Clipboard system = systemClipboardAccess();
    if (!m_dependencies.clipboard.readText) m_dependencies.clipboard.readText = system.readText;
    if (!m_dependencies.clipboard.writeText) m_dependencies.clipboard.writeText = system.writeText;
    if (!m_dependencies.messenger) m_dependencies.messenger = &ChannelMessenger::instance();
}

ClipboardGuardService::~ClipboardGuardService() = default;

QCoro::Task<bool> ClipboardGuardService::copySensitive(QString text)
{
    const bool written = co_await writeClipboard(m_dependencies.clipboard, m_dependencies.messenger, text);

    // If copy A takes number 1 and B takes 2 while A still reads the setting, A finds 1 != 2 below
    // and arms nothing. The earlier timer is dropped even when this write failed.
    const quint64 copyNumber = ++m_copyCounter;
    m_pendingTimer.reset();
    m_pendingDigest.clear();
    if (text.isEmpty()) co_return written;

    const QByteArray digest = digestOf(text);
    // A storage exception leaves here with the old clear already dropped and no new one armed.
    const bool autoClear = co_await isAutoClearEnabled();
    if (!autoClear) co_return written;
    // Another copy or a cancel while the setting was read owns the clipboard now.
    if (copyNumber != m_copyCounter) co_return written;
    m_pendingDigest = digest;
    m_pendingTimer = m_dependencies.timers(std::chrono::duration_cast<std::chrono::milliseconds>(kClearDelay), false,
                                           [this, copyNumber] { onClearTimer(copyNumber); });
    co_return written;
}

void ClipboardGuardService::onClearTimer(quint64 copyNumber)
{
    // A callback carrying an older number does nothing, so it cannot consume the digest of a newer
    // copy.
    if (copyNumber != m_copyCounter) return;
    const QByteArray digest = std::move(m_pendingDigest);
    m_pendingDigest.clear();
    m_pendingTimer.reset();
    // Whatever the user copied since is theirs: only our own copy is removed.
    const QString current = m_dependencies.clipboard.readText();
    // With "123456" copied and "hello" on the clipboard 30 s later, the digests differ and "hello"
    // stays. An empty clipboard needs no clearing.
    const bool stillOurs = !current.isEmpty() && sameDigest(digestOf(current), digest);
    if (!stillOurs) return;
    // Fire and forget: the write holds no reference to the service.
    writeClipboard(m_dependencies.clipboard, m_dependencies.messenger, QString());
}

QCoro::Task<bool> ClipboardGuardService::isAutoClearEnabled() const
{
    co_return storedFlagIsOn(co_await AppStorage::instance().getString(StorageKeys::clipboardAutoClearEnabled), true);
}

QCoro::Task<> ClipboardGuardService::setAutoClearEnabled(bool enabled)
{
    // Stored before cancelling: if storing throws, the pending clear stays in force.
    co_await AppStorage::instance().setString(StorageKeys::clipboardAutoClearEnabled, storedFlagText(enabled));
    if (!enabled) cancelPendingClear();
}

void ClipboardGuardService::cancelPendingClear()
{
    // Advancing the number also stops a copySensitive() still waiting for the setting from arming
    // its timer afterwards.
    ++m_copyCounter;
    m_pendingTimer.reset();
    m_pendingDigest.clear();
}
