/*
 * Finds the catalogue row that fits a text and turns a record's fields into a glyph with colours.
 * matchDef lower-cases the text, looks for an exact hit and otherwise scores the rows of an index
 * built once from the catalogue. resolve tries the icon key, brand matches, address patterns and
 * generic rows in turn, and ends with initials on a palette colour. Both remember their results in
 * mutex-guarded tables. The index and the match table hold pointers into the catalogue list, so
 * that list must not change once built.
 */
#include "core/utils/brands/brand_helper.h"

#include "core/utils/brands/brand_catalog.h"
#include "core/utils/text_utils.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <cmath>
#include <deque>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype kMemoLimit = 1024;
// Worth five characters of match length at 10 points each: a brand hit on a 4-letter token scores
// 600 + 40 + 50 = 690 and beats a generic row hit on 8 letters at 680.
constexpr int kBrandBias = 50;

bool isCjk(QChar c)
{
    return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5;
}

bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

bool isLowerAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

bool containsCjk(const QString &text)
{
    return std::any_of(text.begin(), text.end(), isCjk);
}

// Address parts that say nothing about the brand: of "www", "example" and "com" only the middle
// one stays. Exact and dotted-keyword matches read the whole text and still see these words.
const QSet<QString> &stopWords()
{
    static const QSet<QString> words = {u"http"_s, u"https"_s, u"androidapp"_s, u"www"_s,    u"com"_s,
                                        u"cn"_s,   u"net"_s,   u"org"_s,        u"io"_s,     u"co"_s,
                                        u"me"_s,   u"cc"_s,    u"xyz"_s,        u"top"_s,    u"vip"_s,
                                        u"app"_s,  u"dev"_s,   u"site"_s,       u"online"_s, u"tech"_s};
    return words;
}

// Splits a trimmed, lower-cased text into its words: runs of ASCII letters,
// digits and CJK characters, stop words dropped; a word that mixes Latin or
// digits with CJK also gives each of its runs.
QSet<QString> tokenize(const QString &text)
{
    QSet<QString> tokens;
    const auto &stop = stopWords();
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && !isAsciiAlnum(text[i]) && !isCjk(text[i]))
            ++i;
        const qsizetype start = i;
        while (i < n && (isAsciiAlnum(text[i]) || isCjk(text[i])))
            ++i;
        if (i == start) continue;
        const QString part = text.mid(start, i - start);
        if (!stop.contains(part)) tokens.insert(part);
        // Cuts a mixed word at each change of script: "abc邮箱" adds "abc" and "邮箱" beside the whole
        // word. A single run equals the word handled above.
        QStringList runs;
        qsizetype r = 0;
        while (r < part.size()) {
            const bool cjk = isCjk(part[r]);
            const qsizetype runStart = r;
            while (r < part.size() && isCjk(part[r]) == cjk)
                ++r;
            runs.append(part.mid(runStart, r - runStart));
        }
        if (runs.size() >= 2)
            for (const QString &run : std::as_const(runs))
                if (!stop.contains(run)) tokens.insert(run);
    }
    return tokens;
}

struct CompiledDef
{
    const BrandDef *def = nullptr;
    int bias = 0;
    QSet<QString> tokens;
    QStringList dottedKeywords;
    QStringList substringKeywords;
};

struct BrandIndex
{
    QHash<QString, const BrandDef *> byKey;
    // Two exact tables are needed because a text shared by a generic row and a later brand must
    // still find the brand when generic rows are left out.
    QHash<QString, const BrandDef *> exactAll;
    QHash<QString, const BrandDef *> exactNonGeneric;
    QList<CompiledDef> compiledAll;
    QList<CompiledDef> compiledNonGeneric;

