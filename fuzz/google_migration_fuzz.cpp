// Scanned migration codes carry an outside protocol-buffers payload: the
// reader must never read past its buffer, whatever the bytes.
#include "core/utils/format_exception.h"
#include "core/utils/import/google_migration_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Built once, as the fuzzer calls this function for each input.
    static const AppLocalizations texts{QLocale(QLocale::English)};
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const ImportParseResult result = GoogleMigrationParser::parsePayload(bytes, texts);
        for (const TotpRecord &record : result.records) {
            // The optional secret is tested before it is dereferenced.
            if (!record.secret() || record.secret()->isEmpty() || record.period() != 30) std::abort();
        }
    } catch (const FormatException &) {
    }
    // The same bytes as a whole scanned text. Each attempt has its own try block, so a refusal by
    // one reader does not skip the next.
    try {
        (void)GoogleMigrationParser::parse(QString::fromUtf8(bytes), texts);
    } catch (const FormatException &) {
    }
    // Behind the link prefix and in Base64, arbitrary bytes can get past the checks of the link
    // form that random text would rarely pass.
    try {
        (void)GoogleMigrationParser::parse(
            QStringLiteral("otpauth-migration://offline?data=") + QString::fromLatin1(bytes.toBase64()), texts);
    } catch (const FormatException &) {
    }
    return 0;
}
