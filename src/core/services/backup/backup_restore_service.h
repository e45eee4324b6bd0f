#pragma once

#include "core/localization/app_localizations.h"
#include "core/models/totp_record.h"
#include "core/utils/import/import_skip.h"
#include "core/utils/secure_bytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;
struct WorkProgress;

// A backup's payload as read back.
struct BackupPayload
{
    QString version = QStringLiteral("2.0");
    qint64 savedAt = 0; // ms since the epoch
    QList<TotpRecord> records;
    // Entries that give no record (values of a kind no reader understands,
    // or nothing to keep), by reason. Records whose codes this app cannot
    // show (7 digits, a 5 s step, MD5) are restored as they came, as the
    // vault keeps them.
    QList<ImportSkip> skipped;
};

// A picked backup file after the attempt to open it with this device's identifier.
struct InspectedBackup
{
    QString fileName;
    // The file's bytes, leading byte-order marks removed (readBackupFile).
    // Kept as bytes: a backup is read from them, and its text is megabytes
    // of UTF-16.
    QByteArray rawContent;
    // rawContent as text (BackupRestoreService::textOf), for the readers that need text.
    QString text() const;
    bool isDeviceBound = false;
    BackupPayload payload; // empty unless isDeviceBound
};

// The export dialog's choice.
struct ExportConfig
{
    bool isDeviceBound = true;
    std::optional<QString> password;
};

// The import dialogs' choice. The device-bound confirmation gives "".
struct ImportConfig
{
    QString password;
    bool merge = true;
};

// The two keys of a "v3:" backup, from one PBKDF2 derivation.
struct BackupV3Keys
{
    SecureBytes encryptionKey; // 32 bytes
    SecureBytes macKey;        // 32 bytes
};

// Moves the vault in and out of files: encrypted backups ("v3:" text under a
// password or this device's identifier), a plaintext CSV export, and opening
// a picked backup. Every file is written by the service itself, atomically and
// owner-only; a save dialog only picks the path. Key derivation, reading and
// parsing run on a worker thread; the coroutines resume on the caller's thread.
class BackupRestoreService
{
public:
    // What the service reaches outside itself; an empty member keeps the real one.
    struct Environment
    {
        // This device's identifier (default: the rescue service's, which falls
        // back to the built-in identifier when the host gives none).
        std::function<QCoro::Task<QString>()> deviceUniqueId;
        // The local time of an export.
        std::function<QDateTime()> now;
        // The save dialog: suggested file name and MIME type in, chosen path
        // out (none: cancelled). Empty: every save counts as cancelled.
        std::function<QCoro::Task<std::optional<QString>>(QString, QString)> pickSavePath;
        // The open dialog for one file of any type; none: cancelled.
        std::function<QCoro::Task<std::optional<QString>>()> pickOpenPath;
        // The threads that seal an export and open a backup (default: the
        // process's pool). A test holds the work on a pool of its own: the
        // process's pool also paints.
        QThreadPool *workers = nullptr;
    };

    // Files above this size are refused before they are read.
    static constexpr qint64 kMaxFileBytes = 20LL * 1024 * 1024;
    static constexpr int kV3Iterations = 60000;
    static constexpr int kLegacyIterations = 10000;

    static BackupRestoreService &instance();
    BackupRestoreService();
    explicit BackupRestoreService(Environment environment);

    // --- Export and import (asynchronous) ---

    // Writes an encrypted backup of `records` to the path the save dialog
    // picks; the path, or none when cancelled. A device-bound backup (or one
    // with an empty password, which uses the device identifier) is refused
    // with FormatException while the identifier is the built-in fallback, which
    // every installation shares. Throws FormatException when writing fails.
    // `progress` (when given) counts the records written into the payload.
    QCoro::Task<std::optional<QString>> exportBackup(std::optional<QString> password, QList<TotpRecord> records,
                                                     bool isDeviceBound,
                                                     std::shared_ptr<WorkProgress> progress = nullptr);

    // Writes the CSV export (buildCsv) the same way; the path or none.
    QCoro::Task<std::optional<QString>> exportCsv(QList<TotpRecord> records);

    // Lets the user pick a backup and inspects it (inspectBackupFile); none
    // when the dialog was cancelled.
    QCoro::Task<std::optional<InspectedBackup>> pickAndInspectBackup();

    // Reads the file off the UI thread and tries this device's identifier on
    // it. Throws FormatException for a file over 20 MB (before reading it), an
    // unreadable file or an empty one. Opening failures only leave
    // isDeviceBound false.
    QCoro::Task<InspectedBackup> inspectBackupFile(QString path);

    // The whole file's bytes without its leading UTF-8 byte-order marks (up
    // to two, as many as the text read of old dropped), read on a worker. Throws FormatException (user text) for a file
    // over 20 MB, checked before reading, or one that cannot be read.
    static QCoro::Task<QByteArray> readBackupFile(QString path);

    // The text of a file's bytes as readBackupFile leaves them: UTF-8, a
    // byte-order mark still there kept as U+FEFF.
    static QString textOf(QByteArrayView bytes);

    // openPayload of a file's bytes (InspectedBackup::rawContent) on a worker.
    QCoro::Task<BackupPayload> openBackup(QByteArray bytes, QString password) const;

