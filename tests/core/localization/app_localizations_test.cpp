/*
 * Checks the Chinese and English interface texts, the choice between the two languages and the way
 * that choice reaches a tree of objects. The text tests build an AppLocalizations for a language
 * and compare its getters with exact strings, largely through tables that one loop walks. The
 * choice tests feed a made-up system language to AppLocaleState and pass it through
 * AppLocalizationsDelegate, then ask both for their answer, since views read one and other texts
 * the other. The language and system overrides are static, so the fixture clears them after each
 * test.
 */
#include "config/build_settings.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_account_dialogs.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/localization/previous_password_texts.h"
#include "core/localization/session_texts.h"
#include "core/localization/sync_status_texts.h"
#include "core/utils/platform_utils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every test starts and ends following a system language of its choosing.
class Localization : public ::testing::Test
{
protected:
    // There is no SetUp, so the clean start of a test rests on these resets after the one before
    // it. A forgotten one would let, say, a stored English choice decide the language of later
    // tests.
    void TearDown() override
    {
        AppLocaleState::setOverrideLocale(std::nullopt);
        AppLocaleState::setSystemLocaleProvider({});
        PlatformUtils::setOperatingSystemOverride(std::nullopt);
    }

    // The provider is called after this function has returned, so it keeps its own copy of the
    // name and builds the locale anew on each call.
    static void setSystem(const QString &name)
    {
        AppLocaleState::setSystemLocaleProvider([name] { return QLocale(name); });
    }

    // What the root view does: force the stored choice, or follow the system.
    static AppLocalizations viewTexts(const std::optional<QLocale> &forced)
    {
        // Two steps: resolve picks one supported locale from the forced choice or the preference
        // list, and load makes the texts for it. Passing nullopt means that the system decides.
        return AppLocalizationsDelegate::load(
            AppLocalizationsDelegate::resolve(forced, AppLocaleState::systemPreferredLocales()));
    }
};

// Stands in for a view that must refresh its texts. A plain QObject does not hand events on to its
// children, so a count on a nested counter shows that the install itself reached it.
class LanguageChangeCounter : public QObject
{
public:
    using QObject::QObject;
    int changes = 0;

protected:
    bool event(QEvent *e) override
    {
        // Counts and then passes the event on, so the object otherwise behaves as any QObject.
        if (e->type() == QEvent::LanguageChange) ++changes;
        return QObject::event(e);
    }
};

// One getter without arguments and its text in both languages. Getters with arguments do not fit
// this pointer type; the later tables use another pointer type or a function object for them.
struct Row
{
    const char *name;
    // A pointer to the member, not a finished text, so the same row can be read from the Chinese
    // and the English object.
    QString (AppLocalizations::*getter)() const;
    QString zh;
    QString en;
};

} // namespace

// Exact comparison means that any change of wording, punctuation included, has to be made here as
// well. Rows with equal text in one language may differ in the other: agreeAndAuthorize and
// agreeAndContinue read the same in Chinese, but "Continue" and "Agree & Continue" in English, so
// one cannot replace the other.
TEST_F(Localization, EveryShellRowReadsItsExactPair)
{
    const Row rows[] = {
        {"account", &AppLocalizations::account, u"账号"_s, u"Account"_s},
        {"agreeAndAuthorize", &AppLocalizations::agreeAndAuthorize, u"同意并继续"_s, u"Continue"_s},
        {"agreeAndContinue", &AppLocalizations::agreeAndContinue, u"同意并继续"_s, u"Agree & Continue"_s},
        {"agreementCopied", &AppLocalizations::agreementCopied, u"已复制用户服务协议链接到剪贴板"_s,
         u"User Agreement link copied to clipboard"_s},
        {"agreementVersionEffectiveDate", &AppLocalizations::agreementVersionEffectiveDate,
         u"版本 2.0.0 · 生效日期：2026年9月1日 · 更新日期：2026年10月11日"_s,
         u"Version 2.0.0 · Effective: Sept 1, 2026 · Updated: Oct 11, 2026"_s},
        {"all", &AppLocalizations::all, u"全部"_s, u"All"_s},
        {"andText", &AppLocalizations::andText, u"和"_s, u"and"_s},
        {"backToPasswordPrompt", &AppLocalizations::backToPasswordPrompt, u"返回输入主密码"_s,
         u"Back to master password"_s},
        {"cancel", &AppLocalizations::cancel, u"取消"_s, u"Cancel"_s},
        {"close", &AppLocalizations::close, u"关闭"_s, u"Close"_s},
        {"disagree", &AppLocalizations::disagree, u"不同意"_s, u"Disagree"_s},
        {"enterMasterPasswordHint", &AppLocalizations::enterMasterPasswordHint, u"请输入加密主密码"_s,
         u"Enter master password"_s},
        {"exitApp", &AppLocalizations::exitApp, u"退出应用"_s, u"Exit App"_s},
        {"forgotMasterPasswordPrompt", &AppLocalizations::forgotMasterPasswordPrompt, u"忘记主密码？使用应急恢复密钥"_s,
         u"Forgot password? Use 24-digit recovery key"_s},
        {"logout", &AppLocalizations::logout, u"退出登录"_s, u"Log Out"_s},
        {"masterPasswordWrong", &AppLocalizations::masterPasswordWrong, u"主密码错误，请重新输入"_s,
         u"Incorrect master password, please try again"_s},
        {"password", &AppLocalizations::password, u"密码"_s, u"Password"_s},
        {"passwordsDoNotMatchError", &AppLocalizations::passwordsDoNotMatchError, u"两次输入的密码不一致"_s,
         u"Passwords do not match"_s},
        {"privacyNoticeDialogContent", &AppLocalizations::privacyNoticeDialogContent,
         u"欢迎使用 Orvane TOTP 两步验证助手！在您使用前，请仔细阅读并充分理解独立的法律文本条款：\n\n1. 本地优先算码：动态验证码在您的设备本地实时计算，离线可用，凭证库默认只保存在本机。开启云同步后，记录经 TLS 加密通道传至服务器：启用端到端加密时服务器只收到密文；未启用时，服务器会在 TLS 通道内收到记录原文。\n2. 零数据追踪：未集成任何第三方商业广告、推送或画像统计 SDK，绝不向第三方共享您的数据。\n3. 权限最小必要：仅在扫码添加时使用摄像头；开启安全锁时，由本机的系统登录密码验证身份。\n\n请点击下方独立链接查阅详细条款。如您同意，请点击“同意并继续”开始使用。"_s,
         u"Welcome to Orvane TOTP Authenticator! Please read and understand our legal terms before using:\n\n1. Local-First Codes: TOTP codes are calculated on your device, also offline, and the vault stays on this device by default. If you turn on cloud sync, records travel to our server over TLS: with end-to-end encryption the server receives only ciphertext; without it, the server receives your records inside the TLS connection.\n2. Zero Tracking: No third-party ads, tracking, or profiling SDKs. We never share your data.\n3. Minimal Permissions: The camera is used only while you scan a QR code; the app lock checks your system login password on this device.\n\nClick the links below to view details. Click \"Agree & Continue\" to start using the app."_s},
        {"privacyNoticeDialogTitle", &AppLocalizations::privacyNoticeDialogTitle, u"服务协议与隐私保护提示"_s,
         u"Terms of Service & Privacy Notice"_s},
        {"privacyPolicy", &AppLocalizations::privacyPolicy, u"隐私政策"_s, u"Privacy Policy"_s},
        {"privacyPolicyCopied", &AppLocalizations::privacyPolicyCopied, u"已复制官方隐私政策链接到剪贴板"_s,
         u"Privacy Policy link copied to clipboard"_s},
        {"privacyRefuseWarning", &AppLocalizations::privacyRefuseWarning,
         u"两步验证密钥属于高敏感安全资产。若您不同意《用户服务协议》与《隐私政策》，我们将无法为您提供两步验证码生成与安全同步服务。确定要退出应用吗？"_s,
         u"2FA keys are highly sensitive security assets. Without agreeing to our Terms and Privacy Policy, we cannot provide code generation and sync services. Exit the app?"_s},
        {"syncAlreadyLatest", &AppLocalizations::syncAlreadyLatest, u"已是最新数据，无需同步"_s,
         u"Already up to date, no sync needed"_s},
        {"tipDialogTitle", &AppLocalizations::tipDialogTitle, u"温馨提示"_s, u"Reminder"_s},
        {"unlockVaultSub", &AppLocalizations::unlockVaultSub, u"输入加密主密码以解锁凭据"_s,
         u"Enter master password to unlock credentials"_s},
        {"unlockVaultTitle", &AppLocalizations::unlockVaultTitle, u"解锁加密保险库"_s, u"Unlock Encrypted Vault"_s},
        {"userAgreement", &AppLocalizations::userAgreement, u"用户服务协议"_s, u"User Agreement"_s},
    };
    const AppLocalizations zh(QLocale(u"zh_CN"_s));
    const AppLocalizations en(QLocale(u"en_US"_s));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The inner parentheses are needed: a call binds tighter than .*, so without them the line
        // would not compile.
        EXPECT_EQ((zh.*row.getter)(), row.zh);
        EXPECT_EQ((en.*row.getter)(), row.en);
    }
}

