/*
 * Asks the user to accept the privacy terms before the app goes on. Agreeing leads through
 * handleAgree to accept, which stores the acceptance and only then runs the callback. Disagreeing
 * opens a reminder whose answer comes back as a number in a QVariant and leads to the same accept,
 * to quitting, or back to the gate. These steps are coroutines in which the gate may vanish while
 * they wait, so they carry copies of the callback and a guarded pointer. Texts and colours are
 * filled in through LiveView.
 */
#include "widgets/privacy/privacy_agreement_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/services/security/privacy_service.h"
#include "core/utils/detached_task.h"
#include "core/utils/platform_utils.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/centered_scroll.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/privacy/legal_document_dialog.h"
#include "widgets/theme/app_theme.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The circular badge at the top of the gate.
class ShieldBadge : public QWidget
{
public:
    explicit ShieldBadge(QWidget *parent) : QWidget(parent) { setFixedSize(64, 64); }

protected:
    // Colours are read at each paint and not stored, so a repaint after a theme switch already
    // uses the new ones. The 32 pixel icon is centred in the 64 pixel circle: (64 - 32) / 2 gives
    // the offset of 16.
    void paintEvent(QPaintEvent *) override
    {
        const AppColors colors = AppTheme::colors(AppTheme::isDark());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = colors.accent;
        tint.setAlphaF(0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(rect());
        AppIcons::paint(p, AppIcon::shield, QRectF(16, 16, 32, 32), colors.accent);
    }
};

// The reminder after Disagree: its answer, or none when tapped away.
enum class ReminderChoice { agree, exit, back };

// Builds the reminder's content; handleDisagree shows it. Each button closes the overlay with its
// ReminderChoice, and closing by a tap outside gives no value at all.
QWidget *createReminder(QWidget *context)
{
    // iOS gets Back and Agree, other platforms get Agree and Exit. The exit choice therefore never
    // comes from the iOS layout, nor back from the other one.
    const bool ios = PlatformUtils::isIOS();
    // Made inside the window's tree, so that it speaks its language at once.
    auto *box = new QWidget(context ? OverlayLayer::hostFor(context) : nullptr);
    box->setObjectName(u"privacy_refuse_reminder"_s);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 22, 24, 16);
    layout->setSpacing(12);
    auto *title = new QLabel(box);
    title->setProperty("role", u"title"_s);
    layout->addWidget(title);
    auto *warning = new QLabel(box);
    warning->setObjectName(u"privacy_refuse_warning"_s);
    warning->setWordWrap(true);
    warning->setTextFormat(Qt::PlainText);
    layout->addWidget(warning);
    layout->addSpacing(4);

    auto *actions = new QHBoxLayout();
    actions->setSpacing(8);
    actions->addStretch(1);
    // Capturing by reference is fine here because the helper is called only before createReminder
    // returns. The click handler inside outlives the function, so it copies the box pointer and
    // the choice.
    const auto addAction = [&](const QString &objectName, const QString &variant, ReminderChoice choice) {
        auto *button = new QPushButton(box);
        button->setObjectName(objectName);
        button->setProperty("variant", variant);
        button->setCursor(Qt::PointingHandCursor);
        // The choice travels as an int, agree 0, exit 1 and back 2, and handleDisagree casts it
        // back. Both ends use the enum, so its order may change only as long as they are built
        // from the same definition.
        QObject::connect(button, &QPushButton::clicked, box,
                         [box, choice] { Overlay::close(box, QVariant::fromValue(static_cast<int>(choice))); });
        actions->addWidget(button);
        return button;
    };
    QPushButton *first = nullptr;
    QPushButton *second = nullptr;
    if (ios) {
        first = addAction(u"btn_reminder_back"_s, u"text"_s, ReminderChoice::back);
        second = addAction(u"btn_reminder_agree"_s, u"filled"_s, ReminderChoice::agree);
    } else {
        first = addAction(u"btn_reminder_agree"_s, u"text"_s, ReminderChoice::agree);
        second = addAction(u"btn_exit_app"_s, u"danger"_s, ReminderChoice::exit);
    }
    layout->addLayout(actions);
    // Copies of the pointers are captured, since this runs again after the function has returned.
    // The labels and buttons are children of the box, which is also what the following is tied to.
    LiveView::follow(box, [=](const AppLocalizations &texts, const AppColors &) {
        const auto label = [](QPushButton *button, const QString &text) {
            button->setText(buttonLabel(text));
            button->setAccessibleName(text);
        };
        title->setText(texts.tipDialogTitle());
        if (ios) {
            warning->setText(texts.pick(
                u"两步验证密钥属于高敏感安全资产。若您不同意《用户服务协议》与《隐私政策》，我们将无法为您提供两步验证码生成与安全同步服务。确定要退出应用吗？"_s,
                u"2FA keys are highly sensitive security assets. Without agreeing to our Terms and Privacy Policy, we cannot provide code generation and sync services. Exit the app?"_s));
            label(first, texts.pick(u"返回查看"_s, u"Back to Review"_s));
            label(second, texts.agreeAndContinue());
        } else {
            warning->setText(texts.privacyRefuseWarning());
            label(first, texts.agreeAndContinue());
            label(second, texts.exitApp());
        }
    });
    return box;
}

} // namespace

