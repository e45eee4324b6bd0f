// Scanned and pasted text goes straight into these parsers: no input may crash
// them, and what they accept must hold the promised ranges.
#include "core/utils/base32_codec.h"
#include "core/utils/format_exception.h"
#include "core/utils/otp_auth_parser.h"
#include "core/utils/totp_generator.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);

    try {
        const OtpAuthData parsed = parseOtpAuthUrl(text);
        if (parsed.name.isEmpty() || parsed.secret.isEmpty()) std::abort();
        if (parsed.digits != 6 && parsed.digits != 8) std::abort();
        if (parsed.period < 10 || parsed.period > 120) std::abort();
        const QString code = generateTotpCode(parsed.toDraftRecord(), QDateTime::fromSecsSinceEpoch(1111111109));
        if (code.size() != parsed.digits) std::abort();
    } catch (const FormatException &) {
    }

    (void)Base32Codec::decode(text);
    const auto roundTrip = Base32Codec::decode(Base32Codec::encode(bytes));
    if (!roundTrip || *roundTrip != bytes) std::abort();
    return 0;
}
