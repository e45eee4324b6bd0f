/*
 * Builds the feedback form and sends what it collects through the session controller.
 * showFeedbackDialog() starts a detached coroutine that opens the form in an overlay and waits
 * until it closes. submit() checks the text, redacts it, sends it with the contact, the device
 * line and the chosen type, then either shows the failure in the banner or closes with a thank-you
 * toast. When a crash was recorded, the same redacted text is also attached to that crash report.
 * m_submitting is the shared lock: it is set before the first wait, and it blocks a second send, a
 * change of type and Cancel until the send fails or the dialog closes.
 */
#include "features/account/feedback_dialog.h"
#include "features/account/show_feedback_dialog.h"

#include "config/build_settings.h"
#include "core/localization/app_localizations.h"
#include "core/services/crash/crash_reporter.h"
#include "core/services/crash/sentry_privacy_filter.h"
#include "core/utils/detached_task.h"
#include "features/session/session_controller.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QSysInfo>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
namespace Kit = AccountDialogKit;

namespace {

// The values the service receives, whatever the display language.
const QString kFeedbackComplaint = u"投诉"_s;
const QString kFeedbackSuggestion = u"建议"_s;

// The QPointer lives in the coroutine frame, so a parent that is already gone ends the task before
// a dialog is built. The controller is a plain pointer and has to outlive the dialog.
QCoro::Task<> runFeedbackDialog(QPointer<QWidget> parent, SessionController *controller)
{
    if (!parent) co_return;
    co_await FeedbackDialog::show(parent, *controller);
}

// Tells whether there is a crash event to refer to. An enabled reporter is not enough, because its
// last id can still equal the empty id. deviceInfo() and submit() both ask here, so the reference
// in the device line and the crash note follow one rule.
bool feedbackCrashReferenceKnown()
{
    const CrashReporter &reporter = CrashReporter::instance();
    return reporter.isEnabled() && reporter.lastEventId() != QString::fromLatin1(kSentryEmptyEventId);
}

} // namespace

