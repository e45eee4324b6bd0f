/*
 * Turns the JSON bytes of one envelope into a TotpRecordChanges by moving a single pointer forward
 * through them. The Reader's object and array readers call back at a key or an element; the
 * callbacks look the key up in a name table, mark it as seen and read the value by its type. The
 * parts share the position, the end pointer, the scratch buffer for escaped text and the first
 * sync mark found. A false from a reading function ends the whole pass, so half-read values are
 * never handed out. After the last byte the values are trimmed, given fallbacks and moved into the
 * changes.
 */
#include "core/services/crypto/record_envelope_fast_reader.h"

#include "core/models/record_sync_mark.h"
#include "core/utils/secure_bytes.h"
#include "core/utils/text_utils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// Top-level members, by their bit in the set of members already read.
enum Member : int {
    kName,
    kIssuer,
    kSecret,
    kDigits,
    kPeriod,
    kAlgorithm,
    kIconKey,
    kIsArchived,
    kIsFavorite,
    kIsFavoriteCamel,
    kPassword,
    kWebsiteUrl,
    kNotes,
    kFolder,
    kCustomFields,
    kCustomFieldsCamel,
    kPasskeys,
    // Stands last, so its value is the number of members, 17, and sizes the tables. The seen bits
    // live in an unsigned of 32 bits, which bounds how many members can be added.
    kMemberCount
};

// The position of a name is its Member value: "digits" stands at 3 and kDigits is 3. A name added
// to one list but not at the same place in the other would put values into the wrong field.
constexpr std::array<std::string_view, kMemberCount> kMemberNames = {
    "name",     "issuer",      "secret",        "digits",       "period",   "algorithm",
    "icon_key", "is_archived", "is_favorite",   "isFavorite",   "password", "website_url",
    "notes",    "folder",      "custom_fields", "customFields", "passkeys"};

// readCustomField picks the values by position, 0 for "id" up to 3 for "type", so a change of
// order here must be made there too.
constexpr std::array<std::string_view, 4> kFieldMembers = {"id", "name", "value", "type"};

enum PasskeyMember : int {
    kCredentialId,
    kRpId,
    kRpName,
    kUserHandle,
    kUserName,
    kUserDisplayName,
    kKeyAlgorithm,
    kPrivateKey,
    kSignCount,
    kDiscoverable,
    kCreatedAt,
    kLastUsedAt,
    // The sync mark's members: an element with them and no credential id is
    // the record's mark, not a passkey (RecordSyncMark).
    kSyncOrigin,
    kSyncEditedAt,
    kSyncEditedBy,
    kSyncBase,
    kPasskeyMemberCount
};

// Same order as PasskeyMember, because the index found here is used as the enum value in the
// switch of readPasskey.
constexpr std::array<std::string_view, kPasskeyMemberCount> kPasskeyMembers = {
    "credentialId", "rpId",         "rpName",       "userHandle",   "userName",  "userDisplayName",
    "keyAlgorithm", "privateKey",   "signCount",    "discoverable", "createdAt", "lastUsedAt",
    "syncOrigin",   "syncEditedAt", "syncEditedBy", "syncBase"};

// The index of `key` among `names`, or -1. Members usually come in the order
// they are written, so the one after the previous (`hint`) is tried first.
template <std::size_t N> int indexOf(const std::array<std::string_view, N> &names, std::string_view key, int &hint)
{
    // Returns the old hint and moves it one on. With the hint at 0, "name" gives 0 and leaves 1,
    // so "issuer" matches at once without a search.
    if (hint >= 0 && static_cast<std::size_t>(hint) < N && names[hint] == key) return hint++;
    const auto it = std::find(names.begin(), names.end(), key);
    if (it == names.end()) return -1;
    // After a jump the hint points behind the member found: finding "period" at 4 sets it to 5,
    // and 4 is returned. A key that is not found leaves the hint alone.
    hint = static_cast<int>(it - names.begin()) + 1;
    return hint - 1;
}