    BrandIndex()
    {
        for (const BrandDef &def : BrandCatalog::rows()) {
            const bool generic = def.isGeneric();
            byKey.insert(def.key.toLower(), &def); // QHash::insert replaces; keys are unique
            QStringList texts = {def.key.toLower(), def.name.toLower()};
            if (def.nameEn) texts.append(def.nameEn->toLower());
            CompiledDef compiled;
            compiled.def = &def;
            compiled.bias = generic ? 0 : kBrandBias;
            for (const QString &text : std::as_const(texts))
                compiled.tokens.insert(text);
            for (const QString &keyword : def.keywords) {
                const QString lower = keyword.toLower();
                texts.append(lower);
                const bool cjk = containsCjk(lower);
                // A one-character keyword outside CJK counts only as an exact text; as a token it
                // would hit wherever that character stands alone.
                if (lower.size() != 1 || cjk) compiled.tokens.insert(lower);
                if (lower.contains(u'.')) compiled.dottedKeywords.append(lower);
                // Substring hits are the loosest, so a brand's Latin keyword needs five
                // characters; a shorter one such as "line" would turn up inside "online". Generic
                // rows join only with keywords that contain CJK.
                if ((cjk && lower.size() >= 2) || (!cjk && !generic && lower.size() >= 5))
                    compiled.substringKeywords.append(lower);
            }
            for (const QString &text : std::as_const(texts)) {
                // The first row to claim a text keeps it, so catalogue order settles shared
                // keywords.
                if (!exactAll.contains(text)) exactAll.insert(text, &def);
                if (!generic && !exactNonGeneric.contains(text)) exactNonGeneric.insert(text, &def);
            }
            compiledAll.append(compiled);
            if (!generic) compiledNonGeneric.append(std::move(compiled));
        }
    }
};

const BrandIndex &index()
{
    static const BrandIndex built;
    return built;
}

// Takes the highest single hit, not a sum, so many weak hits can't outweigh a strong one; 0 means
// no hit. A six-letter token of a brand gives 600 + 60 + 50 = 710. The base points aren't strict
// tiers: a very long token can pass a short dotted keyword.
int scoreRow(const CompiledDef &row, const QString &text, const QSet<QString> &tokens)
{
    int best = 0;
    for (const QString &keyword : row.dottedKeywords) {
        const qsizetype at = text.indexOf(keyword);
        if (at < 0) continue;
        // The keyword must not start inside a longer word: "ample.com" is found in "example.com"
        // at index 2, but the "x" before it rules it out.
        if (at == 0 || !isLowerAlnum(text[at - 1])) best = std::max(best, 800 + 10 * int(keyword.size()) + row.bias);
    }
    for (const QString &token : tokens)
        if (row.tokens.contains(token)) best = std::max(best, 600 + 10 * int(token.size()) + row.bias);
    for (const QString &keyword : row.substringKeywords)
        if (text.contains(keyword)) best = std::max(best, 300 + 10 * int(keyword.size()) + row.bias);
    return best;
}

const BrandDef *matchUncached(const QString &text, bool includeGeneric)
{
    const BrandIndex &idx = index();
    const auto &exact = includeGeneric ? idx.exactAll : idx.exactNonGeneric;
    if (const auto it = exact.constFind(text); it != exact.constEnd()) return it.value();
    const QSet<QString> tokens = tokenize(text);
    const BrandDef *best = nullptr;
    int bestScore = 0;
    for (const CompiledDef &row : includeGeneric ? idx.compiledAll : idx.compiledNonGeneric) {
        const int score = scoreRow(row, text, tokens);
        // Strictly greater keeps the earlier row on a tie, and starting from 0 leaves null when no
        // row scores.
        if (score > bestScore) {
            bestScore = score;
            best = row.def;
        }
    }
    return best;
}

// A table that keeps insertion order and drops its oldest entry before a new
// one goes into a full table.
template <typename Value> class Memo
{
public:
    // Returns a copy made under the lock, so a later eviction can't touch it. nullopt means not
    // stored, while a stored null pointer is a valid "no match" answer.
    std::optional<Value> find(const QString &key)
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd()) return std::nullopt;
        return it.value();
    }

    void store(const QString &key, const Value &value)
    {
        QMutexLocker lock(&m_mutex);
        // Two threads may miss on the same key and both compute it. Queuing the key twice would
        // leave m_order out of step with the table, and evictions would then remove the wrong
        // number of entries.
        if (m_values.contains(key)) return;
        if (m_values.size() >= kMemoLimit) {
            m_values.remove(m_order.front());
            m_order.pop_front();
        }
        m_values.insert(key, value);
        m_order.push_back(key);
    }

