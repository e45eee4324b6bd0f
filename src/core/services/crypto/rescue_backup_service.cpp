/*
 * Keeps an encrypted mirror of the vault outside the app's own store and reads it back. A sync
 * call checks for a target and for accepted privacy terms, derives a key from the device id, and
 * has a worker serialise, seal and write one file; on Android the same sealed text also goes to
 * MediaStore. Reading finds the text in a folder, in MediaStore or through a file picker, opens it
 * with the same derived key and rebuilds records from sealed rows or from whole records. Both
 * kinds of mirror share one file name and one process-wide write order, so a late worker cannot
 * replace a newer copy.
 */
#include "core/services/crypto/rescue_backup_service.h"

#include "config/crypto_constants.h"
#include "core/localization/app_locale_state.h"
#include "core/services/crypto/envelope_cipher.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/security/privacy_service.h"
#include "core/utils/atomic_file.h"
#include "core/utils/exception_text.h"
#include "core/utils/format_exception.h"
#include "core/utils/json_depth.h"
#include "core/utils/platform_utils.h"
#include "core/utils/secure_json_writer.h"
#include "core/utils/strict_base64.h"
#include "core/utils/text_utils.h"
#include "core/utils/worker_call.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <QCoroFuture>

#include <atomic>
#include <mutex>

#include <openssl/evp.h>
#include <openssl/sha.h>

using namespace Qt::Literals::StringLiterals;

namespace {

using Json = nlohmann::ordered_json;

// Marks the current sealed form. decryptPayload chooses its way of opening by it, so with another
// prefix here the mirrors already written would be taken for the older form.
const QString kRescueMirrorPrefix = u"r3:"_s;
const QString kAppFolder = u"OrvaneTOTP"_s;

void debugLine(const QString &line)
{
    qDebug().noquote() << line;
}

// The stateless decoder also reports a sequence cut off at the end of the bytes; one that keeps
// state would wait for more input.
bool isValidUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    const bool valid = !decoder.hasError();
    // The decoded copy held the plaintext; leave nothing of it behind.
    if (!decoded.isEmpty()) std::fill(decoded.begin(), decoded.end(), QChar(u'\0'));
    return valid;
}

// Reads a whole file as trimmed text; none when it cannot be read.
std::optional<QString> readTrimmed(const QString &path, QString *error)
{
    // An empty file gives an empty text and not none, so callers that need content must test for
    // both.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return std::nullopt;
    }
    return TextUtils::trimmed(QString::fromUtf8(file.readAll()));
}

// Writing, restoring, checking and deleting build the path here, so they agree on the same file in
// a given folder.
QString filePathIn(const QString &folder)
{
    return folder + u'/' + RescueBackupService::fileName();
}

// A free function, so that the worker can seal without touching the service object.
QString sealPayload(QByteArrayView payloadUtf8, QByteArrayView key)
{
    return kRescueMirrorPrefix + VaultCryptoService::instance().encryptBytes(payloadUtf8, key);
}

// Writes `content` to the first of `folders` that takes it; its path, or none.
std::optional<QString> writeToFirstOf(const QStringList &folders, const QByteArray &bytes, bool logFailures)
{
    // The order of the list is the order of preference, and the first success ends the loop: one
    // run leaves its copy in one folder. A failure moves on to the next folder.
    for (const QString &folder : folders) {
        QString error;
        if (!QDir().mkpath(folder)) {
            error = AppLocaleState::pick(u"无法创建目录"_s, u"cannot create the folder"_s);
        } else {
            const QString path = filePathIn(folder);
            if (AtomicFile::write(path, bytes, &error)) return path;
        }
        if (logFailures) debugLine(u"尝试写入公共目录 "_s + folder + u" 失败，尝试下一候选路径: "_s + error);
    }
    return std::nullopt;
}

// What a mirror write on a worker did.
struct MirrorWrite
{
    std::optional<QString> path; // the file written, if any
    QString sealed;              // the sealed text, when the caller passes it on
    qsizetype count = 0;         // records or rows in it
    bool superseded = false;     // a later copy was written first: this one was dropped
};

