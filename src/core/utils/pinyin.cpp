#include "core/utils/pinyin.h"

#include <QLoggingCategory>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace Pinyin {

namespace {

Q_LOGGING_CATEGORY(lcPinyin, "qz.pinyin")

icu::UnicodeString toIcu(QStringView text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// "lǜ" -> "lv", "Zhōng" -> "zhong". Anything that is not plain letters once the
// marks are gone is no reading at all (ICU hands back a character it cannot read).
QString tonelessReading(const QString &latin)
{
    const QString decomposed = latin.normalized(QString::NormalizationForm_D);
    QString reading;
    reading.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed.at(i);
        if (c.category() == QChar::Mark_NonSpacing) continue;
        const bool umlaut = i + 1 < decomposed.size() && decomposed.at(i + 1) == QChar(0x0308);
        if (umlaut && (c == u'u' || c == u'U')) {
            reading.append(u'v');
            continue;
        }
        const char16_t lower = c.toLower().unicode();
        if (lower < u'a' || lower > u'z') return {};
        reading.append(QChar(lower));
    }
    return reading;
}

// ICU's transliterators cost about a tenth of a second to build and may not be
// shared between threads, so every thread builds its own once. Both look-ups
// are remembered per character: the set of characters is bounded and a
// transliteration call costs microseconds.
class Converter
{
public:
    static Converter &forThisThread()
    {
        thread_local Converter converter;
        return converter;
    }

    // The simplified form of a Chinese character (usually the character itself).
    const QString &simplified(QChar c)
    {
        auto it = m_simplified.constFind(c.unicode());
        if (it != m_simplified.constEnd()) return *it;
        QString result(c);
        if (icu::Transliterator *hantHans = transliterator(m_hantHans, "Hant-Hans")) {
            icu::UnicodeString text = toIcu(result);
            hantHans->transliterate(text);
            if (!text.isEmpty()) result = fromIcu(text);
        }
        return *m_simplified.insert(c.unicode(), result);
    }

    // The toneless first reading of a (simplified) Chinese character; empty
    // when the dictionary has none. Without the dictionary, the character itself.
    const QString &reading(QChar c)
    {
        auto it = m_readings.constFind(c.unicode());
        if (it != m_readings.constEnd()) return *it;
        QString result;
        if (icu::Transliterator *hanLatin = transliterator(m_hanLatin, "Han-Latin")) {
            icu::UnicodeString text = toIcu(QStringView(&c, 1));
            hanLatin->transliterate(text);
            result = tonelessReading(fromIcu(text));
        } else {
            result = QString(c);
        }
        return *m_readings.insert(c.unicode(), result);
    }

private:
    struct Slot
    {
        std::unique_ptr<icu::Transliterator> instance;
        bool tried = false;
    };

    static icu::Transliterator *transliterator(Slot &slot, const char *id)
    {
        if (!slot.tried) {
            slot.tried = true;
            UErrorCode status = U_ZERO_ERROR;
            slot.instance.reset(
                icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
            if (U_FAILURE(status)) {
                slot.instance.reset();
                qCWarning(lcPinyin) << "ICU transliterator" << id << "unavailable:" << u_errorName(status);
            }
        }
        return slot.instance.get();
    }

    Slot m_hanLatin;
    Slot m_hantHans;
    QHash<char16_t, QString> m_simplified;
    QHash<char16_t, QString> m_readings;
};

} // namespace

bool isChineseChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FA5) || u == 0x3007;
}

bool containsChinese(QStringView text)
{
    return std::any_of(text.begin(), text.end(), isChineseChar);
}

WordTable::WordTable(std::initializer_list<std::pair<QStringView, QStringView>> words)
{
    for (const auto &[word, reading] : words)
        add(word, reading);
}

void WordTable::add(QStringView word, QStringView reading)
{
    if (word.size() < 2) return;
    QList<Entry> &entries = m_byFirstChar[word.front()];
    auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.word == word; });
    if (same != entries.end()) {
        same->reading = reading.toString();
        return;
    }
    auto at = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.word.size() > word.size(); });
    entries.insert(at, Entry{word.toString(), reading.toString()});
}

