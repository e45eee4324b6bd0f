/*
 * Builds the words of the AI authorization screens in Chinese or English. Each getter goes through
 * self() to the full AppLocalizations object and lets pick() or isZh() settle the language, so the
 * class holds no text or language of its own. Methods with arguments build the finished sentence
 * around names, domains and counts, because word order and units differ between the languages.
 * Scope and status ids are mapped to labels, and an unknown one falls through to the raw text.
 * Several texts quote a button label or state a limit in words, so they have to be changed along
 * with what they quote.
 */
#include "core/localization/app_localizations.h"

#include "core/localization/app_localizations_ai_auth.h"
#include "core/localization/english_count.h"

using namespace Qt::Literals::StringLiterals;

const AppLocalizations &AiAuthLocalizationsX::self() const
{
    // The header only forward declares AppLocalizations, so this cast needs its full definition
    // from the include above. It is a plain static_cast with no check at run time: the object must
    // really be the base part of an AppLocalizations, which the protected constructor helps to
    // ensure.
    return static_cast<const AppLocalizations &>(*this);
}

QString AiAuthLocalizationsX::aiAgentDefaultName() const
{
    // Stands in for an agent without a name in the banner, the row title and the authentication
    // prompt, so a change here shows in all three.
    return self().pick(u"AI 助手"_s, u"AI Agent"_s);
}

QString AiAuthLocalizationsX::aiAgentStatusActive() const
{
    return self().pick(u"生效中"_s, u"Active"_s);
}

QString AiAuthLocalizationsX::aiAgentStatusPaused() const
{
    return self().pick(u"已暂停"_s, u"Paused"_s);
}

QString AiAuthLocalizationsX::aiAgentStatusRevoked() const
{
    return self().pick(u"已吊销"_s, u"Revoked"_s);
}

QString AiAuthLocalizationsX::aiConsentSelectMatchCodeError() const
{
    // The number of digits is written into the words here and in aiConsentMatchCodePrompt(),
    // aiConsentMatchCodeEscalationHint() and aiGuideDesc3(), so a code of another length needs all
    // four changed.
    return self().pick(u"请先点选 AI 界面上显示的 2 位安全确认码"_s,
                       u"Please select the 2-digit security code shown by the AI agent"_s);
}

QString AiAuthLocalizationsX::aiConsentNoMatchingRecord() const
{
    return self().pick(u"未在当前保管库中找到匹配的活跃认证凭据，无法批准本次申请。"_s,
                       u"No matching active credential found in your vault."_s);
}

QString AiAuthLocalizationsX::aiConsentAuthFailed() const
{
    return self().pick(u"身份验证未通过或已取消，未下发任何认证凭据"_s,
                       u"Authentication cancelled or failed; no credentials were shared"_s);
}

QString AiAuthLocalizationsX::aiConsentCheckNoAnswer() const
{
    return self().pick(u"身份验证长时间没有结果，未下发任何认证凭据，请重试"_s,
                       u"Identity check did not finish in time; no credentials were shared. Please try again"_s);
}

QString AiAuthLocalizationsX::aiConsentNoAnswer() const
{
    // Leaves the outcome open, unlike aiConsentAuthFailed() and aiConsentCheckNoAnswer(), which
    // both promise that nothing was shared. Swapping them would tell the user something the app
    // cannot know.
    return self().pick(u"服务器长时间没有响应，本次决定可能未送达，请重试"_s,
                       u"The server did not answer in time; the decision may not have arrived. Please try again"_s);
}

QString AiAuthLocalizationsX::aiConsentRequestGone() const
{
    return self().pick(u"此申请已过期或已在其他设备上处理，无法再做决定"_s,
                       u"This request has expired or was handled on another device; it can no longer be decided"_s);
}

QString AiAuthLocalizationsX::listItemSeparator() const
{
    // The English separator carries its own space and the Chinese mark needs none, so a caller
    // joins items with this string alone: two items become "密码、备注" or "Password, Notes".
    return self().pick(u"、"_s, u", "_s);
}

QString AiAuthLocalizationsX::aiPendingBannerMultiple(int count) const
{
    // The Chinese noun has one form, so the number goes straight into %1: 3 gives "有 3 条 AI
    // 凭据授权申请待确认". The English needs one of two noun forms, so it is left to englishCount().
    if (self().isZh()) return u"有 %1 条 AI 凭据授权申请待确认"_s.arg(count);
    return englishCount(count, u"AI credential request", u"AI credential requests") + u" awaiting your approval"_s;
}

