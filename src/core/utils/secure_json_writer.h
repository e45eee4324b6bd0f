#pragma once

#include "core/utils/secure_bytes.h"

#include <QStringView>

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

// Writes at `out` the JSON escape of an ASCII character that a JSON string
// cannot hold as it is (a quote, a backslash or a control character), as
// nlohmann's dump() writes it (at most six bytes), and returns its end.
char *writeJsonEscape(char c, char *out);

// Writes compact JSON (no white space, non-ASCII as UTF-8, the same text as
// nlohmann's dump()) straight into a wiping buffer, so that a sealed record's
// plaintext never passes through buffers that are freed unwiped. Text that is
// not well-formed (lone UTF-16 surrogates, bad UTF-8) is written as U+FFFD.
// The caller keeps the structure balanced; keys go only inside objects.
class SecureJsonWriter
{
public:
    explicit SecureJsonWriter(SecureBytes &out) : m_out(out) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    void key(std::string_view asciiKey);
    void string(QStringView text);
    void stringUtf8(std::string_view utf8);
    void null();
    void boolean(bool value);
    void integer(qint64 value);
    // Any JSON value, written as nlohmann's compact dump would write it.
    void value(const nlohmann::ordered_json &json);

private:
    void separate();
    void raw(std::string_view bytes);
    void quotedUtf8(std::string_view utf8);

    SecureBytes &m_out;
    // Per open container: whether a member has been written yet.
    std::vector<bool> m_hasMember;
    bool m_afterKey = false;
};
