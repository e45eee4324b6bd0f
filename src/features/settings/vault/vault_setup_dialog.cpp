/*
 * Leads the user through turning on vault encryption in two steps. submitStep1 checks the master
 * password and has the controller enable encryption, which returns a recovery key; showStep2 then
 * swaps the views and shows that key. The order is one-way: m_step goes from 1 to 2, and from
 * there only an acknowledged finish gives the result true. While the key is on screen, an event
 * filter on the window stops a close and asks first through confirmQuit. m_busy, m_step and the
 * two quit flags decide which actions are accepted at a given moment.
 */
#include "features/settings/vault/vault_setup_dialog.h"
#include "features/account/session_bound.h"
#include "features/settings/vault/show_vault_setup_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_account_dialogs.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/utils/detached_task.h"
#include "features/session/session_controller.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
namespace Kit = AccountDialogKit;

namespace {

// Both steps share this header. The prefix names its labels, so vault_setup_step1 yields
// vault_setup_step1_title and vault_setup_step1_subtitle.
QWidget *setupHeader(AuthIcon icon, const QColor &colour, Kit::Text title, Kit::Text subtitle, const QString &prefix,
                     QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(Kit::iconDisc(icon, colour, 44, row), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(Kit::title(std::move(title), prefix + u"_title"_s, row));
    QLabel *sub = Kit::muted(std::move(subtitle), row);
    sub->setObjectName(prefix + u"_subtitle"_s);
    titles->addWidget(sub);
    layout->addLayout(titles, 1);
    return row;
}

// A parent that is null or already destroyed ends the task without a dialog. The controller must
// outlive the dialog, which holds a reference to it.
QCoro::Task<> runVaultSetupDialog(QPointer<QWidget> parent, SessionController *controller)
{
    if (!parent) co_return;
    co_await VaultSetupDialog::show(parent, *controller);
}

// The clipboard guard clears the key again after its delay.
QCoro::Task<> copyVaultRecoveryKey(QString key)
{
    // The key arrives by value, so the copy task does not depend on the dialog, which may close
    // while the task still runs.
    QCoro::Task<bool> copying = ClipboardGuardService::instance().copySensitive(std::move(key));
    co_await copying;
}

} // namespace

// Builds both steps at once with step 2 hidden, so moving on only shows and hides widgets. The
// error line sits outside the two steps and serves both.
VaultSetupDialog::VaultSetupDialog(SessionController &controller, QWidget *parent)
    : AccountDialogFrame(u"vault_setup_dialog"_s, kMaxWidth, parent), m_controller(controller)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());

    // Step 1: the master password twice.
    m_step1 = new QWidget(body());
    auto *one = new QVBoxLayout(m_step1);
    one->setContentsMargins(0, 0, 0, 0);
    one->setSpacing(10);
    one->addWidget(setupHeader(AuthIcon::shield, colors.accent, Kit::row(&AccountDialogTexts::vaultSetupTitle),
                               Kit::row(&AccountDialogTexts::vaultSetupStep1), u"vault_setup_step1"_s, m_step1));
    one->addWidget(Kit::noticeBox(u"vault_setup_info"_s, colors.accent, Kit::row(&AccountDialogTexts::vaultSetupInfo),
                                  m_step1, AuthIcon::lock));
    one->addWidget(Kit::fieldLabel(Kit::row(&AccountDialogTexts::vaultSetupPasswordLabel), m_step1));
    one->addWidget(Kit::field(u"vault_setup_password"_s, Kit::row(&AccountDialogTexts::vaultSetupPasswordHint), true,
                              m_step1, &m_password));
    one->addWidget(Kit::fieldLabel(Kit::row(&AccountDialogTexts::vaultSetupConfirmLabel), m_step1));
    one->addWidget(Kit::field(u"vault_setup_confirm_password"_s, Kit::row(&AccountDialogTexts::vaultSetupConfirmHint),
                              true, m_step1, &m_confirmation));
    column()->addWidget(m_step1);

    // Step 2: the recovery key, shown once.
    m_step2 = new QWidget(body());
    auto *two = new QVBoxLayout(m_step2);
    two->setContentsMargins(0, 0, 0, 0);
    two->setSpacing(10);
    two->addWidget(setupHeader(AuthIcon::lockReset, colors.accent, Kit::row(&AccountDialogTexts::vaultSetupKeyTitle),
                               Kit::row(&AccountDialogTexts::vaultSetupKeySub), u"vault_setup_step2"_s, m_step2));
    auto *keyBox = new QFrame(m_step2);
    keyBox->setObjectName(u"vault_setup_key_box"_s);
    keyBox->setStyleSheet(
        u"QFrame#vault_setup_key_box { border: 2px solid %1; border-radius: 14px; background: %2; }"_s.arg(
            colors.accent.name(), Kit::tint(colors.accent, 0.06)));
    auto *keyColumn = new QVBoxLayout(keyBox);
    keyColumn->setContentsMargins(14, 14, 14, 12);
    keyColumn->setSpacing(10);
    m_keyLabel = new QLabel(keyBox);
    m_keyLabel->setObjectName(u"vault_setup_recovery_key"_s);
    m_keyLabel->setAlignment(Qt::AlignCenter);
    m_keyLabel->setWordWrap(true);
    // Lets the user mark the key with the mouse as another way to take it besides the copy button.
    m_keyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono(u"DejaVu Sans Mono"_s);
    // If the named font is not installed, the hint makes Qt look for another fixed-width one.
    mono.setStyleHint(QFont::Monospace);
    mono.setBold(true);
    // The 29 characters stay on one line down to the narrow window: a key
    // broken at one of its dashes reads as two keys.
    mono.setPixelSize(16);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    m_keyLabel->setFont(mono);
    m_keyLabel->setStyleSheet(u"border: none; background: transparent;"_s);
    keyColumn->addWidget(m_keyLabel);
    auto *copy =
        Kit::button(u"vault_setup_copy_key"_s, u"outlined"_s, Kit::row(&AccountDialogTexts::vaultSetupCopyKey), keyBox);
    copy->setIcon(AppIcons::icon(AppIcon::copy, colors.accent, 18));
    keyColumn->addWidget(copy, 0, Qt::AlignHCenter);
    two->addWidget(keyBox);
    two->addWidget(Kit::noticeBox(u"vault_setup_key_warning"_s, colors.danger,
                                  Kit::row(&AccountDialogTexts::vaultSetupKeyWarning), m_step2, AuthIcon::warning));
    two->addWidget(Kit::checkRow(u"vault_setup_acknowledge"_s, Kit::row(&AccountDialogTexts::vaultSetupAcknowledge),
                                 m_step2, &m_acknowledge));
    column()->addWidget(m_step2);
    m_step2->hide();

    m_errorLine = Kit::errorLine(u"vault_setup_error"_s, body());
    column()->addWidget(m_errorLine);

    // Step 1's buttons, right-aligned; step 2's one full-width button.
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = Kit::button(u"vault_setup_cancel"_s, u"text"_s, Kit::row(&AppLocalizations::cancel), body());
    m_next = Kit::button(u"vault_setup_next"_s, u"filled"_s, Kit::row(&AccountDialogTexts::vaultSetupNext), body());
    m_nextSpinner = Kit::addSpinner(m_next);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_next);
    column()->addLayout(buttons);
    m_finish =
        Kit::button(u"vault_setup_finish"_s, u"filled"_s, Kit::row(&AccountDialogTexts::vaultSetupFinish), body());
    // Starts disabled and follows the acknowledge box, so step 2 cannot be completed before the
    // user confirms.
    m_finish->setEnabled(false);
    m_finish->hide();
    column()->addWidget(m_finish);

    // Cancel counts only in step 1 and while nothing is running. From step 2 on encryption is
    // already enabled, so an answer of false would be wrong.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_busy && m_step == 1) closeWith(QVariant(false));
    });
    connect(m_next, &QPushButton::clicked, this, [this] { startDetached(submitStep1(), "vault setup"); });
    // Enter in the second field does the same as Next. It does not pass through the disabled
    // button, so submitStep1 itself has to refuse a second start while busy.
    connect(m_confirmation, &QLineEdit::returnPressed, this, [this] { startDetached(submitStep1(), "vault setup"); });
    connect(copy, &QPushButton::clicked, this, [this] { copyRecoveryKey(); });
    connect(m_acknowledge, &QCheckBox::toggled, this, [this](bool on) { m_finish->setEnabled(on); });
    connect(m_finish, &QPushButton::clicked, this, [this] { finish(); });
}