TEST_F(Localization, ArgumentsAreWrittenAsPlainDigits)
{
    // A language without a territory is enough to choose the texts.
    const AppLocalizations zh(QLocale(u"zh"_s));
    const AppLocalizations en(QLocale(u"en"_s));
    EXPECT_EQ(zh.digitsUnit(0), u"0 位"_s);
    EXPECT_EQ(en.digitsUnit(0), u"0 digits"_s);
    // Locale-aware formatting would write 12,345 in English. Zero takes the plural, and a negative
    // number keeps its sign without being rejected.
    EXPECT_EQ(en.digitsUnit(12345), u"12345 digits"_s); // no grouping
    EXPECT_EQ(zh.digitsUnit(-8), u"-8 位"_s);
}

TEST_F(Localization, SyncResultRowsJoinTheirCountWithoutSeparators)
{
    // Separate from Row because these getters take a count as qint64, which is part of the
    // pointer's type. Each row brings its own count, so zero, one and large numbers are spread
    // over the getters.
    struct CountRow
    {
        const char *name;
        QString (AppLocalizations::*getter)(qint64) const;
        qint64 count;
        QString zh;
        QString en;
    };
    const CountRow rows[] = {
        {"syncUpdatedCount", &AppLocalizations::syncUpdatedCount, 3, u"已同步更新 3 条凭据"_s,
         u"Updated 3 credentials"_s},
        {"syncCloudLatest", &AppLocalizations::syncCloudLatest, 12000, u"已同步云端最新数据（共 12000 个令牌）"_s,
         u"Synced latest cloud data (12000 tokens)"_s},
        {"syncFirstBackedUp", &AppLocalizations::syncFirstBackedUp, 1,
         u"🎉 首次同步成功，已自动备份 1 个本地令牌至云端"_s, u"🎉 First sync successful, backed up 1 token to cloud"_s},
        {"syncTwoWayComplete", &AppLocalizations::syncTwoWayComplete, 0, u"双向同步完成，当前共 0 个令牌"_s,
         u"Two-way sync complete, total 0 tokens"_s},
    };
    // The flag means Chinese: true gives the Chinese texts, false the English ones.
    const AppLocalizations zh = AppLocalizations::forLanguage(true);
    const AppLocalizations en = AppLocalizations::forLanguage(false);
    for (const CountRow &row : rows) {
        SCOPED_TRACE(row.name);
        // 12000 has to appear as "12000" in both languages, not as "12,000", and a count of 1 has
        // to read "1 token" in English.
        EXPECT_EQ((zh.*row.getter)(row.count), row.zh);
        EXPECT_EQ((en.*row.getter)(row.count), row.en);
    }

    // The note on records that did not reach the service follows the message,
    // or stands alone when there is none.
    EXPECT_EQ(zh.syncWithNotSynced(zh.syncAlreadyLatest(), 2),
              u"已是最新数据，无需同步；2 条凭据未能同步，将在下次同步时重试"_s);
    // Each half agrees with its own number, "1 credential" beside "2 credentials". The halves are
    // joined by a semicolon, full-width in Chinese and followed by a blank in English.
    EXPECT_EQ(en.syncWithNotSynced(en.syncUpdatedCount(1), 2),
              u"Updated 1 credential; 2 credentials not synced, will retry on the next sync"_s);
    // With no message the note starts directly, with no semicolon left in front of it.
    EXPECT_EQ(en.syncWithNotSynced(std::nullopt, 4), u"4 credentials not synced, will retry on the next sync"_s);
    EXPECT_EQ(en.syncWithNotSynced(QString(), 4), u"4 credentials not synced, will retry on the next sync"_s);
}

