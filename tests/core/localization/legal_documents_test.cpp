/*
 * Builds the privacy policy and the terms of service for a Chinese and an English locale and
 * checks the results. A table of per-section shapes is compared with each document, so a section
 * added or dropped in one language fails even though its wording is not compared. Exact text is
 * pinned only for a few phrases, version strings, link endings and toasts. The tests build their
 * own texts and documents, share no state and can run in any order.
 */
#include "core/localization/app_localizations.h"
#include "core/localization/legal_documents.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Which parts each section has: items, and whether it opens with an intro or
// is one paragraph.
struct Shape
{
    qsizetype items;
    bool intro;
    bool content;
};

void expectShape(const LegalDocument &document, const std::vector<Shape> &shape, const char *which)
{
    // ASSERT_EQ returns from this helper only: it keeps the loop from indexing past either list,
    // while the calling test goes on with its next document.
    ASSERT_EQ(document.sections.size(), static_cast<qsizetype>(shape.size())) << which;
    for (size_t i = 0; i < shape.size(); ++i) {
        const LegalSection &s = document.sections.at(static_cast<qsizetype>(i));
        EXPECT_EQ(s.items.size(), shape[i].items) << which << " section " << i + 1;
        EXPECT_EQ(!s.intro.isEmpty(), shape[i].intro) << which << " section " << i + 1;
        EXPECT_EQ(!s.content.isEmpty(), shape[i].content) << which << " section " << i + 1;
        EXPECT_FALSE(s.title.isEmpty());
    }
}

} // namespace

TEST(LegalDocuments, BothDocumentsKeepTheirStructureInBothLanguages)
{
    // Rows follow section order. The first, {3, true, false}, means an intro followed by three
    // items; the seventh, {0, false, true}, means one paragraph without a list. Both languages
    // share the table, so a structural change has to be made in both.
    const std::vector<Shape> privacy = {{3, true, false}, {3, false, false}, {4, true, false},
                                        {2, true, false}, {3, true, false},  {2, true, false},
                                        {0, false, true}, {0, false, true},  {7, true, false}};
    const std::vector<Shape> terms = {{3, true, false},  {3, false, false}, {4, true, false}, {0, false, true},
                                      {2, false, false}, {0, false, true},  {0, false, true}, {6, true, false}};
    for (const char *name : {"zh_CN", "en_US"}) {
        const AppLocalizations texts{QLocale(QString::fromLatin1(name))};
        const LegalDocument policy = LegalDocuments::privacyPolicy(texts);
        const LegalDocument agreement = LegalDocuments::termsOfService(texts);
        expectShape(policy, privacy, name);
        expectShape(agreement, terms, name);
        EXPECT_EQ(policy.preamble.size(), 3);
        // The filing number is a mainland-China notice: the English documents
        // carry no line for it.
        const qsizetype footerLines = QLatin1String(name) == QLatin1String("zh_CN") ? 2 : 1;
        EXPECT_EQ(policy.footerLines.size(), footerLines);
        EXPECT_EQ(agreement.footerLines.size(), footerLines);
        for (const LegalDocument *d : {&policy, &agreement}) {
            EXPECT_TRUE(d->versionLine.contains(u"2.0.0"_s));
            EXPECT_TRUE(d->footerVersion.contains(u"2.0.0"_s));
            EXPECT_FALSE(d->banner.isEmpty());
        }
    }
}

TEST(LegalDocuments, EachLanguageLinksItsOwnAddress)
{
    const AppLocalizations en(QLocale(u"en_US"_s));
    const AppLocalizations zh(QLocale(u"zh_CN"_s));
    EXPECT_TRUE(LegalDocuments::privacyPolicy(en).officialUrl.endsWith(u"/privacy/en"_s));
    // The Chinese address must end right after "/privacy", so the English one, ending in
    // "/privacy/en", would fail here.
    EXPECT_TRUE(LegalDocuments::privacyPolicy(zh).officialUrl.endsWith(u"/privacy"_s));
    EXPECT_TRUE(LegalDocuments::termsOfService(en).officialUrl.endsWith(u"/en/terms"_s));
    EXPECT_TRUE(LegalDocuments::termsOfService(zh).officialUrl.endsWith(u"/terms.html"_s));
    EXPECT_EQ(LegalDocuments::privacyPolicy(en).copiedToast, u"Privacy Policy link copied to clipboard"_s);
    EXPECT_EQ(LegalDocuments::termsOfService(zh).copiedToast, u"已复制用户服务协议链接到剪贴板"_s);
}

// Without end-to-end encryption the service receives records inside TLS: the
// policy says so in both languages rather than promising ciphertext only.
TEST(LegalDocuments, ThePolicySaysWhatTheServiceReceivesWithoutEndToEndEncryption)
{
    for (const char *name : {"zh_CN", "en_US"}) {
        const LegalDocument policy =
            LegalDocuments::privacyPolicy(AppLocalizations(QLocale(QString::fromLatin1(name))));
        // Found by position: second item of the first section. Reordering the policy means
        // changing these indexes; the structure test expects three items there.
        const QString sync = policy.sections.at(0).items.at(1);
        EXPECT_TRUE(sync.contains(u"TLS"_s)) << name;
        EXPECT_TRUE(sync.contains(u"ciphertext"_s) || sync.contains(u"密文"_s)) << name;
        // Either language's wording passes, which lets one loop serve both locales.
        EXPECT_TRUE(sync.contains(u"without it"_s) || sync.contains(u"未开启时"_s)) << name;
    }
}
