/*
 * Shows the consequences of deleting an account and sends the typed password to SessionController
 * once the user has ticked the agreement. refresh() works out from the tick, the password and
 * m_deleting what can be pressed or edited. confirmDelete() raises m_deleting, awaits the
 * controller, and then either closes with true and shows a toast or unlocks the form with the
 * error. After the await it must find the dialog alive before it uses any member.
 */
#include "features/account/delete_account_dialog.h"
#include "features/account/session_bound.h"
#include "features/account/show_delete_account_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/utils/detached_task.h"
#include "features/session/session_controller.h"
#include "widgets/app_toast.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
namespace Kit = AccountDialogKit;

namespace {

// The reassuring point is said in the theme's link blue: the light blue of
// the dark theme reads on its dark surface, the deep one on the light.
QColor deletePointBlue(const AppColors &colours)
{
    return colours.link;
}

QColor deletePointDanger(const AppColors &colours)
{
    return colours.danger;
}

// Takes a function for the colour instead of a fixed colour, so the styles can be worked out
// afresh from whichever theme colours are passed in. A highlighted point uses the dot's colour for
// its words too and sets them bolder.
QWidget *deleteRiskPoint(Kit::Text text, Kit::Colour dotOf, bool highlighted, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *bullet = new QLabel(u"\u25CF"_s, row);
    layout->addWidget(bullet, 0, Qt::AlignTop);
    auto *words = new QLabel(row);
    words->setWordWrap(true);
    Kit::followText(words, std::move(text));
    layout->addWidget(words, 1);
    // The captured labels are children of the row, so the row is the right object to tie this
    // callback to. dotOf is captured by value because the parameter ends with this call.
    LiveView::follow(row, [bullet, words, dotOf, highlighted](const AppLocalizations &, const AppColors &colours) {
        const QString dot = dotOf(colours).name();
        bullet->setStyleSheet(u"color: %1; font-size: 10px; border: none; background: transparent;"_s.arg(dot));
        words->setStyleSheet(highlighted
                                 ? u"color: %1; font-weight: 600; border: none; background: transparent;"_s.arg(dot)
                                 : u"border: none; background: transparent;"_s);
    });
    return row;
}

// The result of show() is not needed, as confirmDelete() raises the success toast itself.
QCoro::Task<> runDeleteAccountDialog(QPointer<QWidget> parent, SessionController *controller)
{
    if (!parent) co_return;
    co_await DeleteAccountDialog::show(parent, *controller);
}

} // namespace

DeleteAccountDialog::DeleteAccountDialog(SessionController &controller, QWidget *parent)
    : AccountDialogFrame(u"delete_account_dialog"_s, kMaxWidth, parent), m_controller(controller)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());

    column()->addWidget(Kit::iconDisc(AuthIcon::warning, colors.danger, 56, body()), 0, Qt::AlignHCenter);
    QLabel *title =
        Kit::title(Kit::row(&AppLocalizations::deleteAccountDialogTitle), u"delete_account_title"_s, body());
    title->setAlignment(Qt::AlignCenter);
    column()->addWidget(title);
    QLabel *warning = Kit::muted(Kit::row(&AppLocalizations::deleteAccountWarningTitle), body());
    warning->setAlignment(Qt::AlignCenter);
    column()->addWidget(warning);

    auto *risks = new QFrame(body());
    risks->setObjectName(u"delete_account_risks"_s);
    // The selector names this one frame. QLabel derives from QFrame, so a bare QFrame rule would
    // also draw the border and background on the labels inside.
    risks->setStyleSheet(
        u"QFrame#delete_account_risks { border: 1px solid %1; border-radius: 12px; background: %2; }"_s.arg(
            Kit::tint(colors.danger, 0.3), Kit::tint(colors.danger, 0.04)));
    auto *riskColumn = new QVBoxLayout(risks);
    riskColumn->setContentsMargins(12, 10, 12, 10);
    riskColumn->setSpacing(8);
    riskColumn->addWidget(
        deleteRiskPoint(Kit::row(&AppLocalizations::deleteAccountPoint1), deletePointDanger, false, risks));
    riskColumn->addWidget(
        deleteRiskPoint(Kit::row(&AppLocalizations::deleteAccountPoint2), deletePointDanger, false, risks));
    riskColumn->addWidget(
        deleteRiskPoint(Kit::row(&AppLocalizations::deleteAccountPoint3), deletePointDanger, false, risks));
    // The one point that is not in the danger colour; highlighting sets it apart from the three
    // above.
    riskColumn->addWidget(
        deleteRiskPoint(Kit::row(&AppLocalizations::deleteAccountPoint4), deletePointBlue, true, risks));
    column()->addWidget(risks);

    column()->addWidget(Kit::checkRow(u"delete_account_agree"_s,
                                      Kit::row(&AppLocalizations::deleteAccountAgreementCheckbox), body(), &m_agree));
    column()->addWidget(Kit::fieldLabel(Kit::row(&AppLocalizations::deleteAccountPasswordPrompt), body()));
    column()->addWidget(
        Kit::field(u"delete_account_password"_s, Kit::row(&AppLocalizations::passwordHint), true, body(), &m_password));
    m_errorLine = Kit::fieldError(u"delete_account_error"_s, body());
    column()->addWidget(m_errorLine);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    m_cancel = Kit::button(u"delete_account_cancel"_s, u"outlined"_s, Kit::row(&AppLocalizations::cancel), body());
    m_confirm = Kit::button(u"delete_account_confirm"_s, u"danger"_s, Kit::row(&AppLocalizations::confirmDeleteAccount),
                            body());
    m_spinner = Kit::addSpinner(m_confirm);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_confirm, 1);
    column()->addLayout(buttons);

    connect(m_agree, &QCheckBox::toggled, this, [this] { refresh(); });
    // An error belongs to the password that was sent, so the first edit removes it. refresh() then
    // enables or disables the confirm button for the new text.
    connect(m_password, &QLineEdit::textChanged, this, [this] {
        setError(std::nullopt);
        refresh();
    });
    // Has no effect while the deletion runs, since closing with false would tell the caller
    // nothing was deleted before the outcome is known.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_deleting) closeWith(QVariant(false));
    });
    connect(m_confirm, &QPushButton::clicked, this, [this] { startDetached(confirmDelete(), "delete account"); });
    refresh();
}

