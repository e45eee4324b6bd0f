/*
 * Turns a StoreRestoreReport into the text of a JSON object and back. Reading insists on an object
 * with a known kind but is lenient about the rest: a missing count becomes 0 and a missing setting
 * stays empty. The kind names written here must stay equal to those the reader compares.
 */
#include "core/services/storage/store_restore_report.h"

#include "core/utils/json_depth.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

const char *kindName(StoreRestoreReport::Kind kind)
{
    switch (kind) {
    case StoreRestoreReport::Kind::rows:
        return "rows";
    case StoreRestoreReport::Kind::store:
        return "store";
    case StoreRestoreReport::Kind::setting:
        return "setting";
    }
    return "rows";
}

int count(const Json &json, const char *name)
{
    const auto it = json.find(name);
    if (it == json.end() || !it->is_number_integer()) return 0;
    // The upper cap works in 64 bits, before the narrowing to int: 5000000000 gives 1000000000,
    // while -3 gives 0.
    return std::max(0, int(std::min<qint64>(it->get<qint64>(), 1'000'000'000)));
}

} // namespace

QString StoreRestoreReport::toJson() const
{
    Json json = Json::object();
    json["kind"] = kindName(kind);
    json["restored"] = restored;
    json["still_damaged"] = stillDamaged;
    json["kept_since"] = keptSince;
    if (!setting.isEmpty()) json["setting"] = setting.toStdString();
    return QString::fromStdString(json.dump());
}

std::optional<StoreRestoreReport> StoreRestoreReport::fromJson(const QString &text)
{
    try {
        const QByteArray utf8 = text.toUtf8();
        // Judged on the raw bytes, so a refused text never reaches the parser.
        if (JsonDepth::exceeds(utf8)) return std::nullopt;
        const Json json = Json::parse(utf8.cbegin(), utf8.cend());
        // The contains test must come first: operator[] on a const object requires that the key
        // exists. Malformed JSON does not get this far, since parse throws and the catch below
        // answers none.
        if (!json.is_object() || !json.contains("kind") || !json["kind"].is_string()) return std::nullopt;
        StoreRestoreReport report;
        const std::string kind = json["kind"].get<std::string>();
        if (kind == "rows")
            report.kind = Kind::rows;
        else if (kind == "store")
            report.kind = Kind::store;
        else if (kind == "setting")
            report.kind = Kind::setting;
        else
            return std::nullopt;
        report.restored = count(json, "restored");
        report.stillDamaged = count(json, "still_damaged");
        report.keptSince = count(json, "kept_since");
        if (json.contains("setting") && json["setting"].is_string())
            report.setting = QString::fromStdString(json["setting"].get<std::string>());
        return report;
    } catch (const std::exception &) {
        // Not a report (a damaged value): nothing to say.
        return std::nullopt;
    }
}