    // The backup text of `records` (payload JSON sealed as "v3:" under keys
    // derived with `salt`), built on a worker: for a large vault the JSON
    // alone takes longer than a frame. `progress` counts the records.
    static QCoro::Task<QByteArray> sealBackup(QList<TotpRecord> records, qint64 exportedAtMs, bool isDeviceBound,
                                              BackupV3Keys keys, QByteArray salt,
                                              std::shared_ptr<WorkProgress> progress = nullptr);
    // Writes `bytes` to `path` atomically and owner-only on a worker (its
    // folder made first): the flush to the disk took tens of milliseconds.
    // Throws FormatException (the backup's or, with `csv`, the CSV's text).
    static QCoro::Task<> writeExportFile(QString path, QByteArray bytes, bool csv);

    // --- The format (synchronous, pure; safe on any thread with `texts`) ---

    // The v3 text of `plaintext` under `password` (must not be empty).
    static QString encryptAuthenticatedData(const QString &plaintext, const QString &password);
    // The plaintext of any backup form; throws FormatException (user text).
    static QString decryptData(const QString &text, const QString &password,
                               const AppLocalizations &texts = ImportBackupTexts::current());
    // Reads a decrypted payload; throws FormatException (user text) for text
    // that is not JSON, a root that is not an object or a value of a wrong kind.
    static BackupPayload parsePayloadJson(const QString &text,
                                          const AppLocalizations &texts = ImportBackupTexts::current());

    // PBKDF2-HMAC-SHA256, 60000 rounds, 64 bytes split into the two keys.
    static BackupV3Keys deriveV3Keys(const QString &password, QByteArrayView salt);
    // "v3:" salt ":" IV ":" MAC ":" ciphertext under keys derived with `salt`.
    static QString sealV3(QByteArrayView plaintextUtf8, const BackupV3Keys &keys, QByteArrayView salt);
    // The same text as the bytes of the file.
    static QByteArray sealV3Bytes(QByteArrayView plaintextUtf8, const BackupV3Keys &keys, QByteArrayView salt);
    // The plaintext of a v3 text whose salt gave `keys`; none on any failure.
    static std::optional<QString> openV3(const QString &text, const BackupV3Keys &keys);
    // parsePayloadJson of openV3's plaintext, without turning megabytes into
    // text and back: none where openV3 gives none, and throws as
    // parsePayloadJson throws.
    static std::optional<BackupPayload> openV3Payload(const QString &text, const BackupV3Keys &keys,
                                                      const AppLocalizations &texts = ImportBackupTexts::current());
    // parsePayloadJson of decryptData's plaintext, a v3 text read as
    // openV3Payload reads it; throws as they throw.
    static BackupPayload openPayload(const QString &text, const QString &password,
                                     const AppLocalizations &texts = ImportBackupTexts::current());
    // The same for a file's bytes: a v3 text is read from the bytes
    // themselves, anything else as their textOf.
    static std::optional<BackupPayload> openV3Payload(QByteArrayView bytes, const BackupV3Keys &keys,
                                                      const AppLocalizations &texts = ImportBackupTexts::current());
    static BackupPayload openPayload(QByteArrayView bytes, const QString &password,
                                     const AppLocalizations &texts = ImportBackupTexts::current());
    // The salt of a well-formed v3 text; none otherwise (no key work done).
    static std::optional<QByteArray> v3Salt(const QString &text);

    // The payload JSON of an export, keys in their fixed order.
    static QByteArray buildPayloadJson(const QList<TotpRecord> &records, qint64 exportedAtMs, bool isDeviceBound,
                                       WorkProgress *progress = nullptr);
    // The backup file's bytes of `records`: the payload JSON sealed as "v3:"
    // under `keys` derived with `salt`. Safe on any thread.
    static QByteArray sealPayload(const QList<TotpRecord> &records, qint64 exportedAtMs, bool isDeviceBound,
                                  const BackupV3Keys &keys, QByteArrayView salt, WorkProgress *progress = nullptr);

    // "name,issuer,secret,digits,period,algorithm,notes,websiteUrl" and one
    // line per record, every line ending in "\n". Text cells that a
    // spreadsheet would run as a formula get a leading "'".
    static QString buildCsv(const QList<TotpRecord> &records);
    // Quotes a cell holding a comma, quote or line break (quotes doubled).
    static QString escapeCsv(const QString &text);
    // A cell beginning with "=", "+", "-" or "@" gets a leading "'".
    static QString neutraliseCsvFormula(const QString &text);

    // "totp_" / "totp_device_secure_" + yyyyMMddHHmmss + ".txt".
    static QString backupFileName(const QDateTime &localTime, bool isDeviceBound);
    // "orvane_totp_" + yyyyMMdd + "_" + HHmm + ".csv".
    static QString csvFileName(const QDateTime &localTime);

    // True for the identifier every installation without a host identifier shares.
    static bool isFallbackDeviceId(const QString &deviceId);

    // --- Share anchor ---

    // A share sheet's anchor in global logical coordinates that is safe to hand
    // to the system: `anchor` itself when its width and height are both above
    // 0; else a 100 x 100 square centred in the first application window; else
    // (0, 0, 100, 100). Never fails; without a GUI application there is no window.
    static QRectF getSafeSharePositionOrigin(const std::optional<QRectF> &anchor);

    // The same rule with the window's logical size given (an empty size stands
    // for no window).
    static QRectF getSafeSharePositionOrigin(const std::optional<QRectF> &anchor, const QSizeF &viewLogicalSize);

private:
    QCoro::Task<QString> deviceId() const;
    QDateTime now() const;
    QThreadPool *workers() const;
    // Writes `bytes` to the picked path; the path or none.
    QCoro::Task<std::optional<QString>> saveThroughDialog(QString suggestedName, QString mimeType, QByteArray bytes);

    Environment m_environment;
};