TEST_F(Localization, FooterCarriesTheMakersIdentityFromTheBuild)
{
    // The expected lines are built from the same constants as the texts, so a build with another
    // identity still passes. The constants are UTF-8 bytes, and fromUtf8 keeps Chinese characters
    // intact.
    const QString filing = QString::fromUtf8(BuildSettings::kIcpFilingNumber);
    // The Chinese footer has two lines in a fixed order, the legal name and then the filing
    // number, while the English one has the legal name alone.
    EXPECT_EQ(AppLocalizations(QLocale(u"zh"_s)).footerDeveloperLines(),
              QStringList({u"开发者主体："_s + QString::fromUtf8(BuildSettings::kCompanyLegalNameZh), filing}));
    // The mainland filing number is no line of the English footer or about box.
    EXPECT_EQ(AppLocalizations(QLocale(u"en"_s)).footerDeveloperLines(),
              QStringList({u"Developer Entity: "_s + QString::fromUtf8(BuildSettings::kCompanyLegalNameEn)}));
    // The getter itself is blank in English, so code that reads it directly gets no number either.
    EXPECT_EQ(AppLocalizations(QLocale(u"en"_s)).icpFilingNumber(), QString());
    EXPECT_EQ(AppLocalizations(QLocale(u"zh"_s)).icpFilingNumber(), filing);
}

TEST_F(Localization, UpperCaseAndTraditionalChineseReadSimplifiedChinese)
{
    // Upper case, Traditional script and both separators, underscore and hyphen, are tried because
    // system names come in these spellings. Only the language part counts for the choice.
    for (const QString &system : {u"ZH"_s, u"ZH_CN"_s, u"zh_TW"_s, u"zh_Hant"_s, u"zh-Hant-HK"_s}) {
        SCOPED_TRACE(system.toStdString());
        setSystem(system);
        // The answer is asked of AppLocaleState, of the texts a view would load and, at the end,
        // of an AppLocalizations built straight from the system locale. They must agree, or the
        // views and the texts made elsewhere would show different languages.
        EXPECT_TRUE(AppLocaleState::isZh());
        EXPECT_EQ(AppLocaleState::langCode(), u"zh"_s);
        const AppLocalizations texts = viewTexts(std::nullopt);
        EXPECT_TRUE(texts.isZh());
        EXPECT_EQ(texts.cancel(), u"取消"_s);
        EXPECT_TRUE(AppLocalizations(QLocale(system)).isZh());
    }
}

TEST_F(Localization, StoredEnglishOnAChineseSystemIsEnglishEverywhere)
{
    setSystem(u"zh_CN"_s);
    const QLocale stored(u"en"_s);
    // The stored choice travels by two routes: this override for texts made away from the views,
    // and the argument of viewTexts for the views. Setting just one would leave the other
    // following the Chinese system.
    AppLocaleState::setOverrideLocale(stored);

    EXPECT_EQ(viewTexts(stored).cancel(), u"Cancel"_s);
    EXPECT_FALSE(AppLocaleState::isZh());
    // The arguments are the Chinese text and then the English one; with English in force the
    // second comes back.
    EXPECT_EQ(AppLocaleState::pick(u"中"_s, u"en"_s), u"en"_s);
    // Follows the choice in force, not the system: a Chinese system set to English sends the same
    // header as a French one. Chinese stays in the list, but last, at 0.5 behind 0.9.
    EXPECT_EQ(AppLocaleState::acceptLanguageHeader(), u"en-US,en;q=0.9,zh-CN;q=0.5"_s);
}

// One choice of language for the views and for every text made away from
// them: a system in neither language, the "C" locale of many containers
// among them, reads English in both.
TEST_F(Localization, ASystemInNeitherLanguageIsEnglishEverywhere)
{
    // Two languages without texts here, and two ways to arrive at the "C" locale: the built-in one
    // and the name "C.UTF-8" that an environment may carry.
    for (const QLocale &system : {QLocale(u"fr_FR"_s), QLocale::c(), QLocale(u"C.UTF-8"_s), QLocale(u"de"_s)}) {
        SCOPED_TRACE(system.name().toStdString());
        // Hands over the locale object itself, where setSystem would build one from a name, so
        // QLocale::c() is tested as it is. The copy in the capture keeps it valid for as long as
        // the provider is installed.
        AppLocaleState::setSystemLocaleProvider([system] { return system; });
        const AppLocalizations texts = viewTexts(std::nullopt);
        EXPECT_FALSE(texts.isZh());
        // The view gets en_US and not the system's own locale, so what is loaded is one of the
        // supported locales.
        EXPECT_EQ(texts.locale(), QLocale(u"en_US"_s));
        EXPECT_EQ(texts.close(), u"Close"_s);

        EXPECT_FALSE(AppLocaleState::isZh());
        EXPECT_EQ(AppLocaleState::langCode(), u"en"_s);
        EXPECT_EQ(AppLocaleState::acceptLanguageHeader(), u"en-US,en;q=0.9,zh-CN;q=0.5"_s);
    }
}

TEST_F(Localization, ChineseSystemSendsChineseAcceptLanguage)
{
    setSystem(u"zh_CN"_s);
    // Chinese leads with its territory, then plain zh at 0.9, and English closes the list at 0.8
    // as the fallback for a server without Chinese.
    EXPECT_EQ(AppLocaleState::acceptLanguageHeader(), u"zh-CN,zh;q=0.9,en;q=0.8"_s);
    EXPECT_EQ(viewTexts(std::nullopt).all(), u"全部"_s);
}

TEST_F(Localization, ResolutionFollowsThePreferenceOrder)
{
    struct Case
    {
        // In order of preference. The first entry whose language is supported wins, even if a
        // later one matches a supported locale exactly.
        QList<QLocale> preferred;
        // A supported locale and not the entry that matched: en_GB becomes en_US and zh_TW becomes
        // zh_CN.
        QLocale expected;
    } cases[] = {
        {{QLocale(u"fr_FR"_s), QLocale(u"en_GB"_s)}, QLocale(u"en_US"_s)},
        {{QLocale(u"de_DE"_s), QLocale(u"zh_TW"_s), QLocale(u"en_US"_s)}, QLocale(u"zh_CN"_s)},
        {{QLocale(u"en_GB"_s)}, QLocale(u"en_US"_s)},
        {{QLocale::c()}, QLocale(u"en_US"_s)},
        {{QLocale(u"fr_FR"_s), QLocale(u"ja_JP"_s)}, QLocale(u"en_US"_s)},
        {{}, QLocale(u"en_US"_s)},
    };
    // In the second row German is passed over and zh_TW comes before en_US, so the result is
    // zh_CN. A list without a match, and a list with nothing in it, both end at en_US.
    for (const Case &c : cases)
        EXPECT_EQ(AppLocalizationsDelegate::resolve(std::nullopt, c.preferred), c.expected);
    // A forced choice beats the list, here English against a Chinese system. Just the language is
    // compared, so the test leaves the territory open.
    EXPECT_EQ(AppLocalizationsDelegate::resolve(QLocale(u"en"_s), {QLocale(u"zh_CN"_s)}).language(), QLocale::English);
}

