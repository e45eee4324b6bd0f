#include "device_seal_key_store.h"

#include "keychain_seal_key_backend.h"
#include "private_files.h"

#include "core/utils/atomic_file.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <QCoroSignal>

#include <openssl/crypto.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- FileSealKeyBackend ----------------------------------------------------

FileSealKeyBackend::FileSealKeyBackend(QString dataDirectory) : m_directory(std::move(dataDirectory)) {}

QString FileSealKeyBackend::path() const
{
    return m_directory + u'/' + fileName();
}

SealKeyRead FileSealKeyBackend::readNow() const
{
    using Status = SealKeyRead::Status;
    const QByteArray native = QFile::encodeName(path());

    struct stat st
    {
    };
    if (::stat(native.constData(), &st) != 0) return {errno == ENOENT ? Status::Missing : Status::Unreadable, {}};
    if (!S_ISREG(st.st_mode)) return {Status::Damaged, {}};
    // A key that someone else could have written or swapped is never used.
    if (!PrivateFiles::ensurePrivateDirectory(m_directory)) return {Status::Unreadable, {}};

    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {Status::Unreadable, {}};
    if (!PrivateFiles::ensurePrivateFile(fd, path())) {
        ::close(fd);
        return {Status::Unreadable, {}};
    }

    // One byte more than a key, so that a longer file is noticed.
    std::array<unsigned char, DeviceSealKey::kSize + 1> buffer{};
    std::size_t total = 0;
    bool failed = false;
    while (total < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + total, buffer.size() - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        if (n == 0) break;
        total += std::size_t(n);
    }
    ::close(fd);

    // A file read whole that is not 32 bytes long is no key, now or later.
    SealKeyRead result{failed ? Status::Unreadable : Status::Damaged, {}};
    if (!failed && total == DeviceSealKey::kSize) {
        result.key = DeviceSealKey::fromBytes(buffer.data(), total);
        result.status = result.key ? Status::Found : Status::Unreadable;
    }
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return result;
}

bool FileSealKeyBackend::writeNow(const DeviceSealKey &key) const
{
    return PrivateFiles::ensurePrivateDirectory(m_directory) &&
           AtomicFile::write(path(), QByteArrayView(key.data(), qsizetype(key.size())));
}

QCoro::Task<SealKeyRead> FileSealKeyBackend::read()
{
    co_return readNow();
}

QCoro::Task<bool> FileSealKeyBackend::write(const DeviceSealKey &key)
{
    co_return writeNow(key);
}

// ---- DeviceSealKeyStore ----------------------------------------------------

namespace {

// What the marker beside the key file holds: the key went to the keyring, or a
// write to the keyring was begun and not yet confirmed.
const QByteArrayView kMarkerStored("secret-service\n");
const QByteArrayView kMarkerPending("secret-service-pending\n");

} // namespace

DeviceSealKeyStore::DeviceSealKeyStore(QString dataDirectory, std::unique_ptr<SealKeyBackend> keyring, QObject *parent)
    : QObject(parent), m_directory(std::move(dataDirectory)), m_keyring(std::move(keyring)), m_file(m_directory)
{}

DeviceSealKeyStore::~DeviceSealKeyStore() = default;

std::shared_ptr<DeviceSealKeyStore> DeviceSealKeyStore::createDefault(const QString &dataDirectory)
{
    return std::make_shared<DeviceSealKeyStore>(dataDirectory, std::make_unique<KeychainSealKeyBackend>());
}

QCoro::Task<std::optional<DeviceSealKey>> DeviceSealKeyStore::loadOrCreate()
{
    SealKeyLoad loaded = co_await load(true);
    co_return std::move(loaded.key);
}

QCoro::Task<std::optional<DeviceSealKey>> DeviceSealKeyStore::loadExisting()
{
    SealKeyLoad loaded = co_await load(false);
    co_return std::move(loaded.key);
}

QCoro::Task<SealKeyLoad> DeviceSealKeyStore::loadExistingChecked()
{
    return load(false);
}

QCoro::Task<SealKeyLoad> DeviceSealKeyStore::load(bool mayCreate)
{
    while (m_busy)
        co_await qCoro(this, &DeviceSealKeyStore::released);
    m_busy = true;

    SealKeyLoad loaded;
    try {
        loaded = co_await loadOrCreateNow(mayCreate);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("读取设备封装密钥失败");
        loaded = SealKeyLoad{};
    }
    loaded.path = m_file.path();

    m_busy = false;
    Q_EMIT released();
    co_return std::move(loaded);
}

