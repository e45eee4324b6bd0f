// Pictures of the export choices and the cold-start rescue offer: the format
// sheet, the CSV warning and the rescue prompt.
#include "core/localization/app_localizations_delegate.h"
#include "core/utils/detached_task.h"
#include "features/backup/csv_export_warning_dialog.h"
#include "features/backup/export_format_sheet.h"
#include "features/backup/rescue_backup_prompt_dialog.h"
#include "features/session/session_controller.h"
#include "screen_catalog.h"
#include "support/demo_session.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Keeps a demo session alive as long as the picture's window.
class DemoSessionOwner : public QObject
{
public:
    // Takes the default options, so the session gets no records from here. It is built in the
    // initializer list and is ready as soon as the owner exists.
    explicit DemoSessionOwner(QObject *parent)
        : QObject(parent), session(std::make_unique<DemoSession>(DemoSession::Options{}))
    {}
    std::unique_ptr<DemoSession> session;
};

void exportPage(ScreenContext &ctx)
{
    AppLocalizationsDelegate::install(ctx.window, std::nullopt);
    AppTheme::apply(qApp, ctx.dark ? AppThemeMode::dark : AppThemeMode::light);
    // An empty page is enough as a backdrop, since the sheet and the dialogs are opened over the
    // window by the steps below.
    auto *content = new QWidget(ctx.window);
    content->setObjectName(u"backup_screen_page"_s);
    ctx.layout->addWidget(content);
}

// The coroutine can still be suspended when the window goes away; a QPointer then reads as null
// where a plain pointer would dangle. The chosen format is dropped, as the picture only needs the
// open sheet.
QCoro::Task<> showFormatSheet(QPointer<QWidget> over)
{
    const std::optional<ExportFormatSheet::Format> format = co_await ExportFormatSheet::show(over);
    Q_UNUSED(format);
}

QCoro::Task<> showCsvWarning(QPointer<QWidget> over)
{
    const bool accepted = co_await CsvExportWarningDialog::show(over);
    Q_UNUSED(accepted);
}

// Both pointers are checked before the prompt opens, because the controller is reached through the
// owner. The prompt gets the controller from the owner's session, so the owner has to live as long
// as the prompt is open.
QCoro::Task<> showRescuePrompt(QPointer<QWidget> over, QPointer<DemoSessionOwner> owner)
{
    if (over && owner) co_await RescueBackupPromptDialog::show(over, owner->session->controller());
}

[[maybe_unused]] const bool registered = [] {
    ScreenCatalog::add({"backup_export_format", exportPage,
                        [](ScreenContext &ctx) { startDetached(showFormatSheet(ctx.window), "format picture"); }});
    ScreenCatalog::add({"backup_csv_warning", exportPage,
                        [](ScreenContext &ctx) { startDetached(showCsvWarning(ctx.window), "CSV warning picture"); }});
    // Only this picture needs a session, so the owner is made in the step and not in exportPage.
    // Being a child of the window, it stays after the step has returned.
    ScreenCatalog::add({"backup_rescue_prompt", exportPage, [](ScreenContext &ctx) {
                            auto *owner = new DemoSessionOwner(ctx.window);
                            startDetached(showRescuePrompt(ctx.window, owner), "rescue picture");
                        }});
    return true;
}();

} // namespace