// Builds the widgets without any text; the follow call at the end supplies that through apply, so
// every member apply touches must be created before it.
PrivacyAgreementDialog::PrivacyAgreementDialog(std::function<void()> onAgreed, QWidget *parent)
    : QWidget(parent), m_onAgreed(std::move(onAgreed))
{
    setObjectName(u"privacy_agreement_dialog"_s);
    // paintEvent draws the rounded card itself, so no style sheet background is wanted behind it.
    setAttribute(Qt::WA_StyledBackground, false);
    setMaximumWidth(kMaxWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 28, 24, 22);
    layout->setSpacing(14);
    layout->addWidget(new ShieldBadge(this), 0, Qt::AlignHCenter);

    m_title = new QLabel(this);
    m_title->setObjectName(u"privacy_gate_title"_s);
    m_title->setProperty("role", u"title"_s);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);

    m_body = new QLabel(this);
    m_body->setObjectName(u"privacy_gate_body"_s);
    m_body->setWordWrap(true);
    m_body->setTextFormat(Qt::PlainText);
    layout->addWidget(m_body);

    auto *linkBox = new QFrame(this);
    linkBox->setObjectName(u"privacy_gate_links"_s);
    linkBox->setProperty("role", u"box"_s);
    auto *links = new QHBoxLayout(linkBox);
    links->setContentsMargins(8, 6, 8, 6);
    links->setSpacing(2);
    const auto makeLink = [&](const QString &objectName) {
        auto *link = new QPushButton(linkBox);
        link->setObjectName(objectName);
        link->setProperty("variant", u"link"_s);
        link->setIconSize(QSize(14, 14));
        // Right-to-left direction moves the icon to the other side, so the "open" sign follows the
        // link's text.
        link->setLayoutDirection(Qt::RightToLeft);
        link->setCursor(Qt::PointingHandCursor);
        return link;
    };
    links->addStretch(1);
    m_termsLink = makeLink(u"link_user_agreement"_s);
    links->addWidget(m_termsLink);
    m_and = new QLabel(linkBox);
    m_and->setProperty("role", u"muted"_s);
    links->addWidget(m_and);
    m_privacyLink = makeLink(u"link_privacy_policy"_s);
    links->addWidget(m_privacyLink);
    links->addStretch(1);
    layout->addWidget(linkBox);
    // The links only open the documents over the gate. Reading one, or pressing its confirm
    // button, does not count as acceptance.
    connect(m_termsLink, &QPushButton::clicked, this, [this] {
        startOwned(this, LegalDocumentDialog::show(this, LegalDocumentDialog::Kind::termsOfService),
                   "terms of service");
    });
    connect(m_privacyLink, &QPushButton::clicked, this, [this] {
        startOwned(this, LegalDocumentDialog::show(this, LegalDocumentDialog::Kind::privacyPolicy), "privacy policy");
    });

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    m_disagree = new QPushButton(this);
    m_disagree->setObjectName(u"btn_disagree_privacy"_s);
    m_disagree->setProperty("variant", u"outlined"_s);
    m_disagree->setCursor(Qt::PointingHandCursor);
    m_agree = new QPushButton(this);
    m_agree->setObjectName(u"btn_agree_privacy"_s);
    m_agree->setProperty("variant", u"filled"_s);
    m_agree->setCursor(Qt::PointingHandCursor);
    m_agree->setDefault(true);
    buttons->addWidget(m_disagree, 1);
    buttons->addWidget(m_agree, 1);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    // Clicks cannot wait for a coroutine, so the tasks are handed to startOwned with the gate as
    // owner and a name for each.
    connect(m_disagree, &QPushButton::clicked, this,
            [this] { startOwned(this, handleDisagree(), "privacy disagree"); });
    connect(m_agree, &QPushButton::clicked, this, [this] { startOwned(this, handleAgree(), "privacy agree"); });
    // Each call links one pair, and the second widget of a pair is the first of the next. Kept in
    // this sequence, they give Terms, Privacy, Disagree, Agree.
    setTabOrder(m_termsLink, m_privacyLink);
    setTabOrder(m_privacyLink, m_disagree);
    setTabOrder(m_disagree, m_agree);

    LiveView::follow(this, [this](const AppLocalizations &texts, const AppColors &colours) { apply(texts, colours); });
}

