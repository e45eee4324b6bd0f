#pragma once

#include "core/services/backup/backup_restore_service.h"

#include <QByteArrayView>

// How the payload JSON of a backup becomes its records, as
// BackupRestoreService::parsePayloadJson describes. Safe on any thread.
namespace BackupPayloadReader {

// The payload of `utf8`. The elements of its record list are found by one
// pass over the bytes and parsed and read on several threads: one parse of
// ten thousand records took a worker most of a tenth of a second. Text this
// pass does not vouch for (any fault, an escaped key, a second list) is read
// by readWhole, so the answers and every error are readWhole's.
BackupPayload read(QByteArrayView utf8, const AppLocalizations &texts);

// The payload from one parse of the whole text on this thread.
BackupPayload readWhole(QByteArrayView utf8, const AppLocalizations &texts);

} // namespace BackupPayloadReader