QCoro::Task<SealKeyLoad> DeviceSealKeyStore::loadOrCreateNow(bool mayCreate)
{
    using Status = SealKeyRead::Status;
    using Problem = SealKeyLoad::Problem;
    const auto found = [](std::optional<DeviceSealKey> key) { return SealKeyLoad{std::move(key), Problem::None, {}}; };
    const auto failed = [](Problem problem) { return SealKeyLoad{std::nullopt, problem, {}}; };

    SealKeyRead inKeyring{Status::NoStore, {}};
    if (m_keyring) inKeyring = co_await m_keyring->read();

    switch (inKeyring.status) {
    case Status::Found:
        // Restores the marker if the data folder was cleared while the keyring kept the key.
        if (!markerSaysStored()) writeMarker(kMarkerStored);
        m_place = SealKeyPlace::Keyring;
        co_return found(std::move(inKeyring.key));
    case Status::Unreadable:
    case Status::Damaged:
        qDebug() << "设备密封密钥暂时无法从密钥环读取";
        co_return failed(Problem::Unavailable);
    case Status::Missing:
        // A locked login keyring whose unlock prompt was dismissed also answers
        // "no such entry". Once the key went to the keyring, that answer proves
        // nothing: replacing the key would lose every secret wrapped under it.
        if (markerSaysStored()) {
            qDebug() << "密钥环未返回设备密封密钥，稍后重试";
            co_return failed(Problem::Unavailable);
        }
        if (!mayCreate && m_file.readNow().status == Status::Missing) {
            // A sealed value asks for the key: one was made, and the keyring
            // only cannot show it now. The marker says so from now on.
            qDebug() << "密钥环未返回设备密封密钥，而已有加密数据，恢复标记";
            writeMarker(kMarkerStored);
            co_return failed(Problem::Unavailable);
        }
        break;
    case Status::NoStore:
        break;
    }

    // A key made while no keyring answered stays in its file even once a keyring appears.
    SealKeyRead inFile = m_file.readNow();
    if (inFile.status == Status::Found) {
        // The file is back: what was sealed under it opens again.
        QFile::remove(lostMarkerPath());
        m_place = SealKeyPlace::File;
        co_return found(std::move(inFile.key));
    }
    if (inFile.status == Status::Damaged) {
        qDebug() << "设备密封密钥文件已损坏";
        co_return failed(Problem::Damaged);
    }
    if (inFile.status != Status::Missing) {
        qDebug() << "设备密封密钥文件存在但无法读取";
        co_return failed(Problem::Unavailable);
    }

    if (inKeyring.status == Status::NoStore) {
        if (markerSaysStored()) {
            qDebug() << "设备密封密钥保存在当前不可用的密钥环中";
            co_return failed(Problem::Unavailable);
        }
        // A sealed value asks for the key, or one did before: the key file
        // is gone, and a new key would never open what was sealed under it.
        const bool lost = !mayCreate || QFileInfo::exists(lostMarkerPath());
        if (lost) {
            qDebug() << "设备密封密钥文件不见了，而已有加密数据，不会新建密钥";
            if (!QFileInfo::exists(lostMarkerPath()) &&
                !AtomicFile::write(lostMarkerPath(), QByteArrayLiteral("the key file is missing\n")))
                qWarning().noquote() << QStringLiteral("无法记录设备密封密钥文件丢失");
            co_return failed(Problem::Missing);
        }
        auto created = DeviceSealKey::generate();
        if (!created || !m_file.writeNow(*created)) co_return failed(Problem::Unavailable);
        m_place = SealKeyPlace::File;
        co_return found(std::move(created));
    }
    if (!mayCreate) co_return failed(Problem::Unavailable);

    // The keyring answers and holds no key: the key is truly missing. The marker
    // goes first so that no later start can take the keyring's absence for a missing key.
    // The marker says "pending" until the keyring confirms the write: no
    // secret is wrapped under the key before that, so a failed or interrupted
    // write may be tried again with a new key.
    auto created = DeviceSealKey::generate();
    if (!created || !PrivateFiles::ensurePrivateDirectory(m_directory) || !writeMarker(kMarkerPending))
        co_return failed(Problem::Unavailable);
    if (!co_await m_keyring->write(*created)) {
        qDebug() << "设备密封密钥无法写入密钥环";
        co_return failed(Problem::Unavailable);
    }
    if (!writeMarker(kMarkerStored)) co_return failed(Problem::Unavailable);
    m_place = SealKeyPlace::Keyring;
    co_return found(std::move(created));
}

QCoro::Task<std::optional<SealKeyPlace>> DeviceSealKeyStore::keyPlace()
{
    const std::optional<DeviceSealKey> key = co_await loadOrCreate();
    if (!key) co_return std::nullopt;
    co_return m_place;
}

QString DeviceSealKeyStore::lostMarkerPath() const
{
    return m_directory + u'/' + lostKeyMarkerFileName();
}

QString DeviceSealKeyStore::markerPath() const
{
    return m_directory + u'/' + keyringMarkerFileName();
}

bool DeviceSealKeyStore::markerMayExist() const
{
    struct stat st
    {
    };
    // Anything but a plain "not there" counts as present: doubt must not lead to a second key.
    return ::stat(QFile::encodeName(markerPath()).constData(), &st) == 0 || errno != ENOENT;
}

bool DeviceSealKeyStore::markerSaysStored() const
{
    if (!markerMayExist()) return false;
    QFile marker(markerPath());
    // A marker that cannot be read counts as stored: doubt must not lead to a second key.
    if (!marker.open(QIODevice::ReadOnly)) return true;
    return marker.read(64) != kMarkerPending;
}

bool DeviceSealKeyStore::writeMarker(QByteArrayView content) const
{
    return PrivateFiles::ensurePrivateDirectory(m_directory) && AtomicFile::write(markerPath(), content);
}
