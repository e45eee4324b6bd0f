#include "core/localization/app_localizations.h"

#include "core/localization/app_localizations_ai_auth.h"

using namespace Qt::Literals::StringLiterals;

const AppLocalizations &AiAuthLocalizationsX::self() const
{
    return static_cast<const AppLocalizations &>(*this);
}

QString AiAuthLocalizationsX::aiAgentDefaultName() const
{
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

QString AiAuthLocalizationsX::listItemSeparator() const
{
    return self().pick(u"、"_s, u", "_s);
}

QString AiAuthLocalizationsX::aiPendingBannerMultiple(int count) const
{
    return self().pick(u"有 %1 条 AI 凭据授权申请待确认"_s, u"%1 AI credential requests awaiting your approval"_s)
        .arg(count);
}

QString AiAuthLocalizationsX::aiPendingBannerSingle(const QString &agent, const QString &credential) const
{
    const QString name = agent.trimmed().isEmpty() ? aiAgentDefaultName() : agent;
    return self().pick(name + u" 申请 "_s + credential + u" 凭据"_s,
                       name + u" requests "_s + credential + u" credentials"_s);
}

QString AiAuthLocalizationsX::aiCountAgents(int count) const
{
    return self().pick(QString::number(count) + u" 个"_s, QString::number(count));
}

QString AiAuthLocalizationsX::aiCountRecords(int count) const
{
    return self().pick(QString::number(count) + u" 条"_s, QString::number(count));
}

QString AiAuthLocalizationsX::aiScopeLabel(const QString &scope) const
{
    if (scope == u"account"_s) return self().pick(u"账号"_s, u"Account"_s);
    if (scope == u"password"_s) return self().pick(u"密码"_s, u"Password"_s);
    if (scope == u"totp_code"_s) return self().pick(u"动态码"_s, u"2FA Code"_s);
    if (scope == u"notes"_s) return self().pick(u"备注"_s, u"Notes"_s);
    return scope;
}

QString AiAuthLocalizationsX::aiConsentScopeLabel(const QString &scope) const
{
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
    if (upper == u"PENDING"_s || upper.isEmpty()) return self().pick(u"待审批"_s, u"Pending"_s);
    return status;
}

QString AiAuthLocalizationsX::aiMetricAgentsLabel(bool running) const
{
    return running ? self().pick(u"生效助手"_s, u"Active Agents"_s) : self().pick(u"已绑助手"_s, u"Bound Agents"_s);
}

QString AiAuthLocalizationsX::aiNotificationReviewAction() const
{
    return self().pick(u"查看申请"_s, u"Review"_s);
}