// Returns the scroll area, which holds the gate inside its content widget. Without a parent the
// caller has to take ownership.
QWidget *PrivacyAgreementDialog::createPage(std::function<void()> onAgreed, QWidget *parent)
{
    QScrollArea *scroll = createVerticalScrollArea(parent);
    scroll->setObjectName(u"privacy_gate_page"_s);
    auto *content = new QWidget(scroll);
    content->setObjectName(u"scroll_content"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->addStretch(1);
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    // The stretch of 100 against 1 on each side gives the card nearly all the width until its
    // maximum of 400 stops it; the rest goes to the sides. On a page 832 wide, the margins leave
    // 800, so the card gets 400 and each side about 200. At 332 the card gets about 294 of 300.
    row->addWidget(new PrivacyAgreementDialog(std::move(onAgreed), content), 100);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// Asks for the full card width whatever the labels would prefer, while the height still comes from
// the layout.
QSize PrivacyAgreementDialog::sizeHint() const
{
    return {kMaxWidth, QWidget::sizeHint().height()};
}

// Only sets properties on existing widgets, so it can run any number of times. The buttons'
// accessible names take the plain strings, while the visible ones go through buttonLabel.
void PrivacyAgreementDialog::apply(const AppLocalizations &texts, const AppColors &colours)
{
    // The icons in the links' own colour.
    for (QPushButton *link : {m_termsLink, m_privacyLink})
        link->setIcon(AppIcons::icon(AppIcon::openExternal, colours.accent, 14));
    m_title->setText(texts.privacyNoticeDialogTitle());
    m_body->setText(texts.privacyNoticeDialogContent());
    m_termsLink->setText(buttonLabel(texts.pick(u"《用户服务协议》"_s, u"Terms of Service"_s)));
    m_and->setText(texts.andText());
    m_privacyLink->setText(buttonLabel(texts.pick(u"《隐私政策》"_s, u"Privacy Policy"_s)));
    m_disagree->setText(buttonLabel(texts.disagree()));
    m_disagree->setAccessibleName(texts.disagree());
    m_agree->setText(buttonLabel(texts.agreeAndContinue()));
    m_agree->setAccessibleName(texts.agreeAndContinue());
    m_termsLink->setAccessibleName(texts.pick(u"《用户服务协议》"_s, u"Terms of Service"_s));
    m_privacyLink->setAccessibleName(texts.pick(u"《隐私政策》"_s, u"Privacy Policy"_s));
}

void PrivacyAgreementDialog::paintEvent(QPaintEvent *)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colors.outline, 1));
    p.setBrush(colors.surface);
    // A one pixel pen is centred on its path, so the half pixel inset keeps the whole outline
    // inside the widget; without it the outer half would be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

// Passes m_onAgreed by value, so the coroutine has its own copy and does not read the member after
// waiting.
QCoro::Task<> PrivacyAgreementDialog::handleAgree()
{
    co_await accept(QPointer<PrivacyAgreementDialog>(this), m_onAgreed);
}

// Static so that nothing in it can reach the gate through this. After the wait the gate may be
// gone, and self then reads as null.
QCoro::Task<> PrivacyAgreementDialog::accept(QPointer<PrivacyAgreementDialog> self, std::function<void()> onAgreed)
{
    try {
        co_await PrivacyService::acceptPrivacyAgreement();
    } catch (const PrivacyAgreementSaveError &error) {
        // The gate stays as it was and says so; agreeing again tries again.
        qWarning().noquote() << QStringLiteral("隐私协议未保存: ") + error.message();
        // The toast needs a living widget to appear over. If the gate has gone, the log line above
        // is the only trace of the failure.
        if (self)
            AppToast::showError(self, [](const AppLocalizations &texts) { return texts.privacyAgreementSaveFailed(); });
        // Leaves before the callback, so the app never moves on without a stored acceptance.
        co_return;
    }
    // Kept outside the try block, so an error thrown by the callback is not taken for a failed
    // save. It runs even when the gate has gone meanwhile, and an empty callback is skipped.
    if (onAgreed) onAgreed();
}

QCoro::Task<> PrivacyAgreementDialog::handleDisagree()
{
    // Both copies are taken before the first wait. From the co_await on, the code uses only these
    // locals and no member.
    QPointer<PrivacyAgreementDialog> self(this);
    const std::function<void()> onAgreed = m_onAgreed;
    QWidget *reminder = createReminder(this);
    OverlayOptions options;
    options.maxWidth = 400;
    options.barrierDismissible = true;
    options.objectName = u"privacy_refuse_overlay"_s;
    const std::optional<QVariant> answer = co_await Overlay::show(this, reminder, std::move(options));
    // No answer means the reminder was dismissed. The gate stays open and nothing is stored, just
    // as with the back choice.
    if (!answer) co_return;
    switch (static_cast<ReminderChoice>(answer->toInt())) {
    case ReminderChoice::agree:
        // The same path as the gate's own Agree button, so a failed save is reported in the same
        // way and the user can try again.
        co_await accept(self, onAgreed);
        break;
    case ReminderChoice::exit:
        // Nothing is stored: the next start shows the gate again.
        PlatformUtils::exitApp();
        break;
    case ReminderChoice::back:
        break;
    }
}
