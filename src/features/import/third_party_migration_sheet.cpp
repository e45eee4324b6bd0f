/*
 * Runs the import flows from the choice of a source to the closing toast. The sheet's rows close
 * it with an action number, which show() turns back into an action and hands to the matching flow.
 * The file flow detects the format and passes its candidates to processDetectedImport(); the QR
 * flow parses its codes and goes through preview and import itself. The flows are coroutines on
 * which the view or the session may disappear while they wait, so they hold guarded pointers and
 * test them again after waiting. Entries left out while reading travel along and are named in the
 * toast.
 */
#include "features/import/third_party_migration_sheet.h"

#include "core/localization/app_localizations.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/services/backup/import_file_service.h"
#include "core/services/launch/stall_trace.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/google_migration_parser.h"
#include "core/utils/text_utils.h"
#include "features/import/batch_import_preview_sheet.h"
#include "features/import/file_dialogs.h"
#include "features/import/import_flow_support.h"
#include "features/import/migration_guide_dialog.h"
#include "features/import/option_row.h"
#include "features/session/session_controller.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The one slot for the installed scanner, handed out by reference so that setQrScanner() and the
// QR flow share it. It is created on first use and stays an empty function until something is
// installed.
ThirdPartyMigrationSheet::QrScanner &qrScanner()
{
    static ThirdPartyMigrationSheet::QrScanner scanner;
    return scanner;
}

// Stores the action as the row's integer result; show() casts it back, so both ends must use the
// same enum.
QPushButton *sourceRow(QWidget *parent, const QString &objectName, AppIcon icon, const QColor &colour,
                       OptionRow::Text title, OptionRow::Text subtitle, ThirdPartyMigrationAction action)
{
    return OptionRow::create(parent, objectName, icon, colour, std::move(title), std::move(subtitle),
                             static_cast<int>(action));
}

// Reads a picked image on a worker and decodes the QR code in it.
QCoro::Task<std::optional<QString>> scanImageFile(QWidget *context)
{
    const std::optional<QString> path =
        co_await FileDialogs::pickOpenFile(context, u"Images (*.png *.jpg *.jpeg *.bmp *.webp)"_s);
    // No path means the user cancelled, which gives the caller no text and shows no message.
    if (!path) co_return std::nullopt;
    QPointer<QWidget> caller(context);
    try {
        QString text = co_await ImportFlowSupport::decodeQrImage(*path);
        co_return text;
    } catch (const FormatException &error) {
        // A picture without a code is the user's pick, not a scanner failure.
        if (ImportFlowSupport::isShown(caller)) AppToast::showWarning(caller, error.message());
    }
    // An unreadable picture ends like a cancelled pick, since the warning has already told the
    // user why. Exceptions other than FormatException pass through to the QR flow.
    co_return std::nullopt;
}

// The result of an import, followed by what the reading left out, one line
// per reason: a warning then, since not everything the source held came in.
// Read again in the new language when it changes while the toast shows.
void showImportResult(QWidget *caller, AppToast::Text done, const QList<ImportSkip> &skipped)
{
    if (skipped.isEmpty()) {
        AppToast::showSuccess(caller, std::move(done));
        return;
    }
    AppToast::showWarning(caller, [done = std::move(done), skipped](const AppLocalizations &texts) -> QString {
        // Built anew on each call so that it matches the language passed in. When it comes out
        // empty, the toast shows the plain result without a trailing line break.
        const QString skippedText = importSkippedText(skipped, texts);
        return skippedText.isEmpty() ? done(texts) : done(texts) + u'\n' + skippedText;
    });
}

// A warning that names what the reading left out below `message`.
AppToast::Text withSkippedLines(AppToast::Text message, const QList<ImportSkip> &skipped)
{
    // Takes over `message` and a copy of the list, as the returned function outlives this call.
    return [message = std::move(message), skipped](const AppLocalizations &texts) -> QString {
        const QString skippedText = importSkippedText(skipped, texts);
        return skippedText.isEmpty() ? message(texts) : message(texts) + u'\n' + skippedText;
    };
}

} // namespace

// Replaces the earlier scanner for later scans. Passing an empty function brings back reading a
// picked image.
void ThirdPartyMigrationSheet::setQrScanner(QrScanner scanner)
{
    qrScanner() = std::move(scanner);
}