std::optional<WordTable::Match> WordTable::shortestAt(QStringView text, qsizetype position) const
{
    if (position < 0 || position >= text.size()) return std::nullopt;
    auto it = m_byFirstChar.constFind(text.at(position));
    if (it == m_byFirstChar.constEnd()) return std::nullopt;
    const QStringView rest = text.sliced(position);
    for (const Entry &entry : *it) {
        if (rest.startsWith(entry.word)) return Match{entry.reading, entry.word.size()};
    }
    return std::nullopt;
}

const WordTable &WordTable::builtIn()
{
    // Only words whose dictionary reading, character by character, is wrong.
    static const WordTable table{
        // 行 reads "xing" alone.
        {u"银行", u"yinhang"},
        {u"行长", u"hangzhang"},
        {u"行业", u"hangye"},
        {u"行情", u"hangqing"},
        {u"工行", u"gonghang"},
        {u"农行", u"nonghang"},
        {u"中行", u"zhonghang"},
        {u"建行", u"jianhang"},
        {u"交行", u"jiaohang"},
        {u"招行", u"zhaohang"},
        {u"商行", u"shanghang"},
        {u"车行", u"chehang"},
        {u"琴行", u"qinhang"},
        // 重 reads "zhong" alone.
        {u"重庆", u"chongqing"},
        {u"重新", u"chongxin"},
        {u"重复", u"chongfu"},
        {u"重置", u"chongzhi"},
        // 长 reads "zhang" alone.
        {u"长城", u"changcheng"},
        {u"长沙", u"changsha"},
        {u"长春", u"changchun"},
        {u"长安", u"changan"},
        {u"长江", u"changjiang"},
        {u"长治", u"changzhi"},
        {u"长期", u"changqi"},
        {u"长途", u"changtu"},
        {u"长度", u"changdu"},
        // 厦 reads "sha", 藏 "cang", 乐 "le", 会 "hui", 都 "dou", 还 "hai".
        {u"厦门", u"xiamen"},
        {u"西藏", u"xizang"},
        {u"宝藏", u"baozang"},
        {u"音乐", u"yinyue"},
        {u"乐器", u"yueqi"},
        {u"乐团", u"yuetuan"},
        {u"会计", u"kuaiji"},
        {u"成都", u"chengdu"},
        {u"首都", u"shoudu"},
        {u"都市", u"dushi"},
        {u"还款", u"huankuan"},
        {u"还呗", u"huanbei"},
        // Place names.
        {u"蚌埠", u"bengbu"},
        {u"六安", u"luan"},
        {u"番禺", u"panyu"},
        // Others common in service names.
        {u"便宜", u"pianyi"},
        {u"了解", u"liaojie"},
        {u"单于", u"chanyu"},
        {u"传记", u"zhuanji"},
        {u"率领", u"shuailing"},
        {u"睡觉", u"shuijiao"},
        {u"空调", u"kongtiao"},
        {u"调整", u"tiaozheng"},
    };
    return table;
}

QString toPinyin(QStringView text, const WordTable &words)
{
    if (!containsChinese(text)) return text.toString();
    Converter &converter = Converter::forThisThread();

    // Simplified first, so that the word table (simplified) also matches
    // traditional writing. `chinese` marks the characters that came from a
    // Chinese one: a few simplify to characters outside the range.
    QString simplified;
    simplified.reserve(text.size());
    std::vector<bool> chinese;
    chinese.reserve(size_t(text.size()));
    for (const QChar c : text) {
        if (isChineseChar(c)) {
            const QString &form = converter.simplified(c);
            simplified.append(form);
            chinese.insert(chinese.end(), size_t(form.size()), true);
        } else {
            simplified.append(c);
            chinese.push_back(false);
        }
    }

    QString result;
    result.reserve(simplified.size() * 4);
    for (qsizetype i = 0; i < simplified.size();) {
        if (!chinese[size_t(i)]) {
            result.append(simplified.at(i));
            ++i;
            continue;
        }
        const std::optional<WordTable::Match> word = words.shortestAt(simplified, i);
        if (word && std::all_of(chinese.begin() + i, chinese.begin() + i + word->length, [](bool b) { return b; })) {
            result.append(word->reading);
            i += word->length;
            continue;
        }
        result.append(converter.reading(simplified.at(i)));
        ++i;
    }
    return result;
}

} // namespace Pinyin