QCoro::Task<std::optional<bool>> DeleteAccountDialog::show(QWidget *context, SessionController &controller)
{
    // The dialog is created on the overlay's host for this context, not on the context widget
    // itself.
    auto *dialog = new DeleteAccountDialog(controller, OverlayLayer::hostFor(context));
    SessionBound::closeWhenSessionEnds(dialog, controller);
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.barrierDismissible = false;
    options.objectName = u"delete_account_overlay"_s;
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(context, dialog, options);
    const std::optional<QVariant> result = co_await showing;
    // An overlay that went away without a result stays nullopt, so a caller can tell it from
    // Cancel, which gives false.
    if (!result) co_return std::nullopt;
    co_return result->toBool();
}

// Call it after m_deleting changes; the inputs, both buttons and the spinner take their state from
// that flag here.
void DeleteAccountDialog::refresh()
{
    m_agree->setEnabled(!m_deleting);
    m_password->setEnabled(!m_deleting);
    m_cancel->setEnabled(!m_deleting);
    // Any typed password counts, blanks included: it is sent as typed.
    m_confirm->setEnabled(m_agree->isChecked() && !m_password->text().isEmpty() && !m_deleting);
    Kit::setBusyLabel(m_confirm, m_spinner, m_deleting, Kit::row(&AppLocalizations::confirmDeleteAccount));
}

QCoro::Task<> DeleteAccountDialog::confirmDelete()
{
    // Checks the button's conditions again for calls that do not come from it. A missing tick
    // returns silently, while an empty password gets a message.
    if (m_deleting || !m_agree->isChecked()) co_return;
    // A copy held in the coroutine frame, so it outlasts the input field if the dialog is
    // destroyed during the request.
    const QString password = m_password->text();
    if (password.isEmpty()) {
        setError(Kit::row(&AppLocalizations::passwordEmptyError));
        co_return;
    }
    // Raised before the first suspension, so a second call returns at the top instead of sending
    // another request.
    m_deleting = true;
    setError(std::nullopt);
    refresh();
    QPointer<DeleteAccountDialog> self(this);
    // Found while the dialog still exists, since the toast is shown after it has been told to
    // close. The pointer turns null if the host goes too.
    QPointer<QWidget> below(OverlayLayer::hostFor(this));
    QString failure;
    try {
        QCoro::Task<> deleting = m_controller.deleteAccount(password);
        co_await deleting;
    } catch (const std::exception &error) {
        failure = Kit::failureText(error, false);
    }
    // Ends without a toast or an error when the dialog has gone, as there is no form left to
    // update.
    if (!self) co_return;
    if (failure.isNull()) {
        // m_deleting is left true here, so the form stays locked while it closes.
        closeWith(QVariant(true));
        if (below) AppToast::showSuccess(below, Kit::row(&AppLocalizations::deleteAccountSuccess));
        co_return;
    }
    // Lowered before refresh(), which would otherwise keep the form locked. The tick and the
    // password are kept, so the user can try again at once.
    m_deleting = false;
    refresh();
    setError(Kit::same(failure));
}

// Builds the message at the call from the stored function, so it comes in the texts current then;
// nullopt means no error is set.
std::optional<QString> DeleteAccountDialog::errorText() const
{
    if (!m_error) return std::nullopt;
    return (*m_error)(texts());
}

// Keeps m_error and the visible line in step. Setting the line directly would leave errorText()
// with an old message.
void DeleteAccountDialog::setError(std::optional<Kit::Text> text)
{
    m_error = std::move(text);
    Kit::setError(m_errorLine, m_error);
}

// Returns nothing about the outcome. The controller is passed on as a bare pointer and has to
// outlive the dialog.
void showDeleteAccountDialog(QWidget *parent, SessionController &controller)
{
    startDetached(runDeleteAccountDialog(QPointer<QWidget>(parent), &controller), "delete account dialog");
}