// Creates the three rows in the order in which they are shown. The caller decides where the view
// goes and reads the result when a row closes the overlay.
QWidget *ThirdPartyMigrationSheet::createSourceView(QWidget *parent)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    auto *view = new QWidget(parent);
    view->setObjectName(u"migration_source_sheet"_s);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 18, 20, 20);
    layout->setSpacing(10);
    auto *title = new QLabel(view);
    title->setObjectName(u"migration_source_title"_s);
    title->setProperty("role", u"title"_s);
    title->setWordWrap(true);
    layout->addWidget(title);
    LiveView::follow(title, [title](const AppLocalizations &texts, const AppColors &) {
        title->setText(texts.chooseMigrationSource());
    });
    layout->addSpacing(4);
    QPushButton *file = sourceRow(
        view, u"btn_migration_smart_import"_s, AppIcon::document, colors.accent,
        [](const AppLocalizations &t) { return t.smartImportFile(); },
        [](const AppLocalizations &t) { return t.smartImportFileSub(); }, ThirdPartyMigrationAction::importFile);
    QPushButton *google = sourceRow(
        view, u"btn_migration_google_qr"_s, AppIcon::copy, QColor(0x42, 0x85, 0xF4),
        [](const AppLocalizations &t) { return t.importFromGoogle(); },
        [](const AppLocalizations &t) { return t.importFromGoogleSub(); }, ThirdPartyMigrationAction::googleAuthQr);
    QPushButton *guide = sourceRow(
        view, u"btn_migration_guide"_s, AppIcon::shield, QColor(0x10, 0xB9, 0x81),
        [](const AppLocalizations &t) { return t.migrationGuide(); },
        [](const AppLocalizations &t) { return t.migrationGuideSub(); }, ThirdPartyMigrationAction::migrationGuide);
    layout->addWidget(file);
    layout->addWidget(google);
    layout->addWidget(guide);
    // Chains the keyboard focus from top to bottom, matching the layout.
    QWidget::setTabOrder(file, google);
    QWidget::setTabOrder(google, guide);
    return view;
}

// Opens the sheet, waits for a choice and runs the chosen flow to its end, passing on its count.
QCoro::Task<int> ThirdPartyMigrationSheet::show(QWidget *context, SessionController &controller)
{
    // Widget and controller may both be destroyed while the sheet is open. These pointers turn
    // null then, where the raw pointer and the reference would dangle.
    QPointer<QWidget> caller(context);
    QPointer<SessionController> session(&controller);
    if (!caller) co_return 0;
    QWidget *view = createSourceView(OverlayLayer::hostFor(caller));
    const std::optional<QVariant> chosen = co_await AdaptiveModalSheet::show(caller, view, kMaxWidth);
    // Covers a sheet closed without a choice as well as a view or session lost meanwhile; no flow
    // is started in these cases.
    if (!chosen || !ImportFlowSupport::isShown(caller) || !session) co_return 0;
    switch (static_cast<ThirdPartyMigrationAction>(chosen->toInt())) {
    case ThirdPartyMigrationAction::importFile: {
        const int imported = co_await importWithAutoDetector(caller, *session);
        co_return imported;
    }
    case ThirdPartyMigrationAction::googleAuthQr: {
        const int imported = co_await importFromGoogleAuthenticatorQr(caller, *session);
        co_return imported;
    }
    case ThirdPartyMigrationAction::migrationGuide:
        co_await MigrationGuideDialog::show(caller);
        // The guide only informs, so nothing counts as imported.
        co_return 0;
    }
    co_return 0;
}

