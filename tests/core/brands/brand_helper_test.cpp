// Brand matching on real brand names, the scoring ties, the record resolver's
// order of attempts, the fallback initials and palette, and the memo limit.

#include "core/utils/brands/brand_helper.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace {

QString keyOf(const BrandDef *def)
{
    return def ? def->key : u"<none>"_s;
}

QString resolvedKey(const BrandInfo &info)
{
    for (const BrandDef &def : BrandHelper::definitions())
        if (def.icon == info.icon && def.color == info.color && def.bgColor == info.bgColor) return def.key;
    return info.initials ? u"initials:"_s + *info.initials : u"<none>"_s;
}

} // namespace

TEST(BrandHelper, CatalogueShape)
{
    const auto &rows = BrandHelper::definitions();
    ASSERT_EQ(rows.size(), 98);
    EXPECT_EQ(rows[0].key, u"google"_s);
    EXPECT_EQ(rows[39].key, u"battlenet"_s);
    EXPECT_EQ(rows[40].key, u"docker"_s);
    EXPECT_EQ(rows[64].key, u"obsidian"_s);
    EXPECT_EQ(rows[65].key, u"aliyun"_s);
    EXPECT_EQ(rows[87].key, u"12306"_s);
    EXPECT_EQ(rows[88].key, u"email"_s);
    EXPECT_EQ(rows[97].key, u"key"_s);
    QSet<QString> keys;
    int counts[4] = {};
    for (const BrandDef &def : rows) {
        EXPECT_FALSE(keys.contains(def.key)) << def.key.toStdString();
        keys.insert(def.key);
        EXPECT_EQ(def.key, def.key.toLower());
        const QStringList categories = {BrandCategory::popular, BrandCategory::developer, BrandCategory::chinaPlatforms,
                                        BrandCategory::general};
        ASSERT_TRUE(categories.contains(def.category)) << def.key.toStdString();
        ++counts[categories.indexOf(def.category)];
    }
    EXPECT_EQ(counts[0], 40);
    EXPECT_EQ(counts[1], 25);
    EXPECT_EQ(counts[2], 23);
    EXPECT_EQ(counts[3], 10);
    const BrandDef *finance = BrandHelper::findByKey(u"finance"_s);
    ASSERT_TRUE(finance);
    EXPECT_EQ(finance->keywords.size(), 91);
    EXPECT_EQ(finance->keywords.last(), u"天天基金"_s);
    EXPECT_EQ(BrandHelper::findByKey(u"email"_s)->keywords.size(), 23);
    EXPECT_EQ(BrandHelper::findByKey(u"server"_s)->keywords.size(), 53);
}

TEST(BrandHelper, MatchesRealBrandNames)
{
    struct Row
    {
        QString text;
        bool includeGeneric;
        QString expected;
    };
    const Row rows[] = {
        {u"GitHub"_s, false, u"github"_s},       // exact name
        {u"  Google  "_s, false, u"google"_s},   // trimmed
        {u"github (work)"_s, true, u"github"_s}, // brand token 710 beats generic work 640
        {u"work"_s, true, u"work"_s},
        {u"work"_s, false, u"<none>"_s},                 // generic rows only on request
        {u"office"_s, true, u"microsoft"_s},             // a keyword two rows list goes to the earlier
        {u"x"_s, false, u"twitter"_s},                   // a one-letter keyword as the whole text
        {u"x account"_s, false, u"<none>"_s},            // but not as a token
        {u"t.me/durov"_s, false, u"telegram"_s},         // dotted keyword at the start
        {u"https://t.me/durov"_s, false, u"telegram"_s}, // after a slash
        {u"bot.meet"_s, false, u"<none>"_s},             // after a letter it does not count
        {u"qq邮箱"_s, true, u"tencent"_s},
        {u"企业邮箱"_s, true, u"email"_s},
        {u"招商银行信用卡"_s, true, u"finance"_s}, // CJK keyword inside a longer text
        {u"Amazon Web Services"_s, false, u"amazon"_s},
        {u"accounts.google.com"_s, false, u"google"_s},
        {u"My Steam account"_s, false, u"steam"_s},
        {u"steampowered"_s, false, u"steam"_s},
        {u"Binance 币安"_s, false, u"binance"_s},
        {u"微信公众号"_s, false, u"wechat"_s},
        {u"com.tencent.mm"_s, false, u"wechat"_s},
        {u"BitwardenVault"_s, false, u"vault"_s}, // a long keyword inside a word
        {u"Acme Widgets"_s, true, u"<none>"_s},   // a miss
        {u"Acme Corp"_s, true, u"work"_s},        // "corp" is a word of the generic work row
        {u"   "_s, true, u"<none>"_s},
    };
    for (const Row &row : rows)
        EXPECT_EQ(keyOf(BrandHelper::matchDef(row.text, row.includeGeneric)), row.expected)
            << row.text.toStdString() << (row.includeGeneric ? " (with generic rows)" : "");
    EXPECT_EQ(BrandHelper::matchDef(std::nullopt), nullptr);
}