// Mirror writes run on workers and may overtake each other: each is numbered
// when it starts, and one older than the copy already written is dropped
// rather than put over it.
struct MirrorOrder
{
    // Guards `written` and the file write together. `started` is atomic because it is raised
    // outside this lock.
    std::mutex mutex;
    std::atomic<quint64> started{0};
    quint64 written = 0;
};

MirrorOrder &mirrorOrder()
{
    // One order for the process, shared by the record and the row mirrors, since both write to the
    // same file name.
    static MirrorOrder order;
    return order;
}

// A mirror's content: its header and the records (or sealed rows) it holds.
template <typename Item> struct MirrorDocument
{
    int version = 0;
    QString schema;
    // Only a view: the text must outlive the worker that reads it. The callers pass string
    // literals.
    std::string_view listKey;
    qint64 savedAt = 0;
    QList<Item> items;

    // Goes through the items one by one, so one item's JSON tree exists at a time instead of a
    // tree of the whole vault. The header members are not read by parseEncryptedBackup; it goes by
    // the list key alone.
    void writeTo(SecureJsonWriter &writer) const
    {
        writer.beginObject();
        writer.key("version");
        writer.integer(version);
        writer.key("schema");
        writer.string(schema);
        writer.key("savedAt");
        writer.integer(savedAt);
        writer.key("recordsCount");
        writer.integer(items.size());
        writer.key(listKey);
        writer.beginArray();
        for (const Item &item : items)
            writer.value(item.toJson());
        writer.endArray();
        writer.endObject();
    }
};

// Serialises, seals and writes a mirror on a worker: for ten thousand
// records that is far more than a frame of the UI thread.
template <typename Item>
QFuture<WorkerResult<MirrorWrite>> startMirrorWrite(MirrorDocument<Item> document, SecureBytes key, QStringList folders,
                                                    bool logFailures, bool keepSealed)
{
    // Taken before the work is handed over, so the numbers follow the order of the calls and not
    // the order in which workers get to run. The first is 1, above the initial `written` of 0.
    const quint64 number = ++mirrorOrder().started;
    // The document, key and folders are moved into the task, so it depends on nothing of the
    // caller's that may be gone by the time it runs.
    return startOnWorker([document = std::move(document), key = std::move(key), folders = std::move(folders),
                          logFailures, keepSealed, number]() {
        MirrorWrite out;
        SecureBytes payload;
        SecureJsonWriter writer(payload);
        document.writeTo(writer);
        out.count = document.items.size();
        QString sealed = sealPayload(QByteArrayView(payload.constData(), payload.size()),
                                     QByteArrayView(key.constData(), key.size()));
        MirrorOrder &order = mirrorOrder();
        // Locked only after serialising and sealing, so the slow part of several mirrors can run
        // side by side and only the comparison and the write wait for each other.
        const std::lock_guard<std::mutex> lock(order.mutex);
        // Say copies 1 and 2 are started and 2 finishes first: `written` is 2, and copy 1 finds 1
        // < 2 and stops before touching the file.
        if (number < order.written) {
            out.superseded = true;
            return out;
        }
        out.path = writeToFirstOf(folders, sealed.toUtf8(), logFailures);
        // Set under the same lock as the write; otherwise an older copy could pass its test
        // between the two and land on top.
        order.written = number;
        // The text can be moved, as the file was written from its own UTF-8 copy. Without the flag
        // the field stays empty.
        if (keepSealed) out.sealed = std::move(sealed);
        return out;
    });
}

} // namespace

RescueBackupService &RescueBackupService::instance()
{
    static RescueBackupService service;
    return service;
}

// An empty Environment makes the consent check, the clock, the documents folder and the messenger
// fall back to the real ones.
RescueBackupService::RescueBackupService() : RescueBackupService(Environment{}) {}

