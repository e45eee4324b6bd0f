// Picked files and the clipboard go straight into the import detector and the
// JSON readers behind it: no input may crash them, and every candidate they
// give must be usable by the code generator.
#include "core/utils/format_exception.h"
#include "core/utils/import/aegis_parser.h"
#include "core/utils/import/bitwarden_parser.h"
#include "core/utils/import/import_format_detector.h"
#include "import_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

namespace {

using import_fuzz::checkRecords;
using import_fuzz::texts;

template <typename Parse> void tryParse(Parse parse)
{
    try {
        checkRecords(parse().records);
    } catch (const FormatException &) {
    } catch (const ImportValueError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    tryParse([&] { return ImportFormatDetector::detectAndParse(text, QStringLiteral("f.txt"), texts()); });
    // A picked file is read from its bytes.
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    tryParse([&] { return ImportFormatDetector::detectAndParseUtf8(bytes, QStringLiteral("f.txt"), texts(), {}); });
    tryParse([&] { return AegisParser::parse(text, texts()); });
    tryParse([&] { return TwoFasParser::parse(text, texts()); });
    tryParse([&] { return BitwardenParser::parseJson(text, texts()); });
    (void)ImportFormatDetector::isOwnEncryptedBackup(text);
    return 0;
}