// Picks a file, has it read and detected, and leaves preview, storing and the success toast to
// processDetectedImport(). Exceptions from that call land in the handlers below, so they become an
// error toast and a count of 0.
QCoro::Task<int> ThirdPartyMigrationSheet::importWithAutoDetector(QWidget *context, SessionController &controller)
{
    QPointer<QWidget> caller(context);
    QPointer<SessionController> session(&controller);
    try {
        const std::optional<QString> path = co_await FileDialogs::pickOpenFile(caller);
        if (!path || !caller) co_return 0;
        // The name is empty for a path that ends in a slash, and "backup" stands in then. A path
        // such as "/tmp/codes.json" gives "codes.json".
        const QString fileName = QFileInfo(*path).fileName().isEmpty() ? u"backup"_s : QFileInfo(*path).fileName();
        QCoro::Task<DetectedImportResult> reading =
            ImportFlowSupport::readAndDetectWithProgress(caller, *path, fileName);
        const DetectedImportResult detected = co_await reading;
        if (!ImportFlowSupport::isShown(caller) || !session) co_return 0;
        // An encrypted backup is recognised but not imported by this flow; the user gets a hint
        // and the count stays 0.
        if (detected.isEncryptedBackup) {
            AppToast::showInfo(caller,
                               [](const AppLocalizations &texts) { return texts.detectedEncryptedBackupHint(); });
            co_return 0;
        }
        const int imported =
            co_await processDetectedImport(caller, *session, detected.records, detected.sourceLabel, detected.skipped);
        co_return imported;
    } catch (const FormatException &error) {
        if (ImportFlowSupport::isShown(caller)) AppToast::showError(caller, error.message());
    } catch (const std::exception &error) {
        // what() returns plain bytes, which are read as UTF-8 here.
        if (ImportFlowSupport::isShown(caller)) AppToast::showError(caller, QString::fromUtf8(error.what()));
    }
    co_return 0;
}

// Works in two stages with separate error handling: getting the text out of a code, then parsing,
// previewing and storing. That way a scanner that fails to start and a code that cannot be parsed
// give different messages.
QCoro::Task<int> ThirdPartyMigrationSheet::importFromGoogleAuthenticatorQr(QWidget *context,
                                                                           SessionController &controller)
{
    QPointer<QWidget> caller(context);
    QPointer<SessionController> session(&controller);
    // Declared outside the try block so that the second stage can use it after the scanner's
    // handler is out of scope.
    std::optional<QString> scanned;
    try {
        // A copy, so that installing another scanner during the scan cannot destroy the function
        // that is still running.
        const QrScanner scanner = qrScanner();
        QCoro::Task<std::optional<QString>> scanning = scanner ? scanner(caller) : scanImageFile(caller);
        const std::optional<QString> text = co_await scanning;
        scanned = text;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"调起扫码服务失败: "_s << error.what();
        if (ImportFlowSupport::isShown(caller))
            AppToast::showError(caller, [](const AppLocalizations &texts) { return texts.scannerLaunchFailed(); });
        co_return 0;
    }
    // A cancelled scan, blank text, a hidden view or a lost session all end here without a
    // message.
    if (!scanned || scanned->trimmed().isEmpty() || !ImportFlowSupport::isShown(caller) || !session) co_return 0;

    const AppLocalizations texts = AppLocalizations::of(caller);
    try {
        if (!GoogleMigrationParser::isGoogleMigrationUrl(*scanned)) {
            AppToast::showWarning(caller, [](const AppLocalizations &t) { return t.notGoogleMigrationQr(); });
            co_return 0;
        }
        // A picture of several codes of one transfer gives one line each,
        // whatever the line ends.
        static const QRegularExpression lineEnds(u"[\\r\\n]+"_s);
        // The pattern takes a run of line ends as one separator, so "a\r\nb" gives two codes with
        // no empty one between them.
        QStringList codes = scanned->split(lineEnds, Qt::SkipEmptyParts);
        // Drops lines without content. The label below relies on codes.size() counting real codes.
        codes.removeIf([](const QString &code) { return TextUtils::isBlank(code); });
        const ImportParseResult parsed = GoogleMigrationParser::parseBatch(codes, texts);
        // Nothing to preview; the warning also lists why entries were left out, if the parser gave
        // reasons.
        if (parsed.records.isEmpty()) {
            AppToast::showWarning(
                caller,
                withSkippedLines([](const AppLocalizations &t) { return t.googleNoRecords(); }, parsed.skipped));
            co_return 0;
        }
        // The label names the app in the language of the moment.
        BatchImportPreviewSheet::SourceLabel label = [oneOfBatch = parsed.batchSize > 1 && codes.size() == 1,
                                                      index = parsed.batchIndex + 1,
                                                      size = parsed.batchSize](const AppLocalizations &t) {
            return oneOfBatch ? t.importBatchLabel(t.googleImportLabel(), index, size) : t.googleImportLabel();
        };
        QCoro::Task<std::optional<BatchImportConfig>> previewing =
            BatchImportPreviewSheet::show(caller, session->records(), parsed.records, std::move(label), parsed.skipped);
        const std::optional<BatchImportConfig> config = co_await previewing;
        // No config means the preview was cancelled. View and session are checked again because
        // either may have gone while it was open.
        if (!config || !ImportFlowSupport::isShown(caller) || !session) co_return 0;
        // Stores the records the preview returned, not the parsed ones, together with the merge
        // choice made there.
        QCoro::Task<int> importing = ImportFlowSupport::importRecords(caller, *session, config->records, config->merge);
        const int imported = co_await importing;
        // Only the toast depends on the view. The count is returned either way, since the import
        // has already finished.
        if (ImportFlowSupport::isShown(caller))
            showImportResult(
                caller,
                [merge = config->merge, imported](const AppLocalizations &t) {
                    return merge ? t.googleMergeSuccess(imported) : t.googleOverwriteSuccess(imported);
                },
                parsed.skipped);
        co_return imported;
    } catch (const FormatException &error) {
        // Copies the message into the function, because `error` is gone by the time the toast asks
        // for its text again.
        if (ImportFlowSupport::isShown(caller))
            AppToast::showError(caller, [reason = error.message()](const AppLocalizations &t) {
                return t.googleParseFailedWithReason(reason);
            });
    } catch (const std::exception &error) {
        if (ImportFlowSupport::isShown(caller))
            AppToast::showError(caller, [reason = QString::fromUtf8(error.what())](const AppLocalizations &t) {
                return t.googleParseFailedWithReason(reason);
            });
    }
    co_return 0;
}