QString AiAuthLocalizationsX::aiPendingBannerSingle(const QString &agent, const QString &credential) const
{
    // trimmed() serves the test alone: a null, empty or blank agent becomes the default name,
    // while " Bot " is shown with its spaces. The name is settled before pick(), so both wordings
    // use the same one.
    const QString name = agent.trimmed().isEmpty() ? aiAgentDefaultName() : agent;
    // With no agent and the credential example.com the English reads "AI Agent requests
    // example.com credentials".
    return self().pick(name + u" 申请 "_s + credential + u" 凭据"_s,
                       name + u" requests "_s + credential + u" credentials"_s);
}

QString AiAuthLocalizationsX::aiCountAgents(int count) const
{
    // Chinese puts a measure word after the number and English shows the number alone: 3 gives "3
    // 个" or "3". An English label beside it has to say what is counted.
    return self().pick(QString::number(count) + u" 个"_s, QString::number(count));
}

QString AiAuthLocalizationsX::aiCountRecords(int count) const
{
    return self().pick(QString::number(count) + u" 条"_s, QString::number(count));
}

QString AiAuthLocalizationsX::aiScopeLabel(const QString &scope) const
{
    // The ids are compared exactly: "password" is named, but "Password" or " password" falls
    // through to the last line and is shown as it came.
    if (scope == u"account"_s) return self().pick(u"账号"_s, u"Account"_s);
    if (scope == u"password"_s) return self().pick(u"密码"_s, u"Password"_s);
    if (scope == u"totp_code"_s) return self().pick(u"动态码"_s, u"2FA Code"_s);
    if (scope == u"notes"_s) return self().pick(u"备注"_s, u"Notes"_s);
    return scope;
}

QString AiAuthLocalizationsX::aiConsentScopeLabel(const QString &scope) const
{
    // The ids match those of aiScopeLabel(), yet totp_code and notes are worded more fully, as
    // "Current 2FA Code" and "Secure Notes". A new scope belongs in both lists.
    if (scope == u"account"_s) return self().pick(u"账号"_s, u"Account"_s);
    if (scope == u"password"_s) return self().pick(u"密码"_s, u"Password"_s);
    if (scope == u"totp_code"_s) return self().pick(u"当期动态码"_s, u"Current 2FA Code"_s);
    if (scope == u"notes"_s) return self().pick(u"安全备注"_s, u"Secure Notes"_s);
    return scope;
}

QString AiAuthLocalizationsX::aiStatusLabel(const QString &status) const
{
    const QString upper = status.trimmed().toUpper();
    if (upper == u"CONSUMED"_s) return self().pick(u"已批准并提取"_s, u"Approved & Consumed"_s);
    if (upper == u"APPROVED"_s) return self().pick(u"已批准"_s, u"Approved"_s);
    if (upper == u"REJECTED"_s) return self().pick(u"已拒绝"_s, u"Rejected"_s);
    if (upper == u"EXPIRED"_s) return self().pick(u"已过期"_s, u"Expired"_s);
    // An empty or blank status counts as pending, a different case from a word the app does not
    // know.
    if (upper == u"PENDING"_s || upper.isEmpty()) return self().pick(u"待审批"_s, u"Pending"_s);
    // Returns the argument and not upper, so an unknown "on_hold" keeps its lower case.
    return status;
}

QString AiAuthLocalizationsX::aiMetricAgentsLabel(bool running) const
{
    return running ? self().pick(u"生效助手"_s, u"Active Agents"_s) : self().pick(u"已绑助手"_s, u"Bound Agents"_s);
}

QString AiAuthLocalizationsX::aiNotificationReviewAction() const
{
    // The English matches aiBtnReview() word for word while the Chinese differs, so the texts
    // cannot be merged or used to tell the actions apart.
    return self().pick(u"查看申请"_s, u"Review"_s);
}

QString AiAuthLocalizationsX::aiAgentRevoke() const
{
    return self().pick(u"吊销"_s, u"Revoke"_s);
}

