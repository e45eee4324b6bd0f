// The AI texts whose rules matter: status and scope labels, counts, and the
// default agent name, in both languages.

#include "core/localization/app_localizations.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The labels are looked up without regard to case, and a status the app does not know is returned
// unchanged, so a new server status still shows something readable.
TEST(AiAuthTexts, StatusLabelsIgnoreCaseAndShowUnknownStatusesAsTheyAre)
{
    const AppLocalizations en{QLocale(QLocale::English)};
    const AppLocalizations zh{QLocale(QLocale::Chinese)};
    // Each entry holds the status as received, then the English and the Chinese label. The inputs
    // mix lower, capitalised and upper case on purpose, and the last one has no label of its own,
    // so both languages give it back as it came.
    const std::vector<std::tuple<QString, QString, QString>> cases = {
        {u"consumed"_s, u"Approved & Consumed"_s, u"已批准并提取"_s},
        {u"Approved"_s, u"Approved"_s, u"已批准"_s},
        {u"REJECTED"_s, u"Rejected"_s, u"已拒绝"_s},
        {u"expired"_s, u"Expired"_s, u"已过期"_s},
        {u"pending"_s, u"Pending"_s, u"待审批"_s},
        {u"REVOKED_BY_ADMIN"_s, u"REVOKED_BY_ADMIN"_s, u"REVOKED_BY_ADMIN"_s},
    };
    for (const auto &[status, english, chinese] : cases) {
        // The status is added to the message because the labels alone would not tell which entry
        // failed when two of them look alike.
        EXPECT_EQ(en.aiStatusLabel(status), english) << status.toStdString();
        EXPECT_EQ(zh.aiStatusLabel(status), chinese) << status.toStdString();
    }
}

TEST(AiAuthTexts, ScopesCountsAndNames)
{
    const AppLocalizations en{QLocale(QLocale::English)};
    const AppLocalizations zh{QLocale(QLocale::Chinese)};
    // One scope has two labels: the general one, and a longer one for consent that stresses that
    // just the current code is handed over.
    EXPECT_EQ(en.aiScopeLabel(u"totp_code"_s), u"2FA Code"_s);
    EXPECT_EQ(en.aiConsentScopeLabel(u"totp_code"_s), u"Current 2FA Code"_s);
    // Unlike statuses, scopes are matched with their exact case. The upper-case form counts as
    // unknown and comes back untouched instead of turning into a password label.
    EXPECT_EQ(en.aiScopeLabel(u"PASSWORD"_s), u"PASSWORD"_s);
    EXPECT_EQ(zh.aiConsentScopeLabel(u"notes"_s), u"安全备注"_s);
    // English shows the bare number, while Chinese needs a measure word after it, so 3 becomes "3"
    // in one and "3 个" in the other. Callers must not add a unit themselves.
    EXPECT_EQ(en.aiCountAgents(3), u"3"_s);
    EXPECT_EQ(zh.aiCountAgents(3), u"3 个"_s);
    // An empty agent name is replaced by the default name of the language. Only the start of the
    // text is compared, so the rest of the banner may change without breaking this check.
    EXPECT_TRUE(en.aiPendingBannerSingle(QString(), u"GitHub"_s).startsWith(u"AI Agent"_s));
    // A name made of a single space counts as empty too, so testing for an empty string alone
    // would not be enough.
    EXPECT_TRUE(zh.aiPendingBannerSingle(u" "_s, u"GitHub"_s).startsWith(u"AI 助手"_s));
    // Chinese lists are joined with the enumeration comma, which takes no space after it.
    EXPECT_EQ(zh.listItemSeparator(), u"、"_s);
}