TEST(BrandHelper, ResolvesRecordsInOrder)
{
    struct Row
    {
        const char *rule;
        std::optional<QString> issuer;
        QString name;
        std::optional<QString> iconKey;
        std::optional<QString> website;
        std::optional<QString> folder;
        QString expected;
    };
    const Row rows[] = {
        {"icon key by key", u"Google"_s, u"bob"_s, u" GitHub "_s, {}, {}, u"github"_s},
        {"icon key matched with generic rows", {}, u"bob"_s, u"webmail"_s, {}, {}, u"email"_s},
        {"issuer", u"Dropbox"_s, u"bob@example.com"_s, {}, {}, {}, u"dropbox"_s},
        {"website after the issuer", u"Acme"_s, u"bob"_s, {}, u"https://gitlab.com/users/sign_in"_s, {}, u"gitlab"_s},
        {"bare name before the @", u"Acme"_s, u"notion@acme.example"_s, {}, {}, {}, u"notion"_s},
        {"mail label with a full address", u"邮箱"_s, u"bob@163.com"_s, {}, {}, {}, u"netease"_s},
        {"an address as issuer is not usable: website first",
         u"bob@gmail.com"_s,
         u"Steam"_s,
         {},
         u"https://store.steampowered.com"_s,
         {},
         u"steam"_s},
        {"a phone number as issuer is not usable", u"+8613800138000"_s, u"Zhihu"_s, {}, {}, {}, u"zhihu"_s},
        {"an IPv4 address with scheme and port",
         u"Router"_s,
         u"admin"_s,
         {},
         u"http://192.168.1.1:8080"_s,
         {},
         u"server"_s},
        {"an education host", u"Portal"_s, u"s123"_s, {}, u"https://mail.tsinghua.edu.cn"_s, {}, u"education"_s},
        {"a government host", u"Portal"_s, u"s123"_s, {}, u"https://www.example.gov"_s, {}, u"work"_s},
        {"generic rows last, folder included", u"Acme"_s, u"bob"_s, {}, {}, u"银行"_s, u"finance"_s},
        {"no match: initials of the issuer", u"Acme Widgets"_s, u"bob"_s, {}, {}, {}, u"initials:AW"_s},
        {"no match and no issuer: initials of the name", {}, u"zed_q"_s, {}, {}, {}, u"initials:ZQ"_s},
        {"an address issuer gives way to a plain name", u"bob@acme.example"_s, u"Quux"_s, {}, {}, {}, u"initials:QU"_s},
        {"nothing at all", u""_s, u"@"_s, {}, {}, {}, u"initials:?"_s},
    };
    for (const Row &row : rows) {
        const auto info = BrandHelper::resolve(row.issuer, row.name, row.iconKey, row.website, row.folder);
        ASSERT_TRUE(info) << row.rule;
        EXPECT_EQ(resolvedKey(*info), row.expected) << row.rule;
    }
}

