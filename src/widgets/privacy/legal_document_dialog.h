#pragma once

#include "core/localization/legal_documents.h"

#include <QCoroTask>
#include <QWidget>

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
    Kind m_kind;
    LegalDocument m_document;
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
