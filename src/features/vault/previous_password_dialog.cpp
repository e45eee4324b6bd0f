/*
 * Asks for an earlier password and uses it to open the rows that the session controller still
 * counts as waiting for one. show() puts the widget in an overlay and suspends until closeWith()
 * delivers a result, while submit() hands the typed text to the controller. What happens next
 * depends mostly on the controller's state after the attempt: its lock, its user and the number of
 * rows left. The controller's change signal can close the prompt too, and m_busy keeps that path
 * from judging the row count while submit() is still working.
 */
#include "features/vault/previous_password_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/localization/previous_password_texts.h"
#include "core/utils/detached_task.h"
#include "features/account/session_bound.h"
#include "features/session/session_controller.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

// Keeps a reference to the controller, so the controller has to outlive the dialog. The count is
// only the number the prompt mentions; later values come from the controller.
PreviousPasswordDialog::PreviousPasswordDialog(SessionController &controller, int count, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_count(count)
{
    setObjectName(u"previous_password_dialog"_s);
    setMaximumWidth(kMaxWidth);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(10);

    m_title = new QLabel(this);
    m_title->setObjectName(u"previous_password_title"_s);
    m_title->setProperty("role", u"title"_s);
    m_title->setWordWrap(true);
    m_title->setTextFormat(Qt::PlainText);
    layout->addWidget(m_title);
    m_body = new QLabel(this);
    m_body->setObjectName(u"previous_password_description"_s);
    m_body->setProperty("role", u"muted"_s);
    m_body->setWordWrap(true);
    m_body->setTextFormat(Qt::PlainText);
    layout->addWidget(m_body);

    layout->addSpacing(4);
    m_passwordLabel = new QLabel(this);
    layout->addWidget(m_passwordLabel);
    m_password = new QLineEdit(this);
    m_password->setObjectName(u"previous_password_field"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMinimumHeight(40);
    m_passwordLabel->setBuddy(m_password);
    m_eye = new QToolButton(this);
    m_eye->setObjectName(u"previous_password_visibility"_s);
    m_eye->setAutoRaise(true);
    m_eye->setCursor(Qt::PointingHandCursor);
    // Reached with Tab but not focused by a click, so toggling the visibility with the mouse
    // leaves the cursor in the password field.
    m_eye->setFocusPolicy(Qt::TabFocus);
    m_eye->setCheckable(true);
    auto *passwordRow = new QHBoxLayout();
    passwordRow->setSpacing(4);
    passwordRow->addWidget(m_password, 1);
    passwordRow->addWidget(m_eye);
    layout->addLayout(passwordRow);

    m_error = new QLabel(this);
    m_error->setObjectName(u"previous_password_error"_s);
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setContentsMargins(12, 8, 12, 8);
    m_error->hide();
    layout->addWidget(m_error);

    m_progressRow = new QWidget(this);
    auto *progressRow = new QHBoxLayout(m_progressRow);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(8);
    m_progress = new QProgressBar(m_progressRow);
    m_progress->setObjectName(u"previous_password_progress"_s);
    // An empty range turns the bar into a busy indicator, since the opening reports no percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(18, 18);
    progressRow->addWidget(m_progress);
    m_progressText = new QLabel(m_progressRow);
    m_progressText->setObjectName(u"previous_password_progress_text"_s);
    m_progressText->setProperty("role", u"muted"_s);
    m_progressText->setWordWrap(true);
    progressRow->addWidget(m_progressText, 1);
    m_progressRow->hide();
    layout->addWidget(m_progressRow);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(u"btn_previous_password_cancel"_s);
    m_cancel->setProperty("variant", u"outlined"_s);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(u"btn_previous_password_confirm"_s);
    m_confirm->setProperty("variant", u"filled"_s);
    m_confirm->setCursor(Qt::PointingHandCursor);
    m_confirm->setMinimumHeight(40);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_confirm, 1);
    layout->addSpacing(4);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, [this] { closeWith(false); });
    // The button and the Return key start the same coroutine; a second start during a running one
    // ends at its m_busy check.
    connect(m_confirm, &QPushButton::clicked, this, [this] { startOwned(this, submit(), "previous password"); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] { startOwned(this, submit(), "previous password"); });
    // textEdited fires for the user's typing but not for clear() or setText(), so only a real edit
    // takes an old error away.
    connect(m_password, &QLineEdit::textEdited, this, [this] {
        if (!m_busy) setProblem(std::nullopt);
    });
    connect(m_eye, &QToolButton::toggled, this, [this](bool shown) {
        m_password->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        // The eye's icon depends on its checked state, so it has to be set again after each
        // toggle.
        applyTexts();
    });
    connect(&m_controller, &SessionController::changed, this, &PreviousPasswordDialog::onControllerChanged);

    LiveView::follow(this, [this](const AppLocalizations &, const AppColors &) { applyTexts(); });
    // Focus once the prompt is on screen (the overlay moves focus inside).
    QTimer::singleShot(0, m_password, [field = QPointer<QLineEdit>(m_password)] {
        if (field) field->setFocus(Qt::OtherFocusReason);
    });
}