// Whether a byte inside a JSON text stands for itself: printable ASCII other
// than the quote and the backslash.
constexpr std::array<bool, 256> kPlainByte = [] {
    std::array<bool, 256> table{};
    // The table stops at 0x7F, so bytes from 0x80 up stay false and reach the UTF-8 check instead
    // of passing as plain.
    for (int c = 0x20; c < 0x80; ++c)
        table[c] = c != '"' && c != '\\';
    return table;
}();

// Length of the well-formed UTF-8 sequence at `p`, or 0 (RFC 3629, as the
// JSON parser checks it: no overlong forms, no surrogates, nothing past U+10FFFF).
std::size_t utf8LengthAt(const unsigned char *p, const unsigned char *end)
{
    const unsigned char lead = *p;
    // The bound is tested before the byte is read, so a sequence cut off by the end of the text
    // counts as malformed and nothing past the end is touched.
    const auto continuation = [&](std::size_t k, unsigned char low, unsigned char high) {
        return p + k < end && p[k] >= low && p[k] <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // Only the second byte has a narrower range. After E0 it starts at A0, since E0 80 80
        // would be an overlong form; after ED it ends at 9F, since ED A0 80 would be the surrogate
        // U+D800.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // The same narrowing for four bytes: F0 must be followed by at least 90 to reach U+10000,
        // and F4 by at most 8F to stay within U+10FFFF.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) && continuation(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// Splits the code point into groups of six bits from the low end, the rest going into the lead
// byte. U+20AC gives E2 82 AC, and U+1F600 gives F0 9F 98 80. The caller must have joined or
// refused surrogates, as they are not checked here.
void appendUtf8(SecureBytes &out, char32_t c)
{
    if (c < 0x80) {
        out.append(static_cast<char>(c));
    } else if (c < 0x800) {
        out.append(static_cast<char>(0xC0 | (c >> 6)));
        out.append(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(static_cast<char>(0xE0 | (c >> 12)));
        out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.append(static_cast<char>(0xF0 | (c >> 18)));
        out.append(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// TextUtils::trimmed, without the copy when there is nothing to cut.
QString trimmedCopy(QString text)
{
    // The empty test has to come first, because front() and back() need at least one character.
    if (!text.isEmpty() && !TextUtils::isWhitespace(text.front()) && !TextUtils::isWhitespace(text.back())) return text;
    return TextUtils::trimmed(text);
}

// Keeps an absent text apart from an empty one: none stays none, and a present text stays present
// even if trimming leaves nothing of it.
std::optional<QString> trimmedCopy(std::optional<QString> text)
{
    if (!text) return std::nullopt;
    return trimmedCopy(std::move(*text));
}

// Every reading function returns false when the reader does not take the
// text; the caller then stops and the tree reader runs instead.
class Reader
{
public:
    // Keeps bare pointers into the caller's bytes, so these must outlive the reader. Each later
    // read is checked against m_end; no closing zero byte is expected.
    explicit Reader(QByteArrayView json)
        : m_p(reinterpret_cast<const unsigned char *>(json.data())), m_end(m_p + json.size())
    {}

    std::optional<TotpRecordChanges> read();

private:
    void skipWhitespace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    // Skips white space, then takes `c` when it comes next.
    bool take(char c)
    {
        skipWhitespace();
        if (m_p < m_end && *m_p == static_cast<unsigned char>(c)) {
            ++m_p;
            return true;
        }
        return false;
    }
    // Compares the remaining length first, so memcmp cannot run past the end, and moves only on a
    // full match. It does not look at what follows: in "nullx" the x is refused by the comma or
    // bracket expected next.
    bool takeWord(std::string_view word)
    {
        if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            return false;
        m_p += word.size();
        return true;
    }
    bool next(char c)
    {
        skipWhitespace();
        return m_p < m_end && *m_p == static_cast<unsigned char>(c);
    }

    // Moves past plain bytes (kPlainByte), eight at a time where it can.
    void skipPlain()
    {
        constexpr quint64 kOnes = 0x0101010101010101;
        constexpr quint64 kHighs = 0x8080808080808080;
        // A zero byte in `v` sets its high bit here; a set bit can also stand
        // above a real zero, never alone, so no special byte is missed.
        const auto zeroByte = [](quint64 v) { return (v - kOnes) & ~v & kHighs; };
        // Copying with memcpy avoids an unaligned read. The loop needs eight whole bytes left; a
        // shorter tail goes to the table loop below.
        while (m_end - m_p >= 8) {
            quint64 word = 0;
            std::memcpy(&word, m_p, sizeof word);
            // Flags bytes below 0x20, quotes, backslashes and bytes from 0x80 up. For 0x1F,
            // subtracting 0x20 wraps to 0xFF and sets the high bit; for a space it gives 0 and
            // does not. XOR with a repeated quote turns a quote into the zero byte that zeroByte
            // finds.
            const quint64 special = ((word - kOnes * 0x20) & ~word & kHighs) | zeroByte(word ^ (kOnes * '"')) |
                                    zeroByte(word ^ (kOnes * '\\')) | (word & kHighs);
            if (special) break;
            m_p += 8;
        }
        // Walks to the exact byte that stopped the word loop. That loop only says that one of
        // eight is special, and a flag too many costs no more than a few steps here.
        while (m_p < m_end && kPlainByte[*m_p])
            ++m_p;
    }

    bool readKey(std::string_view &key);
    bool readString(QString &out);
    bool readEscapedRest(const unsigned char *start, QString &out);
    bool readTextOrNull(std::optional<QString> &out);
    bool readIntegerOrNull(std::optional<qint64> &out);
    bool readBoolOrNull(std::optional<bool> &out);
    // Reads an object's members in turn, calling `member(key)` at each value.
    template <typename OnMember> bool readObject(OnMember &&member);
    template <typename OnElement> bool readArrayOrNull(bool &isNull, OnElement &&element);
    bool readCustomField(QList<VaultCustomField> &out);
    bool readPasskey(QList<PasskeyCredential> &out);

    const unsigned char *m_p;
    const unsigned char *m_end;
    // The first sync mark among the passkey elements.
    std::optional<RecordSyncMark> m_mark;
    // Unescaped text is built here; wiped after each text and when the reader ends.
    SecureBytes m_scratch;
};

// The key is a view into the input, not a copy, so it is good only while those bytes live. An
// escape or a non-ASCII byte stops skipPlain before the closing quote and the key is refused,
// which loses nothing here because the known names are plain ASCII.
bool Reader::readKey(std::string_view &key)
{
    if (!take('"')) return false;
    const unsigned char *start = m_p;
    skipPlain();
    if (m_p == m_end || *m_p != '"') return false;
    key = std::string_view(reinterpret_cast<const char *>(start), static_cast<std::size_t>(m_p - start));
    ++m_p;
    return take(':');
}

// At the opening quote, white space already skipped.
bool Reader::readString(QString &out)
{
    // Steps over the quote without testing it; readTextOrNull has already done so.
    ++m_p;
    const unsigned char *start = m_p;
    while (m_p < m_end) {
        skipPlain();
        if (m_p == m_end) return false;
        const unsigned char c = *m_p;
        if (c == '"') {
            // Everything between the quotes has been checked as plain bytes or well-formed UTF-8,
            // so the slice is converted straight from the input with no copy in between.
            out = QString::fromUtf8(reinterpret_cast<const char *>(start), m_p - start);
            ++m_p;
            return true;
        }
        // From the first backslash on, the text can no longer be taken as one slice. The part
        // before it is already checked and is passed on by its start.
        if (c == '\\') return readEscapedRest(start, out);
        if (c < 0x80) return false; // a control character
        const std::size_t length = utf8LengthAt(m_p, m_end);
        if (length == 0) return false;
        m_p += length;
    }
    return false;
}

// Entered with m_p at the first backslash and `start` just behind the opening quote. The checked
// part is copied first, then the rest is added unescaped up to the closing quote.
bool Reader::readEscapedRest(const unsigned char *start, QString &out)
{
    m_scratch.clear();
    m_scratch.append(QByteArrayView(start, m_p - start));
    // Reads four hex digits, high one first: 20AC grows as 2, 20, 20A, 20AC. On a bad digit the
    // position has already moved, which does no harm because the failure ends the pass.
    const auto hex4 = [this](char32_t &value) {
        if (m_end - m_p < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char h = *m_p++;
            value <<= 4;
            if (h >= '0' && h <= '9')
                value |= h - '0';
            else if (h >= 'a' && h <= 'f')
                value |= h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
                value |= h - 'A' + 10;
            else
                return false;
        }
        return true;
    };
    while (m_p < m_end) {
        const unsigned char c = *m_p;
        if (c == '"') {
            out = QString::fromUtf8(m_scratch.constData(), m_scratch.size());
            m_scratch.clear();
            ++m_p;
            return true;
        }
        if (c < 0x20) return false;
        if (c >= 0x80) {
            const std::size_t length = utf8LengthAt(m_p, m_end);
            if (length == 0) return false;
            m_scratch.append(QByteArrayView(m_p, static_cast<qsizetype>(length)));
            m_p += length;
            continue;
        }
        if (c != '\\') {
            m_scratch.append(static_cast<char>(c));
            ++m_p;
            continue;
        }
        // A backslash as the last byte has nothing to escape; without this test the next line
        // would read past the end.
        if (++m_p == m_end) return false;
        const unsigned char e = *m_p++;
        switch (e) {
        case '"':
        case '\\':
        case '/':
            m_scratch.append(static_cast<char>(e));
            break;
        case 'b':
            m_scratch.append('\b');
            break;
        case 'f':
            m_scratch.append('\f');
            break;
        case 'n':
            m_scratch.append('\n');
            break;
        case 'r':
            m_scratch.append('\r');
            break;
        case 't':
            m_scratch.append('\t');
            break;
        case 'u': {
            char32_t unit = 0;
            if (!hex4(unit)) return false;
            // A low surrogate may come only as the second half of a pair, which is read below;
            // alone it has no UTF-8 form.
            if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                char32_t low = 0;
                if (!takeWord("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                // Each half carries ten bits. For D83D DE00: D83D - D800 is 3D, shifted to F400;
                // DE00 - DC00 is 200; with 10000 added this gives 1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(m_scratch, unit);
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// Null clears the value and still succeeds, so callers see a null member and an absent one alike.
// A number, boolean, array or object in its place stops the pass.
bool Reader::readTextOrNull(std::optional<QString> &out)
{
    skipWhitespace();
    if (m_p == m_end) return false;
    if (*m_p == 'n') {
        out.reset();
        return takeWord("null");
    }
    if (*m_p != '"') return false;
    QString text;
    if (!readString(text)) return false;
    out = std::move(text);
    return true;
}

// Integers of up to 18 digits, which every integer type here holds; longer
// ones, fractions and exponents stop the reader (the delimiter check after the
// value sees the digit, point or letter that follows).
bool Reader::readIntegerOrNull(std::optional<qint64> &out)
{
    skipWhitespace();
    if (m_p == m_end) return false;
    if (*m_p == 'n') {
        out.reset();
        return takeWord("null");
    }
    const bool negative = *m_p == '-';
    if (negative) ++m_p;
    if (m_p == m_end || *m_p < '0' || *m_p > '9') return false;
    qint64 value = 0;
    // A leading zero ends the number, as JSON has it: in 007 the second 0 is left over and then
    // refused as a delimiter.
    if (*m_p == '0') {
        ++m_p;
    } else {
        // Eighteen nines are below the qint64 limit of about 9.22e18, so neither the product nor
        // the negation can overflow. A nineteenth digit stays unread.
        for (int digits = 0; digits < 18 && m_p < m_end && *m_p >= '0' && *m_p <= '9'; ++digits)
            value = value * 10 + (*m_p++ - '0');
    }
    out = negative ? -value : value;
    return true;
}

bool Reader::readBoolOrNull(std::optional<bool> &out)
{
    skipWhitespace();
    if (m_p == m_end) return false;
    switch (*m_p) {
    case 'n':
        out.reset();
        return takeWord("null");
    case 't':
        // Set before the word is checked; on a mismatch the false result discards it with the
        // rest.
        out = true;
        return takeWord("true");
    case 'f':
        out = false;
        return takeWord("false");
    default:
        return false;
    }
}

// The callback must consume exactly one value. After a comma the loop demands another key, so
// {"a":1,} is refused. Since callbacks read fixed types, the nesting is bounded by this code and
// not by the text.
template <typename OnMember> bool Reader::readObject(OnMember &&member)
{
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
        std::string_view key;
        if (!readKey(key) || !member(key)) return false;
    } while (take(','));
    return take('}');
}

template <typename OnElement> bool Reader::readArrayOrNull(bool &isNull, OnElement &&element)
{
    skipWhitespace();
    // Reported to the caller because null and [] differ for custom fields: null lets the other
    // spelling of the member count, while an empty list does not.
    isNull = m_p < m_end && *m_p == 'n';
    if (isNull) return takeWord("null");
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
        // A null element is skipped, as the tree reader skips it.
        skipWhitespace();
        if (m_p < m_end && *m_p == 'n') {
            if (!takeWord("null")) return false;
        } else if (!element()) {
            return false;
        }
    } while (take(','));
    return take(']');
}

bool Reader::readCustomField(QList<VaultCustomField> &out)
{
    std::array<std::optional<QString>, kFieldMembers.size()> values;
    unsigned seen = 0;
    int hint = 0;
    const bool ok = readObject([&](std::string_view key) {
        const int index = indexOf(kFieldMembers, key, hint);
        // An unknown or repeated member refuses the whole envelope, not just this field, as the
        // false travels up through the array and object readers.
        if (index < 0 || (seen & (1u << index))) return false;
        seen |= 1u << index;
        return readTextOrNull(values[index]);
    });
    // The lambda below moves a value out, so each position may be asked for once.
    if (!ok) return false;
    // VaultCustomField::fromJson: a null or absent member reads as the null text.
    const auto text = [&](int index) { return values[index] ? std::move(*values[index]) : QString(); };
    QString id = text(0);
    // The name is trimmed, but id and value are kept as they came: blanks at the ends of a value
    // belong to it.
    QString name = trimmedCopy(text(1));
    QString value = text(2);
    // The names this version writes need neither trimming nor lower-casing.
    const QString typeName = text(3);
    const VaultCustomFieldType type = typeName == u"text"     ? VaultCustomFieldType::text
                                      : typeName == u"hidden" ? VaultCustomFieldType::hidden
                                      : typeName == u"url"    ? VaultCustomFieldType::url
                                                              : vaultCustomFieldTypeFromString(typeName);
    out.append(VaultCustomField(std::move(id), std::move(name), std::move(value), type));
    return true;
}

bool Reader::readPasskey(QList<PasskeyCredential> &out)
{
    // Indexed by PasskeyMember. The slots of the integer and boolean members stay empty, their
    // values being held in the variables below.
    std::array<std::optional<QString>, kPasskeyMemberCount> texts;
    std::optional<qint64> keyAlgorithm;
    std::optional<qint64> signCount;
    std::optional<bool> discoverable;
    std::optional<qint64> syncEditedAt;
    std::optional<qint64> syncBase;
    unsigned seen = 0;
    int hint = 0;
    const bool ok = readObject([&](std::string_view key) {
        const int index = indexOf(kPasskeyMembers, key, hint);
        if (index < 0 || (seen & (1u << index))) return false;
        seen |= 1u << index;
        switch (index) {
        case kSyncEditedAt:
            return readIntegerOrNull(syncEditedAt);
        case kSyncBase:
            return readIntegerOrNull(syncBase);
        case kKeyAlgorithm:
            return readIntegerOrNull(keyAlgorithm);
        case kSignCount:
            return readIntegerOrNull(signCount);
        case kDiscoverable:
            return readBoolOrNull(discoverable);
        default:
            return readTextOrNull(texts[index]);
        }
    });
    if (!ok) return false;

    // PasskeyCredential::fromJson for members that are texts, integers or
    // booleans: texts trimmed, null as absent, the same fallbacks.
    const auto text = [&](int index) { return trimmedCopy(std::move(texts[index])); };
    PasskeyCredentialFields fields;
    fields.credentialId = text(kCredentialId).value_or(QString());
    fields.rpId = text(kRpId).value_or(QString());
    // Needs rpId to be set already. The fallback serves an absent or null name; a blank one is
    // present and becomes empty. userDisplayName falls back to userName in the same way.
    fields.rpName = text(kRpName).value_or(fields.rpId);
    fields.userHandle = text(kUserHandle).value_or(QString());
    fields.userName = text(kUserName).value_or(QString());
    fields.userDisplayName = text(kUserDisplayName).value_or(fields.userName);
    // A number outside int, such as 3000000000, leaves the default of the fields in place; a bare
    // cast would turn it into some other algorithm number.
    if (keyAlgorithm && *keyAlgorithm >= std::numeric_limits<int>::min() &&
        *keyAlgorithm <= std::numeric_limits<int>::max())
        fields.keyAlgorithm = static_cast<int>(*keyAlgorithm);
    fields.privateKey = text(kPrivateKey).value_or(QString());
    if (signCount) fields.signCount = *signCount;
    if (discoverable) fields.discoverable = *discoverable;
    fields.createdAt = text(kCreatedAt).value_or(QString());
    fields.lastUsedAt = text(kLastUsedAt);
    if (fields.lastUsedAt && fields.lastUsedAt->isEmpty()) fields.lastUsedAt.reset();
    // An element without a usable credential id is dropped, yet the function returns true, so it
    // does not cost the other passkeys.
    if (!fields.credentialId.isEmpty()) {
        out.append(PasskeyCredential(std::move(fields)));
    } else if (!m_mark && !(seen & (1u << kCredentialId))) {
        // A mark needs a non-empty origin. The base counts from 1: a base of 0 or less is dropped
        // and the mark is kept without it.
        if (auto origin = text(kSyncOrigin); origin && !origin->isEmpty())
            m_mark = RecordSyncMark{std::move(*origin), syncEditedAt, text(kSyncEditedBy).value_or(QString()),
                                    syncBase && *syncBase >= 1 ? syncBase : std::nullopt};
    }
    return true;
}

std::optional<TotpRecordChanges> Reader::read()
{
    std::array<std::optional<QString>, kMemberCount> texts;
    std::optional<qint64> digits;
    std::optional<qint64> period;
    std::optional<bool> isArchived;
    std::optional<bool> isFavorite;
    std::optional<bool> isFavoriteCamel;
    QList<VaultCustomField> customFields;
    QList<VaultCustomField> customFieldsCamel;
    // Start as true so that a member that never comes is treated like one that is null.
    bool customFieldsNull = true;
    bool customFieldsCamelNull = true;
    QList<PasskeyCredential> passkeys;
    unsigned seen = 0;
    int hint = 0;
    const bool ok = readObject([&](std::string_view key) {
        const int index = indexOf(kMemberNames, key, hint);
        if (index < 0 || (seen & (1u << index))) return false;
        seen |= 1u << index;
        bool isNull = false;
        switch (index) {
        case kDigits:
            return readIntegerOrNull(digits);
        case kPeriod:
            return readIntegerOrNull(period);
        case kIsArchived:
            return readBoolOrNull(isArchived);
        case kIsFavorite:
            return readBoolOrNull(isFavorite);
        case kIsFavoriteCamel:
            return readBoolOrNull(isFavoriteCamel);
        case kCustomFields:
            return readArrayOrNull(customFieldsNull, [&] { return readCustomField(customFields); });
        case kCustomFieldsCamel:
            return readArrayOrNull(customFieldsCamelNull, [&] { return readCustomField(customFieldsCamel); });
        case kPasskeys:
            // Whether passkeys was null is not used afterwards: null, absent and [] all give an
            // empty list.
            return readArrayOrNull(isNull, [&] { return readPasskey(passkeys); });
        default:
            return readTextOrNull(texts[index]);
        }
    });
    // Only white space may follow the closing brace; leftover bytes refuse the text even though
    // the object itself was read.
    skipWhitespace();
    if (!ok || m_p != m_end) return std::nullopt;

    // The same choices as the tree reader in RecordEnvelope::apply.
    TotpRecordChanges changes;
    // "custom_fields" wins whenever it is an array, even an empty one: [] beside a filled
    // "customFields" gives no fields.
    changes.customFields = !customFieldsNull        ? std::move(customFields)
                           : !customFieldsCamelNull ? std::move(customFieldsCamel)
                                                    : QList<VaultCustomField>();
    changes.passkeys = std::move(passkeys);
    // No other unknown member can be lost here, because meeting one has already stopped the pass.
    changes.unknownEnvelopeFields = m_mark ? RecordSyncMarks::fieldsOf(*m_mark) : nlohmann::ordered_json::object();

    // The name falls back to an empty text, while the texts below stay none when absent or null.
    changes.name = trimmedCopy(std::move(texts[kName])).value_or(QString());
    changes.issuer = trimmedCopy(std::move(texts[kIssuer]));
    changes.secret = trimmedCopy(std::move(texts[kSecret]));
    changes.iconKey = trimmedCopy(std::move(texts[kIconKey]));
    changes.password = trimmedCopy(std::move(texts[kPassword]));
    changes.websiteUrl = trimmedCopy(std::move(texts[kWebsiteUrl]));
    changes.notes = trimmedCopy(std::move(texts[kNotes]));
    changes.folder = trimmedCopy(std::move(texts[kFolder]));

    // As they came, as the tree reader keeps them.
    constexpr qint64 kLow = std::numeric_limits<int>::min();
    constexpr qint64 kHigh = std::numeric_limits<int>::max();
    // Clamped before the cast so that a huge number cannot wrap: 99999999999 becomes 2147483647.
    // An absent or null member leaves the change unset.
    if (digits) changes.digits = static_cast<int>(std::clamp<qint64>(*digits, kLow, kHigh));
    if (period) changes.period = static_cast<int>(std::clamp<qint64>(*period, kLow, kHigh));

    TotpRecord::readAlgorithmName(changes, texts[kAlgorithm]);
    changes.isArchived = isArchived.value_or(false);
    // A present "is_favorite" decides even when it is false; "isFavorite" counts only when the
    // first is absent or null.
    changes.isFavorite = isFavorite ? *isFavorite : isFavoriteCamel.value_or(false);
    return changes;
}

} // namespace

namespace RecordEnvelopeFastReader {

// Each call has its own Reader, so calls share no state.
std::optional<TotpRecordChanges> read(QByteArrayView json)
{
    return Reader(json).read();
}

} // namespace RecordEnvelopeFastReader
