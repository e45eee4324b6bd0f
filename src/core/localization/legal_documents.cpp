/*
 * Puts together the full privacy policy and terms of service, in Chinese or English, as
 * LegalDocument values that hold finished text. Each builder reads the language once from the
 * AppLocalizations it is given, picks one text of each Chinese and English pair, and takes the
 * title, footer lines and toast from that shared table. Company name, filing number and e-mail
 * address come from BuildSettings, and the web addresses are built on AppConfig's base address.
 * Nothing is cached, so a change of language needs a new call.
 */
#include "core/localization/legal_documents.h"

#include "config/app_config.h"
#include "config/build_settings.h"
#include "core/localization/app_localizations.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Strips all slashes at the end, because the paths added by the two URL methods begin with one: a
// base ending in "//" would otherwise give "///privacy". An empty base stays empty, and the
// methods then return the bare path.
QString baseUrl()
{
    QString base = AppConfig::apiBaseUrl();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

// The flag has to match the language of the sentence the name goes into, not the language being
// shown. The builders make both versions of a sentence before choosing one, so they pass a fixed
// true in the Chinese version and a fixed false in the English one.
QString entity(bool zh)
{
    return QString::fromUtf8(zh ? BuildSettings::kCompanyLegalNameZh : BuildSettings::kCompanyLegalNameEn);
}

QString filing()
{
    return QString::fromUtf8(BuildSettings::kIcpFilingNumber);
}

// One address serves both e-mail rows of the privacy policy; the privacy row adds the subject to
// write, so that such mail can be told apart.
QString email()
{
    return QString::fromUtf8(BuildSettings::kSupportEmail);
}

// Used by the privacy policy alone; the terms take their line from
// AppLocalizations::agreementVersionEffectiveDate(). Version and dates are typed out here, not
// derived from LegalDocuments::kVersion, so a new edition has to be entered here, in that constant
// and in the footerVersion rows, and the terms' own line has to agree with them.
QString versionLine(bool zh)
{
    return zh ? u"版本 2.0.0 · 生效日期：2026年9月1日 · 更新日期：2026年10月11日"_s
              : u"Version 2.0.0 · Effective: Sept 1, 2026 · Updated: Oct 11, 2026"_s;
}

} // namespace

QString LegalDocuments::privacyPolicyUrl(bool zh)
{
    return baseUrl() + (zh ? u"/privacy"_s : u"/privacy/en"_s);
}

// The language sits in a different place than in the privacy paths: "/terms.html" for Chinese and
// "/en/terms" for English, against "/privacy" and "/privacy/en". The four share no pattern, so
// none can be worked out from another, and a change to one path has to be made by hand.
QString LegalDocuments::termsOfServiceUrl(bool zh)
{
    return baseUrl() + (zh ? u"/terms.html"_s : u"/en/terms"_s);
}