TEST(BrandHelper, FallbackInitialsAndPalette)
{
    const auto info = BrandHelper::resolve(u"Acme Widgets"_s, u"bob"_s);
    uint sum = 0;
    for (const char32_t c : u"Acme Widgets"_s.toUcs4())
        sum += c;
    const auto &[color, background] = BrandHelper::fallbackPalette().at(sum % 10);
    EXPECT_EQ(info->color, color);
    EXPECT_EQ(info->bgColor, background);
    EXPECT_EQ(info->icon, u"symbol:shield_rounded"_s);
    EXPECT_FALSE(info->darkColor || info->darkBgColor);

    struct Row
    {
        QString text;
        QString initials;
    };
    const Row rows[] = {
        {u"Acme Corp"_s, u"AC"_s},
        {u"acme"_s, u"AC"_s},
        {u"bob.smith@x.com"_s, u"BS"_s},
        {u"@foo"_s, u"FO"_s},
        {u"  "_s, u"?"_s},
        {u"@"_s, u"?"_s},
        {u"知乎 问答"_s, u"知问"_s},
        {u"a"_s, u"A"_s},
        {u"--"_s, u"--"_s},
        {u"e\u0301cole x"_s, u"E\u0301X"_s}, // a combining accent stays with its letter
        {u"👍🏽ok"_s, u"👍🏽O"_s},   // an emoji with its skin tone is one character
    };
    for (const Row &row : rows)
        EXPECT_EQ(BrandHelper::extractInitials(row.text), row.initials) << row.text.toStdString();
}

TEST(BrandHelper, ThemeColours)
{
    const BrandDef *github = BrandHelper::findByKey(u"github"_s);
    EXPECT_EQ(github->getIconColor(false), QColor(0x24, 0x29, 0x2F));
    EXPECT_EQ(github->getIconColor(true), QColor(Qt::white));
    EXPECT_EQ(github->getBackgroundColor(true), QColor(0x2D, 0x33, 0x3B));

    const BrandDef *google = BrandHelper::findByKey(u"google"_s);
    const QColor icon = google->getIconColor(true);
    EXPECT_EQ(icon.rgb(), QColor(0x42, 0x85, 0xF4).rgb());
    EXPECT_NEAR(icon.alphaF(), 0.95, 0.01);
    EXPECT_NEAR(google->getBackgroundColor(true).alphaF(), 0.2, 0.01);

    BrandInfo dark;
    dark.color = 0xFF101010;
    dark.bgColor = 0xFFEEEEEE;
    EXPECT_EQ(dark.getIconColor(true), QColor(Qt::white));
    EXPECT_EQ(dark.getBackgroundColor(true).rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(dark.getBackgroundColor(true).alphaF(), 0.12, 0.01);
    dark.darkColor = 0xFF00FF00;
    EXPECT_NEAR(dark.getBackgroundColor(true).alphaF(), 0.15, 0.01);
    EXPECT_EQ(dark.getBackgroundColor(false), QColor(0xEE, 0xEE, 0xEE));
}

TEST(BrandHelper, MemoKeepsTheLatest1024)
{
    const auto first = BrandHelper::resolve(u"memo-first"_s, u"x"_s);
    EXPECT_EQ(BrandHelper::resolve(u"memo-first"_s, u"x"_s), first);
    // null and empty are different requests
    EXPECT_NE(BrandHelper::resolve(u"memo-first"_s, u"x"_s, u""_s), first);
    for (int i = 0; i < 1024; ++i)
        BrandHelper::resolve(u"memo-filler-%1"_s.arg(i), u"x"_s);
    const auto again = BrandHelper::resolve(u"memo-first"_s, u"x"_s);
    EXPECT_NE(again, first); // evicted and built anew
    EXPECT_EQ(again->initials, first->initials);
    EXPECT_EQ(BrandHelper::resolve(u"memo-filler-1023"_s, u"x"_s), BrandHelper::resolve(u"memo-filler-1023"_s, u"x"_s));
}