TEST_F(Localization, DelegateSupportsChineseAndEnglishOnly)
{
    // Support is decided by language alone, whatever the territory or the case of the name.
    EXPECT_TRUE(AppLocalizationsDelegate::isSupported(QLocale(u"ZH_tw"_s)));
    EXPECT_TRUE(AppLocalizationsDelegate::isSupported(QLocale(u"en_GB"_s)));
    EXPECT_FALSE(AppLocalizationsDelegate::isSupported(QLocale(u"fr"_s)));
    // A delegate replaced by another of its kind gives no reason to load the texts again; a reload
    // follows from a new locale.
    EXPECT_FALSE(AppLocalizationsDelegate().shouldReload(AppLocalizationsDelegate()));
    // Chinese stands first in the list, yet resolve() falls back to English when nothing matches.
    // Do not take the first entry for the fallback.
    EXPECT_EQ(AppLocalizationsDelegate::supportedLocales().first(), QLocale(u"zh_CN"_s));
}

TEST_F(Localization, OfReadsTheTextsInstalledOnTheTree)
{
    // Three levels, so that a lookup from the grandchild has to climb past an object that carries
    // no texts of its own.
    QObject root;
    auto *child = new QObject(&root);
    auto *grandchild = new QObject(child);

    // Nothing installed: Chinese, also for no context at all.
    EXPECT_TRUE(AppLocalizations::of(grandchild).isZh());
    // A missing context is allowed and gives the Chinese texts. This default differs from that of
    // resolve(), which ends in English, and no system language has been set up to this point.
    EXPECT_TRUE(AppLocalizations::of(nullptr).isZh());

    setSystem(u"zh_CN"_s);
    // The system is Chinese and English is forced, so the English result can only come from what
    // was installed.
    AppLocalizationsDelegate::install(&root, QLocale(u"en"_s));
    EXPECT_EQ(AppLocalizations::of(grandchild).logout(), u"Log Out"_s);
    // The object that holds the texts finds them too, not just those below it.
    EXPECT_EQ(AppLocalizations::of(&root).logout(), u"Log Out"_s);

    // A tree elsewhere is not affected.
    QObject other;
    // The installed texts belong to one tree. An object outside it gets the default, although the
    // same process has English installed elsewhere.
    EXPECT_EQ(AppLocalizations::of(&other).logout(), u"退出登录"_s);

    // Back to following the system.
    AppLocalizationsDelegate::install(&root, std::nullopt);
    // Installing again on the same root replaces the earlier choice. The nullopt drops the forced
    // English, and the Chinese system set above decides.
    EXPECT_EQ(AppLocalizations::of(grandchild).logout(), u"退出登录"_s);
}

TEST_F(Localization, ANewLanguageTellsTheWholeTreeOnce)
{
    setSystem(u"zh_CN"_s);
    LanguageChangeCounter root;
    // The plain QObject in the middle counts nothing itself; it makes sure that delivery goes on
    // below an object that is no counter. The root owns both and deletes them when it leaves
    // scope.
    auto *leaf = new LanguageChangeCounter(new QObject(&root));

    AppLocalizationsDelegate::install(&root, std::nullopt);
    // The first install is a change too, from no texts to Chinese, so the count starts at 1.
    EXPECT_EQ(leaf->changes, 1);

    // The same locale again does not reload.
    AppLocalizationsDelegate::install(&root, QLocale(u"zh"_s));
    // The system was followed before and "zh" is forced now. Both resolve to the same locale, so
    // the way the choice was made does not count as a change and nobody is told.
    EXPECT_EQ(leaf->changes, 1);
    EXPECT_EQ(root.changes, 1);

    AppLocalizationsDelegate::install(&root, QLocale(u"en"_s));
    EXPECT_EQ(leaf->changes, 2);
    // Root and leaf end with the same number: the event reaches each object once per change,
    // without doubling on the way down. Views may therefore rebuild their texts on each event
    // without extra work.
    EXPECT_EQ(root.changes, 2);
    EXPECT_EQ(AppLocalizationsDelegate::installedLocale(&root)->language(), QLocale::English);
}

// Without end-to-end encryption synced records reach the service inside TLS,
// so the notice must not promise that secrets never leave the device.
TEST_F(Localization, PrivacyNoticeTellsWhatSyncSendsInBothLanguages)
{
    const AppLocalizations en(QLocale(u"en_US"_s));
    const AppLocalizations zh(QLocale(u"zh_CN"_s));
    const QString english = en.privacyNoticeDialogContent();
    const QString chinese = zh.privacyNoticeDialogContent();
    // The first two checks forbid a promise, the rest require the statement of what sync sends.
    // They work on parts of the notice, while EveryShellRowReadsItsExactPair pins the whole of it,
    // so a new wording has to satisfy both tests.
    EXPECT_FALSE(english.contains(u"never uploaded"_s, Qt::CaseInsensitive));
    EXPECT_FALSE(chinese.contains(u"绝不上报"_s));
    // "Only ciphertext" holds for the case with end-to-end encryption; the next check demands the
    // other case, where the server receives the records themselves. Neither may be dropped in
    // either language.
    EXPECT_TRUE(english.contains(u"only ciphertext"_s));
    EXPECT_TRUE(english.contains(u"without it, the server receives your records inside the TLS connection"_s));
    EXPECT_TRUE(chinese.contains(u"服务器只收到密文"_s));
    EXPECT_TRUE(chinese.contains(u"服务器会在 TLS 通道内收到记录原文"_s));
}

