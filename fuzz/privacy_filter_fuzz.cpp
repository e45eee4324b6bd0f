// Runs arbitrary bytes through the crash-report privacy filter: as a text, as
// a JSON value when they parse, and inside a breadcrumb.
#include "core/services/crash/sentry_privacy_filter.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString once = SentryPrivacyFilter::redact(text);
    if (text.isEmpty() != once.isEmpty()) std::abort();
    // A second pass finds nothing left to replace.
    if (SentryPrivacyFilter::redact(once) != once) std::abort();

    const auto value = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
    if (!value.is_discarded()) (void)SentryPrivacyFilter::redactJson(value);

    SentryBreadcrumb crumb;
    crumb.message = text;
    crumb.data = nlohmann::ordered_json{{"note", text.toStdString()}};
    (void)SentryPrivacyFilter::filterBreadcrumb(crumb);
    return 0;
}