// The list and text parameters are taken by value, so the coroutine owns them while it is
// suspended and callers may drop theirs. It catches nothing itself, which leaves error messages to
// the caller.
QCoro::Task<int> ThirdPartyMigrationSheet::processDetectedImport(QWidget *context, SessionController &controller,
                                                                 ImportCandidates records, QString sourceLabel,
                                                                 QList<ImportSkip> skipped)
{
    QPointer<QWidget> caller(context);
    QPointer<SessionController> session(&controller);
    // With no candidates the preview is skipped, and the warning names the source and any reasons
    // for skipping.
    if (records.isEmpty()) {
        if (ImportFlowSupport::isShown(caller))
            AppToast::showWarning(
                caller, withSkippedLines(
                            [sourceLabel](const AppLocalizations &t) { return t.noValidRecordsInSource(sourceLabel); },
                            skipped));
        co_return 0;
    }
    // The preview names what the reading left out; the final toast does too.
    const QList<ImportSkip> skippedHere = skipped;
    // Nothing has been awaited yet, so `controller` can be used directly; after the wait, the
    // guarded `session` takes its place.
    QCoro::Task<std::optional<BatchImportConfig>> previewing = BatchImportPreviewSheet::show(
        caller, controller.records(), std::move(records), sourceLabel, std::move(skipped));
    const std::optional<BatchImportConfig> config = co_await previewing;
    if (!config || !ImportFlowSupport::isShown(caller) || !session) co_return 0;
    StallTrace::mark("import-start");
    QCoro::Task<int> importing = ImportFlowSupport::importRecords(caller, *session, config->records, config->merge);
    const int imported = co_await importing;
    // Reached only when the import returns normally; an exception leaves the start mark without
    // this one.
    StallTrace::mark("import-done");
    if (ImportFlowSupport::isShown(caller))
        showImportResult(
            caller,
            [imported, sourceLabel, merge = config->merge](const AppLocalizations &t) {
                return t.importedRecordsFromSource(imported, sourceLabel, merge);
            },
            skippedHere);
    co_return imported;
}

// Forwards to show() with the arguments swapped and returns its count, 0 when nothing was
// imported.
QCoro::Task<int> openImportSheet(SessionController &controller, QWidget *host)
{
    const int imported = co_await ThirdPartyMigrationSheet::show(host, controller);
    co_return imported;
}