// The parameter is moved from first, so the messenger is read from the member. m_environment
// therefore has to be declared before m_device, because members are initialised in the order of
// their declaration.
RescueBackupService::RescueBackupService(Environment environment)
    : m_environment(std::move(environment)),
      m_device(m_environment.messenger ? m_environment.messenger : &ChannelMessenger::instance())
{}

QCoro::Task<bool> RescueBackupService::hasAcceptedPrivacy() const
{
    if (m_environment.hasAcceptedPrivacyAgreement) co_return co_await m_environment.hasAcceptedPrivacyAgreement();
    co_return co_await PrivacyService::hasAcceptedPrivacyAgreement();
}

qint64 RescueBackupService::nowMs() const
{
    return m_environment.nowMs ? m_environment.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

// Gives the places for the mirror, best first. On systems other than Android, iOS and OpenHarmony
// the list is empty, which the sync functions take as having nowhere to write.
QStringList RescueBackupService::candidateFolders() const
{
    const auto documentsFolder = [this]() -> std::optional<QString> {
        std::optional<QString> documents;
        if (m_environment.appDocumentsDirectory) {
            documents = m_environment.appDocumentsDirectory();
        } else {
            const QString location = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            if (!location.isEmpty()) documents = location;
        }
        // A blank location must not be joined with the folder name: it would give "/OrvaneTOTP", a
        // folder at the root of the file system.
        if (TextUtils::isBlank(documents)) return std::nullopt;
        return *documents + u'/' + kAppFolder;
    };

    QStringList folders;
    if (PlatformUtils::isAndroid()) {
        // Shared folders come before the app's documents folder, and Documents before Download, so
        // the later ones are used only when the earlier ones refuse the write.
        folders << u"/storage/emulated/0/Documents/OrvaneTOTP"_s << u"/sdcard/Documents/OrvaneTOTP"_s
                << u"/storage/emulated/0/Download/OrvaneTOTP"_s << u"/sdcard/Download/OrvaneTOTP"_s;
        if (const auto documents = documentsFolder()) folders << *documents;
    } else if (PlatformUtils::isIOS() || PlatformUtils::isOhos()) {
        if (const auto documents = documentsFolder()) folders << *documents;
    }
    return folders;
}

// Android counts even without a folder, because MediaStore can take the copy there.
bool RescueBackupService::hasMirrorTarget() const
{
    return PlatformUtils::isAndroid() || !candidateFolders().isEmpty();
}

// The mirror key hangs on this text. A mirror opens only if the same id comes back as when it was
// written, so changing the trimming or the fallback would lock out existing mirrors.
QCoro::Task<QString> RescueBackupService::getDeviceUniqueId() const
{
    const bool hostKnowsId = PlatformUtils::isAndroid() || PlatformUtils::isIOS() || PlatformUtils::isOhos() ||
                             PlatformUtils::isMacOS() || PlatformUtils::isLinux() || PlatformUtils::isWindows();
    if (hostKnowsId) {
        const auto reply = co_await m_device.getDeviceUniqueId();
        if (reply.failed()) debugLine(u"获取设备唯一 ID 失败: "_s + reply.errorCode + u' ' + reply.errorMessage);
        // A failed, missing or blank reply falls through to the fixed id below, so the caller gets
        // an id in each case.
        if (reply.value && !TextUtils::isBlank(*reply.value)) co_return TextUtils::trimmed(*reply.value);
    }
    // The length is passed along because a string view need not end in a zero byte.
    co_return QString::fromLatin1(CryptoConstants::kFallbackDeviceId.data(),
                                  static_cast<qsizetype>(CryptoConstants::kFallbackDeviceId.size()));
}

// The key is the SHA-256 of the UTF-8 text, "::" and the salt, in that order; for the text abc the
// hashed bytes are abc, ::, then the salt. Any change to the parts or their order gives another
// key, and existing mirrors no longer open.
SecureBytes RescueBackupService::deriveKey(QStringView text)
{
    QByteArray utf8 = text.toUtf8();
    // Moves the UTF-8 bytes into a SecureBytes instead of leaving them in a plain QByteArray.
    const SecureBytes input = SecureBytes::takeFrom(std::move(utf8));
    // Has to be sized beforehand, since EVP_DigestFinal_ex writes its 32 bytes straight into it.
    SecureBytes key(SHA256_DIGEST_LENGTH);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const std::string_view separator = "::";
    const std::string_view salt = CryptoConstants::kRescueSalt;
    // The chain stops at the first step that fails, and the test of ctx in front keeps a null
    // context away from the calls after it.
    const bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, input.constData(), static_cast<size_t>(input.size())) == 1 &&
                    EVP_DigestUpdate(ctx, separator.data(), separator.size()) == 1 &&
                    EVP_DigestUpdate(ctx, salt.data(), salt.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, key.bytes(), nullptr) == 1;
    // Reached on success and failure alike; OpenSSL accepts a null pointer here.
    EVP_MD_CTX_free(ctx);
    // SHA-256 over memory cannot fail short of allocation failure, which Qt
    // treats as fatal everywhere else too.
    if (!ok) qFatal("SHA-256 failed");
    return key;
}