private:
    QMutex m_mutex;
    QHash<QString, Value> m_values;
    std::deque<QString> m_order;
};

Memo<const BrandDef *> &matchMemo()
{
    static Memo<const BrandDef *> memo;
    return memo;
}

Memo<std::shared_ptr<const BrandInfo>> &resolveMemo()
{
    static Memo<std::shared_ptr<const BrandInfo>> memo;
    return memo;
}

bool isEmailOrPhone(const QString &text)
{
    static const QRegularExpression phone(u"^\\+?\\d{7,}$"_s);
    return text.contains(u'@') || phone.match(text).hasMatch();
}

// The Chinese words count anywhere in the label, the Latin ones only as the whole label, so
// "mailroom" is no match. For such labels resolveUncached also tries the full account name, whose
// domain may tell the provider.
bool isGenericEmailLabel(const QString &issuer)
{
    const QString lower = issuer.toLower();
    return lower.contains(u"邮箱"_s) || lower.contains(u"邮件"_s) || lower == u"email"_s || lower == u"mail"_s ||
           lower == u"webmail"_s;
}

// Chooses the text behind the fallback initials and colour: issuer "1234567" with name "Work"
// gives "Work", but a name containing "@" doesn't replace the issuer.
QString providerName(const QString &issuer, const QString &name)
{
    if (issuer.isEmpty()) return name;
    if (isEmailOrPhone(issuer) && !name.isEmpty() && !name.contains(u'@')) return name;
    return issuer;
}

std::shared_ptr<const BrandInfo> toBrandInfo(const BrandDef &def)
{
    auto info = std::make_shared<BrandInfo>();
    info->icon = def.icon;
    info->color = def.color;
    info->bgColor = def.bgColor;
    info->darkColor = def.darkColor;
    info->darkBgColor = def.darkBgColor;
    return info;
}

QString memoKey(std::initializer_list<const std::optional<QString> *> parts)
{
    // Unit and record separators keep ("a", "b") apart from ("a\x1fb") and
    // null apart from empty.
    QString key;
    for (const auto *part : parts) {
        if (part->has_value())
            key += u'\x1f' + **part;
        else
            key += u'\x1e';
    }
    return key;
}