// Reads `texts` during the call only; the returned document keeps no link to it. The assignments
// may stand in any order, as no field is computed from another. A text field added to
// LegalDocument has to be set here and in termsOfService(), or it stays empty.
LegalDocument LegalDocuments::privacyPolicy(const AppLocalizations &texts)
{
    // Taken from the same `texts` that supplies the title, footer lines and toast, so that the
    // rows written here and those from the table come out in one language.
    const bool zh = texts.isZh();
    // Both arguments are built before the call, so a sentence exists in both languages for a
    // moment and one of them is dropped. This keeps each pair side by side in the source. The
    // result is a QString by value, not a reference, because many arguments are temporaries that
    // end with the statement.
    const auto t = [zh](const QString &chinese, const QString &english) { return zh ? chinese : english; };
    LegalDocument d;
    d.title = texts.privacyPolicy();
    d.versionLine = versionLine(zh);
    d.banner = t(
        u"本文件为 Orvane TOTP 官方法定隐私政策，两步验证码遵循 RFC 6238 标准在本机生成。"_s,
        u"This is the official statutory privacy policy of Orvane TOTP. Codes are generated on your device under the RFC 6238 standard."_s);
    d.preambleHeading = t(u"引言"_s, u"Introduction"_s);
    // One entry per paragraph. The second names the company, so its two versions differ in
    // entity()'s flag as well as in their wording.
    d.preamble = {
        t(u"Orvane TOTP 是一款本地优先的两步验证器与凭据保险库。两步验证密钥一旦泄露，他人即可冒用您的账号登录，因此我们把它们视为最高敏感级别的数据。"_s,
          u"Orvane TOTP is a local-first two-factor authenticator and credential vault. A leaked two-factor secret lets others sign in as you, so we treat these secrets as the most sensitive data there is."_s),
        t(u"本应用由"_s + entity(true) + u"（以下简称“我们”）开发和运营。"_s,
          u"The app is developed and operated by "_s + entity(false) + u" (\"we\")."_s),
        t(u"我们遵循三项核心原则：数据最小化，只处理提供服务所必需的信息；零追踪，不做广告、画像或行为统计；本地计算，每一个动态验证码都在您的设备上生成。"_s,
          u"We follow three core principles: data minimisation, handling only what the service needs; zero tracking, with no advertising, profiling or behaviour analytics; and local computation, with every TOTP code generated on your device."_s),
    };
    // Each section is filled by position: title, intro, content, items. A {} holds the place of a
    // part left out: section 2 has {} twice and then its items, while sections 7 and 8 have {}, a
    // paragraph and {}. Intro and content are both QString, so text put in the wrong one of the
    // two still compiles. The numbers are typed into the titles in both languages, so inserting a
    // section means renumbering those after it. Permissions and components are listed by hand; a
    // new one does not appear here by itself.
    d.sections = {
        {t(u"一、我们收集的信息与最小化原则"_s, u"1. Information We Collect and Data Minimisation"_s),
         t(u"不登录也可完整使用本应用，此时您的凭证库只保存在本机。仅当您主动开启云同步时，我们才处理以下信息："_s,
           u"You can use the app fully without an account; your vault then stays on this device only. Only when you turn on cloud sync do we handle the following:"_s),
         {},
         {t(u"账号信息：手机号或电子邮箱，以及密码经加盐单向哈希后的结果，我们从不保存密码原文。"_s,
            u"Account data: your phone number or e-mail address and a salted one-way hash of your password; we never keep the password itself."_s),
          t(u"同步数据：两步验证记录在传输中由 TLS 加密，在服务器上加密存储。开启端到端加密后服务器只收到密文；未开启时，服务器会在 TLS 通道内收到记录原文。"_s,
            u"Sync data: two-factor records are encrypted in transit by TLS and stored encrypted on our servers. With end-to-end encryption on, the server receives only ciphertext; without it, the server receives your records inside the TLS connection."_s),
          t(u"我们从不收集：通讯录、位置、相册内容、设备上的其他应用信息或任何广告标识符。"_s,
            u"We never collect: contacts, location, photo library contents, information about other apps on your device or any advertising identifier."_s)}},
        {t(u"二、两步验证数据的安全与本地计算"_s, u"2. Security of Two-Factor Data and On-Device Computation"_s),
         {},
         {},
         {t(u"动态验证码严格遵循 RFC 6238（TOTP）与 RFC 4226（HOTP）标准生成。"_s,
            u"Codes are generated strictly under RFC 6238 (TOTP) and RFC 4226 (HOTP)."_s),
          t(u"验证码始终在您的设备上计算，断网时同样可用，计算过程不需要联网。"_s,
            u"Codes are always computed on your device, work offline, and need no network at all."_s),
          t(u"本地数据保存在操作系统为本应用隔离的私有目录中并加密；同步通过 TLS 1.3 通道进行。"_s,
            u"Local data is encrypted in a private folder that the operating system keeps for this app; sync runs over TLS 1.3."_s)}},
        {t(u"三、设备权限与剪贴板"_s, u"3. Device Permissions and the Clipboard"_s),
         t(u"我们只在您使用相应功能时申请权限："_s,
           u"We ask for a permission only when you use the feature that needs it:"_s),
         {},
         {t(u"相机：仅在您扫描二维码添加账号时使用，画面不保存、不上传。"_s,
            u"Camera: used only while you scan a QR code to add an account; frames are neither kept nor uploaded."_s),
          t(u"生物识别或设备密码：仅用于应用安全锁，由设备本地完成验证，我们无法取得任何生物特征。"_s,
            u"Biometrics or device password: used only for the app lock and verified on the device; we never receive any biometric data."_s),
          t(u"网络：仅用于云同步、登录和检查更新。"_s,
            u"Network: used only for cloud sync, sign-in and update checks."_s),
          t(u"剪贴板：只在您点击复制时写入，并会按设置自动清除；我们从不读取您的剪贴板。"_s,
            u"Clipboard: written only when you tap copy and cleared automatically as set; we never read your clipboard."_s)}},
        {t(u"四、零追踪与所用组件"_s, u"4. Zero Tracking and Components Used"_s),
         t(u"本应用不含任何广告、推送追踪或统计分析组件，不向第三方共享您的数据，网络请求只发往我们自己的域名。本应用使用以下组件："_s,
           u"The app contains no advertising, push-tracking or analytics components, shares none of your data, and sends network traffic only to our own domains. It uses these components:"_s),
         {},
         {t(u"本地键值存储（LMDB，Symas Corporation）：在本机保存加密后的凭证库与设置，不收集任何个人信息。参考：https://www.symas.com/lmdb"_s,
            u"Local key-value store (LMDB, Symas Corporation): keeps the encrypted vault and settings on this device; collects no personal data. Reference: https://www.symas.com/lmdb"_s),
          t(u"本地条码识别（ZXing-C++ 开源项目）：在本机识别二维码，不联网、不收集任何个人信息。参考：https://github.com/zxing-cpp/zxing-cpp"_s,
            u"On-device barcode scanner (ZXing-C++ open-source project): reads QR codes on the device, offline; collects no personal data. Reference: https://github.com/zxing-cpp/zxing-cpp"_s)}},
        {t(u"五、账号注销与您的权利"_s, u"5. Account Deletion and Your Rights"_s),
         t(u"您始终掌控自己的数据："_s, u"You stay in control of your data:"_s),
         {},
         {t(u"清除本地数据：在“设置”中可随时彻底清空本机上的所有数据。"_s,
            u"Wipe local data: clear everything on this device at any time in Settings."_s),
          t(u"注销账号：在“设置”中阅读注销须知并验证登录密码后，服务器上的数据立即且不可恢复地删除，之后以同一手机号重新注册的账号与原账号不再有任何关联；也可发送邮件申请，我们将在 3 个工作日内处理。"_s,
            u"Delete your account: in Settings, after reading the notice and confirming your sign-in password, the data on our servers is deleted at once and for good, and a later registration with the same phone number is not linked to it; or request deletion by e-mail and we act within 3 working days."_s),
          t(u"导出备份：注销或清除数据前，您可以先导出加密备份。"_s,
            u"Export a backup: before deleting or wiping, you can export an encrypted backup."_s)}},
        {t(u"六、未成年人保护"_s, u"6. Protection of Minors"_s),
         t(u"我们重视未成年人的个人信息保护："_s, u"We take special care of minors' personal information:"_s),
         {},
         {t(u"未满 14 周岁的用户应在监护人同意和指导下使用本应用。"_s,
            u"Users under 14 may use the app only with a guardian's consent and guidance."_s),
          t(u"我们不会在知情的情况下收集未成年人的信息；如监护人提出要求，我们将及时删除相关数据。"_s,
            u"We do not knowingly collect information from minors, and we delete such data promptly at a guardian's request."_s)}},
        {t(u"七、法律合规与安全措施"_s, u"7. Legal Compliance and Security Measures"_s),
         {},
         t(u"我们遵守《中华人民共和国网络安全法》《中华人民共和国数据安全法》《中华人民共和国个人信息保护法》以及欧盟《通用数据保护条例》（GDPR）等适用法律，对内部访问实行最小权限原则，并定期进行安全审计。"_s,
           u"We comply with the applicable laws, including the Cybersecurity Law, the Data Security Law and the Personal Information Protection Law of the People's Republic of China and the EU General Data Protection Regulation (GDPR); internal access follows the principle of least privilege and is audited regularly."_s),
         {}},
        {t(u"八、政策更新"_s, u"8. Updates to This Policy"_s),
         {},
         t(u"本政策更新时，我们会通过启动弹窗、应用内通知或官方网页告知您。更新生效后您继续使用本应用，即视为接受更新后的政策。"_s,
           u"When this policy changes we tell you through the start-up dialog, an in-app notice or our web page. Continuing to use the app after an update takes effect counts as accepting the updated policy."_s),
         {}},
        {t(u"九、开发者信息与联系方式"_s, u"9. Developer Information and Contact"_s),
         t(u"如对本政策有任何疑问，请通过以下方式联系我们："_s, u"For any question about this policy, contact us:"_s),
         {},
         {t(u"法律主体："_s + entity(true), u"Legal entity: "_s + entity(false)),
          t(u"品牌与团队：Orvane 安全团队"_s, u"Brand and team: the Orvane security team"_s),
          t(u"网站备案号："_s + filing(), u"Website filing number: "_s + filing()),
          t(u"注册地址：以官方网站公示为准"_s, u"Registered address: as published on our official website"_s),
          t(u"技术支持邮箱："_s + email(), u"Support e-mail: "_s + email()),
          t(u"隐私事务邮箱："_s + email() + u"（邮件主题请注明“隐私”）"_s,
            u"Privacy requests: "_s + email() + u" (subject \"Privacy\")"_s),
          t(u"我们将在 3 个工作日内回复您。"_s, u"We reply within 3 working days."_s)}},
    };
    d.footerLines = texts.footerDeveloperLines();
    d.footerVersion = t(u"隐私政策版本 2.0.0"_s, u"Privacy Policy version 2.0.0"_s);
    // The English label carries its own space at the end to stand before an address; the
    // full-width Chinese colon needs none.
    d.officialUrlLabel = t(u"官方静态网页："_s, u"Official Webpage: "_s);
    // Follows the same flag as the text, so the address is the one for the language being read.
    d.officialUrl = privacyPolicyUrl(zh);
    d.copiedToast = texts.privacyPolicyCopied();
    d.confirmButton = t(u"我已知晓并同意"_s, u"I Understand and Agree"_s);
    return d;
}