PreviousPasswordDialog::~PreviousPasswordDialog() = default;

// Gives true once the rows were opened here, false when the prompt closed itself or was cancelled,
// and none when the overlay ended without a value.
QCoro::Task<std::optional<bool>> PreviousPasswordDialog::show(QWidget *context, SessionController &controller,
                                                              int count)
{
    auto *dialog = new PreviousPasswordDialog(controller, count, context);
    SessionBound::closeWhenSessionEnds(dialog, controller);
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.objectName = u"previous_password_overlay"_s;
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(context, dialog, options);
    const std::optional<QVariant> result = co_await showing;
    if (!result) co_return std::nullopt;
    co_return result->toBool();
}

std::optional<QString> PreviousPasswordDialog::errorText() const
{
    if (!m_problem) return std::nullopt;
    return m_error->text();
}

// Runs again for a new language or theme, a changed count and each toggle of the eye, so it must
// stay repeatable and leave the typed password alone.
void PreviousPasswordDialog::applyTexts()
{
    const PreviousPasswordTexts texts = PreviousPasswordTexts::of(this);
    const AppLocalizations shared = AppLocalizations::of(this);
    const AppColors colours = AppTheme::colors(AppTheme::isDark());
    m_title->setText(texts.promptTitle());
    m_body->setText(texts.promptBody(m_count));
    m_passwordLabel->setText(texts.passwordLabel());
    m_password->setPlaceholderText(texts.passwordHint());
    m_password->setAccessibleName(texts.passwordLabel());
    m_eye->setIcon(AppIcons::icon(m_eye->isChecked() ? AppIcon::eyeOff : AppIcon::eye, colours.textMuted, 18));
    m_eye->setToolTip(texts.showPassword());
    m_eye->setAccessibleName(texts.showPassword());
    m_progressText->setText(texts.working());
    m_cancel->setText(buttonLabel(shared.cancel()));
    m_cancel->setAccessibleName(shared.cancel());
    m_confirm->setText(buttonLabel(texts.confirm()));
    m_confirm->setAccessibleName(texts.confirm());
    // The background is the danger colour at alpha 28 of 255, about 11%. HexArgb is needed because
    // the default name() drops the alpha: 28 becomes the leading 1c in #1cRRGGBB. The selector
    // must match the label's object name.
    m_error->setStyleSheet(u"QLabel#previous_password_error { color: %1; background: %2; border-radius: 10px; }"_s.arg(
        colours.danger.name(),
        QColor(colours.danger.red(), colours.danger.green(), colours.danger.blue(), 28).name(QColor::HexArgb)));
    // A message on show is said again in the new language.
    if (m_problem) setProblem(m_problem);
}

// Cancel stays enabled, so the user can leave while the opening runs; submit() has to expect that
// the dialog is gone when it resumes.
void PreviousPasswordDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_password->setEnabled(!busy);
    m_eye->setEnabled(!busy);
    m_confirm->setEnabled(!busy);
    m_progressRow->setVisible(busy);
}

void PreviousPasswordDialog::setProblem(std::optional<Problem> problem)
{
    // The kind of problem is kept, not its wording, which lets applyTexts() build the message anew
    // in another language.
    m_problem = problem;
    if (!problem) {
        m_error->clear();
        m_error->hide();
        return;
    }
    const PreviousPasswordTexts texts = PreviousPasswordTexts::of(this);
    switch (*problem) {
    case Problem::emptyPassword:
        m_error->setText(texts.enterPassword());
        break;
    case Problem::wrongPassword:
        m_error->setText(texts.wrongPassword());
        break;
    case Problem::failed:
        m_error->setText(texts.failed());
        break;
    }
    m_error->show();
}

