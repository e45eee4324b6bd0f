// The AI texts whose rules matter: status and scope labels, counts, and the
// default agent name, in both languages.

#include "core/localization/app_localizations.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(AiAuthTexts, StatusLabelsIgnoreCaseAndShowUnknownStatusesAsTheyAre)
{
    const AppLocalizations en{QLocale(QLocale::English)};
    const AppLocalizations zh{QLocale(QLocale::Chinese)};
    const std::vector<std::tuple<QString, QString, QString>> cases = {
        {u"consumed"_s, u"Approved & Consumed"_s, u"已批准并提取"_s},
        {u"Approved"_s, u"Approved"_s, u"已批准"_s},
        {u"REJECTED"_s, u"Rejected"_s, u"已拒绝"_s},
        {u"expired"_s, u"Expired"_s, u"已过期"_s},
        {u"pending"_s, u"Pending"_s, u"待审批"_s},
        {u"REVOKED_BY_ADMIN"_s, u"REVOKED_BY_ADMIN"_s, u"REVOKED_BY_ADMIN"_s},
    };
    for (const auto &[status, english, chinese] : cases) {
        EXPECT_EQ(en.aiStatusLabel(status), english) << status.toStdString();
        EXPECT_EQ(zh.aiStatusLabel(status), chinese) << status.toStdString();
    }
}

TEST(AiAuthTexts, ScopesCountsAndNames)
{
    const AppLocalizations en{QLocale(QLocale::English)};
    const AppLocalizations zh{QLocale(QLocale::Chinese)};
    EXPECT_EQ(en.aiScopeLabel(u"totp_code"_s), u"2FA Code"_s);
    EXPECT_EQ(en.aiConsentScopeLabel(u"totp_code"_s), u"Current 2FA Code"_s);
    EXPECT_EQ(en.aiScopeLabel(u"PASSWORD"_s), u"PASSWORD"_s);
    EXPECT_EQ(zh.aiConsentScopeLabel(u"notes"_s), u"安全备注"_s);
    EXPECT_EQ(en.aiCountAgents(3), u"3"_s);
    EXPECT_EQ(zh.aiCountAgents(3), u"3 个"_s);
    EXPECT_TRUE(en.aiPendingBannerSingle(QString(), u"GitHub"_s).startsWith(u"AI Agent"_s));
    EXPECT_TRUE(zh.aiPendingBannerSingle(u" "_s, u"GitHub"_s).startsWith(u"AI 助手"_s));
    EXPECT_EQ(zh.listItemSeparator(), u"、"_s);
}

} // namespace