// Lays the form out from top to bottom and connects it. The type starts as complaint, but the
// chips, the counter and the connections need their widgets first, so selectType() and
// updateCounter() run last to bring the display in line with the state.
FeedbackDialog::FeedbackDialog(SessionController &controller, QWidget *parent)
    : AccountDialogFrame(u"feedback_dialog"_s, kMaxWidth, parent), m_controller(controller), m_type(kFeedbackComplaint)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());

    auto *head = new QHBoxLayout();
    head->setSpacing(12);
    head->addWidget(Kit::iconDisc(AuthIcon::message, colors.accent, 44, body()), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(Kit::title(Kit::row(&AppLocalizations::feedbackTitle), u"feedback_title"_s, body()));
    // The address is shown through Kit::same rather than a translation row, as it does not depend
    // on the language.
    auto *email = Kit::button(u"feedback_support_email"_s, u"link"_s,
                              Kit::same(QString::fromUtf8(BuildSettings::kSupportEmail)), body());
    email->setMinimumHeight(0);
    email->setIcon(AppIcons::icon(AppIcon::copy, colors.accent, 14));
    email->setLayoutDirection(Qt::RightToLeft);
    // Absolute: the address runs right to left (its icon after it), and a
    // plain left alignment is mirrored for such a widget.
    titles->addWidget(email, 0, Qt::AlignLeft | Qt::AlignAbsolute);
    head->addLayout(titles, 1);
    auto *close = new QToolButton(body());
    close->setObjectName(u"feedback_close"_s);
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    head->addWidget(close, 0, Qt::AlignTop);
    column()->addLayout(head);

    m_banner = Kit::errorLine(u"feedback_error"_s, body());
    column()->addWidget(m_banner);

    column()->addWidget(Kit::fieldLabel(Kit::row(&AppLocalizations::feedbackType), body()));
    auto *chips = new QHBoxLayout();
    chips->setSpacing(8);
    m_complaint = Kit::button(u"feedback_type_complaint"_s, u"outlined"_s,
                              Kit::row(&AppLocalizations::feedbackComplaint), body());
    m_suggestion = Kit::button(u"feedback_type_suggestion"_s, u"outlined"_s,
                               Kit::row(&AppLocalizations::feedbackSuggestion), body());
    for (QPushButton *chip : {m_complaint, m_suggestion}) {
        chip->setCheckable(true);
        chip->setMinimumHeight(32);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column()->addLayout(chips);

    column()->addWidget(Kit::fieldLabel(Kit::row(&AppLocalizations::feedbackDetails), body()));
    m_details = new QPlainTextEdit(body());
    m_details->setObjectName(u"feedback_details"_s);
    // Tab moves on to the contact field instead of typing a tab character, so the form can be
    // filled in from the keyboard.
    m_details->setTabChangesFocus(true);
    const int line = m_details->fontMetrics().lineSpacing();
    // The box grows between four and six text lines plus 20 pixels. With a line spacing of 18 that
    // is 92 to 128 pixels.
    m_details->setMinimumHeight(line * 4 + 20);
    m_details->setMaximumHeight(line * 6 + 20);
    column()->addWidget(m_details);
    auto *under = new QHBoxLayout();
    m_detailsError = Kit::fieldError(u"feedback_details_error"_s, body());
    under->addWidget(m_detailsError, 1);
    m_counter = new QLabel(body());
    m_counter->setObjectName(u"feedback_counter"_s);
    m_counter->setProperty("role", u"caption"_s);
    under->addWidget(m_counter, 0, Qt::AlignRight | Qt::AlignTop);
    column()->addLayout(under);

    column()->addWidget(Kit::fieldLabel(Kit::row(&AppLocalizations::contactOptional), body()));
    column()->addWidget(
        Kit::field(u"feedback_contact"_s, Kit::row(&AppLocalizations::contactHint), false, body(), &m_contact));
    // The phone number is the user's to give: only the user name is filled in.
    if (const std::optional<AuthUser> &user = controller.user()) {
        // A name made of spaces trims to nothing and is skipped, which leaves the field empty with
        // its hint visible.
        const QString name = user->username().trimmed();
        if (!name.isEmpty()) m_contact->setText(name);
    }

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = Kit::button(u"feedback_cancel"_s, u"text"_s, Kit::row(&AppLocalizations::cancel), body());
    m_submit = Kit::button(u"feedback_submit"_s, u"filled"_s, Kit::row(&AppLocalizations::submitFeedback), body());
    m_spinner = Kit::addSpinner(m_submit);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_submit);
    column()->addLayout(buttons);
    // The close icon, its tooltip and the placeholder of the details box are set nowhere else, so
    // a new text of this kind belongs in this callback. The close button is captured as a pointer
    // because it is a local, not a member.
    LiveView::follow(this, [this, close](const AppLocalizations &t, const AppColors &c) {
        close->setIcon(AppIcons::icon(AppIcon::close, c.textMuted, 18));
        close->setToolTip(t.close());
        close->setAccessibleName(t.close());
        m_details->setPlaceholderText(t.feedbackDetailsHint());
        m_details->setAccessibleName(t.feedbackDetails());
    });

    // The close icon stays live during a send, unlike Cancel below. That is one reason why
    // submit() has to check that the dialog still exists after each wait.
    connect(close, &QToolButton::clicked, this, [this] { closeWith(std::nullopt); });
    connect(email, &QPushButton::clicked, this, [this] { copySupportEmail(); });
    connect(m_complaint, &QPushButton::clicked, this, [this] { selectType(kFeedbackComplaint); });
    connect(m_suggestion, &QPushButton::clicked, this, [this] { selectType(kFeedbackSuggestion); });
    connect(m_details, &QPlainTextEdit::textChanged, this, [this] { updateCounter(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_submitting) closeWith(std::nullopt);
    });
    // A slot cannot await, so the task is handed to startDetached. Repeated clicks are stopped by
    // the m_submitting check at the top of submit().
    connect(m_submit, &QPushButton::clicked, this, [this] { startDetached(submit(), "feedback"); });
    selectType(m_type);
    updateCounter();
}

