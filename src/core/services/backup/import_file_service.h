#pragma once

#include "core/utils/import/import_types.h"

#include <QString>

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

    // The detected result of the file at `path`. Throws FormatException (user
    // text) for a file over 20 MB (before reading), an unreadable file and
    // everything ImportFormatDetector::detectAndParse refuses.
    static QCoro::Task<DetectedImportResult> readAndDetect(QString path);

    // The same for text already in memory (the clipboard), on a worker.
    static QCoro::Task<DetectedImportResult> detect(QString text, QString fileName);
};
