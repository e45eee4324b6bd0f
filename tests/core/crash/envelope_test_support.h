#pragma once

#include "core/services/crash/sentry_transport.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <vector>

// Readable failure output; internal linkage so other test files may have their own.
[[maybe_unused]] static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// An envelope read back item by item, using each item's declared length, so
// that a wrong length shows up as a broken read.
struct ParsedEnvelope
{
    nlohmann::ordered_json header;
    struct Item
    {
        nlohmann::ordered_json header;
        QByteArray payload;
        nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(payload.toStdString()); }
    };
    std::vector<Item> items;

    static std::optional<ParsedEnvelope> parse(const QByteArray &bytes)
    {
        ParsedEnvelope out;
        qsizetype pos = bytes.indexOf('\n');
        if (pos < 0) return std::nullopt;
        out.header = nlohmann::ordered_json::parse(bytes.left(pos).toStdString(), nullptr, false);
        if (out.header.is_discarded()) return std::nullopt;
        ++pos;
        while (pos < bytes.size()) {
            const qsizetype end = bytes.indexOf('\n', pos);
            if (end < 0) return std::nullopt;
            Item item;
            item.header = nlohmann::ordered_json::parse(bytes.mid(pos, end - pos).toStdString(), nullptr, false);
            if (item.header.is_discarded() || !item.header.contains("length")) return std::nullopt;
            const qsizetype length = item.header["length"].get<qsizetype>();
            if (end + 1 + length > bytes.size()) return std::nullopt;
            item.payload = bytes.mid(end + 1, length);
            pos = end + 1 + length;
            if (pos < bytes.size()) {
                if (bytes.at(pos) != '\n') return std::nullopt;
                ++pos;
            }
            out.items.push_back(std::move(item));
        }
        return out;
    }
};

// Keeps every envelope it is given and answers with `reply`, or with the
// envelope's event id while `reply` is null.
class RecordingTransport : public SentryTransport
{
public:
    QList<SentryEnvelope> sent;
    QString reply;

    QCoro::Task<QString> send(SentryEnvelope envelope) override
    {
        sent.append(envelope);
        co_return reply.isNull() ? envelope.eventId : reply;
    }
};