void PreviousPasswordDialog::onControllerChanged()
{
    // A locked vault (or a signed-out session) has nothing this prompt can
    // open: the home screen shows the locked view now.
    if (m_controller.isVaultLocked() || !m_controller.user()) {
        closeWith(false);
        return;
    }
    // Must come after the lock check and before the count check: a lock closes the prompt even
    // during an attempt, but a count of zero then may be the attempt's own success, which would be
    // reported as false here.
    if (m_busy) return;
    const int count = m_controller.previousPasswordRecordCount();
    if (count == 0) {
        // Opened some other way (the previous key came back with an unlock).
        closeWith(false);
        return;
    }
    // If the prompt opened for 3 rows and 2 remain, the body text is rewritten with 2.
    if (count != m_count) {
        m_count = count;
        applyTexts();
    }
}

void PreviousPasswordDialog::closeWith(bool result)
{
    // Hides the widget itself when the overlay reports that it closed nothing. A lock during an
    // attempt can lead here twice, from the change signal and from submit().
    if (!Overlay::close(this, QVariant(result))) hide();
}

QCoro::Task<> PreviousPasswordDialog::submit()
{
    if (m_busy) co_return;
    const QString password = m_password->text();
    if (password.isEmpty()) {
        setProblem(Problem::emptyPassword);
        co_return;
    }
    // Copied because the message shown after success needs the number when the rows are down to
    // zero and the dialog may no longer exist.
    const int count = m_count;
    setProblem(std::nullopt);
    setBusy(true);
    // The dialog can be destroyed during the await below, so no member may be touched after it
    // until this pointer has been checked.
    QPointer<PreviousPasswordDialog> self(this);
    bool opened = false;
    bool failed = false;
    try {
        QCoro::Task<bool> opening = m_controller.openRowsWithPreviousPassword(password);
        opened = co_await opening;
    } catch (const std::exception &error) {
        // The sync after the opening may fail too: what the rows hold now decides below.
        qWarning().noquote() << u"以之前的主密码打开本设备的更改失败: "_s + QString::fromUtf8(error.what());
        failed = true;
    }
    if (!self) co_return;
    if (m_controller.isVaultLocked() || !m_controller.user()) {
        closeWith(false);
        co_return;
    }
    setBusy(false);
    // Zero rows alone does not prove success. With an exception the rows may have been opened
    // before a later step failed: 3 rows, then a throw, then 0 left skips this branch and counts
    // as opened below.
    if (m_controller.previousPasswordRecordCount() == 0 && !opened && !failed) {
        // Nothing waits any more, though not through this password.
        closeWith(false);
        co_return;
    }
    if (m_controller.previousPasswordRecordCount() == 0) {
        // Sealed under the vault's password now; whether they reached the
        // service is what the waiting changes say. Said after the sync's own
        // message, which the home screen shows on this turn: this one names
        // the changes the prompt was about.
        const bool sent = m_controller.pendingSyncCount() == 0;
        // Taken before closing, and the timer captures no dialog: the message belongs to the
        // window and appears on a later turn, when the dialog may be gone.
        QPointer<QWidget> where(window());
        QTimer::singleShot(0, where.data(), [where, count, sent] {
            if (!where) return;
            if (sent) {
                AppToast::showSuccess(where.data(), [count](const AppLocalizations &t) {
                    return PreviousPasswordTexts(t.isZh()).synced(count);
                });
            } else {
                AppToast::showInfo(
                    where.data(),
                    [count](const AppLocalizations &t) {
                        return PreviousPasswordTexts(t.isZh()).waitingForService(count);
                    },
                    4000);
            }
        });
        m_password->clear();
        closeWith(true);
        co_return;
    }
    // Rows are still left here. Only a plain false without an exception means a wrong password; if
    // the call returned true yet 1 of 3 rows remains, the general failure is shown.
    setProblem(opened || failed ? Problem::failed : Problem::wrongPassword);
    // Disabling the field took its focus away, and a disabled widget cannot get it back, so this
    // has to follow setBusy(false). With the text selected, typing replaces the rejected password.
    m_password->setFocus(Qt::OtherFocusReason);
    m_password->selectAll();
}