QString AiAuthLocalizationsX::aiAuditLogsTrailing() const
{
    // The 30 is part of the words, not taken from the list, so a different number of loaded rows
    // has to be carried over by hand.
    return self().pick(u"最近 30 条"_s, u"Last 30"_s);
}

QString AiAuthLocalizationsX::aiAuthScreenTitle() const
{
    return self().pick(u"AI 凭据授权管理"_s, u"AI Credential Authorization"_s);
}

QString AiAuthLocalizationsX::aiBindActionShort() const
{
    return self().pick(u"绑定"_s, u"Bind"_s);
}

QString AiAuthLocalizationsX::aiBindAgent() const
{
    return self().pick(u"绑定 AI 助手"_s, u"Bind AI Agent"_s);
}

QString AiAuthLocalizationsX::aiBindAgentNow() const
{
    return self().pick(u"立即绑定 AI 助手"_s, u"Bind AI Agent Now"_s);
}

QString AiAuthLocalizationsX::aiBindDialogTitle() const
{
    return self().pick(u"绑定新的 AI 助手"_s, u"Bind New AI Agent"_s);
}

QString AiAuthLocalizationsX::aiBindNameHint() const
{
    return self().pick(u"例如：Claude Desktop / Cursor"_s, u"e.g. Claude Desktop / Cursor"_s);
}

QString AiAuthLocalizationsX::aiBindNameLabel() const
{
    return self().pick(u"AI 助手名称"_s, u"AI Agent Name"_s);
}

QString AiAuthLocalizationsX::aiBindScopesTitle() const
{
    return self().pick(u"允许申请的凭据字段上限："_s, u"Maximum allowed credential scopes:"_s);
}

QString AiAuthLocalizationsX::aiBoundTokenHint() const
{
    // "Shown only once" is a promise to the user, and it holds only if no other view shows the
    // token again.
    return self().pick(u"请立即复制以下专属令牌（仅展示一次）："_s,
                       u"Copy this dedicated token now (shown only once):"_s);
}

QString AiAuthLocalizationsX::aiBtnReview() const
{
    return self().pick(u"审批"_s, u"Review"_s);
}

QString AiAuthLocalizationsX::aiPendingRowTitle(const QString &agent, const QString &domain) const
{
    const QString name = agent.trimmed().isEmpty() ? aiAgentDefaultName() : agent;
    // For the domain example.com and the agent Bot this gives "Bot 申请 example.com 凭据" or "Bot
    // requests example.com".
    return self().pick(name + u" 申请 "_s + domain + u" 凭据"_s, name + u" requests "_s + domain);
}

QString AiAuthLocalizationsX::aiBtnApproveNow() const
{
    return self().pick(u"立即审批"_s, u"Review Now"_s);
}

QString AiAuthLocalizationsX::aiBtnConfirmRevoke() const
{
    return self().pick(u"确认吊销"_s, u"Revoke"_s);
}

QString AiAuthLocalizationsX::aiBtnCopyToken() const
{
    return self().pick(u"复制令牌"_s, u"Copy Token"_s);
}

QString AiAuthLocalizationsX::aiBtnDone() const
{
    return self().pick(u"完成"_s, u"Done"_s);
}

QString AiAuthLocalizationsX::aiBtnGenerateToken() const
{
    return self().pick(u"生成令牌"_s, u"Generate Token"_s);
}

QString AiAuthLocalizationsX::aiBtnStarting() const
{
    return self().pick(u"正在启动..."_s, u"Starting..."_s);
}

QString AiAuthLocalizationsX::aiBtnStartService() const
{
    return self().pick(u"启动 AI 凭据授权服务"_s, u"Start AI Authorization Service"_s);
}

QString AiAuthLocalizationsX::aiBtnStopService() const
{
    // aiGuideDesc1() quotes this label in both languages as typed words, not through this getter,
    // so a renamed button needs the guide changed too.
    return self().pick(u"关闭服务"_s, u"Turn Off"_s);
}

QString AiAuthLocalizationsX::aiConsentApproving() const
{
    return self().pick(u"正在加密下发..."_s, u"Sealing & Approving..."_s);
}

QString AiAuthLocalizationsX::aiConsentHighRiskScopeTip() const
{
    return self().pick(u"包含敏感凭据（密码/安全备注），请仔细核对域名与用途"_s,
                       u"Includes sensitive credentials (password/notes). Verify domain and intent carefully."_s);
}