TEST(AiAuthTexts, RowsWithArgumentsPutThemInPlaceInBothLanguages)
{
    const AppLocalizations en{QLocale(QLocale::English)};
    const AppLocalizations zh{QLocale(QLocale::Chinese)};
    // Holds a finished text next to the expected one, so rows from getters with different argument
    // counts can share one list.
    struct Row
    {
        QString got;
        QString want;
    };
    // Word order and punctuation belong to each language. The consent reason takes the agent first
    // and the site second, yet English prints the site before the agent and Chinese the other way
    // round. Chinese titles use corner brackets where English uses straight quotes. An empty agent
    // name becomes the default one inside a sentence as well.
    const std::vector<Row> rows = {
        {en.aiAgentBlockedDomain(u"example.com"_s), u"Blocked: example.com"_s},
        {zh.aiAgentBlockedDomain(u"example.com"_s), u"已屏蔽: example.com"_s},
        {en.aiBoundDialogTitle(u"Claude"_s), u"Bound \"Claude\""_s},
        {zh.aiBoundDialogTitle(u"Claude"_s), u"已绑定「Claude」"_s},
        {en.aiConsentRequestIp(u"203.0.113.5"_s), u"Request IP: 203.0.113.5"_s},
        {zh.aiConsentRequestIp(u"203.0.113.5"_s), u"请求来源 IP：203.0.113.5"_s},
        {en.aiConsentTargetDomain(u"www.example.com"_s), u"Target Site: www.example.com"_s},
        {zh.aiConsentTargetDomain(u"www.example.com"_s), u"目标站点：www.example.com"_s},
        {en.aiRevokeDialogTitle(u"Bot"_s), u"Revoke \"Bot\"?"_s},
        {zh.aiRevokeDialogTitle(u"Bot"_s), u"吊销「Bot」？"_s},
        {en.aiConsentAuthReason(u"Bot"_s, u"GitHub"_s), u"Confirm granting \"GitHub\" credentials to Bot"_s},
        {zh.aiConsentAuthReason(QString(), u"GitHub"_s), u"确认向 AI 助手 授权「GitHub」认证凭据"_s},
        {en.aiPendingBannerMultiple(3), u"3 AI credential requests awaiting your approval"_s},
        {zh.aiPendingBannerSingle(u"Bot"_s, u"GitHub"_s), u"Bot 申请 GitHub 凭据"_s},
        // An argument that looks like a placeholder stays as it is.
        {en.aiConsentTargetDomain(u"%1.example"_s), u"Target Site: %1.example"_s},
    };
    // Uses EXPECT and not ASSERT, so one wrong row does not hide the rows after it.
    for (const auto &row : rows)
        EXPECT_EQ(row.got, row.want);
}

// These texts tell the user about a limit or a consequence, so they are compared word for word.
// Rewording one, or changing a number it names, means changing it here too.
TEST(AiAuthTexts, RowsThatStateARuleReadTheirExactPair)
{
    const AppLocalizations en{QLocale(QLocale::English)};
    const AppLocalizations zh{QLocale(QLocale::Chinese)};
    EXPECT_EQ(en.aiConsentUnlockVaultNow(), u"Unlock Vault Now"_s);
    // Names the length of the code, 2 digits, in both languages, so the two texts have to change
    // together.
    EXPECT_EQ(en.aiConsentMatchCodeEscalationHint(),
              u"Concurrent request or strict verification active — please also confirm the 2-digit code"_s);
    EXPECT_EQ(zh.aiConsentMatchCodeEscalationHint(), u"检测到并发待审请求或严格核验模式，请额外核对 2 位安全码"_s);
    // Promises that revoking works at once and for good, which a softer wording would lose.
    EXPECT_EQ(en.aiRevokeDialogContent(),
              u"Once revoked, this agent's token will immediately and permanently stop working."_s);
    // The time limit is part of the label: 60 seconds for a single use here, and 15 minutes for a
    // task in the next check. Each is pinned in one language only.
    EXPECT_EQ(zh.aiConsentModeOnce(), u"仅限本次 (60秒)"_s);
    EXPECT_EQ(en.aiConsentModeTask(), u"Task (15m)"_s);
    EXPECT_EQ(en.aiToastServiceStopped(), u"AI credential authorization turned off; all requests blocked"_s);
    EXPECT_EQ(zh.aiLoadFailed(), u"加载授权管理信息失败"_s);
    // Tells the user how many log entries are listed, so the number in the text is part of what is
    // checked.
    EXPECT_EQ(en.aiAuditLogsTrailing(), u"Last 30"_s);
    // The flag picks between two labels: true gives the active agents, false the bound ones. One
    // value is checked in each language.
    EXPECT_EQ(en.aiMetricAgentsLabel(true), u"Active Agents"_s);
    EXPECT_EQ(zh.aiMetricAgentsLabel(false), u"已绑助手"_s);
}