VaultSetupDialog::~VaultSetupDialog()
{
    // The window is set by showStep2, so a dialog closed in step 1 has no filter to take off.
    if (m_window) m_window->removeEventFilter(this);
    // The key lived only here; do not leave it in freed label memory longer
    // than needed.
    m_recoveryKey.fill(u'\0');
}

// Shows the dialog and waits for its result. An empty result, from a dialog closed without an
// answer, counts as false.
QCoro::Task<bool> VaultSetupDialog::show(QWidget *context, SessionController &controller)
{
    auto *dialog = new VaultSetupDialog(controller, OverlayLayer::hostFor(context));
    // The dialog works on the controller's session, so it must not stay open once that session
    // ends.
    SessionBound::closeWhenSessionEnds(dialog, controller);
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    // A stray click or Escape must not take away the recovery key in step 2. The options are fixed
    // before showing, so they hold for step 1 as well.
    options.barrierDismissible = false;
    options.escapeDismissible = false;
    options.objectName = u"vault_setup_overlay"_s;
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(context, dialog, options);
    const std::optional<QVariant> result = co_await showing;
    co_return result && result->toBool();
}

// Checks the input, enables encryption and moves on to step 2. On a failure it stays in step 1
// with the message shown and the fields still filled, so the user can try again.
QCoro::Task<> VaultSetupDialog::submitStep1()
{
    if (m_busy || m_step != 1) co_return;
    const QString password = m_password->text();
    // The length is tested before the match, so a short password is reported as too short even
    // when the two entries differ. size() counts UTF-16 units, so a character outside the basic
    // plane, such as most emoji, counts as two.
    if (password.size() < kMinPasswordLength) {
        setError(Kit::row(&AccountDialogTexts::vaultSetupTooShort));
        co_return;
    }
    if (m_confirmation->text() != password) {
        setError(Kit::row(&AppLocalizations::passwordsDoNotMatchError));
        co_return;
    }
    // Set before the wait, so that another press of Enter or Next is turned away by the test at
    // the top.
    setBusy(true);
    setError(std::nullopt);
    QPointer<VaultSetupDialog> self(this);
    // Stays null unless an exception is caught. The test below asks for null and not for empty, so
    // a failure with an empty message still counts as one.
    QString failure;
    QString key;
    // The handler touches only local variables, because the dialog may have been destroyed during
    // the wait. Members are used again only after the test of self.
    try {
        QCoro::Task<QString> enabling = m_controller.enableVaultEncryption(password);
        key = co_await enabling;
    } catch (const std::exception &error) {
        failure = Kit::failureText(error);
    }
    if (!self) co_return;
    setBusy(false);
    if (!failure.isNull()) {
        setError(Kit::same(failure));
        co_return;
    }
    m_recoveryKey = key;
    showStep2();
}