std::shared_ptr<const BrandInfo> resolveUncached(const std::optional<QString> &issuerArg, const QString &nameArg,
                                                 const std::optional<QString> &iconKeyArg,
                                                 const std::optional<QString> &websiteArg,
                                                 const std::optional<QString> &folderArg)
{
    // A key that names no row is tried as free text; if that fails too, the record's other fields
    // decide.
    if (!TextUtils::isBlank(iconKeyArg)) {
        if (const BrandDef *def = BrandHelper::findByKey(*iconKeyArg)) return toBrandInfo(*def);
        if (const BrandDef *def = BrandHelper::matchDef(iconKeyArg, true)) return toBrandInfo(*def);
    }
    const QString issuer = TextUtils::trimmed(issuerArg.value_or(QString()));
    const QString name = TextUtils::trimmed(nameArg);
    const QString website = TextUtils::trimmed(websiteArg.value_or(QString()));
    const QString folder = TextUtils::trimmed(folderArg.value_or(QString()));
    // Keeps the part before the "@", so "user@host" becomes "user" and the mail domain doesn't
    // pass for the brand.
    const qsizetype at = name.indexOf(u'@');
    const QString bareName = at < 0 ? name : TextUtils::trimmed(name.left(at));
    const bool issuerUsable = !issuer.isEmpty() && !isEmailOrPhone(issuer);

    auto tryMatch = [](const QString &text, bool generic) -> const BrandDef * {
        if (text.isEmpty()) return nullptr;
        return BrandHelper::matchDef(text, generic);
    };

    // The first text with a brand wins, whatever later ones would score. An address or phone
    // number as issuer says little, so it moves behind the website and bare name. The full name,
    // domain included, comes last, and only for an unusable issuer or a mail label.
    QStringList brandTexts;
    if (issuerUsable) {
        brandTexts = {issuer, website, bareName};
        if (isGenericEmailLabel(issuer) && name.contains(u'@')) brandTexts.append(name);
    } else {
        brandTexts = {website, bareName, issuer, name};
    }
    for (const QString &text : std::as_const(brandTexts))
        if (const BrandDef *def = tryMatch(text, false)) return toBrandInfo(*def);

    // Runs before the generic rows so that the form of an address outranks their keywords:
    // "localhost" gives the "server" row. A pattern whose key isn't in the catalogue is passed
    // over.
    const QString joined = TextUtils::trimmed(QString(website + u' ' + issuer + u' ' + bareName));
    if (!joined.isEmpty()) {
        static const QList<std::pair<QRegularExpression, QString>> classes = {
            {QRegularExpression(u"(\\b(?:\\d{1,3}\\.){3}\\d{1,3}\\b|\\blocalhost\\b|\\.local\\b|\\.lan\\b)"_s,
                                QRegularExpression::CaseInsensitiveOption),
             u"server"_s},
            {QRegularExpression(u"\\.(edu|edu\\.cn|ac\\.cn)\\b"_s, QRegularExpression::CaseInsensitiveOption),
             u"education"_s},
            {QRegularExpression(u"\\.(gov|gov\\.cn)\\b"_s, QRegularExpression::CaseInsensitiveOption), u"work"_s},
        };
        for (const auto &[pattern, key] : classes)
            if (pattern.match(joined).hasMatch())
                if (const BrandDef *def = BrandHelper::findByKey(key)) return toBrandInfo(*def);
    }

    // The folder takes part only here, as the weakest hint. Brands are scored along with generic
    // rows, so a folder name can still yield a brand.
    for (const QString &text : {issuer, website, bareName, folder})
        if (const BrandDef *def = tryMatch(text, true)) return toBrandInfo(*def);

    const QString provider = providerName(issuer, name);
    // Summing code points gives a provider the same colour in every run, which a randomly seeded
    // hash wouldn't: "Ab" is 65 + 98 = 163, and 163 % 10 picks entry 3. An empty provider gets
    // entry 0. The 10 must match the palette's length.
    quint64 sum = 0;
    for (const char32_t codePoint : provider.toUcs4())
        sum += codePoint;
    const auto &[color, background] = BrandHelper::fallbackPalette().at(qsizetype(sum % 10));
    auto info = std::make_shared<BrandInfo>();
    info->icon = u"symbol:shield_rounded"_s;
    info->color = color;
    info->bgColor = background;
    info->initials = BrandHelper::extractInitials(provider);
    return info;
}

// The first `count` user-perceived characters of a text.
QString leadingGraphemes(const QString &text, int count)
{
    // Cuts at grapheme boundaries, since a plain left(count) could split a surrogate pair or part
    // a letter from its accent. A shorter text comes back whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    return text.left(end);
}

} // namespace

const BrandDef *BrandHelper::matchDef(const std::optional<QString> &text, bool includeGeneric)
{
    if (TextUtils::isBlank(text)) return nullptr;
    const QString lower = TextUtils::trimmed(*text).toLower();
    // The prefix keeps answers with and without generic rows apart, as one text can give different
    // rows.
    const QString key = (includeGeneric ? u"1"_s : u"0"_s) + lower;
    if (const auto hit = matchMemo().find(key)) return *hit;
    const BrandDef *def = matchUncached(lower, includeGeneric);
    matchMemo().store(key, def);
    return def;
}

std::shared_ptr<const BrandInfo> BrandHelper::resolve(const std::optional<QString> &issuer, const QString &name,
                                                      const std::optional<QString> &iconKey,
                                                      const std::optional<QString> &websiteUrl,
                                                      const std::optional<QString> &folder)
{
    const std::optional<QString> nameArg = name;
    // Every argument that resolveUncached reads must be in the key, or different records would
    // share a result. The arguments go in untrimmed, so texts that differ only in outer spaces are
    // resolved separately.
    const QString key = memoKey({&issuer, &nameArg, &iconKey, &websiteUrl, &folder});
    if (const auto hit = resolveMemo().find(key)) return *hit;
    auto info = resolveUncached(issuer, name, iconKey, websiteUrl, folder);
    resolveMemo().store(key, info);
    return info;
}