TEST(AiAuthTexts, EveryRowHasBothLanguages)
{
    const AppLocalizations en{QLocale(QLocale::English)};
    const AppLocalizations zh{QLocale(QLocale::Chinese)};
    using Getter = QString (AiAuthLocalizationsX::*)() const;
    // Holds the texts that take no arguments, since others do not fit the Getter type. Nothing
    // collects them automatically, so a new text is covered only after it has been added here.
    const std::vector<Getter> getters = {
        &AiAuthLocalizationsX::aiAgentRevoke,
        &AiAuthLocalizationsX::aiAuthScreenTitle,
        &AiAuthLocalizationsX::aiBindActionShort,
        &AiAuthLocalizationsX::aiBindAgent,
        &AiAuthLocalizationsX::aiBindAgentNow,
        &AiAuthLocalizationsX::aiBindDialogTitle,
        &AiAuthLocalizationsX::aiBindNameHint,
        &AiAuthLocalizationsX::aiBindNameLabel,
        &AiAuthLocalizationsX::aiBindScopesTitle,
        &AiAuthLocalizationsX::aiBoundTokenHint,
        &AiAuthLocalizationsX::aiBtnApproveNow,
        &AiAuthLocalizationsX::aiBtnConfirmRevoke,
        &AiAuthLocalizationsX::aiBtnCopyToken,
        &AiAuthLocalizationsX::aiBtnDone,
        &AiAuthLocalizationsX::aiBtnGenerateToken,
        &AiAuthLocalizationsX::aiBtnStarting,
        &AiAuthLocalizationsX::aiBtnStartService,
        &AiAuthLocalizationsX::aiBtnStopService,
        &AiAuthLocalizationsX::aiConsentApproving,
        &AiAuthLocalizationsX::aiConsentHighRiskScopeTip,
        &AiAuthLocalizationsX::aiConsentMatchCodePrompt,
        &AiAuthLocalizationsX::aiConsentReasonHeader,
        &AiAuthLocalizationsX::aiConsentReject,
        &AiAuthLocalizationsX::aiConsentRejectAndBlock,
        &AiAuthLocalizationsX::aiConsentSelectCredential,
        &AiAuthLocalizationsX::aiConsentSheetTitle,
        &AiAuthLocalizationsX::aiConsentVaultLockedTip,
        &AiAuthLocalizationsX::aiConsentVerifyAndApprove,
        &AiAuthLocalizationsX::aiEmptyAgentsSubDisabled,
        &AiAuthLocalizationsX::aiEmptyAgentsSubEnabled,
        &AiAuthLocalizationsX::aiEmptyAgentsTitle,
        &AiAuthLocalizationsX::aiEmptyAuditSub,
        &AiAuthLocalizationsX::aiEmptyAuditTitle,
        &AiAuthLocalizationsX::aiGuideDesc1,
        &AiAuthLocalizationsX::aiGuideDesc2,
        &AiAuthLocalizationsX::aiGuideDesc3,
        &AiAuthLocalizationsX::aiGuideTitle1,
        &AiAuthLocalizationsX::aiGuideTitle2,
        &AiAuthLocalizationsX::aiGuideTitle3,
        &AiAuthLocalizationsX::aiMetricAuditLogs,
        &AiAuthLocalizationsX::aiMetricChannelStatus,
        &AiAuthLocalizationsX::aiMetricOff,
        &AiAuthLocalizationsX::aiMetricRunning,
        &AiAuthLocalizationsX::aiRetryLoad,
        &AiAuthLocalizationsX::aiSectionAgents,
        &AiAuthLocalizationsX::aiSectionAuditLogs,
        &AiAuthLocalizationsX::aiSectionControl,
        &AiAuthLocalizationsX::aiSectionPending,
        &AiAuthLocalizationsX::aiSectionSecurity,
        &AiAuthLocalizationsX::aiServiceDescDisabled,
        &AiAuthLocalizationsX::aiServiceDescEnabled,
        &AiAuthLocalizationsX::aiServiceTitle,
        &AiAuthLocalizationsX::aiStatusDisabledPill,
        &AiAuthLocalizationsX::aiStatusPausedPill,
        &AiAuthLocalizationsX::aiStatusRunningPill,
        &AiAuthLocalizationsX::aiToastServiceStarted,
        &AiAuthLocalizationsX::aiTokenCopied,
    };
    // The index is the only hint in a failure message. It counts from zero, so 0 stands for
    // aiAgentRevoke and 1 for aiAuthScreenTitle.
    for (std::size_t i = 0; i < getters.size(); ++i) {
        // The parentheses are needed because a call binds tighter than the member pointer
        // operator. The same getter is applied to both objects, so the two texts belong to the
        // same row.
        const QString english = (en.*getters[i])();
        const QString chinese = (zh.*getters[i])();
        EXPECT_FALSE(english.isEmpty()) << i;
        EXPECT_FALSE(chinese.isEmpty()) << i;
        // Catches a row whose text was copied into the other language without translation. A text
        // that is rightly the same in both cannot be put in this list.
        EXPECT_NE(english, chinese) << i;
    }
}

} // namespace
