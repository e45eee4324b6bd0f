// Backup files come from anywhere: the payload reader and the backup text
// forms must refuse bad input with a format error, never crash. Texts of the
// "v3:" form are left out: each costs a full key derivation. The reader that
// splits the record list over threads must answer exactly as one whole parse.
#include "core/services/backup/backup_payload_reader.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/utils/format_exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// What a payload read gives, error included; the saved time is left out, as an
// absent one reads as the current time.
std::string outcomeOf(BackupPayload (*read)(QByteArrayView, const AppLocalizations &), QByteArrayView utf8,
                      const AppLocalizations &texts)
{
    try {
        const BackupPayload payload = read(utf8, texts);
        std::string out = payload.version.toStdString();
        for (const TotpRecord &record : payload.records)
            out += record.toJson().dump();
        for (const ImportSkip &skip : payload.skipped)
            out += '/' + std::to_string(int(skip.reason)) + ':' + std::to_string(skip.count);
        return out;
    } catch (const FormatException &error) {
        return "error: " + error.message().toStdString();
    }
}

} // namespace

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
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (outcomeOf(&BackupPayloadReader::read, bytes, texts) != outcomeOf(&BackupPayloadReader::readWhole, bytes, texts))
        std::abort();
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