QCoro::Task<> FeedbackDialog::show(QWidget *context, SessionController &controller)
{
    auto *dialog = new FeedbackDialog(controller, OverlayLayer::hostFor(context));
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    // A click beside it must not lose what was typed; Escape is a deliberate
    // close, like the close icon.
    options.barrierDismissible = false;
    options.objectName = u"feedback_overlay"_s;
    // The result is dropped: each close in this dialog passes no value, so a caller learns that
    // the dialog closed but not whether feedback was sent.
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(context, dialog, options);
    co_await showing;
}

// Builds one line such as "linux 24.04 / App v1.2.0", followed by " [CrashRef: <id>]" when there
// is a crash event. The leading word is fixed text; only the version after it is read from the
// system.
QString FeedbackDialog::deviceInfo()
{
    QString info =
        u"linux "_s + QSysInfo::productVersion() + u" / App v"_s + QString::fromLatin1(BuildSettings::kAppVersion);
    if (feedbackCrashReferenceKnown()) info += u" [CrashRef: "_s + CrashReporter::instance().lastEventId() + u"]"_s;
    return info;
}

void FeedbackDialog::selectType(const QString &type)
{
    // The type is fixed while a send is running, so the chips keep showing the type that was
    // passed to the service.
    if (m_submitting) return;
    m_type = type;
    // Anything other than the complaint value selects the suggestion chip, while m_type keeps the
    // string exactly as given.
    const bool complaint = type == kFeedbackComplaint;
    // A checkable button flips itself when clicked, so clicking the chosen chip again would clear
    // it. Setting both states from the type puts it back and keeps exactly one chip checked.
    m_complaint->setChecked(complaint);
    m_suggestion->setChecked(!complaint);
    m_complaint->setProperty("variant", complaint ? u"filled"_s : u"outlined"_s);
    m_suggestion->setProperty("variant", complaint ? u"outlined"_s : u"filled"_s);
    for (QPushButton *chip : {m_complaint, m_suggestion}) {
        // Qt does not re-evaluate style sheet rules when a dynamic property changes. Without this
        // pair the chips would keep the look of their former variant.
        chip->style()->unpolish(chip);
        chip->style()->polish(chip);
    }
}

// Enforces the length limit and shows the count. Pasting text that brings the total to 620
// characters cuts it to 500, and the label reads "500/500". Size is counted in UTF-16 units, so
// most emoji count as two or more.
void FeedbackDialog::updateCounter()
{
    QString text = m_details->toPlainText();
    if (text.size() > kMaxDetails) {
        // Keep the limit as the user types or pastes.
        text.truncate(kMaxDetails);
        // setPlainText() emits textChanged, which would call this method again from inside itself.
        // It also resets the cursor to the start, hence the move to the end afterwards.
        const QSignalBlocker blocker(m_details);
        m_details->setPlainText(text);
        m_details->moveCursor(QTextCursor::End);
    }
    m_counter->setText(u"%1/%2"_s.arg(text.size()).arg(kMaxDetails));
}

