/*
 * Asks for a typed keyword and a ticked agreement before it lets SessionController clear the local
 * data. A panel above the inputs shows counts and warnings taken from the controller; it is filled
 * at construction and again after a failed clear. Edits to the inputs go through refresh(), which
 * decides whether the confirm button can be pressed, and confirmClear() checks the same conditions
 * again before it awaits the controller. Taking the export offer closes the dialog with false, and
 * then runs the callback given to show().
 */
#include "features/account/clear_local_data_dialog.h"
#include "features/account/show_clear_local_data_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/utils/detached_task.h"
#include "features/backup/backup_flows.h"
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

// A named function, not a coroutine lambda, since its parameters are copied into the coroutine
// frame, while a lambda's captures would die with the lambda. The parent is tested here because it
// may have gone since the dialog opened.
QCoro::Task<> runClearExport(QPointer<QWidget> parent, SessionController *controller)
{
    if (parent) co_await BackupFlows::exportBackup(parent, *controller);
}

QCoro::Task<> runClearLocalDataDialog(QPointer<QWidget> parent, SessionController *controller)
{
    if (!parent) co_return;
    std::function<void()> exportFirst = [parent, controller] {
        startDetached(runClearExport(parent, controller), "export before clearing");
    };
    // The result is dropped: confirmClear() raises the success toast itself, and the export
    // callback starts its own task.
    co_await ClearLocalDataDialog::show(parent, *controller, std::move(exportFirst));
}

} // namespace

ClearLocalDataDialog::ClearLocalDataDialog(SessionController &controller, std::function<void()> exportFirst,
                                           QWidget *parent)
    : AccountDialogFrame(u"clear_local_data_dialog"_s, kMaxWidth, parent), m_controller(controller),
      m_exportFirst(std::move(exportFirst))
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());

    column()->addWidget(Kit::iconDisc(AuthIcon::clear, colors.danger, 64, body()), 0, Qt::AlignHCenter);
    QLabel *title = Kit::title(Kit::row(&AppLocalizations::clearDataDialogTitle), u"clear_data_title"_s, body());
    title->setAlignment(Qt::AlignCenter);
    column()->addWidget(title);
    auto *badge = new QLabel(body());
    badge->setObjectName(u"clear_data_risk_badge"_s);
    Kit::followText(badge, Kit::row(&AppLocalizations::clearDataRiskBadge));
    badge->setStyleSheet(
        u"QLabel#clear_data_risk_badge { color: %1; background: %2; border-radius: 10px; padding: 3px 10px; font-weight: 600; font-size: 12px; }"_s
            .arg(colors.danger.name(), Kit::tint(colors.danger, 0.12)));
    column()->addWidget(badge, 0, Qt::AlignHCenter);

    // An empty container with its own layout, so rebuildFigures() can replace the contents without
    // disturbing the inputs below.
    m_figures = new QWidget(body());
    auto *figures = new QVBoxLayout(m_figures);
    figures->setContentsMargins(0, 0, 0, 0);
    figures->setSpacing(10);
    column()->addWidget(m_figures);

    column()->addWidget(Kit::fieldLabel(Kit::row(&AppLocalizations::clearDataInputHint), body()));
    column()->addWidget(
        Kit::field(u"clear_data_keyword"_s, Kit::row(&AppLocalizations::clearDataKeyword), false, body(), &m_keyword));
    column()->addWidget(
        Kit::checkRow(u"clear_data_agree"_s, Kit::row(&AppLocalizations::clearDataCheckboxConfirm), body(), &m_agree));
    m_errorLine = Kit::fieldError(u"clear_data_error"_s, body());
    m_errorLine->setAlignment(Qt::AlignCenter);
    column()->addWidget(m_errorLine);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    m_cancel = Kit::button(u"clear_data_cancel"_s, u"outlined"_s, Kit::row(&AppLocalizations::cancel), body());
    m_confirm =
        Kit::button(u"clear_data_confirm"_s, u"danger"_s, Kit::row(&AppLocalizations::clearDataConfirmButton), body());
    m_spinner = Kit::addSpinner(m_confirm);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_confirm, 1);
    column()->addLayout(buttons);

    connect(m_keyword, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_agree, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_clearing) closeWith(QVariant(false));
    });
    connect(m_confirm, &QPushButton::clicked, this, [this] { startDetached(confirmClear(), "clear local data"); });
    // Both calls need finished widgets: rebuildFigures() fills m_figures, and refresh() uses the
    // inputs, the buttons and the spinner.
    rebuildFigures();
    refresh();
}

