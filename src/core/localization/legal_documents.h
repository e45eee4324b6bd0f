#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class AppLocalizations;

// One numbered section of a legal document; a part left empty is not shown.
struct LegalSection
{
    QString title;
    QString intro;
    QString content;
    QStringList items;
};

// The full text of one legal document in one language, as its dialog shows it.
struct LegalDocument
{
    QString title;
    QString versionLine;
    QString banner;
    QString preambleHeading;
    QStringList preamble;
    QList<LegalSection> sections;
    QStringList footerLines; // the maker's identity
    QString footerVersion;
    QString officialUrlLabel; // "Official Webpage: "
    QString officialUrl;      // the same document on the maker's web site
    QString copiedToast;      // shown after the address was copied
    QString confirmButton;    // "I Understand and Agree"
};

// The terms of service and the privacy policy, version 2.0.0, effective
// 1 September 2026, updated 11 October 2026, in the language of `texts`.
class LegalDocuments
{
public:
    LegalDocuments() = delete;

    static inline const QString kVersion = QStringLiteral("2.0.0");

    static LegalDocument privacyPolicy(const AppLocalizations &texts);
    static LegalDocument termsOfService(const AppLocalizations &texts);

    // The service base address followed by the document's path for the language.
    static QString privacyPolicyUrl(bool zh);
    static QString termsOfServiceUrl(bool zh);
};
