#pragma once

#include "core/utils/import/import_types.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

#include <QCoroTask>

// Reads a picked import file and detects its format off the UI thread. The
// import itself (storing the chosen candidates) is the session's: it stages
// the candidates and, for an overwrite, replaces the vault only once they are
// ready, and it refuses to run while an end-to-end encrypted vault is locked.
// This service only produces the candidates and touches no storage.
class ImportFileService
{
public:
    ImportFileService() = delete;

    // The detected result of the file at `path`, read and detected on one
    // worker from its bytes (ImportFormatDetector::detectAndParseUtf8), so a
    // large file of links is held once. Throws FormatException (user text) for
    // a file over 20 MB (before reading), an unreadable file, a file with
    // nothing in it (`emptyFileText` when given, else the detector's text)
    // and everything the detector refuses. `onProgress` hears, on the
    // caller's thread, how far a large file of links has been read (0..100).
    // `fileName` names the source in the labels (default: the path's).
    static QCoro::Task<DetectedImportResult> readAndDetect(QString path, std::function<void(int)> onProgress = {},
                                                           QString emptyFileText = {}, QString fileName = {});

    // The same for text already in memory (the clipboard), on a worker.
    static QCoro::Task<DetectedImportResult> detect(QString text, QString fileName);

    // The same for a file's bytes already read (InspectedBackup::rawContent):
    // the app's own encrypted backup is told from the bytes themselves
    // (isOwnV3BackupBytes), anything else is detected from the bytes as a
    // picked file is (ImportFormatDetector::detectAndParseUtf8), so a large
    // file of links is never made text whole.
    static QCoro::Task<DetectedImportResult> detectBytes(QByteArray bytes, QString fileName);

    // True where the bytes hold a "v3:" backup of the app in the form the
    // text detection tells as one (ImportFormatDetector::isOwnEncryptedBackup),
    // read without making megabytes of text and decoded Base64 of them. False
    // says only that the text must decide: white space or marks that are not
    // ASCII around it, any other form, or anything the text might read
    // otherwise.
    static bool isOwnV3BackupBytes(QByteArrayView bytes);
};