// The dialog is not tied to the end of the session here. Being signed out is a state it handles,
// with the offline warning and the count of sealed rows.
QCoro::Task<std::optional<bool>> ClearLocalDataDialog::show(QWidget *context, SessionController &controller,
                                                            std::function<void()> exportFirst)
{
    auto *dialog = new ClearLocalDataDialog(controller, std::move(exportFirst), OverlayLayer::hostFor(context));
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.barrierDismissible = false;
    options.objectName = u"clear_local_data_overlay"_s;
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(context, dialog, options);
    const std::optional<QVariant> result = co_await showing;
    if (!result) co_return std::nullopt;
    co_return result->toBool();
}

// Both words are accepted whatever the interface language. " clear " is trimmed and raised to
// "CLEAR", so it matches; "clear all" does not, as the whole text has to be the keyword.
bool ClearLocalDataDialog::isKeywordMatched(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty()) return false;
    return text == u"清空"_s || text.toUpper() == u"CLEAR"_s;
}

// One condition is enough. Online and signed in with one record waiting still gives true; the same
// state with none waiting gives false.
bool ClearLocalDataDialog::warnsOffline(const SessionController &controller)
{
    return controller.isOffline() || !controller.user() || controller.pendingSyncCount() > 0;
}

// Takes a snapshot of the controller's counts. The text functions capture plain numbers, so a
// later change in the vault shows up at the next rebuild and not before.
void ClearLocalDataDialog::rebuildFigures()
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    auto *figures = static_cast<QVBoxLayout *>(m_figures->layout());
    // takeAt() hands over the layout item, which must be deleted here, but the widget remains a
    // child of m_figures and needs its own removal.
    while (QLayoutItem *item = figures->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // deleteLater() leaves the widget alive until the event loop runs. Hiding it keeps it
            // off the screen until then, and clearing its name keeps a lookup by object name from
            // finding the old widget instead of its replacement.
            w->hide();
            w->setObjectName(QString());
            w->deleteLater();
        }
        delete item;
    }
    const QList<TotpRecord> records = m_controller.records();
    const int total = int(records.size());
    const int archived = int(m_controller.archivedRecords().size());
    int passkeys = 0;
    // Counts passkeys, not the records that hold them: one record with two and another with one
    // make 3.
    for (const TotpRecord &record : records)
        passkeys += int(record.passkeys().size());

    // Rows of an encrypted vault kept sealed while no one is signed in are
    // not among the records, and are wiped all the same.
    const int sealed = m_controller.sealedRecordCount();

    // The figures' texts are read again in the language switched to; the
    // count keeps the theme's own text colour.
    figures->addWidget(Kit::noticeBox(
        u"clear_data_count"_s, [](const AppColors &c) { return c.text; },
        [total, archived, sealed](const AppLocalizations &t) -> QString {
            // Sealed rows get a line of their own and are not added to the total. With 5 records
            // and 3 sealed rows the first line is given 5 and the second 3; with none sealed there
            // is no second line.
            const QString count = t.clearDataTokensCount(total, archived);
            return sealed > 0 ? count + u'\n' + t.clearDataSealedCount(sealed) : count;
        },
        m_figures, AuthIcon::lock));
    if (passkeys >= 1)
        figures->addWidget(Kit::noticeBox(
            u"clear_data_passkeys"_s, colors.danger,
            [passkeys](const AppLocalizations &t) { return t.clearDataPasskeyWarning(passkeys); }, m_figures,
            AuthIcon::warning));

    // Evaluated once, so the name, colour, text and icon of the notice agree, and the export
    // button below takes the same tone.
    const bool offline = warnsOffline(m_controller);
    // The cloud notice is said in the theme's link blue, which reads on
    // either surface.
    const Kit::Colour tone = [offline](const AppColors &c) { return offline ? c.danger : c.link; };
    QWidget *notice = Kit::noticeBox(offline ? u"clear_data_offline_warning"_s : u"clear_data_online_notice"_s, tone,
                                     offline ? Kit::row(&AppLocalizations::clearDataOfflineWarning)
                                             : Kit::row(&AppLocalizations::clearDataOnlineNotice),
                                     m_figures, offline ? AuthIcon::warning : AuthIcon::cloudOff);
    figures->addWidget(notice);
    // Depends on the records alone. A vault with nothing but sealed rows has a total of 0 and gets
    // no export button.
    if (total >= 1) {
        auto *exportButton = Kit::button(u"clear_data_export_first"_s, u"text"_s,
                                         Kit::row(&AppLocalizations::clearDataExportFirst), m_figures);
        exportButton->setMinimumHeight(0);
        // Only while it can be pressed: disabled, the theme's quiet look holds.
        LiveView::follow(exportButton, [exportButton, tone](const AppLocalizations &, const AppColors &c) {
            exportButton->setStyleSheet(u"QPushButton:enabled { color: %1; }"_s.arg(tone(c).name()));
        });
        // The button is not a member, so refresh() cannot reach it and its state is set at each
        // rebuild. No rebuild happens when clearing starts, which is why the click handler tests
        // m_clearing too.
        exportButton->setEnabled(!m_clearing);
        connect(exportButton, &QPushButton::clicked, this, [this] {
            if (m_clearing) return;
            // Copied before closing, because closing can end the dialog's life and m_exportFirst
            // with it. The export starts after closeWith(), and an empty callback is skipped.
            std::function<void()> exportFirst = m_exportFirst;
            closeWith(QVariant(false));
            if (exportFirst) exportFirst();
        });
        // Under the warning, not beside it: beside it, the warning wrapped
        // into a narrow column in the narrow window.
        figures->addWidget(exportButton, 0, Qt::AlignRight);
    }
}

