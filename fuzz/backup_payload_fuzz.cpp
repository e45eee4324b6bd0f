// Backup files come from anywhere: the payload reader and the backup text
// forms must refuse bad input with a format error, never crash. Texts of the
// "v3:" form are left out: each costs a full key derivation.
#include "core/services/backup/backup_restore_service.h"
#include "core/utils/format_exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const AppLocalizations texts{QLocale(QLocale::English)};
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const BackupPayload payload = BackupRestoreService::parsePayloadJson(text, texts);
        for (const TotpRecord &record : payload.records) {
            if (record.digits() != 6 && record.digits() != 8) std::abort();
            if (record.period() < 10 || record.period() > 120) std::abort();
        }
    } catch (const FormatException &) {
    }
    if (!text.trimmed().startsWith(QStringLiteral("v3:"))) {
        try {
            (void)BackupRestoreService::decryptData(text, QStringLiteral("pw"), texts);
        } catch (const FormatException &) {
        }
    }
    (void)BackupRestoreService::v3Salt(text);
    (void)BackupRestoreService::escapeCsv(BackupRestoreService::neutraliseCsvFormula(text));
    return 0;
}