QString AiAuthLocalizationsX::aiConsentMatchCodeEscalationHint() const
{
    return self().pick(u"检测到并发待审请求或严格核验模式，请额外核对 2 位安全码"_s,
                       u"Concurrent request or strict verification active — please also confirm the 2-digit code"_s);
}

QString AiAuthLocalizationsX::aiConsentMatchCodePrompt() const
{
    return self().pick(u"安全确认码核对（请点选 AI 界面上显示的 2 位数字）"_s,
                       u"Match Code Verification (tap the 2-digit code shown on the AI screen)"_s);
}

QString AiAuthLocalizationsX::aiConsentModeOnce() const
{
    // The 60 seconds here and the 15 minutes in aiConsentModeTask() are only words. They do not
    // set the lifetime of a grant, so a change of lifetime has to be made here as well.
    return self().pick(u"仅限本次 (60秒)"_s, u"Once (60s)"_s);
}

QString AiAuthLocalizationsX::aiConsentModeTask() const
{
    return self().pick(u"当前任务 (15分钟)"_s, u"Task (15m)"_s);
}

QString AiAuthLocalizationsX::aiConsentReasonHeader() const
{
    return self().pick(u"专属任务上下文 · 请确认与您当前 AI 对话一致"_s,
                       u"Exclusive Task Context · Confirm this matches your active AI chat"_s);
}

QString AiAuthLocalizationsX::aiConsentReject() const
{
    return self().pick(u"拒绝"_s, u"Reject"_s);
}

QString AiAuthLocalizationsX::aiConsentRejectAndBlock() const
{
    return self().pick(u"拒绝并屏蔽"_s, u"Reject & Block"_s);
}

QString AiAuthLocalizationsX::aiConsentSelectCredential() const
{
    return self().pick(u"选择要授权的认证凭据"_s, u"Select Credential to Share"_s);
}

QString AiAuthLocalizationsX::aiConsentSheetTitle() const
{
    return self().pick(u"AI 凭据授权申请"_s, u"AI Credential Request"_s);
}

QString AiAuthLocalizationsX::aiConsentUnlockVaultNow() const
{
    return self().pick(u"立即解锁保险库"_s, u"Unlock Vault Now"_s);
}

QString AiAuthLocalizationsX::aiConsentVaultLockedTip() const
{
    // Belongs to a search that could not run because the vault is locked;
    // aiConsentNoMatchingRecord() belongs to one that ran and found nothing.
    return self().pick(
        u"当前已开启零知识凭证加密且保险库处于锁定状态，请先解锁以本地解密并匹配凭据。"_s,
        u"Vault encryption is enabled and locked. Unlock your vault first to decrypt and match credentials."_s);
}

QString AiAuthLocalizationsX::aiConsentVerifyAndApprove() const
{
    return self().pick(u"验证并批准"_s, u"Verify & Approve"_s);
}

QString AiAuthLocalizationsX::aiEmptyAgentsSubDisabled() const
{
    // The Chinese quotes the label of aiBtnStartService() as typed words, and both languages place
    // the button above this text, so the label and the layout are tied to it.
    return self().pick(
        u"请先在上方点击「启动 AI 凭据授权服务」，再按需绑定受控的 AI 助手。"_s,
        u"Start the AI Authorization Service above first, then bind controlled AI assistants as needed."_s);
}

QString AiAuthLocalizationsX::aiEmptyAgentsSubEnabled() const
{
    // Spells out the qza_ prefix of the tokens, so a new prefix has to be changed in both
    // wordings.
    return self().pick(
        u"可为 Claude Desktop、Cursor 等助手生成 qza_ 独立受控令牌，按需审批凭据且随时可吊销。"_s,
        u"Generate scoped qza_ tokens for Claude Desktop, Cursor, or custom assistants with per-request approval and instant revocation."_s);
}

QString AiAuthLocalizationsX::aiEmptyAgentsTitle() const
{
    return self().pick(u"暂未绑定任何 AI 助手"_s, u"No AI Agents Bound"_s);
}

QString AiAuthLocalizationsX::aiEmptyAuditSub() const
{
    return self().pick(
        u"AI 助手发起的每一次凭据读取申请、审批结果与拦截记录均会在此留痕，确保全链路可追溯。"_s,
        u"Every credential request, approval, rejection, and block is logged here for full auditability."_s);
}

