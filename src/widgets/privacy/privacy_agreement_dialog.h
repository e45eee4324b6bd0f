#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppLocalizations;
struct AppColors;
class QLabel;
class QPushButton;

// The privacy-agreement gate: a card with the notice, links to both legal
// documents and the Disagree / Agree & Continue buttons. Agreeing stores the
// acceptance and then runs `onAgreed`; declining asks once more and offers to
// quit. It keeps no state of its own.
class PrivacyAgreementDialog : public QWidget
{
    Q_OBJECT
public:
    explicit PrivacyAgreementDialog(std::function<void()> onAgreed, QWidget *parent = nullptr);

    static constexpr int kMaxWidth = 400;

    // The gate centred in a scrollable plain page, as the root view shows it.
    static QWidget *createPage(std::function<void()> onAgreed, QWidget *parent = nullptr);

    // Stores the acceptance; on success runs `onAgreed`. A failed store leaves
    // everything as it was (the user may try again). Each call is one Accept.
    QCoro::Task<> handleAgree();
    // Shows the reminder over the gate and acts on its answer.
    QCoro::Task<> handleDisagree();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Every text and colour, again after a language or theme switch.
    void apply(const AppLocalizations &texts, const AppColors &colours);
    static QCoro::Task<> accept(QPointer<PrivacyAgreementDialog> self, std::function<void()> onAgreed);

    std::function<void()> m_onAgreed;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QPushButton *m_termsLink = nullptr;
    QLabel *m_and = nullptr;
    QPushButton *m_privacyLink = nullptr;
    QPushButton *m_disagree = nullptr;
    QPushButton *m_agree = nullptr;
};
