// Runs arbitrary bytes through everything that reads a reply of the service:
// the parsing of a big body in pieces (against parsing it whole), the failure
// body, the token pick-up from the body and from Set-Cookie headers, and the
// record, vault and registration readers.
#include "core/api/api_failure.h"
#include "core/api/auth_token_pickup.h"
#include "core/models/register_result.h"
#include "core/models/vault_changes_result.h"
#include "core/models/vault_security_info_model.h"
#include "core/utils/format_exception.h"
#include "core/utils/json_depth.h"
#include "core/utils/json_split_parse.h"

#include <QByteArray>
#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

template <typename Read> void tolerateFormatErrors(Read &&read)
{
    try {
        read();
    } catch (const FormatException &) {
        // A value of the wrong kind is refused with a user text; anything else escapes.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const ApiException failure = apiExceptionFor(ApiFailure{ApiFailureKind::BadResponse, 500, bytes, {}});
    if (failure.message().isEmpty()) std::abort();

    const QList<QPair<QByteArray, QByteArray>> headers = {{"Set-Cookie", bytes}};
    for (const QString &token : AuthTokenPickup::tokensFromSetCookies(headers, QDateTime::currentDateTimeUtc()))
        if (token.isEmpty()) std::abort();

    const auto body = JsonDepth::parseOrDiscarded(bytes);
    // A big reply is parsed in pieces: cut here wherever a list allows, the
    // result must be the same tree, or the same refusal.
    const auto split = JsonSplitParse::parseOrDiscarded(bytes, {0, 8});
    if (split.is_discarded() != body.is_discarded()) std::abort();
    if (!body.is_discarded() && split != body) std::abort();
    if (body.is_discarded()) return 0;
    (void)AuthTokenPickup::tokenFromBody(body);
    const auto &payload = body.is_object() && body.contains("data") ? body["data"] : body;
    tolerateFormatErrors([&] { (void)VaultChangesResult::fromJson(payload); });
    tolerateFormatErrors([&] { (void)RegisterResult::fromJson(payload); });
    tolerateFormatErrors([&] {
        const qint64 iterations = VaultSecurityInfoModel::fromJson(payload).vaultKdfIterations();
        if (iterations < VaultSecurityInfoModel::kDefaultKdfIterations ||
            iterations > VaultSecurityInfoModel::kMaxKdfIterations)
            std::abort();
    });
    return 0;
}