QString AiAuthLocalizationsX::aiEmptyAuditTitle() const
{
    return self().pick(u"暂无授权记录"_s, u"No Authorization Logs"_s);
}

QString AiAuthLocalizationsX::aiGuideDesc1() const
{
    // States that the service is off by default and quotes the button that turns it off. A change
    // of the default or of aiBtnStopService() makes this text untrue.
    return self().pick(
        u"功能默认处于关闭状态；开启后如发现异常请求，可随时点击「关闭服务」秒级切断全部 AI 授权通道。"_s,
        u"Disabled by default. If you notice any unexpected activity while enabled, click \"Turn Off\" to immediately cut all AI authorization channels."_s);
}

QString AiAuthLocalizationsX::aiGuideDesc2() const
{
    // Names the scheme, ECDH with AES-256, as fact. Whoever changes the sealing has to change both
    // wordings.
    return self().pick(
        u"每次授权均使用 AI 临时公钥在本地封装 ECDH + AES-256 密文信封，服务端全程无法解密任何账号、密码或动态码。"_s,
        u"Approved data is sealed locally into an ECDH + AES-256 encrypted envelope using the agent's ephemeral public key. The server never sees plaintext."_s);
}

QString AiAuthLocalizationsX::aiGuideDesc3() const
{
    return self().pick(
        u"每次申请均强制绑定具体项目、任务与字段风险标识；平常核对上下文后指纹一秒放行，仅并发异常时追加 2 位安全码核验，绝不下发原始 TOTP 种子。"_s,
        u"Requests carry project/task context and scoped risk badges for fast biometric approval, escalating to a 2-digit match code only on concurrent requests. Raw TOTP seeds are never exported."_s);
}

QString AiAuthLocalizationsX::aiGuideTitle1() const
{
    return self().pick(u"1. 默认关闭与一键熔断"_s, u"1. Off by Default & Instant Kill Switch"_s);
}

QString AiAuthLocalizationsX::aiGuideTitle2() const
{
    return self().pick(u"2. 端到端临时加密信封"_s, u"2. Ephemeral End-to-End Encrypted Envelope"_s);
}

QString AiAuthLocalizationsX::aiGuideTitle3() const
{
    return self().pick(u"3. 专属任务上下文与生物识别直通"_s, u"3. Exclusive Task Context & Biometric Approval"_s);
}

QString AiAuthLocalizationsX::aiLoadFailed() const
{
    return self().pick(u"加载授权管理信息失败"_s, u"Failed to load AI authorization data"_s);
}

QString AiAuthLocalizationsX::aiMetricAuditLogs() const
{
    return self().pick(u"审计记录"_s, u"Audit Logs"_s);
}

QString AiAuthLocalizationsX::aiMetricChannelStatus() const
{
    return self().pick(u"通道状态"_s, u"Channel"_s);
}

QString AiAuthLocalizationsX::aiMetricOff() const
{
    return self().pick(u"已关闭"_s, u"Off"_s);
}

QString AiAuthLocalizationsX::aiMetricRunning() const
{
    return self().pick(u"运行中"_s, u"Running"_s);
}

QString AiAuthLocalizationsX::aiRetryLoad() const
{
    return self().pick(u"重新加载"_s, u"Retry"_s);
}

QString AiAuthLocalizationsX::aiRevokeDialogContent() const
{
    return self().pick(u"吊销后，该助手的专属令牌将立即永久失效，无法再申请任何凭据。"_s,
                       u"Once revoked, this agent's token will immediately and permanently stop working."_s);
}

QString AiAuthLocalizationsX::aiSectionAgents() const
{
    return self().pick(u"已绑定的 AI 助手"_s, u"Bound AI Agents"_s);
}

QString AiAuthLocalizationsX::aiSectionAuditLogs() const
{
    return self().pick(u"最近授权审计日志"_s, u"Recent Audit Logs"_s);
}

QString AiAuthLocalizationsX::aiSectionControl() const
{
    return self().pick(u"授权通道总控"_s, u"Authorization Service"_s);
}

QString AiAuthLocalizationsX::aiSectionPending() const
{
    return self().pick(u"待处理授权申请"_s, u"Pending Requests"_s);
}

