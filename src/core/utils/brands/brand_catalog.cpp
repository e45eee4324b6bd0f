// The brand catalogue as data: one row per brand, in catalogue order.
// Columns: key, name, English name, category, keywords, icon, colour,
// background, dark colour, dark background.
//
// Keywords are what users type for the brand: the key, other spellings and
// product names, the Chinese name, and domain or app-identifier forms (a
// keyword with a dot only counts at the start of a text or after a
// non-alphanumeric character; one Latin letter counts only as the whole text).

#include "core/utils/brands/brand_catalog.h"

namespace {

// One table row in a form that costs no QString conversion: literals, a reference and plain
// numbers. It is an aggregate filled by position, so the order of the members is the order of the
// columns, and a member added in the middle shifts every row. The compiler catches a shift only
// where the types differ. Swapping key with name, or color with bgColor, still compiles, because
// the neighbours share a type. Rows are meant to be read in place inside build(), not kept, since
// some members refer to storage they do not own.
struct Row
{
    // Identifier of the brand, in ASCII. build() does not add it to the keywords, so a row whose
    // key should also count as a keyword has to list it again, as the google row does. The vault
    // row does not: its keywords are names of password managers, and "vault" alone is not among
    // them.
    const char *key;
    // Display name in UTF-8, which may be Chinese, Latin or a mix, as in "Gitee 码云".
    const char *name;
    // Null when there is no separate English name, as for "GitHub". It is set where the main name
    // contains Chinese: "Gitee 码云" has "Gitee" here. Write nullptr rather than leaving the column
    // out, because the next initializer is a QString and would not fit a const char pointer.
    const char *nameEn;
    // A reference, so the row copies no string. It must be bound when the row is initialised, and
    // it makes Row impossible to assign to. The string it refers to has to outlive the row.
    const QString &category;
    // Lets every row have its own number of keywords without a heap allocation. The list does not
    // own its elements: they sit in a hidden array that lives as long as the rows table it was
    // initialised in. A copy of a Row would still point into that array, so neither a Row nor this
    // list may be used after build() returns.
    std::initializer_list<const char *> keywords;
    // A prefix and a name separated by a colon. Rows of the general category use "symbol:", as in
    // "symbol:mail", and the other rows use "logo:" followed by a brand name. Nothing here parses
    // or checks the text, so a misspelt prefix or name passes through unnoticed.
    const char *icon;
    // QRgb is laid out as 0xAARRGGBB. In 0xFF4285F4 the alpha is FF, fully opaque, with red 66,
    // green 133 and blue 244. Leaving out the leading FF would still compile but give alpha 0, a
    // fully transparent colour.
    QRgb color;
    // Stored, not computed from color. In many rows it is about one tenth of the colour over
    // white: amazon's 0xFFFF9900 gives red 255, green 0.9 * 255 + 0.1 * 153 = 245 and blue 230,
    // which is 0xFFFFF5E6. Other rows, google among them, differ from that, so whoever changes
    // color has to choose this value again by hand.
    QRgb bgColor;
    // Optional because no number could stand for "not set": 0 is itself a valid QRgb, transparent
    // black. Rows fill it where the normal colour is black or very dark, as with github, whose
    // 0xFF24292F becomes white. The table sets this and darkBgColor together or leaves both empty,
    // and a new row should keep to that.
    std::optional<QRgb> darkColor;
    // As the last member, this could be left out of a row and would silently be empty, so the rows
    // write std::nullopt to show that it is intended. In the steam row it equals the normal color,
    // 0xFF1B2838, while darkColor turns to a light blue.
    std::optional<QRgb> darkBgColor;
};

// Works in two stages: the literals are laid out in a local table, then each row is turned into a
// BrandDef that owns its strings. The result has the same order and number of entries as the
// table. Nothing is merged or checked for duplicates: "office" is a keyword of both microsoft and
// work, and both keep it, so a search that stops at its first hit would meet microsoft. Meant to
// run once, from rows().
QList<BrandDef> build()
{
    // Short names for the table below. They are references, so a row's category binds to the
    // string behind the alias and not to a copy. The BrandCategory strings are read here, on the
    // first call of rows(), and must have been initialised by then.
    const QString &kPopular = BrandCategory::popular;
    const QString &kDeveloper = BrandCategory::developer;
    const QString &kChina = BrandCategory::chinaPlatforms;
    const QString &kGeneral = BrandCategory::general;
    // Rows stand grouped by category: popular, developer, China platforms, then general. The
    // position in the table becomes the position in the catalogue, so a new brand belongs inside
    // its group and not simply at the end. The general rows come last, with broad words such as
    // "mail", "bank" or "key", behind the rows for particular brands. The array has no written
    // size, so adding a row needs no other change. It is an ordinary local, needed only until the
    // loop below has copied it.
    const Row rows[] = {
    {"google", "Google", nullptr, kPopular, {"google", "gmail", "youtube", "gsuite", "workspace", "android", "gemini", "gcp", "googleapis"}, "logo:google", 0xFF4285F4, 0xFFE8F0FE, std::nullopt, std::nullopt},
    {"github", "GitHub", nullptr, kPopular, {"github", "git", "octocat", "gh"}, "logo:github", 0xFF24292F, 0xFFF0F2F5, 0xFFFFFFFF, 0xFF2D333B},
    {"microsoft", "Microsoft", nullptr, kPopular, {"microsoft", "outlook", "hotmail", "office", "office365", "azure", "xbox", "onedrive", "teams", "skype", "windows", "bing", "msn", "live.com", "microsoftonline.com", "微软"}, "logo:microsoft", 0xFF00A4EF, 0xFFE6F6FD, std::nullopt, std::nullopt},
    {"apple", "Apple", nullptr, kPopular, {"apple", "icloud", "appleid", "itunes", "macos", "ios", "icloud.com", "apple.com", "苹果"}, "logo:apple", 0xFF000000, 0xFFF0F2F5, 0xFFFFFFFF, 0xFF2D333B},
    {"amazon", "Amazon", nullptr, kPopular, {"amazon", "aws", "prime", "kindle", "audible", "amazon.com", "亚马逊"}, "logo:amazon", 0xFFFF9900, 0xFFFFF5E6, std::nullopt, std::nullopt},
    {"openai", "OpenAI", nullptr, kPopular, {"openai", "chatgpt", "gpt", "dall-e", "sora", "openai.com", "chatgpt.com"}, "logo:openai", 0xFF10A37F, 0xFFE7F6F2, std::nullopt, std::nullopt},
    {"claude", "Claude", nullptr, kPopular, {"claude", "anthropic", "claude.ai", "anthropic.com"}, "logo:claude", 0xFFD97757, 0xFFFBF1EE, std::nullopt, std::nullopt},
    {"perplexity", "Perplexity", nullptr, kPopular, {"perplexity", "pplx", "perplexity.ai"}, "logo:perplexity", 0xFF1FB8CD, 0xFFE9F8FA, std::nullopt, std::nullopt},
    {"telegram", "Telegram", nullptr, kPopular, {"telegram", "tg", "t.me", "telegram.org", "电报", "飞机"}, "logo:telegram", 0xFF26A5E4, 0xFFE9F6FC, std::nullopt, std::nullopt},
    {"discord", "Discord", nullptr, kPopular, {"discord", "discord.com", "discord.gg"}, "logo:discord", 0xFF5865F2, 0xFFEEF0FE, std::nullopt, std::nullopt},
    {"steam", "Steam", nullptr, kPopular, {"steam", "valve", "steampowered"}, "logo:steam", 0xFF1B2838, 0xFFEAEFF5, 0xFF66C0F4, 0xFF1B2838},
    {"twitter", "Twitter / X", nullptr, kPopular, {"twitter", "x.com", "推特", "x"}, "logo:twitter", 0xFF0F1419, 0xFFF0F2F5, 0xFFFFFFFF, 0xFF272C30},
    {"meta", "Meta / FB", nullptr, kPopular, {"meta", "facebook", "fb", "messenger", "oculus", "facebook.com", "脸书"}, "logo:meta", 0xFF0467DF, 0xFFE6F0FC, std::nullopt, std::nullopt},
    {"instagram", "Instagram", nullptr, kPopular, {"instagram", "ig", "insta", "instagram.com"}, "logo:instagram", 0xFFE4405F, 0xFFFCECEF, std::nullopt, std::nullopt},
    {"whatsapp", "WhatsApp", nullptr, kPopular, {"whatsapp", "whatsapp.com"}, "logo:whatsapp", 0xFF25D366, 0xFFE9FBF0, std::nullopt, std::nullopt},
    {"linkedin", "LinkedIn", nullptr, kPopular, {"linkedin", "linkedin.com", "领英"}, "logo:linkedin", 0xFF0A66C2, 0xFFE6F0F9, std::nullopt, std::nullopt},
    {"tiktok", "TikTok", nullptr, kPopular, {"tiktok", "tiktok.com"}, "logo:tiktok", 0xFF000000, 0xFFF0F2F5, 0xFFFFFFFF, 0xFF2D333B},
    {"netflix", "Netflix", nullptr, kPopular, {"netflix", "netflix.com", "奈飞"}, "logo:netflix", 0xFFE50914, 0xFFFCE6E8, std::nullopt, std::nullopt},
    {"spotify", "Spotify", nullptr, kPopular, {"spotify", "spotify.com"}, "logo:spotify", 0xFF1DB954, 0xFFE8F8EE, std::nullopt, std::nullopt},
    {"twitch", "Twitch", nullptr, kPopular, {"twitch", "twitch.tv"}, "logo:twitch", 0xFF9146FF, 0xFFF4ECFF, std::nullopt, std::nullopt},
    {"reddit", "Reddit", nullptr, kPopular, {"reddit", "reddit.com"}, "logo:reddit", 0xFFFF4500, 0xFFFFECE6, std::nullopt, std::nullopt},
    {"cloudflare", "Cloudflare", nullptr, kPopular, {"cloudflare", "cf", "cloudflare.com"}, "logo:cloudflare", 0xFFF38020, 0xFFFEF2E9, std::nullopt, std::nullopt},
    {"binance", "Binance", nullptr, kPopular, {"binance", "bnb", "binance.com", "币安"}, "logo:binance", 0xFFF0B90B, 0xFFFEF8E7, std::nullopt, std::nullopt},
    {"okx", "OKX", nullptr, kPopular, {"okx", "okex", "okx.com", "欧易"}, "logo:okx", 0xFF000000, 0xFFF0F2F5, 0xFFFFFFFF, 0xFF2D333B},
    {"coinbase", "Coinbase", nullptr, kPopular, {"coinbase", "coinbase.com"}, "logo:coinbase", 0xFF0052FF, 0xFFE6EEFF, std::nullopt, std::nullopt},
    {"stripe", "Stripe", nullptr, kPopular, {"stripe", "stripe.com"}, "logo:stripe", 0xFF635BFF, 0xFFEFEFFF, std::nullopt, std::nullopt},
    {"paypal", "PayPal", nullptr, kPopular, {"paypal", "paypal.com", "贝宝"}, "logo:paypal", 0xFF003087, 0xFFE6EAF3, std::nullopt, std::nullopt},
    {"wise", "Wise", nullptr, kPopular, {"wise", "transferwise", "wise.com"}, "logo:wise", 0xFF9FE870, 0xFFF5FDF1, std::nullopt, std::nullopt},
    {"notion", "Notion", nullptr, kPopular, {"notion", "notion.so"}, "logo:notion", 0xFF000000, 0xFFF0F2F5, 0xFFFFFFFF, 0xFF2D333B},
    {"slack", "Slack", nullptr, kPopular, {"slack", "slack.com"}, "logo:slack", 0xFF4A154B, 0xFFEDE8ED, std::nullopt, std::nullopt},
    {"zoom", "Zoom", nullptr, kPopular, {"zoom", "zoom.us"}, "logo:zoom", 0xFF0B5CFF, 0xFFE7EFFF, std::nullopt, std::nullopt},
    {"dropbox", "Dropbox", nullptr, kPopular, {"dropbox", "dropbox.com"}, "logo:dropbox", 0xFF0061FF, 0xFFE6EFFF, std::nullopt, std::nullopt},
    {"1password", "1Password", nullptr, kPopular, {"1password", "1password.com"}, "logo:1password", 0xFF0572EC, 0xFFE6F1FD, std::nullopt, std::nullopt},
    {"vault", "密码保险库", "Password Vault", kPopular, {"bitwarden", "keepass", "keepassxc", "lastpass", "dashlane", "enpass", "vaultwarden"}, "logo:vault", 0xFF175DDC, 0xFFE7F0FD, std::nullopt, std::nullopt},
    {"proton", "Proton", nullptr, kPopular, {"proton", "protonmail", "protonvpn", "proton.me", "protonmail.com"}, "logo:proton", 0xFF6D4AFF, 0xFFF0EDFF, std::nullopt, std::nullopt},
    {"epicgames", "Epic Games", nullptr, kPopular, {"epicgames", "epic", "fortnite", "epicgames.com"}, "logo:epicgames", 0xFF313131, 0xFFF0F2F5, 0xFFFFFFFF, 0xFF2D333B},
    {"playstation", "PlayStation", nullptr, kPopular, {"playstation", "psn", "sony", "ps5", "playstation.com", "索尼"}, "logo:playstation", 0xFF0070D1, 0xFFE6F1FA, std::nullopt, std::nullopt},
    {"ubisoft", "Ubisoft", nullptr, kPopular, {"ubisoft", "uplay", "ubisoft.com", "育碧"}, "logo:ubisoft", 0xFF000000, 0xFFF0F2F5, 0xFFFFFFFF, 0xFF2D333B},
    {"ea", "EA / Origin", nullptr, kPopular, {"ea", "origin", "electronicarts", "ea.com"}, "logo:ea", 0xFFFF4747, 0xFFFFEDED, std::nullopt, std::nullopt},
    {"battlenet", "Battle.net", nullptr, kPopular, {"battlenet", "blizzard", "battle.net", "blizzard.com", "暴雪", "战网"}, "logo:battlenet", 0xFF148EFF, 0xFFE8F4FF, std::nullopt, std::nullopt},
    {"docker", "Docker", nullptr, kDeveloper, {"docker", "dockerhub", "docker.com", "docker.io"}, "logo:docker", 0xFF2496ED, 0xFFE9F4FD, std::nullopt, std::nullopt},
    {"gitlab", "GitLab", nullptr, kDeveloper, {"gitlab", "gitlab.com"}, "logo:gitlab", 0xFFFC6D26, 0xFFFFF0E9, std::nullopt, std::nullopt},
    {"gitee", "Gitee 码云", "Gitee", kDeveloper, {"gitee", "gitee.com", "码云"}, "logo:gitee", 0xFFC71D23, 0xFFF9E8E9, std::nullopt, std::nullopt},
    {"bitbucket", "Atlassian / Jira", nullptr, kDeveloper, {"bitbucket", "atlassian", "jira", "confluence", "trello", "bitbucket.org", "atlassian.net"}, "logo:bitbucket", 0xFF0052CC, 0xFFE6EEFA, std::nullopt, std::nullopt},
    {"cursor", "Cursor", nullptr, kDeveloper, {"cursor", "cursor.com", "cursor.sh"}, "logo:cursor", 0xFF000000, 0xFFF0F2F5, 0xFFFFFFFF, 0xFF2D333B},
    {"huggingface", "Hugging Face", nullptr, kDeveloper, {"huggingface", "hf", "huggingface.co", "抱抱脸"}, "logo:huggingface", 0xFFFFD21E, 0xFFFFFAE8, std::nullopt, std::nullopt},
    {"vercel", "Vercel", nullptr, kDeveloper, {"vercel", "nextjs", "vercel.com"}, "logo:vercel", 0xFF000000, 0xFFF0F2F5, 0xFFFFFFFF, 0xFF2D333B},
    {"supabase", "Supabase", nullptr, kDeveloper, {"supabase", "supabase.com"}, "logo:supabase", 0xFF3FCF8E, 0xFFECFAF4, std::nullopt, std::nullopt},
    {"firebase", "Firebase", nullptr, kDeveloper, {"firebase", "firebase.google.com"}, "logo:firebase", 0xFFDD2C00, 0xFFFCEAE6, std::nullopt, std::nullopt},
    {"netlify", "Netlify", nullptr, kDeveloper, {"netlify", "netlify.com"}, "logo:netlify", 0xFF00C7B7, 0xFFE6F9F8, std::nullopt, std::nullopt},
    {"digitalocean", "DigitalOcean", nullptr, kDeveloper, {"digitalocean", "droplet", "digitalocean.com"}, "logo:digitalocean", 0xFF0080FF, 0xFFE6F2FF, std::nullopt, std::nullopt},
    {"vultr", "Vultr / 搬瓦工", "Vultr / BandwagonHost", kDeveloper, {"vultr", "bandwagonhost", "bwh", "linode", "vultr.com", "搬瓦工"}, "logo:vultr", 0xFF007BFC, 0xFFE6F2FF, std::nullopt, std::nullopt},
    {"synology", "群晖 / NAS", "Synology / NAS", kDeveloper, {"synology", "nas", "dsm", "quickconnect", "qnap", "unraid", "truenas", "synology.com", "群晖", "威联通"}, "logo:synology", 0xFF4B4B4B, 0xFFEDEDED, std::nullopt, std::nullopt},
    {"proxmox", "Proxmox / PVE", nullptr, kDeveloper, {"proxmox", "pve", "esxi", "vmware"}, "logo:proxmox", 0xFFE57000, 0xFFFCF1E6, std::nullopt, std::nullopt},
    {"tailscale", "Tailscale / 组网", "Tailscale / Mesh VPN", kDeveloper, {"tailscale", "zerotier", "headscale", "wireguard", "tailscale.com", "组网", "异地组网"}, "logo:tailscale", 0xFF242424, 0xFFF0F2F5, 0xFFFFFFFF, 0xFF2D333B},
    {"homeassistant", "Home Assistant", nullptr, kDeveloper, {"homeassistant", "hass", "hassio", "智能家居"}, "logo:homeassistant", 0xFF18BCF2, 0xFFE8F8FE, std::nullopt, std::nullopt},
    {"kubernetes", "Kubernetes / K8s", nullptr, kDeveloper, {"kubernetes", "k8s", "k3s", "rancher", "kubectl"}, "logo:kubernetes", 0xFF326CE5, 0xFFEAF0FC, std::nullopt, std::nullopt},
    {"grafana", "Grafana", nullptr, kDeveloper, {"grafana", "prometheus", "grafana.com"}, "logo:grafana", 0xFFF46800, 0xFFFEF0E6, std::nullopt, std::nullopt},
    {"nginx", "Nginx", nullptr, kDeveloper, {"nginx", "openresty"}, "logo:nginx", 0xFF009639, 0xFFE6F4EB, std::nullopt, std::nullopt},
    {"npm", "NPM / PyPI", nullptr, kDeveloper, {"npm", "pypi", "pip", "yarn", "pnpm", "npmjs.com", "pypi.org"}, "logo:npm", 0xFFCB3837, 0xFFFAEBEB, std::nullopt, std::nullopt},
    {"figma", "Figma", nullptr, kDeveloper, {"figma", "figma.com"}, "logo:figma", 0xFFF24E1E, 0xFFFEEDE8, std::nullopt, std::nullopt},
    {"linear", "Linear", nullptr, kDeveloper, {"linear", "linear.app"}, "logo:linear", 0xFF5E6AD2, 0xFFEFF0FA, std::nullopt, std::nullopt},
    {"jetbrains", "JetBrains", nullptr, kDeveloper, {"jetbrains", "intellij", "pycharm", "webstorm", "goland", "clion", "jetbrains.com"}, "logo:jetbrains", 0xFF000000, 0xFFF0F2F5, 0xFFFFFFFF, 0xFF2D333B},
    {"juejin", "掘金 / CSDN", "Juejin / CSDN", kDeveloper, {"juejin", "csdn", "cnblogs", "juejin.cn", "csdn.net", "掘金", "博客园"}, "logo:juejin", 0xFF007FFF, 0xFFE6F2FF, std::nullopt, std::nullopt},
    {"obsidian", "Obsidian", nullptr, kDeveloper, {"obsidian", "obsidian.md"}, "logo:obsidian", 0xFF7C3AED, 0xFFF2EBFD, std::nullopt, std::nullopt},
    {"aliyun", "阿里云", "Alibaba Cloud", kChina, {"aliyun", "alibaba", "alibabacloud", "alicloud", "aliyun.com", "阿里云", "阿里巴巴", "阿里"}, "logo:aliyun", 0xFFFF6A00, 0xFFFFF0E6, std::nullopt, std::nullopt},
    {"tencent", "腾讯云", "Tencent Cloud", kChina, {"tencent", "qq", "qcloud", "tencentcloud", "qq.com", "cloud.tencent.com", "腾讯云", "腾讯", "qq邮箱"}, "logo:tencent", 0xFF0052D9, 0xFFE6EEFB, std::nullopt, std::nullopt},
    {"huawei", "华为云", "Huawei Cloud", kChina, {"huawei", "huaweicloud", "hicloud", "huaweicloud.com", "华为云", "华为", "华为账号"}, "logo:huawei", 0xFFCF0A2C, 0xFFFAE6EA, std::nullopt, std::nullopt},
    {"wechat", "微信", "WeChat", kChina, {"wechat", "weixin", "com.tencent.mm", "微信", "公众号", "小程序", "视频号"}, "logo:wechat", 0xFF07C160, 0xFFE6F9EF, std::nullopt, std::nullopt},
    {"alipay", "支付宝", "Alipay", kChina, {"alipay", "alipay.com", "com.eg.android.alipaygphone", "支付宝", "蚂蚁"}, "logo:alipay", 0xFF1677FF, 0xFFE8F1FF, std::nullopt, std::nullopt},
    {"deepseek", "DeepSeek", nullptr, kChina, {"deepseek", "deepseek.com", "深度求索"}, "logo:deepseek", 0xFF4D6BFE, 0xFFEDF0FF, std::nullopt, std::nullopt},
    {"feishu", "飞书", "Lark / Feishu", kChina, {"feishu", "lark", "larksuite", "feishu.cn", "飞书"}, "logo:feishu", 0xFF3370FF, 0xFFEBF1FF, std::nullopt, std::nullopt},
    {"dingtalk", "钉钉", "DingTalk", kChina, {"dingtalk", "dingding", "dingtalk.com", "钉钉"}, "logo:dingtalk", 0xFF0089FF, 0xFFE6F3FF, std::nullopt, std::nullopt},
    {"netease", "网易 / 163", "NetEase / 163 Mail", kChina, {"netease", "163", "126", "163.com", "126.com", "网易", "网易邮箱", "网易云"}, "logo:netease", 0xFFD0021B, 0xFFFAE6E8, std::nullopt, std::nullopt},
    {"bilibili", "哔哩哔哩", "Bilibili", kChina, {"bilibili", "bili", "b站", "bilibili.com", "哔哩哔哩"}, "logo:bilibili", 0xFF00A1D6, 0xFFE6F6FB, std::nullopt, std::nullopt},
    {"xiaohongshu", "小红书", "RedNote / Xiaohongshu", kChina, {"xiaohongshu", "rednote", "xhs", "xiaohongshu.com", "小红书"}, "logo:xiaohongshu", 0xFFFF2442, 0xFFFFE9EC, std::nullopt, std::nullopt},
    {"douyin", "抖音 / 字节", "Douyin / ByteDance", kChina, {"douyin", "bytedance", "toutiao", "douyin.com", "抖音", "字节", "字节跳动", "今日头条"}, "logo:douyin", 0xFF161823, 0xFFF0F2F5, 0xFFFFFFFF, 0xFF2D333B},
    {"kuaishou", "快手", "Kuaishou", kChina, {"kuaishou", "kwai", "kuaishou.com", "快手"}, "logo:kuaishou", 0xFFFF4906, 0xFFFFEDE6, std::nullopt, std::nullopt},
    {"baidu", "百度", "Baidu", kChina, {"baidu", "baidu.com", "百度", "百度网盘", "百度云"}, "logo:baidu", 0xFF2932E1, 0xFFEAEAFC, std::nullopt, std::nullopt},
    {"taobao", "淘宝 / 天猫", "Taobao / Tmall", kChina, {"taobao", "tmall", "taobao.com", "tmall.com", "淘宝", "天猫", "闲鱼"}, "logo:taobao", 0xFFFF5000, 0xFFFFEEE6, std::nullopt, std::nullopt},
    {"jd", "京东", "JD.com", kChina, {"jd", "jingdong", "jd.com", "京东"}, "logo:jd", 0xFFE1251B, 0xFFFCE9E8, std::nullopt, std::nullopt},
    {"meituan", "美团", "Meituan", kChina, {"meituan", "dianping", "meituan.com", "美团", "大众点评"}, "logo:meituan", 0xFFFFC300, 0xFFFFF9E6, std::nullopt, std::nullopt},
    {"pinduoduo", "拼多多", "Pinduoduo / Temu", kChina, {"pinduoduo", "temu", "pdd", "pinduoduo.com", "拼多多"}, "logo:pinduoduo", 0xFFE02E24, 0xFFFCEAE9, std::nullopt, std::nullopt},
    {"zhihu", "知乎", "Zhihu", kChina, {"zhihu", "zhihu.com", "知乎"}, "logo:zhihu", 0xFF0084FF, 0xFFE6F3FF, std::nullopt, std::nullopt},
    {"weibo", "微博", "Weibo", kChina, {"weibo", "sina", "weibo.com", "微博", "新浪"}, "logo:weibo", 0xFFE6162D, 0xFFFCE8EA, std::nullopt, std::nullopt},
    {"douban", "豆瓣", "Douban", kChina, {"douban", "douban.com", "豆瓣"}, "logo:douban", 0xFF2D963D, 0xFFEAF4EC, std::nullopt, std::nullopt},
    {"xiaomi", "小米", "Xiaomi", kChina, {"xiaomi", "mi", "miui", "hyperos", "mi.com", "小米", "米家"}, "logo:xiaomi", 0xFFFF6900, 0xFFFFF0E6, std::nullopt, std::nullopt},
    {"12306", "12306 铁路", "China Railway 12306", kChina, {"12306", "铁路12306", "中国铁路", "火车票", "高铁"}, "logo:12306", 0xFF1B5FAA, 0xFFE8EFF6, std::nullopt, std::nullopt},
    {"email", "电子邮箱", "Email", kGeneral, {"email", "mail", "webmail", "post", "imap", "smtp", "pop3", "exchange", "fastmail", "zoho", "yandex", "thunderbird", "sohu", "foxmail.com", "yeah.net", "sina.com", "139.com", "邮箱", "邮件", "企业邮箱", "企业邮", "域名邮箱", "收件箱"}, "symbol:mail", 0xFF3B82F6, 0xFFEBF2FE, std::nullopt, std::nullopt},
    {"work", "工作商务", "Work & Business", kGeneral, {"work", "job", "corp", "business", "office", "oa", "erp", "crm", "hrm", "srm", "sso", "ldap", "intranet", "workplace", "wecom", "工作", "办公", "内网", "考勤", "报销", "审批", "工号", "门户", "政企", "政务", "企业微信", "企微", "管理系统", "管理后台", "运营后台", "商户后台", "用友", "金蝶", "泛微", "致远", "蓝凌", "北森", "Boss直聘", "智联招聘", "前程无忧", "猎聘", "脉脉"}, "symbol:work", 0xFF6366F1, 0xFFEFF0FE, std::nullopt, std::nullopt},
    {"finance", "银行金融", "Banking & Finance", kGeneral, {"finance", "bank", "banking", "wallet", "invest", "money", "credit", "broker", "stock", "fund", "unionpay", "visa", "mastercard", "amex", "hsbc", "citibank", "revolut", "ibkr", "cmb", "icbc", "ccb", "abc", "boc", "bocom", "psbc", "spdb", "cib", "citic", "cmbc", "ceb", "cgb", "银行", "信用卡", "储蓄卡", "借记卡", "网银", "手机银行", "证券", "基金", "股票", "期货", "理财", "保险", "公积金", "社保", "医保", "个税", "税务", "银联", "云闪付", "招行", "招商银行", "工行", "工商银行", "建行", "建设银行", "农行", "农业银行", "中行", "中国银行", "交行", "交通银行", "邮储", "邮政储蓄", "兴业", "兴业银行", "浦发", "浦发银行", "中信银行", "民生银行", "光大银行", "平安银行", "广发银行", "华夏银行", "北京银行", "上海银行", "宁波银行", "江苏银行", "浙商银行", "微众银行", "网商银行", "汇丰", "渣打", "花旗", "富途", "老虎证券", "盈透", "同花顺", "东方财富", "雪球", "天天基金"}, "symbol:account_balance", 0xFF10B981, 0xFFE7F8F2, std::nullopt, std::nullopt},
    {"crypto", "加密资产", "Crypto & Web3", kGeneral, {"crypto", "bitcoin", "btc", "ethereum", "eth", "usdt", "usdc", "solana", "sol", "web3", "defi", "nft", "dapp", "metamask", "phantom", "rabby", "imtoken", "tokenpocket", "trustwallet", "ledger", "trezor", "onekey", "bybit", "bitget", "gate.io", "gateio", "kucoin", "huobi", "htx", "kraken", "mexc", "backpack", "polymarket", "hyperliquid", "uniswap", "加密", "区块链", "虚拟币", "数字货币", "冷钱包", "热钱包", "钱包", "助记词", "私钥", "交易所", "火币", "抹茶", "芝麻开门"}, "symbol:currency_bitcoin", 0xFFF59E0B, 0xFFFEF5E7, std::nullopt, std::nullopt},
    {"security", "安全防护", "Security & VPN", kGeneral, {"security", "vpn", "shield", "firewall", "protect", "proxy", "clash", "v2ray", "xray", "trojan", "shadowsocks", "surge", "quantumult", "loon", "singbox", "adguard", "pihole", "waf", "安全", "防火墙", "代理", "机场", "梯子", "订阅", "证书", "卫士", "杀毒"}, "symbol:security", 0xFF0EA5E9, 0xFFE7F6FD, std::nullopt, std::nullopt},
    {"gaming", "游戏娱乐", "Gaming", kGeneral, {"game", "gaming", "play", "nintendo", "switch", "riot", "valorant", "lol", "genshin", "mihoyo", "hoyoverse", "roblox", "minecraft", "mojang", "gog", "taptap", "wegame", "游戏", "手游", "端游", "网游", "掌机", "原神", "米哈游", "崩坏", "星穹铁道", "绝区零", "王者荣耀", "和平精英", "英雄联盟", "无畏契约", "魔兽", "守望先锋", "炉石", "剑网", "逆水寒", "梦幻西游", "阴阳师", "明日方舟", "鸣潮", "小黑盒", "游民星空"}, "symbol:sports_esports", 0xFF8B5CF6, 0xFFF3EFFE, std::nullopt, std::nullopt},
    {"shopping", "网络购物", "Shopping", kGeneral, {"shop", "shopping", "store", "cart", "buy", "mall", "market", "ebay", "walmart", "costco", "ikea", "uniqlo", "nike", "adidas", "购物", "商城", "电商", "超市", "百货", "海淘", "转运", "代购", "免税", "会员店", "山姆", "盒马", "叮咚", "唯品会", "得物", "苏宁", "当当", "顺丰", "菜鸟", "快递", "外卖", "饿了么", "瑞幸", "星巴克", "喜茶", "麦当劳", "肯德基"}, "symbol:shopping_cart", 0xFFF97316, 0xFFFEF1E8, std::nullopt, std::nullopt},
    {"education", "学习教育", "Education", kGeneral, {"education", "school", "learn", "study", "edu", "university", "college", "campus", "library", "course", "mooc", "coursera", "udemy", "edx", "duolingo", "leetcode", "kaggle", "overleaf", "arxiv", "zotero", "cnki", "学校", "大学", "学院", "校园", "教务", "学信网", "知网", "图书馆", "课程", "网课", "学习", "教育", "考试", "考研", "考公", "四六级", "雅思", "托福", "驾校", "慕课", "学习通", "雨课堂", "力扣", "牛客", "多邻国"}, "symbol:school", 0xFF14B8A6, 0xFFE8F8F6, std::nullopt, std::nullopt},
    {"server", "服务器集群", "Servers & VPS", kGeneral, {"server", "vps", "host", "hosting", "ssh", "terminal", "database", "sql", "mysql", "postgres", "postgresql", "redis", "mongodb", "mariadb", "oracle", "ecs", "cvm", "rds", "oss", "cdn", "dns", "domain", "root", "ubuntu", "debian", "centos", "linux", "alpine", "ipmi", "idrac", "1panel", "bt.cn", "namecheap", "godaddy", "porkbun", "spaceship", "服务器", "云主机", "轻量", "节点", "跳板机", "堡垒机", "主机", "机房", "面板", "宝塔", "数据库", "域名", "控制台", "内网穿透", "光猫", "路由器", "网关"}, "symbol:dns", 0xFF64748B, 0xFFF0F1F3, std::nullopt, std::nullopt},
    {"key", "访问密钥", "Access Keys", kGeneral, {"key", "token", "auth", "pass", "lock", "totp", "otp", "2fa", "mfa", "passkey", "yubikey", "gpg", "pgp", "apikey", "secret", "密钥", "令牌", "口令", "验证码", "两步验证", "双重验证", "动态码", "安全令", "通行密钥", "授权码"}, "symbol:key", 0xFFEAB308, 0xFFFDF7E6, std::nullopt, std::nullopt},
    };
    QList<BrandDef> out;
    // The number of rows is known, so the list allocates once and no finished entry has to be
    // moved while it grows. The count comes from the array itself and cannot fall out of step with
    // it.
    out.reserve(std::size(rows));
    // By reference, as a copy of the Row would gain nothing: it would share the same literals,
    // category and keyword array.
    for (const Row &row : rows) {
        // Must be new in every round. The entry is moved from at the end of the loop, and a reused
        // one could carry an English name over from an earlier row, since that field is not
        // written for every brand.
        BrandDef def;
        // The literals are decoded as UTF-8, so this source file has to be saved and compiled as
        // UTF-8. "飞书" is six bytes and becomes two characters; read as Latin-1 it would become six
        // wrong ones. fromUtf8 also makes a copy, which is why the entries do not depend on the
        // table later.
        def.key = QString::fromUtf8(row.key);
        def.name = QString::fromUtf8(row.name);
        // Without an English name the field stays as BrandDef constructs it, and the main name is
        // not copied into it. Whoever displays the brand has to handle that case.
        if (row.nameEn) def.nameEn = QString::fromUtf8(row.nameEn);
        def.category = row.category;
        // Keywords keep their order and spelling, with no case folding, trimming or removal of
        // repeats: "Boss直聘" keeps its capital B. Any normalising needed for matching has to happen
        // where they are compared.
        for (const char *keyword : row.keywords)
            def.keywords.append(QString::fromUtf8(keyword));
        def.icon = QString::fromUtf8(row.icon);
        def.color = row.color;
        def.bgColor = row.bgColor;
        // Copies the optional itself, so "not set" stays distinguishable and is not replaced by
        // the normal colour here.
        def.darkColor = row.darkColor;
        def.darkBgColor = row.darkBgColor;
        // Moved so that the strings and the keyword list change hands instead of being copied. def
        // must not be read after this line.
        out.append(std::move(def));
    }
    // The table and its keyword arrays end with this function, but by now every text has been
    // copied into QStrings.
    return out;
}

} // namespace

// Gives all callers the same list, built on the first call and kept until the program's static
// objects are destroyed. The reference can therefore be held for as long as the program runs
// normally, but not used from destructors that run after the list's own. Later calls convert
// nothing.
const QList<BrandDef> &BrandCatalog::rows()
{
    // The language guarantees that a local static is initialised once even when several threads
    // arrive together: the others wait until build() has finished. For the same reason build()
    // must never call rows(), directly or through a helper, because entering this line again
    // during its own initialisation is undefined. The list is const, so reading it from several
    // threads afterwards needs no lock.
    static const QList<BrandDef> catalog = build();
    // Returned by reference, so the call itself makes no new QList. A caller that wants to change
    // entries has to take its own copy.
    return catalog;
}