// Validates, locks the form, sends, and then unlocks on failure or closes on success. The steps up
// to the first wait run in one go, so a second call finds m_submitting already set.
QCoro::Task<> FeedbackDialog::submit()
{
    if (m_submitting) co_return;
    // Length is checked after trimming: "  ab " counts as two characters and is refused, while
    // "abc" passes.
    const QString details = m_details->toPlainText().trimmed();
    if (details.isEmpty()) {
        Kit::setError(m_detailsError, Kit::row(&AppLocalizations::feedbackEmptyError));
        co_return;
    }
    if (details.size() < 3) {
        Kit::setError(m_detailsError, Kit::row(&AppLocalizations::feedbackTooShortError));
        co_return;
    }
    // An earlier complaint about the field is cleared once the text passes, and the banner of a
    // failed attempt is cleared before the new one starts.
    Kit::setError(m_detailsError, std::nullopt);
    setSubmitting(true);
    setError(std::nullopt);
    // A pasted secret, link or token must not leave in the feedback.
    const QString content = SentryPrivacyFilter::redact(details);
    const QString contact = m_contact->text().trimmed();
    const QString info = deviceInfo();
    // Both pointers are taken while the dialog surely exists. The first tells after a wait whether
    // members may still be touched; the second keeps the toast's target, which could not be looked
    // up from a destroyed dialog.
    QPointer<FeedbackDialog> self(this);
    QPointer<QWidget> below(OverlayLayer::hostFor(this));
    // A null string means success, so the error handling can run after the catch block.
    QString failure;
    try {
        QCoro::Task<ApiResponseEnvelope> sending = m_controller.submitFeedback(contact, content, info, m_type);
        co_await sending;
    } catch (const std::exception &error) {
        failure = Kit::failureText(error);
    }
    // This check comes before any use of a member, as the dialog may have been destroyed during
    // the wait.
    if (!self) co_return;
    if (!failure.isNull()) {
        // The form is unlocked with the typed text still in it, so the user can simply submit
        // again.
        setSubmitting(false);
        setError(failure);
        co_return;
    }
    if (feedbackCrashReferenceKnown()) {
        SentryUserFeedback feedback;
        feedback.eventId = CrashReporter::instance().lastEventId();
        feedback.comments = content;
        // A contact with an @ fills both the email and the name; one without it, such as a user
        // name, fills only the name.
        if (contact.contains(u'@')) feedback.email = contact;
        if (!contact.isEmpty()) feedback.name = contact;
        try {
            QCoro::Task<QString> capturing = CrashReporter::instance().captureUserFeedback(std::move(feedback));
            co_await capturing;
        } catch (...) {
            // The feedback reached the service; the crash note is a bonus.
        }
        if (!self) co_return;
    }
    // The dialog closes first and the toast goes to the host below it, so the thanks do not depend
    // on a widget that is on its way out.
    closeWith(std::nullopt);
    if (below) AppToast::showSuccess(below, Kit::row(&AppLocalizations::feedbackThanks));
}

void FeedbackDialog::copySupportEmail()
{
    const QString address = QString::fromUtf8(BuildSettings::kSupportEmail);
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(address);
    AppToast::Options options;
    options.icon = AppToast::Icon::Success;
    // Read as red EE, green 6C, blue 38. This QColor constructor ignores the leading alpha byte
    // and gives an opaque colour.
    options.iconColor = QColor(0xFFEE6C38u);
    AppToast::show(this, Kit::row(&AppLocalizations::officialEmailCopied), options);
}

// Changes the flag, the inputs and the spinner together, so the lock and its look cannot drift
// apart. Only the failure path turns it off again; after a success the dialog closes while still
// locked.
void FeedbackDialog::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    m_details->setEnabled(!submitting);
    m_contact->setEnabled(!submitting);
    m_complaint->setEnabled(!submitting);
    m_suggestion->setEnabled(!submitting);
    m_cancel->setEnabled(!submitting);
    m_submit->setEnabled(!submitting);
    Kit::setBusyLabel(m_submit, m_spinner, submitting, Kit::row(&AppLocalizations::submitFeedback));
}

void FeedbackDialog::setError(std::optional<QString> text)
{
    // The text is moved into m_error first, so the next line has to read the member and not the
    // emptied parameter. The banner shows the message as given, and no value clears it.
    m_error = std::move(text);
    Kit::setError(m_banner, m_error ? std::optional<Kit::Text>(Kit::same(*m_error)) : std::nullopt);
}

// Returns without waiting for the dialog to close. The parent is wrapped in a QPointer here,
// before the task starts.
void showFeedbackDialog(QWidget *parent, SessionController &controller)
{
    startDetached(runFeedbackDialog(QPointer<QWidget>(parent), &controller), "feedback dialog");
}