// The point of no return: encryption is on and m_recoveryKey must be set before this is called,
// since the label is filled from it.
void VaultSetupDialog::showStep2()
{
    // From here submitStep1 and Cancel do nothing, while finish and the close filter start to
    // work.
    m_step = 2;
    // The master password is not needed any more, so it does not stay in the hidden fields.
    m_password->clear();
    m_confirmation->clear();
    m_step1->hide();
    m_cancel->hide();
    m_next->hide();
    m_keyLabel->setText(m_recoveryKey);
    m_step2->show();
    m_finish->show();
    setError(std::nullopt);
    // Closing the window now would lose the only copy of the key: ask first.
    m_window = window();
    // Without a parent window the dialog is its own window; the filter is then left out.
    if (m_window && m_window != this) m_window->installEventFilter(this);
    // Step 2 needs a different height than step 1, so the overlay entry and the dialog both have
    // to ask for their size again.
    if (QWidget *entry = OverlayEntry::of(this)) entry->updateGeometry();
    updateGeometry();
}

void VaultSetupDialog::copyRecoveryKey()
{
    // There is no key to copy before step 2.
    if (m_recoveryKey.isEmpty()) return;
    startDetached(copyVaultRecoveryKey(m_recoveryKey), "recovery key copy");
    AppToast::show(this, Kit::row(&AccountDialogTexts::vaultSetupKeyCopied), {});
}

// Closes the dialog with true. It checks the step and the acknowledgement itself and does not rely
// on the button being hidden or disabled.
void VaultSetupDialog::finish()
{
    if (m_step != 2) return;
    if (!m_acknowledge->isChecked()) {
        setError(Kit::row(&AccountDialogTexts::vaultSetupAcknowledgeFirst));
        return;
    }
    // The key has been acknowledged, so closing the window needs no question from now on.
    if (m_window) m_window->removeEventFilter(this);
    AppToast::show(this, Kit::row(&AccountDialogTexts::vaultSetupEnabled), {});
    closeWith(QVariant(true));
}

