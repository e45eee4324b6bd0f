#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <optional>
#include <utility>

// Chinese text written as toneless pinyin, for alphabetical sort keys. Single
// characters take the first reading of ICU's Han-Latin dictionary; a small
// table of our own gives the word readings where that reading is wrong for a
// common word (ICU reads 银行 character by character as "yin xing").
namespace Pinyin {

// The characters that make a text Chinese: U+4E00..U+9FA5 and "〇" (U+3007).
bool isChineseChar(QChar c);
bool containsChinese(QStringView text);

// Words of two or more simplified characters with their readings (lower-case
// ASCII, "ü" written "v", no separators).
class WordTable
{
public:
    struct Match
    {
        QString reading;
        qsizetype length = 0; // in UTF-16 code units of the matched text
    };

    WordTable() = default;
    WordTable(std::initializer_list<std::pair<QStringView, QStringView>> words);

    // Adds or replaces a word. Words shorter than two characters are ignored:
    // single characters always take the dictionary's reading.
    void add(QStringView word, QStringView reading);

    // The shortest word that begins at `position` of `text`; none when no word does.
    std::optional<Match> shortestAt(QStringView text, qsizetype position) const;

    // The table used for sort keys: polyphones common in account and service
    // names (banks, cities, apps).
    static const WordTable &builtIn();

private:
    struct Entry
    {
        QString word;
        QString reading;
    };
    // Per first character, shortest word first.
    QHash<QChar, QList<Entry>> m_byFirstChar;
};

// Converts `text`: traditional characters become simplified first; then at
// each Chinese character a word of `words` that begins there takes its word
// reading, any other Chinese character its first dictionary reading (without
// tone marks, "ü" as "v"); readings are joined with no separator; characters
// that are not Chinese are kept as they are; a Chinese character without a
// reading is dropped. The case of the kept characters is not changed.
//
// Each thread creates its own ICU transliterators on first use (about a tenth
// of a second) and keeps them, with every character it has looked up, for the
// life of the thread. Should ICU's data be missing, Chinese characters are
// kept as they are. Never fails.
QString toPinyin(QStringView text, const WordTable &words = WordTable::builtIn());

} // namespace Pinyin
