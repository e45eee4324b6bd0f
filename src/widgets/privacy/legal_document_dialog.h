#pragma once

#include "core/localization/legal_documents.h"

#include <QCoroTask>
#include <QWidget>

class AppLocalizations;
struct AppColors;
class OverlayHeader;
class QPushButton;
class QScrollArea;

// The read-only dialog of one legal document: header, scrolling text, the
// maker's identity with the document's address (a tap copies it) and the
// "I Understand and Agree" button. Closing it records nothing.
class LegalDocumentDialog : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { privacyPolicy, termsOfService };

    LegalDocumentDialog(Kind kind, QWidget *parent = nullptr);

    static constexpr int kMaxWidth = 540;
    static constexpr double kMaxHeightFactor = 0.86;

    // Opens the document over `context`; completes when it closes.
    static QCoro::Task<> show(QWidget *context, Kind kind);

    const LegalDocument &document() const { return m_document; }

    // Copies the document's address and confirms with a toast.
    void copyOfficialUrl();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static LegalDocument documentOf(Kind kind, const AppLocalizations &texts);
    // The document in the language of `texts`, again after each switch.
    void apply(const AppLocalizations &texts, const AppColors &colours);

    Kind m_kind;
    LegalDocument m_document;
    OverlayHeader *m_header = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPushButton *m_confirm = nullptr;
    QWidget *m_addressLine = nullptr;
};

// PrivacyContentDialog and UserAgreementDialog, as the settings page opens them.
class PrivacyContentDialog
{
public:
    static QCoro::Task<> show(QWidget *context)
    {
        co_await LegalDocumentDialog::show(context, LegalDocumentDialog::Kind::privacyPolicy);
    }
};

class UserAgreementDialog
{
public:
    static QCoro::Task<> show(QWidget *context)
    {
        co_await LegalDocumentDialog::show(context, LegalDocumentDialog::Kind::termsOfService);
    }
};