// Holds back a close of the window while the recovery key is shown. Other events, and closes in
// step 1 or after the user agreed to quit, take the normal path.
bool VaultSetupDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_step == 2 && !m_quitAllowed) {
        // Ignoring the event tells Qt that the window stays open, and returning true keeps the
        // window from handling the close itself.
        event->ignore();
        // Further closes while the question is open are still stopped but do not open a second
        // question.
        if (!m_quitAsked) startDetached(confirmQuit(), "vault setup quit question");
        return true;
    }
    return AccountDialogFrame::eventFilter(watched, event);
}

// Asks whether to quit without finishing. Only a clear yes closes the window; staying, or a
// question that ends without an answer, leaves step 2 as it was, and the next close asks again.
QCoro::Task<> VaultSetupDialog::confirmQuit()
{
    // Set before the first wait, so that a close arriving while the question is up finds it.
    m_quitAsked = true;
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    auto *question = new AccountDialogFrame(u"vault_setup_quit_dialog"_s, 380, OverlayLayer::hostFor(this));
    question->column()->addWidget(
        Kit::title(Kit::row(&AccountDialogTexts::vaultSetupQuitTitle), u"vault_setup_quit_title"_s, question->body()));
    question->column()->addWidget(Kit::noticeBox(u"vault_setup_quit_body"_s, colors.danger,
                                                 Kit::row(&AccountDialogTexts::vaultSetupQuitBody), question->body(),
                                                 AuthIcon::warning));
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    auto *stay = Kit::button(u"vault_setup_quit_stay"_s, u"filled"_s, Kit::row(&AccountDialogTexts::vaultSetupQuitStay),
                             question->body());
    auto *quit = Kit::button(u"vault_setup_quit_anyway"_s, u"outlined"_s,
                             Kit::row(&AccountDialogTexts::vaultSetupQuitAnyway), question->body());
    row->addWidget(quit, 1);
    row->addWidget(stay, 1);
    question->column()->addLayout(row);
    // The question is the context of both connections, so they end with it and cannot call a
    // deleted frame.
    connect(stay, &QPushButton::clicked, question, [question] { question->closeWith(QVariant(false)); });
    connect(quit, &QPushButton::clicked, question, [question] { question->closeWith(QVariant(true)); });
    OverlayOptions options;
    options.maxWidth = 380;
    options.barrierDismissible = false;
    options.objectName = u"vault_setup_quit_overlay"_s;
    QPointer<VaultSetupDialog> self(this);
    SessionBound::closeWhenSessionEnds(question, m_controller);
    QCoro::Task<std::optional<QVariant>> asking = Overlay::show(this, question, options);
    const std::optional<QVariant> answer = co_await asking;
    if (!self) co_return;
    m_quitAsked = false;
    if (answer && answer->toBool() && m_window) {
        // Must come before close(), which sends a new close event at once. With the flag set and
        // the filter removed, that event gets through instead of raising the question again.
        m_quitAllowed = true;
        m_window->removeEventFilter(this);
        m_window->close();
    }
}

// Locks the two buttons of step 1 and swaps the label of Next for its spinner. The password fields
// stay editable, which does no harm because submitStep1 works on the copy it took.
void VaultSetupDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_cancel->setEnabled(!busy);
    m_next->setEnabled(!busy);
    Kit::setBusyLabel(m_next, m_nextSpinner, busy, Kit::row(&AccountDialogTexts::vaultSetupNext));
}

// The error is kept as a function of the language and not as a string, so it is worded in the
// language set at the time of the call.
std::optional<QString> VaultSetupDialog::errorText() const
{
    if (!m_error) return std::nullopt;
    return (*m_error)(texts());
}

// Keeps the text in m_error for errorText and passes it to the line on screen; none clears both.
void VaultSetupDialog::setError(std::optional<Kit::Text> text)
{
    m_error = std::move(text);
    Kit::setError(m_errorLine, m_error);
}

// Does not wait for the dialog, and the caller does not learn whether encryption was turned on.
void showVaultSetupDialog(QWidget *parent, SessionController &controller)
{
    startDetached(runVaultSetupDialog(QPointer<QWidget>(parent), &controller), "vault setup dialog");
}