// Has to run after any change to m_clearing, the keyword or the agreement, since the enabled
// states are worked out here and not at the place of the change.
void ClearLocalDataDialog::refresh()
{
    m_keyword->setEnabled(!m_clearing);
    m_agree->setEnabled(!m_clearing);
    m_cancel->setEnabled(!m_clearing);
    m_confirm->setEnabled(m_agree->isChecked() && isKeywordMatched(m_keyword->text()) && !m_clearing);
    Kit::setBusyLabel(m_confirm, m_spinner, m_clearing, Kit::row(&AppLocalizations::clearDataConfirmButton));
}

QCoro::Task<> ClearLocalDataDialog::confirmClear()
{
    // The method is public, so it does not rely on the button being disabled. A call during a
    // running clear returns here as well.
    if (m_clearing || !m_agree->isChecked() || !isKeywordMatched(m_keyword->text())) co_return;
    m_clearing = true;
    setError(std::nullopt);
    refresh();
    QPointer<ClearLocalDataDialog> self(this);
    // Looked up before the await, while the dialog is sure to exist. The toast is shown on this
    // host because the dialog is already closing by then.
    QPointer<QWidget> below(OverlayLayer::hostFor(this));
    QString failure;
    try {
        QCoro::Task<> clearing = m_controller.clearLocalData();
        co_await clearing;
    } catch (const std::exception &error) {
        failure = Kit::failureText(error, false);
    }
    if (!self) co_return;
    // A null text stands for success; an empty but non-null one would still be treated as a
    // failure.
    if (failure.isNull()) {
        closeWith(QVariant(true));
        if (below) AppToast::showSuccess(below, Kit::row(&AppLocalizations::clearDataSuccess));
        co_return;
    }
    // The flag is lowered first because both calls below read it: refresh() to unlock the inputs,
    // rebuildFigures() to enable the new export button. The figures are read again since the vault
    // may have changed during the attempt.
    m_clearing = false;
    refresh();
    rebuildFigures();
    setError(Kit::same(failure));
}

// Gives nullopt when no error is set, otherwise the message in the texts current at the call.
std::optional<QString> ClearLocalDataDialog::errorText() const
{
    if (!m_error) return std::nullopt;
    return (*m_error)(texts());
}

// The message is stored as well as shown, so errorText() can produce it later. Passing nullopt
// clears both.
void ClearLocalDataDialog::setError(std::optional<Kit::Text> text)
{
    m_error = std::move(text);
    Kit::setError(m_errorLine, m_error);
}

// Wraps the parent in a QPointer before the task starts, so a widget destroyed later is seen as
// null and not as a dangling pointer.
void showClearLocalDataDialog(QWidget *parent, SessionController &controller)
{
    startDetached(runClearLocalDataDialog(QPointer<QWidget>(parent), &controller), "clear local data dialog");
}
