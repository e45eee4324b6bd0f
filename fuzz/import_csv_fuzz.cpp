// CSV tables and free text from any spreadsheet or note: the readers must
// never crash, and their candidates must hold usable values.
#include "core/utils/format_exception.h"
#include "core/utils/import/bitwarden_parser.h"
#include "core/utils/import/universal_importer.h"
#include "import_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using import_fuzz::checkRecords;
using import_fuzz::texts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    (void)UniversalImporter::parseCsv(text);
    try {
        checkRecords(UniversalImporter::parseGenericCsv(text, texts()).records);
    } catch (const FormatException &) {
    }
    try {
        checkRecords(BitwardenParser::parseCsv(text, texts()).records);
    } catch (const FormatException &) {
    }
    checkRecords(UniversalImporter::extractFromText(text, texts()).records);
    (void)BitwardenParser::looksLikeBitwardenCsv(text);
    return 0;
}