TEST_F(Localization, AccountAndSettingsRowsThatChooseTheirText)
{
    const AppLocalizations en(QLocale(u"en_US"_s));
    const AppLocalizations zh(QLocale(u"zh_CN"_s));
    // 60 and 300 seconds spell out the minute, and other values shorten it to "min" in English;
    // Chinese uses one wording for both. Parts of a minute go up: 45 s reads 1, 90 s is 1.5 and
    // reads 2, 150 s is 2.5 and reads 3. Whole hours show as hours, so 10800 / 3600 gives 3, and
    // 2592000 s, which is 30 days, reads as one month. Zero is no duration but a sentence of its
    // own.
    const struct
    {
        int seconds;
        QString english;
        QString chinese;
    } lock[] = {
        {0, u"Lock immediately on leave"_s, u"退后台或锁屏立即锁定"_s},
        {60, u"Lock after 1 minute"_s, u"离开 1 分钟后锁定"_s},
        {45, u"Lock after 1 min"_s, u"离开 1 分钟后锁定"_s},
        {90, u"Lock after 2 min"_s, u"离开 2 分钟后锁定"_s},
        {150, u"Lock after 3 min"_s, u"离开 3 分钟后锁定"_s},
        {300, u"Lock after 5 minutes"_s, u"离开 5 分钟后锁定"_s},
        {10800, u"Lock after 3 hours"_s, u"离开 3 小时后锁定"_s},
        {2592000, u"Lock after 1 month"_s, u"离开 1 个月后锁定"_s},
    };
    for (const auto &c : lock) {
        // The seconds are added to the message, since these rows have no name to trace a failure
        // by.
        EXPECT_EQ(en.autoLockTimeoutStatus(c.seconds), c.english) << c.seconds;
        EXPECT_EQ(zh.autoLockTimeoutStatus(c.seconds), c.chinese) << c.seconds;
    }

    // In Chinese a Latin label is set off by a blank and a Chinese one is not. The label is used
    // untrimmed, so "Touch ID " brings its own blank and ends up with two.
    EXPECT_EQ(zh.bioLockTitleWithLabel(u"Face ID"_s), u"Face ID 安全锁"_s);
    EXPECT_EQ(zh.bioLockTitleWithLabel(u"指纹"_s), u"指纹安全锁"_s);
    EXPECT_EQ(zh.bioLockTitleWithLabel(u"Touch ID "_s), u"Touch ID  安全锁"_s);
    EXPECT_EQ(en.bioLockTitleWithLabel(u"Face ID"_s), u"Face ID Lock"_s);

    // Zero goes with the plural in English. Chinese has one form for every number.
    EXPECT_EQ(en.itemCount(0), u"0 items"_s);
    EXPECT_EQ(en.itemCount(1), u"1 item"_s);
    EXPECT_EQ(zh.itemCount(1), u"1 项"_s);

    // The archived part appears only when there is something archived. It is contained in the
    // first number: 5 tokens including 2 archived, not 7.
    EXPECT_EQ(en.clearDataTokensCount(5, 0), u"5 tokens on this device"_s);
    EXPECT_EQ(en.clearDataTokensCount(5, 2), u"5 tokens on this device (incl. 2 archived)"_s);
    EXPECT_EQ(zh.clearDataTokensCount(5, 2), u"当前包含 5 个动态令牌（含 2 个归档）"_s);
    // The sealed rows the clear also removes, on a line of their own.
    EXPECT_EQ(zh.clearDataSealedCount(3), u"另有 3 条加密封存的凭据"_s);
    EXPECT_EQ(en.clearDataSealedCount(3), u"Also 3 sealed records of an encrypted vault"_s);

    EXPECT_EQ(zh.resendCooldown(42), u"42s 后重发"_s);
    EXPECT_EQ(en.resendCooldown(42), u"Resend in 42s"_s);
    // The arguments are the size so far and then the total, both already formatted. The two
    // languages join them differently, "of" against a slash.
    EXPECT_EQ(en.updateDownloadedSize(u"1 MB"_s, u"9 MB"_s), u"1 MB of 9 MB downloaded"_s);
    EXPECT_EQ(zh.updateDownloadedSize(u"1 MB"_s, u"9 MB"_s), u"已下载 1 MB / 9 MB"_s);
    EXPECT_EQ(en.archivedCount(0), u"0 archived"_s);
    // The last argument tells a merge from a restore that overwrites: true reads "merged", false
    // gives the Chinese wording for overwriting.
    EXPECT_EQ(en.importedRecordsFromSource(3, u"Aegis"_s, true), u"Successfully merged 3 records from Aegis"_s);
    EXPECT_EQ(zh.importedRecordsFromSource(3, u"Aegis"_s, false), u"成功覆盖恢复 3 条记录 (来自 Aegis)"_s);
    EXPECT_EQ(en.clearDataInputHint(), u"Type \"CLEAR\" to confirm"_s);
    // Just the beginning is compared, as the warning goes on. The sign is written as escapes
    // because its second character, the variation selector, cannot be seen in an editor.
    EXPECT_TRUE(zh.clearDataPasskeyWarning(2).startsWith(u"\u26A0\uFE0F 当前本地包含 2 个"_s));

    // Rows that share a pair stay separate getters with the same texts.
    for (const AppLocalizations *t : {&en, &zh}) {
        // A new wording for one getter of a pair has to be given to its partner too, or the same
        // thing would be named in two ways.
        EXPECT_EQ(t->iKnow(), t->gotIt());
        EXPECT_EQ(t->changePasswordViaSms(), t->smsCode());
        EXPECT_EQ(t->passwordMinLengthHint(), t->atLeast6Chars());
        EXPECT_EQ(t->languageSystem(), t->orientationSystem());
    }
}