const QList<BrandDef> &BrandHelper::definitions()
{
    return BrandCatalog::rows();
}

const BrandDef *BrandHelper::findByKey(const QString &key)
{
    return index().byKey.value(TextUtils::trimmed(key).toLower(), nullptr);
}

QString BrandHelper::extractInitials(const QString &text)
{
    const QString trimmed = TextUtils::trimmed(text);
    if (trimmed.isEmpty()) return u"?"_s;
    QString base = TextUtils::trimmed(trimmed.left(trimmed.indexOf(u'@') < 0 ? trimmed.size() : trimmed.indexOf(u'@')));
    // Reached when nothing precedes the "@": "@foo" falls back to "foo" and gives "FO".
    if (base.isEmpty()) base = TextUtils::trimmed(QString(trimmed).remove(u'@'));
    if (base.isEmpty()) return u"?"_s;
    static const QRegularExpression separators(u"[\\s_\\-.]+"_s, QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = base.split(separators, Qt::SkipEmptyParts);
    // "foo_bar" gives "FB" and "foo" gives "FO". A text of separators alone, such as "--", has no
    // words and keeps its own first characters.
    QString initials;
    if (words.size() >= 2)
        initials = leadingGraphemes(words[0], 1) + leadingGraphemes(words[1], 1);
    else if (words.size() == 1)
        initials = leadingGraphemes(words[0], 2);
    else
        initials = leadingGraphemes(base, 2);
    return initials.isEmpty() ? u"?"_s : initials.toUpper();
}

const QList<std::pair<QRgb, QRgb>> &BrandHelper::fallbackPalette()
{
    // Entries are picked by index, so reordering them recolours the fallback icons.
    static const QList<std::pair<QRgb, QRgb>> palette = {
        {0xFF3B82F6, 0xFFEFF6FF}, {0xFF8B5CF6, 0xFFF5F3FF}, {0xFF10B981, 0xFFECFDF5}, {0xFFF59E0B, 0xFFFFFBEB},
        {0xFFEC4899, 0xFFFDF2F8}, {0xFF06B6D4, 0xFFECFEFF}, {0xFF6366F1, 0xFFEEF2FF}, {0xFFF97316, 0xFFFFF7ED},
        {0xFF14B8A6, 0xFFF0FDFA}, {0xFFEF4444, 0xFFFEF2F2},
    };
    return palette;
}

// Undoes the sRGB curve per channel, then weights the channels: pure red gives 0.2126, pure blue
// 0.0722 and white 1.
double BrandColors::relativeLuminance(QRgb color)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(color)) + 0.7152 * channel(qGreen(color)) + 0.0722 * channel(qBlue(color));
}

namespace {
QColor withOpacity(QRgb color, double opacity)
{
    QColor out = QColor::fromRgb(qRed(color), qGreen(color), qBlue(color));
    out.setAlphaF(float(opacity));
    return out;
}
constexpr double kDarkLuminance = 0.15;
} // namespace

// fromRgba keeps the stored alpha byte, so row colours need it set: 0x3B82F6 without the leading
// FF would be invisible.
QColor BrandColors::iconColor(QRgb color, std::optional<QRgb> darkColor, bool isDark)
{
    if (!isDark) return QColor::fromRgba(color);
    if (darkColor) return QColor::fromRgba(*darkColor);
    if (relativeLuminance(color) < kDarkLuminance) return QColor(Qt::white);
    return withOpacity(color, 0.95);
}

QColor BrandColors::backgroundColor(QRgb color, QRgb bgColor, std::optional<QRgb> darkColor,
                                    std::optional<QRgb> darkBgColor, bool isDark)
{
    if (!isDark) return QColor::fromRgba(bgColor);
    if (darkBgColor) return QColor::fromRgba(*darkBgColor);
    // Tested before the luminance of the base colour because the icon uses the dark colour as
    // well, and the tile should match it.
    if (darkColor) return withOpacity(*darkColor, 0.15);
    if (relativeLuminance(color) >= kDarkLuminance) return withOpacity(color, 0.2);
    return withOpacity(0xFFFFFFFF, 0.12);
}