// Takes the same steps as privacyPolicy() and shares only the small helpers above with it. A row
// that both documents have in common, such as the confirm button or a contact label, is written
// out in each and has to be changed in both.
LegalDocument LegalDocuments::termsOfService(const AppLocalizations &texts)
{
    const bool zh = texts.isZh();
    const auto t = [zh](const QString &chinese, const QString &english) { return zh ? chinese : english; };
    LegalDocument d;
    d.title = texts.userAgreement();
    d.versionLine = texts.agreementVersionEffectiveDate();
    d.banner = t(u"本文件为 Orvane TOTP 官方用户服务协议及使用条件。"_s,
                 u"These are the official Terms of Service and conditions of use of Orvane TOTP."_s);
    d.preambleHeading = t(u"协议的接受"_s, u"Acceptance of These Terms"_s);
    // The company's name stands mid-sentence, so the first paragraph is joined from pieces that
    // are split at different points in the two languages; t() gets each version as one finished
    // string.
    d.preamble = {
        t(u"本协议是您与"_s + entity(true) +
              u"之间关于使用 Orvane TOTP 的约定。请您仔细阅读，点击“同意并继续”即表示您已理解并接受全部条款。"_s,
          u"These terms are an agreement between you and "_s + entity(false) +
              u" about the use of Orvane TOTP. Please read them carefully; tapping \"Agree & Continue\" means that you understand and accept all of them."_s),
        t(u"如您不同意本协议的任何内容，请停止使用本应用。"_s,
          u"If you do not agree with any part of these terms, please stop using the app."_s),
    };
    // Filled by position as in the privacy policy. Three shapes occur: title, intro, {} and items
    // (sections 1, 3 and 8); title, {}, {} and items (2 and 5); title, {}, content and {} (4, 6
    // and 7). The contact rows at the end use the same helpers as the privacy policy, so a new
    // name, filing number or e-mail address in BuildSettings reaches both documents at once, while
    // the labels and the reply time are typed in each.
    d.sections = {
        {t(u"一、服务内容与定义"_s, u"1. The Service and Definitions"_s),
         t(u"Orvane TOTP 为您提供以下服务："_s, u"Orvane TOTP provides you with:"_s),
         {},
         {t(u"动态验证码：按 RFC 6238 与 RFC 4226 标准在您的设备上本地计算。"_s,
            u"One-time codes: computed locally on your device under RFC 6238 and RFC 4226."_s),
          t(u"云端备份与多设备同步：登录后可选开启，并可启用端到端加密。"_s,
            u"Cloud backup and sync across devices: optional after sign-in, with optional end-to-end encryption."_s),
          t(u"迁移与导出：从其他验证器导入记录，并导出加密备份或表格文件。"_s,
            u"Migration and export: import records from other authenticators and export encrypted backups or spreadsheets."_s)}},
        {t(u"二、注册与用户的妥善保管义务"_s, u"2. Registration and Your Duty of Care"_s),
         {},
         {},
         {t(u"如需云同步，您可使用手机号或电子邮箱注册账号；不注册也可在本机离线使用。"_s,
            u"For cloud sync you may register with a phone number or e-mail address; without an account the app works offline on this device."_s),
          t(u"您应妥善保管两步验证密钥、账号密码、凭证库主密码及恢复密钥；主密码遗失且没有恢复密钥时，我们无法解密您的数据。"_s,
            u"You keep your two-factor secrets, account password, vault master password and recovery key safe; without the master password or the recovery key we cannot decrypt your data."_s),
          t(u"忘记账号密码时，可通过绑定的手机号或邮箱重置；您也可以随时注销账号。"_s,
            u"A forgotten account password can be reset through the bound phone number or e-mail address, and you may delete your account at any time."_s)}},
        {t(u"三、行为规范与合理使用"_s, u"3. Conduct and Acceptable Use"_s),
         t(u"使用本应用时，您不得："_s, u"When using the app you must not:"_s),
         {},
         {t(u"将本应用用于任何违法违规用途。"_s, u"Use the app for any unlawful purpose."_s),
          t(u"对本应用或其通信协议进行反向工程、反编译或破解。"_s,
            u"Reverse engineer, decompile or crack the app or its protocols."_s),
          t(u"使用恶意工具攻击本应用、我们的服务器或其他用户。"_s,
            u"Use malicious tools against the app, our servers or other users."_s),
          t(u"上传或传播侵犯他人合法权益的内容。"_s,
            u"Upload or spread content that infringes the rights of others."_s)}},
        {t(u"四、知识产权"_s, u"4. Intellectual Property"_s),
         {},
         t(u"本应用的软件、界面设计、图标、商标及相关文档的知识产权均归开发者所有，受法律保护。未经书面许可，任何人不得复制、修改或用于商业用途。"_s,
           u"The software, interface design, icons, trademarks and documentation of the app are the developer's intellectual property and protected by law. Nobody may copy, modify or use them commercially without written permission."_s),
         {}},
        {t(u"五、免责声明与责任限制"_s, u"5. Disclaimer and Limitation of Liability"_s),
         {},
         {},
         {t(u"只保存在本机的记录会随设备丢失、损坏或重置而丢失，除非您已开启同步或导出备份；我们建议您定期导出加密备份。"_s,
            u"Records kept only on this device are lost with it if it is lost, damaged or reset, unless you synced or exported them; we recommend regular encrypted backups."_s),
          t(u"因不可抗力（如自然灾害、网络故障、政府行为）造成的服务中断或数据损失，我们在法律允许的范围内不承担责任。"_s,
            u"To the extent the law allows, we are not liable for interruptions or data loss caused by force majeure such as natural disasters, network failures or government action."_s)}},
        {t(u"六、服务的变更、中断与终止"_s, u"6. Changes, Interruption and Termination"_s),
         {},
         t(u"我们可能因维护、升级或业务调整变更、中断或终止部分服务，并将尽可能提前通过应用内通知或官方网页告知。本地验证码功能不依赖我们的服务器，服务终止后仍可使用。"_s,
           u"We may change, interrupt or end parts of the service for maintenance, upgrades or business reasons, and will announce this in advance in the app or on our web page where we can. Local code generation does not depend on our servers and keeps working after the service ends."_s),
         {}},
        {t(u"七、适用法律与争议解决"_s, u"7. Governing Law and Disputes"_s),
         {},
         t(u"本协议适用中华人民共和国法律。因本协议产生的争议，双方应先友好协商；协商不成的，任何一方均可向开发者所在地有管辖权的人民法院提起诉讼。"_s,
           u"These terms are governed by the laws of the People's Republic of China. Disputes are first settled by negotiation; failing that, either party may bring the matter before the competent court at the developer's seat."_s),
         {}},
        {t(u"八、开发者信息与联系方式"_s, u"8. Developer Information and Contact"_s),
         t(u"如对本协议有任何疑问，请联系我们："_s, u"For any question about these terms, contact us:"_s),
         {},
         {t(u"法律主体："_s + entity(true), u"Legal entity: "_s + entity(false)),
          t(u"团队：Orvane 安全团队"_s, u"Team: the Orvane security team"_s),
          t(u"网站备案号："_s + filing(), u"Website filing number: "_s + filing()),
          t(u"地址：以官方网站公示为准"_s, u"Address: as published on our official website"_s),
          t(u"支持邮箱："_s + email(), u"Support e-mail: "_s + email()),
          t(u"我们将在 3 个工作日内回复您。"_s, u"We reply within 3 working days."_s)}},
    };
    d.footerLines = texts.footerDeveloperLines();
    // The number is part of the typed text in both languages and does not follow kVersion.
    d.footerVersion = t(u"用户服务协议版本 2.0.0"_s, u"Terms of Service version 2.0.0"_s);
    d.officialUrlLabel = t(u"官方静态网页："_s, u"Official Webpage: "_s);
    d.officialUrl = termsOfServiceUrl(zh);
    d.copiedToast = texts.agreementCopied();
    d.confirmButton = t(u"我已知晓并同意"_s, u"I Understand and Agree"_s);
    return d;
}