// Worked out anew for each call, so the device is asked for its id every time a mirror is sealed
// or opened.
QCoro::Task<SecureBytes> RescueBackupService::rescueKey() const
{
    const QString deviceId = co_await getDeviceUniqueId();
    co_return deriveKey(deviceId);
}

// The same sealing that the worker uses, so the result can be opened with decryptPayload under the
// same key.
QString RescueBackupService::encryptPayload(QByteArrayView payloadUtf8, QByteArrayView key) const
{
    return sealPayload(payloadUtf8, key);
}

// Gives the checked plaintext, or none on failure. The exceptions thrown inside are caught and
// logged here, so callers need only test for a value.
std::optional<SecureBytes> RescueBackupService::decryptPayload(QStringView text, QByteArrayView key) const
{
    try {
        const QStringView trimmed = EnvelopeCipher::trimmed(text);
        SecureBytes plaintext;
        if (trimmed.startsWith(kRescueMirrorPrefix)) {
            plaintext = VaultCryptoService::instance().decryptBytes(trimmed.mid(kRescueMirrorPrefix.size()), key);
        } else {
            // The older form is the IV and the ciphertext, both in base64, joined by a colon. Any
            // other number of parts is not a mirror and gives none without a log line.
            const QList<QStringView> parts = trimmed.split(u':');
            if (parts.size() != 2) return std::nullopt;
            // The older form: no MAC, so nothing but the padding tells a wrong key.
            const QByteArray iv = StrictBase64::decode(parts[0]);
            const QByteArray ciphertext = StrictBase64::decode(parts[1]);
            // Checked before the cipher sees them. The exception goes no further than the catch
            // below, which turns it into none.
            if (iv.size() != EnvelopeCipher::kIvSize || ciphertext.isEmpty())
                throw FormatException(
                    AppLocaleState::pick(u"密文参数长度校验失败"_s, u"Malformed ciphertext parameters."_s));
            EnvelopeCipher::requireKey(key);
            plaintext = EnvelopeCipher::decryptCbc(key, iv, ciphertext);
        }
        // With a wrong key the padding of the older form can come out valid by chance; the garbage
        // it leaves can still be turned away here, as it is seldom proper UTF-8.
        if (!isValidUtf8(plaintext))
            throw FormatException(AppLocaleState::pick(u"解密内容不是有效的 UTF-8 文本"_s,
                                                       u"The decrypted content is not UTF-8 text."_s));
        return plaintext;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"解密防卸载持久化备份失败: "_s + exceptionText(error);
    }
    return std::nullopt;
}

// Carries over the sealed payload with the id, version and times beside it. The readable fields
// keep the defaults of a new TotpRecord, because the payload is not opened here. The row's dirty
// flag and pending operation are left behind.
TotpRecord RescueBackupService::recordFromRow(const EncryptedVaultRow &row)
{
    TotpRecordChanges changes;
    changes.id = row.id();
    changes.encryptedPayload = row.encryptedPayload();
    changes.syncVersion = row.syncVersion();
    changes.createdAt = row.createdAt();
    changes.updatedAt = row.updatedAt();
    return TotpRecord().copyWith(changes);
}