TEST_F(Localization, HomeAndEditorRowsPutTheirArgumentsInPlace)
{
    const AppLocalizations zh(QLocale(u"zh_CN"_s));
    const AppLocalizations en(QLocale(u"en_US"_s));
    // The function object hides the different argument lists, so getters with one text, one number
    // or three mixed arguments can share a table. Each lambda fixes its own sample values, and the
    // expected texts show where they must land.
    const struct
    {
        const char *name;
        // Called once with the Chinese and once with the English object; it must take the texts
        // from its parameter and not capture a language.
        std::function<QString(const AppLocalizations &)> text;
        QString chinese;
        QString english;
    } rows[] = {
        // The copied thing's name comes first in both languages.
        {"codeCopied", [](const AppLocalizations &t) { return t.codeCopied(u"GitHub"_s); }, u"GitHub 验证码已复制"_s,
         u"GitHub code copied"_s},
        {"passwordCopied", [](const AppLocalizations &t) { return t.passwordCopied(u"GitHub"_s); },
         u"GitHub 密码已复制"_s, u"GitHub password copied"_s},
        {"accountCopied", [](const AppLocalizations &t) { return t.accountCopied(u"a@b.c"_s); }, u"a@b.c 账号已复制"_s,
         u"a@b.c account copied"_s},
        {"savedNotice", [](const AppLocalizations &t) { return t.savedNotice(u"X"_s); }, u"已保存 X"_s, u"Saved X"_s},
        {"deletedNotice", [](const AppLocalizations &t) { return t.deletedNotice(u"X"_s); }, u"已删除 X"_s,
         u"Deleted X"_s},
        {"archivedNotice", [](const AppLocalizations &t) { return t.archivedNotice(u"X"_s); }, u"已归档 X"_s,
         u"Archived X"_s},
        {"unarchivedNotice", [](const AppLocalizations &t) { return t.unarchivedNotice(u"X"_s); },
         u"已将 X 恢复至主列表"_s, u"Restored X to active list"_s},
        {"archivedTitleWithCount", [](const AppLocalizations &t) { return t.archivedTitleWithCount(12345); },
         u"归档管理 (12345)"_s, u"Archived Records (12345)"_s},
        {"cameraStartFailed", [](const AppLocalizations &t) { return t.cameraStartFailed(u"permissionDenied"_s); },
         u"摄像头启动失败: permissionDenied"_s, u"Failed to start camera: permissionDenied"_s},
        {"deleteTotpContent", [](const AppLocalizations &t) { return t.deleteTotpContent(u"GitHub"_s, u"me"_s); },
         u"确认删除 \"GitHub\" (me) 吗？此操作不可撤销。"_s,
         u"Are you sure you want to delete \"GitHub\" (me)? This cannot be undone."_s},
        {"invalidWebsiteUrlConfirmMsg",
         [](const AppLocalizations &t) { return t.invalidWebsiteUrlConfirmMsg(u"htp:/x"_s); },
         u"当前“htp:/x”网址格式错误，确定保存吗？"_s,
         u"The URL \"htp:/x\" does not appear to be a valid web link. Save anyway?"_s},
        {"lengthChars", [](const AppLocalizations &t) { return t.lengthChars(16); }, u"16 位"_s, u"16 chars"_s},
        {"periodText", [](const AppLocalizations &t) { return t.periodText(30); }, u"30 秒周期"_s, u"30s period"_s},
        {"removePasskeyConfirmMsg",
         [](const AppLocalizations &t) { return t.removePasskeyConfirmMsg(u"github.com"_s); },
         u"确定要移除「github.com」的通行密钥吗？保存后将无法再使用它登录该站点。"_s,
         u"Remove the passkey for \"github.com\"? After saving, it can no longer sign in to that site."_s},
        {"specText", [](const AppLocalizations &t) { return t.specText(u"SHA-256"_s, 8, 60); },
         u"SHA-256 · 8 位数 · 60秒"_s, u"SHA-256 · 8 digits · 60s"_s},
        // The query goes in as typed, quotes and blanks included.
        {"noMatchingCredentialsQuery",
         [](const AppLocalizations &t) { return t.noMatchingCredentialsQuery(u" a\"b "_s); },
         u"没有匹配 \" a\"b \" 的凭据记录"_s, u"No credentials matching \" a\"b \""_s},
        // Records of a deleted account: never "sign in again"; the page and
        // the tile named as Settings names them.
        {"sealedRecordsOfDeletedAccountNotice",
         [](const AppLocalizations &t) { return t.sealedRecordsOfDeletedAccountNotice(3); },
         u"本机仍保存着已注销账号加密保险库的 3 条凭据，已无法再打开。可在“设置”中通过“清空数据”移除，本机其他数据也会一并清空。"_s,
         u"3 records of a deleted account's encrypted vault stay sealed on this device and can no longer be opened. "
         u"\"Clear Data\" in Settings removes them, with all other data on this device."_s},
        // One passkey is one passkey.
        {"deleteRecordPasskeyWarning",
         [](const AppLocalizations &t) { return t.deleteRecordPasskeyWarning(1, u"github.com"_s); },
         u"\u26A0\uFE0F 此凭据包含 1 个通行密钥（github.com）。删除后私钥将永久销毁且无法恢复，可能导致无法登录该网站或应用！"_s,
         u"\u26A0\uFE0F This entry contains 1 passkey (github.com). Deleting permanently destroys the private key(s) and may lock you out of those accounts!"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The samples are chosen to show unwanted processing. 12345 must stay without grouping,
        // the malformed address "htp:/x" must be shown as typed, and the search text keeps its
        // blanks and its inner quote.
        EXPECT_EQ(row.text(zh), row.chinese);
        EXPECT_EQ(row.text(en), row.english);
    }
}

TEST_F(Localization, ShortcutTipsUseTheModifierOfTheSystem)
{
    // Both objects exist before the first override and are used for every system, so the tips have
    // to ask for the system on each call and not when the texts are built.
    const AppLocalizations zh(QLocale(u"zh_CN"_s));
    const AppLocalizations en(QLocale(u"en_US"_s));

    PlatformUtils::setOperatingSystemOverride(u"macos"_s);
    EXPECT_EQ(zh.desktopShortcutTips(), u"快捷键: ⌘F 搜索  ⌘⇧L 快捷填充  ⌘N 新增  ⌘, 设置  ↑↓ 切换  ⌘C 复制口令"_s);
    EXPECT_EQ(en.desktopShortcutTips(),
              u"Shortcuts: ⌘F Search  ⌘⇧L Quick Fill  ⌘N New  ⌘, Settings  ↑↓ Navigate  ⌘C Copy OTP"_s);

    for (const QString &system : {u"linux"_s, u"windows"_s}) {
        SCOPED_TRACE(system.toStdString());
        PlatformUtils::setOperatingSystemOverride(system);
        // Only the command sign changes: "⌘F" becomes "Ctrl+F", while Shift stays "⇧" on every
        // system, as in "Ctrl+⇧L".
        EXPECT_EQ(zh.desktopShortcutTips(),
                  u"快捷键: Ctrl+F 搜索  Ctrl+⇧L 快捷填充  Ctrl+N 新增  Ctrl+, 设置  ↑↓ 切换  Ctrl+C 复制口令"_s);
        EXPECT_EQ(en.desktopShortcutTips(), u"Shortcuts: Ctrl+F Search  Ctrl+⇧L Quick Fill  Ctrl+N New  Ctrl+, "
                                            u"Settings  ↑↓ Navigate  Ctrl+C Copy OTP"_s);
        // Catches a command sign left behind in a shortcut, the likeliest slip when a new one is
        // added to the tips.
        EXPECT_FALSE(en.desktopShortcutTips().contains(u"⌘"_s));
    }
}

TEST_F(Localization, EditorRowsThatShareAPairStaySeparate)
{
    for (const AppLocalizations &t : {AppLocalizations(QLocale(u"zh"_s)), AppLocalizations(QLocale(u"en"_s))}) {
        // Compares the getters with each other, so the test holds in both languages without naming
        // the wording.
        EXPECT_EQ(t.deleteText(), t.deleteField());
        EXPECT_EQ(t.accountPassword(), t.filterPassword());
    }
    // Equality alone would also hold if both getters returned the same wrong text, so one of them
    // is pinned in each language.
    EXPECT_EQ(AppLocalizations(QLocale(u"en"_s)).deleteText(), u"Delete"_s);
    EXPECT_EQ(AppLocalizations(QLocale(u"zh"_s)).deleteText(), u"删除"_s);
}

// Every English text with a count says one thing in the singular and more in
// the plural ("1 token", "2 tokens"; "1 change has", "2 changes have").
TEST_F(Localization, EveryEnglishCountAgreesWithItsNumber)
{
    // A row runs one text with 1 and with 2. The table is written by hand, so a new English text
    // with a count is covered only once it has a row here.
    struct CountText
    {
        const char *name;
        // Takes the texts and the count. Some texts live outside AppLocalizations and are asked
        // with `false` for English; their lambdas ignore the first parameter. AccountDialogTexts
        // is built on the spot from it.
        std::function<QString(const AppLocalizations &, int)> text;
        // Noun, verb and pronoun all have to follow the number: "1 record ... stays ... to see it"
        // against "2 records ... stay ... to see them".
        QString one;
        QString two;
    };
    using T = const AppLocalizations &;
    // Longer texts are cut with section() to the part that holds the count: section(u'.', 0, 0)
    // keeps what comes before the first full stop, section(u'\n', 1) drops the first line. The
    // expected text therefore ends without the separator, as in "1 passkey (a". Where a text has
    // two counts, n goes in for both, so both nouns are checked at once. In "1 2FA account" the 2
    // belongs to the noun and is no count.
    const QList<CountText> rows{
        {"vaultHealthProtected", [](T t, int n) { return AccountDialogTexts(t).vaultHealthProtected(n); },
         u"1 token strictly protected"_s, u"2 tokens strictly protected"_s},
        {"reviewPromptBody", [](T t, int n) { return AccountDialogTexts(t).reviewPromptBody(n).section(u'!', 0, 0); },
         u"You now safeguard 1 credential here"_s, u"You now safeguard 2 credentials here"_s},
        {"accountSwitchDesc", [](T t, int n) { return t.accountSwitchDesc(n).section(u'\n', 0, 0); },
         u"This device holds 1 2FA account from previous session."_s,
         u"This device holds 2 2FA accounts from previous session."_s},
        {"autofillProviderCounts", [](T t, int n) { return t.autofillProviderCounts(n, n); },
         u"1 password · 1 passkey synced"_s, u"2 passwords · 2 passkeys synced"_s},
        {"clearDataPasskeyWarning", [](T t, int n) { return t.clearDataPasskeyWarning(n).section(u'.', 0, 0); },
         u"⚠️ You have 1 passkey stored locally"_s, u"⚠️ You have 2 passkeys stored locally"_s},
        {"confirmImportCount", [](T t, int n) { return t.confirmImportCount(n); }, u"Confirm Import (1 item)"_s,
         u"Confirm Import (2 items)"_s},
        {"deviceDecryptedNotice", [](T t, int n) { return t.deviceDecryptedNotice(u"f"_s, n).section(u'\n', 1); },
         u"Decrypted with on-device hardware key. Contains 1 2FA account."_s,
         u"Decrypted with on-device hardware key. Contains 2 2FA accounts."_s},
        {"exportedCsvSuccess", [](T t, int n) { return t.exportedCsvSuccess(n); },
         u"Successfully exported 1 account to CSV"_s, u"Successfully exported 2 accounts to CSV"_s},
        {"exportedRecordsSuccess", [](T t, int n) { return t.exportedRecordsSuccess(n); },
         u"Successfully exported 1 account"_s, u"Successfully exported 2 accounts"_s},
        {"googleMergeSuccess", [](T t, int n) { return t.googleMergeSuccess(n); },
         u"Successfully imported 1 account from Google Authenticator"_s,
         u"Successfully imported 2 accounts from Google Authenticator"_s},
        {"mergeImportedSuccess", [](T t, int n) { return t.mergeImportedSuccess(n); },
         u"Successfully merged and imported 1 account"_s, u"Successfully merged and imported 2 accounts"_s},
        {"itemCount", [](T t, int n) { return t.itemCount(n); }, u"1 item"_s, u"2 items"_s},
        {"clearDataTokensCount", [](T t, int n) { return t.clearDataTokensCount(n, n); },
         u"1 token on this device (incl. 1 archived)"_s, u"2 tokens on this device (incl. 2 archived)"_s},
        {"importedRecordsFromSource", [](T t, int n) { return t.importedRecordsFromSource(n, u"X"_s, true); },
         u"Successfully merged 1 record from X"_s, u"Successfully merged 2 records from X"_s},
        {"aiPendingBannerMultiple", [](T t, int n) { return t.aiPendingBannerMultiple(n); },
         u"1 AI credential request awaiting your approval"_s, u"2 AI credential requests awaiting your approval"_s},
        {"deleteRecordPasskeyWarning",
         [](T t, int n) { return t.deleteRecordPasskeyWarning(n, u"a"_s).section(u')', 0, 0); },
         u"\u26A0\uFE0F This entry contains 1 passkey (a"_s, u"\u26A0\uFE0F This entry contains 2 passkeys (a"_s},
        {"lengthChars", [](T t, int n) { return t.lengthChars(n); }, u"1 char"_s, u"2 chars"_s},
        {"notesCharacterCount", [](T t, int n) { return t.notesCharacterCount(n); }, u"1 character"_s,
         u"2 characters"_s},
        {"damagedRecordsBanner", [](T t, int n) { return t.damagedRecordsBanner(n).section(u'.', 0, 0); },
         u"1 record is damaged and cannot be read"_s, u"2 records are damaged and cannot be read"_s},
        {"sealedRecordsNotice", [](T t, int n) { return t.sealedRecordsNotice(n); },
         u"1 record of an encrypted vault stays sealed on this device. Sign in to that account again and unlock the "
         u"vault to see it."_s,
         u"2 records of an encrypted vault stay sealed on this device. Sign in to that account again and unlock the "
         u"vault to see them."_s},
        {"sealedRecordsOfDeletedAccountNotice", [](T t, int n) { return t.sealedRecordsOfDeletedAccountNotice(n); },
         u"1 record of a deleted account's encrypted vault stays sealed on this device and can no longer be opened. "
         u"\"Clear Data\" in Settings removes it, with all other data on this device."_s,
         u"2 records of a deleted account's encrypted vault stay sealed on this device and can no longer be opened. "
         u"\"Clear Data\" in Settings removes them, with all other data on this device."_s},
        {"clearDataSealedCount", [](T t, int n) { return t.clearDataSealedCount(n); },
         u"Also 1 sealed record of an encrypted vault"_s, u"Also 2 sealed records of an encrypted vault"_s},
        {"pendingSyncBanner", [](T t, int n) { return t.pendingSyncBanner(n); },
         u"1 local change pending sync · Click to retry"_s, u"2 local changes pending sync · Click to retry"_s},
        {"searchCountHint", [](T t, int n) { return t.searchCountHint(n); }, u"Search 1 credential…"_s,
         u"Search 2 credentials…"_s},
        {"importSkippedSummary", [](T t, int n) { return t.importSkippedSummary(n, u"r"_s); }, u"1 entry skipped: r"_s,
         u"2 entries skipped: r"_s},
        {"qrCodesFound", [](T t, int n) { return t.qrCodesFound(n); }, u"1 QR code found in the image"_s,
         u"2 QR codes found in the image"_s},
        {"healthDuplicateFailed", [](T t, int n) { return t.healthDuplicateFailed(n); },
         u"1 duplicate group detected"_s, u"2 duplicate groups detected"_s},
        {"healthBase32Failed", [](T t, int n) { return t.healthBase32Failed(n); }, u"1 non-standard key found"_s,
         u"2 non-standard keys found"_s},
        {"healthWeakPasswordFailed", [](T t, int n) { return t.healthWeakPasswordFailed(n); },
         u"1 weak password detected"_s, u"2 weak passwords detected"_s},
        {"healthReuseFailed", [](T t, int n) { return t.healthReuseFailed(n); }, u"1 reused password group found"_s,
         u"2 reused password groups found"_s},
        {"healthCoverageFailed", [](T t, int n) { return t.healthCoverageFailed(n); },
         u"1 password-only entry lacks 2FA"_s, u"2 password-only entries lack 2FA"_s},
        {"deviceBoundDecryptedNotice",
         [](T t, int n) { return t.deviceBoundDecryptedNotice(u"f"_s, n).section(u'\n', 1); },
         u"Opened with this device's identifier. Contains 1 2FA account."_s,
         u"Opened with this device's identifier. Contains 2 2FA accounts."_s},
        {"digitsUnit", [](T t, int n) { return t.digitsUnit(n); }, u"1 digit"_s, u"2 digits"_s},
        {"syncUpdatedCount", [](T t, int n) { return t.syncUpdatedCount(n); }, u"Updated 1 credential"_s,
         u"Updated 2 credentials"_s},
        {"syncCloudLatest", [](T t, int n) { return t.syncCloudLatest(n); }, u"Synced latest cloud data (1 token)"_s,
         u"Synced latest cloud data (2 tokens)"_s},
        {"syncTwoWayComplete", [](T t, int n) { return t.syncTwoWayComplete(n); },
         u"Two-way sync complete, total 1 token"_s, u"Two-way sync complete, total 2 tokens"_s},
        {"syncWithNotSynced", [](T t, int n) { return t.syncWithNotSynced(std::nullopt, n); },
         u"1 credential not synced, will retry on the next sync"_s,
         u"2 credentials not synced, will retry on the next sync"_s},
        {"syncWithConflicts", [](T t, int n) { return t.syncWithConflicts(std::nullopt, n); },
         u"1 credential was changed on two devices; the older version was kept as an archived conflict copy"_s,
         u"2 credentials were changed on two devices; the older versions were kept as archived conflict copies"_s},
        {"syncChangesWaiting", [](T t, int n) { return t.syncChangesWaiting(n); },
         u"Nothing new; 1 local change not synced yet, will retry on the next sync"_s,
         u"Nothing new; 2 local changes not synced yet, will retry on the next sync"_s},
        {"syncUnsentChangesWarning", [](T t, int n) { return t.syncUnsentChangesWarning(n); },
         u"1 change has not reached the server and will be lost if you continue. Continue anyway?"_s,
         u"2 changes have not reached the server and will be lost if you continue. Continue anyway?"_s},
        {"syncMergedLocal", [](T t, int n) { return t.syncMergedLocal(std::nullopt, n); },
         u"Merged 1 local token into this account"_s, u"Merged 2 local tokens into this account"_s},
        {"sessionEndedMessage", [](T t, int n) { return t.sessionEndedMessage(n, n).section(u". "_s, 1); },
         u"The 1 token on this device is kept, and 1 change not yet synced will be sent after you sign in again."_s,
         u"The 2 tokens on this device are kept, and 2 changes not yet synced will be sent after you sign in "
         u"again."_s},
        {"lockedChangesWaiting", [](T, int n) { return SyncStatusTexts::lockedChangesWaiting(false, n); },
         u"1 local change waits for the vault to be unlocked"_s,
         u"2 local changes wait for the vault to be unlocked"_s},
        {"previousPasswordChangesWaiting",
         [](T, int n) { return SyncStatusTexts::previousPasswordChangesWaiting(false, std::nullopt, n); },
         u"1 local change waits for the vault's previous master password"_s,
         u"2 local changes wait for the vault's previous master password"_s},
        {"withSent", [](T, int n) { return SyncStatusTexts::withSent(false, std::nullopt, n); },
         u"Sent 1 local change"_s, u"Sent 2 local changes"_s},
        {"smsTooFrequent", [](T, int n) { return SessionTexts::smsTooFrequent(false, n); },
         u"SMS code sent too frequently, please retry after 1 second"_s,
         u"SMS code sent too frequently, please retry after 2 seconds"_s},
        {"loadedNewAccount", [](T, int n) { return SessionTexts::loadedNewAccount(false, n); },
         u"Loaded new account cloud data (1 token)"_s, u"Loaded new account cloud data (2 tokens)"_s},
        {"previousPasswordBannerTitle", [](T, int n) { return PreviousPasswordTexts(false).bannerTitle(n); },
         u"1 change made on this device is waiting"_s, u"2 changes made on this device are waiting"_s},
    };
    // English only, because the Chinese texts keep the same words for every number.
    const AppLocalizations en = AppLocalizations::forLanguage(false);
    for (const CountText &row : rows) {
        SCOPED_TRACE(row.name);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(row.text(en, 1).toStdString(), row.one.toStdString());
        // Two stands for every plural. Zero is checked in other tests, with digitsUnit, itemCount
        // and syncTwoWayComplete.
        EXPECT_EQ(row.text(en, 2).toStdString(), row.two.toStdString());
    }
}