QString AiAuthLocalizationsX::aiSectionSecurity() const
{
    return self().pick(u"安全机制说明"_s, u"How Security Works"_s);
}

QString AiAuthLocalizationsX::aiServiceDescDisabled() const
{
    return self().pick(
        u"当前 AI 凭据授权通道处于关闭状态，拒绝任何外部 AI 助手的凭据申请。需要使用时，请点击下方按钮主动启动服务。"_s,
        u"AI credential authorization is currently turned off and blocks all external AI agent requests. Click below to enable when needed."_s);
}

QString AiAuthLocalizationsX::aiServiceDescEnabled() const
{
    return self().pick(
        u"授权通道已启用。AI 助手每次申请凭据均须附带当前对话专属任务上下文，由您核对无误后通过生物识别一秒放行，服务端全程零明文。"_s,
        u"Service enabled. Each AI request must carry exclusive conversation context and is released after your biometric approval. The server never sees plaintext credentials."_s);
}

QString AiAuthLocalizationsX::aiServiceTitle() const
{
    return self().pick(u"AI 凭据授权服务"_s, u"AI Credential Authorization Service"_s);
}

QString AiAuthLocalizationsX::aiStatusDisabledPill() const
{
    return self().pick(u"默认关闭 · 未启用"_s, u"Off by Default · Inactive"_s);
}

QString AiAuthLocalizationsX::aiStatusPausedPill() const
{
    return self().pick(u"已暂停 · 通道已冻结"_s, u"Paused · Service Frozen"_s);
}

QString AiAuthLocalizationsX::aiStatusRunningPill() const
{
    // The dot is part of the text in both languages, so a view that draws a dot of its own would
    // show two.
    return self().pick(u"● 运行中 · 实时受控放行"_s, u"● Active · Controlled Release"_s);
}

QString AiAuthLocalizationsX::aiToastServiceStarted() const
{
    return self().pick(u"AI 凭据授权服务已启动"_s, u"AI credential authorization service started"_s);
}

QString AiAuthLocalizationsX::aiToastServiceStopped() const
{
    return self().pick(u"AI 凭据授权服务已关闭，已拦截所有凭据申请"_s,
                       u"AI credential authorization turned off; all requests blocked"_s);
}

QString AiAuthLocalizationsX::aiTokenCopied() const
{
    return self().pick(u"已复制 Agent Token"_s, u"Agent Token copied"_s);
}

QString AiAuthLocalizationsX::aiAgentBlockedDomain(const QString &domain) const
{
    // The ASCII colon and space are the same in both languages here; aiConsentRequestIp() and
    // aiConsentTargetDomain() use the full-width Chinese colon, which needs no space.
    return self().pick(u"已屏蔽: "_s + domain, u"Blocked: "_s + domain);
}

QString AiAuthLocalizationsX::aiBoundDialogTitle(const QString &name) const
{
    // The name goes in as given, in corner brackets or double quotes. Unlike the request texts, no
    // default name is put in for a blank one.
    return self().pick(u"已绑定「"_s + name + u"」"_s, u"Bound \""_s + name + u"\""_s);
}

QString AiAuthLocalizationsX::aiConsentRequestIp(const QString &ip) const
{
    return self().pick(u"请求来源 IP："_s + ip, u"Request IP: "_s + ip);
}

QString AiAuthLocalizationsX::aiConsentTargetDomain(const QString &domain) const
{
    return self().pick(u"目标站点："_s + domain, u"Target Site: "_s + domain);
}

QString AiAuthLocalizationsX::aiRevokeDialogTitle(const QString &name) const
{
    return self().pick(u"吊销「"_s + name + u"」？"_s, u"Revoke \""_s + name + u"\"?"_s);
}

QString AiAuthLocalizationsX::aiConsentAuthReason(const QString &agent, const QString &credential) const
{
    const QString name = agent.trimmed().isEmpty() ? aiAgentDefaultName() : agent;
    // The order turns round: Chinese names the agent first, English the credential. For Bot and
    // Mail this gives "确认向 Bot 授权「Mail」认证凭据" or, in English, Confirm granting "Mail" credentials
    // to Bot.
    return self().pick(u"确认向 "_s + name + u" 授权「"_s + credential + u"」认证凭据"_s,
                       u"Confirm granting \""_s + credential + u"\" credentials to "_s + name);
}