// None means there was no mirror to read; an empty list means one was opened but held no usable
// element. Content that opens but is not acceptable JSON throws a FormatException, which both
// callers in this class catch. The text is taken by value so that it survives the suspension
// below.
QCoro::Task<std::optional<QList<TotpRecord>>> RescueBackupService::parseEncryptedBackup(QString text) const
{
    const QString trimmed = TextUtils::trimmed(text);
    if (trimmed.isEmpty()) co_return std::nullopt;

    const SecureBytes key = co_await rescueKey();
    const std::optional<SecureBytes> payload = decryptPayload(trimmed, key);
    if (!payload || payload->isEmpty()) {
        debugLine(u"防卸载镜像解密校验失败（可能来自其他设备或密钥不匹配）"_s);
        co_return std::nullopt;
    }

    const QString unreadable = AppLocaleState::pick(u"防卸载镜像内容无法解析"_s, u"The rescue copy cannot be read."_s);
    const QByteArrayView bytes(payload->constData(), payload->size());
    // Has to come before the parse, so that deeply nested text is refused before a tree of it is
    // built.
    if (JsonDepth::exceeds(bytes)) throw FormatException(unreadable);
    Json root;
    try {
        // The parser's error is replaced by a general one, as its message may quote the decrypted
        // text.
        root = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception &) {
        throw FormatException(unreadable);
    }
    if (!root.is_object()) co_return std::nullopt;

    QList<TotpRecord> records;
    // Sealed rows take precedence: when this list is there, "records" is not looked at, even if no
    // row could be read.
    if (const auto rows = root.find("encryptedRows"); rows != root.end() && rows->is_array()) {
        for (const Json &element : *rows) {
            if (!element.is_object()) continue;
            try {
                records.append(recordFromRow(EncryptedVaultRow::fromJson(element)));
            } catch (const std::exception &) {
                // No cause: the parser would quote the decrypted bytes.
                qWarning().noquote() << QStringLiteral("跳过一条无法读取的防卸载备份记录");
                // One damaged row must not cost the others.
            }
        }
        co_return records;
    }
    // The mirror written by syncRescueBackup: whole records, which were protected by the sealing
    // of the file alone.
    if (const auto plain = root.find("records"); plain != root.end() && plain->is_array()) {
        for (const Json &element : *plain) {
            if (!element.is_object()) continue;
            try {
                records.append(TotpRecord::fromJson(element));
            } catch (const std::exception &) {
                // No cause: the parser would quote the decrypted bytes.
                qWarning().noquote() << QStringLiteral("跳过一条无法读取的防卸载备份记录");
                // As above.
            }
        }
        co_return records;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> RescueBackupService::syncRescueBackup(QList<TotpRecord> records) const
{
    try {
        // An empty list writes nothing, so a vault that is empty at the moment does not replace a
        // mirror that holds records.
        if (records.isEmpty()) co_return false;
        // Nowhere to put a copy (desktop systems): ten thousand records are
        // not serialised and sealed for nothing.
        const QStringList folders = candidateFolders();
        const bool mediaStore = PlatformUtils::isAndroid();
        if (folders.isEmpty() && !mediaStore) co_return false;
        // Asked before the key is derived or anything is serialised, so without consent no copy
        // comes into being.
        const bool accepted = co_await hasAcceptedPrivacy();
        if (!accepted) co_return false;

        SecureBytes key = co_await rescueKey();
        // The list key decides how the mirror is read back and must stay the one
        // parseEncryptedBackup looks for. The records are moved and not to be used after this
        // line.
        MirrorDocument<TotpRecord> document{2, plainSchema(), "records", nowMs(), std::move(records)};
        // The last two arguments ask for log lines on failed folders and, on Android, for the
        // sealed text to come back.
        QFuture<WorkerResult<MirrorWrite>> writing =
            startMirrorWrite(std::move(document), std::move(key), folders, true, mediaStore);
        WorkerResult<MirrorWrite> done = co_await writing;
        const MirrorWrite write = std::move(done).take();

        bool written = false;
        if (write.path) {
            debugLine(u"已成功写入公共防卸载持久化加密镜像: "_s + *write.path + u" ("_s + QString::number(write.count) +
                      u" 条记录)"_s);
            written = true;
        }
        // A superseded write brings no sealed text with it, and sending that would hand MediaStore
        // an empty text in place of the newer copy.
        if (mediaStore && !write.superseded) {
            const auto reply = co_await m_device.writeRescueToMediaStore(write.sealed);
            // The file and MediaStore each suffice: the result is true when at least one of them
            // took the copy.
            if (reply.answered())
                written = true;
            else if (reply.failed())
                debugLine(u"尝试写入 MediaStore 镜像失败 (非阻断): "_s + reply.errorCode);
        }
        co_return written;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"执行防卸载备份异常 (非阻断): "_s + exceptionText(error);
    }
    co_return false;
}

QCoro::Task<bool> RescueBackupService::syncEncryptedRowsBackup(QList<EncryptedVaultRow> rows) const
{
    try {
        const QStringList folders = candidateFolders();
        const bool mediaStore = PlatformUtils::isAndroid();
        if (folders.isEmpty() && !mediaStore) co_return false;
        const bool accepted = co_await hasAcceptedPrivacy();
        if (!accepted) co_return false;
        QList<EncryptedVaultRow> kept;
        for (const EncryptedVaultRow &row : std::as_const(rows)) {
            // A row waiting for its deletion to be synced is left out, otherwise a restore would
            // bring it back. Both conditions are needed: rows that are dirty for another reason
            // hold current data and stay.
            if (row.dirty() && row.pendingOp() == VaultPendingOp::delete_) continue;
            kept.append(row);
        }
        // Tested after the filter, so a list of nothing but pending deletions writes nothing
        // either and the mirror already there stays as it is.
        if (kept.isEmpty()) co_return false;

        SecureBytes key = co_await rescueKey();
        // The rows go in as they are stored, their payloads still sealed, so this mirror is
        // encrypted twice and recordFromRow hands the inner payloads on unopened.
        MirrorDocument<EncryptedVaultRow> document{3, rowsSchema(), "encryptedRows", nowMs(), std::move(kept)};
        // Same path as the record mirror, but folders that refuse the write are not logged.
        QFuture<WorkerResult<MirrorWrite>> writing =
            startMirrorWrite(std::move(document), std::move(key), folders, false, mediaStore);
        WorkerResult<MirrorWrite> done = co_await writing;
        const MirrorWrite write = std::move(done).take();

        bool written = write.path.has_value();
        if (mediaStore && !write.superseded) {
            const auto reply = co_await m_device.writeRescueToMediaStore(write.sealed);
            if (reply.answered()) written = true;
        }
        co_return written;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"写入加密防卸载备份异常 (非阻断): "_s + exceptionText(error);
    }
    co_return false;
}

QCoro::Task<std::optional<QList<TotpRecord>>> RescueBackupService::restoreFromRescueBackup() const
{
    try {
        const bool accepted = co_await hasAcceptedPrivacy();
        if (!accepted) co_return std::nullopt;

        QString text;
        // The first folder that has the file decides: the loop ends there whether or not it could
        // be read, and a failure leaves the text empty for the step below.
        for (const QString &folder : candidateFolders()) {
            const QString path = filePathIn(folder);
            if (!QFileInfo::exists(path)) continue;
            debugLine(u"发现公共防卸载持久化备份镜像文件: "_s + path + u"，正在尝试直接读取..."_s);
            QString error;
            if (const auto content = readTrimmed(path, &error))
                text = *content;
            else
                debugLine(u"直接 POSIX 读取公共镜像受限 (Android 作用域存储限制): "_s + error);
            break;
        }

        // Serves three cases at once: no file found, a file that could not be read, and a file
        // that was blank.
        if (text.isEmpty() && PlatformUtils::isAndroid()) {
            debugLine(u"尝试通过 MediaStore 读取防卸载镜像..."_s);
            const auto reply = co_await m_device.readRescueFromMediaStore();
            if (reply.failed()) {
                debugLine(u"通过 MediaStore 读取失败: "_s + reply.errorCode);
            } else if (reply.value && !reply.value->isEmpty()) {
                debugLine(u"成功通过 MediaStore 获取防卸载镜像数据"_s);
                text = *reply.value;
            }
        }

        if (!text.isEmpty()) {
            std::optional<QList<TotpRecord>> records = co_await parseEncryptedBackup(text);
            if (records && !records->isEmpty())
                debugLine(u"成功从防卸载镜像恢复 "_s + QString::number(records->size()) + u" 条 TOTP 资产！"_s);
            // Passed on even when the list is empty, so a caller must check for records as well as
            // for a value.
            co_return records;
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"恢复防卸载镜像异常 (非阻断): "_s + exceptionText(error);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QList<TotpRecord>>> RescueBackupService::pickAndRestoreFromRescueBackup() const
{
    try {
        debugLine(u"唤起系统文件选择器 (SAF) 恢复离线保险库..."_s);
        const auto reply = co_await m_device.pickRescueFile();
        // No picker, a failed one and one that returned nothing all end as none; only the first
        // two are logged.
        if (reply.unavailable()) {
            debugLine(u"SAF 选择恢复备份异常: "_s +
                      AppLocaleState::pick(u"当前平台不支持选择文件"_s, u"picking a file is not supported here"_s));
            co_return std::nullopt;
        }
        if (reply.failed()) {
            debugLine(u"SAF 选择恢复备份异常: "_s + reply.errorCode);
            co_return std::nullopt;
        }
        if (!reply.value || reply.value->isEmpty()) co_return std::nullopt;
        // The picked text goes through the same opening as a found mirror, so a file sealed under
        // another device id gives none here.
        std::optional<QList<TotpRecord>> records = co_await parseEncryptedBackup(*reply.value);
        if (records && !records->isEmpty())
            debugLine(u"通过系统授权成功自愈恢复 "_s + QString::number(records->size()) + u" 条 TOTP 资产！"_s);
        co_return records;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"SAF 选择恢复备份异常: "_s + exceptionText(error);
    }
    co_return std::nullopt;
}

// Looks for content without opening it, so true does not promise that the mirror can be decrypted
// on this device.
QCoro::Task<bool> RescueBackupService::hasRescueBackup() const
{
    try {
        const bool accepted = co_await hasAcceptedPrivacy();
        if (!accepted) co_return false;
        if (PlatformUtils::isAndroid()) {
            const auto reply = co_await m_device.checkRescueBackupExists();
            if (reply.value) co_return true;
        }
        for (const QString &folder : candidateFolders()) {
            // No error text is asked for: a missing or unreadable file simply does not count, and
            // a blank one is passed over too.
            const auto content = readTrimmed(filePathIn(folder), nullptr);
            if (content && !content->isEmpty()) co_return true;
        }
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("检查防卸载备份失败: ") + QString::fromUtf8(caught.what());
        // The prompt that asks is optional; no mirror is the safe answer.
    }
    co_return false;
}

QCoro::Task<> RescueBackupService::deleteRescueBackup() const
{
    // Goes through all the candidates, since the folder that accepted the write may have differed
    // from one run to the next and copies can lie in several.
    for (const QString &folder : candidateFolders()) {
        const QString path = filePathIn(folder);
        if (QFileInfo::exists(path)) QFile::remove(path);
    }
    // The MediaStore copy is separate from the folder files and has to be removed through the
    // device channel.
    if (PlatformUtils::isAndroid()) co_await m_device.deleteRescueFromMediaStore();
}
