/*
 * Runs the ways an account gets into the vault: by hand, by scanning, from the clipboard or
 * through the migration sheet. Each is a coroutine that reaches dialogs through optional hooks. A
 * single account ends in editAndPersist, which opens the editor and then saves, while several go
 * to an import hook. Entry points first check the lock; most only offer to unlock and stop, but
 * createRecord carries on once the vault is recovered. Since the object or its view can vanish
 * during a wait, code that goes on afterwards checks a QPointer to itself and viewShown() first.
 */
#include "features/totp/add/add_account_flows.h"

#include "core/localization/app_localizations.h"
#include "core/services/app/camera_permission_helper.h"
#include "core/services/app/growth_nudge_service.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/services/crash/crash_reporter.h"
#include "core/services/crash/sentry_privacy_filter.h"
#include "core/services/launch/stall_trace.h"
#include "core/utils/detached_task.h"
#include "core/utils/folder_utils.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/fido_qr_handler.h"
#include "core/utils/import/google_migration_parser.h"
#include "core/utils/import/universal_importer.h"
#include "core/utils/otp_auth_parser.h"
#include "core/utils/platform_utils.h"
#include "core/utils/text_utils.h"
#include "features/import/import_flow_support.h"
#include "features/import/third_party_migration_sheet.h"
#include "features/session/session_controller.h"
#include "features/totp/add/clipboard_import_recognizer.h"
#include "features/totp/add/home_quick_action_sheet.h"
#include "features/totp/scanner/qr_scanner_screen.h"
#include "widgets/app_toast.h"

#include <QDebug>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// How long reading and recognising a paste may take before its bar shows.
constexpr int kClipboardProgressDelayMs = 150;

// Text of an exception for the user. A FormatException gives its own message unchanged; for others
// the 11 characters of a leading "Exception: " are cut, so "Exception: timeout" becomes "timeout".
QString errorText(const std::exception &error)
{
    if (const auto *format = dynamic_cast<const FormatException *>(&error)) return format->message();
    QString text = QString::fromUtf8(error.what());
    if (text.startsWith(u"Exception: "_s)) text = text.sliced(11);
    return text;
}

// Takes the message by value because the task is started detached: the coroutine then owns the
// text after the caller's string is gone.
QCoro::Task<> sendReport(QString message)
{
    co_await CrashReporter::instance().captureMessage(message, SentryLevel::Error);
}

} // namespace

// The view becomes the QObject parent, so destroying it deletes this object too, even while one of
// its coroutines is suspended. That is why the methods keep a QPointer to themselves across a
// co_await.
AddAccountFlows::AddAccountFlows(SessionController &controller, QWidget *view, AddAccountHooks hooks)
    : QObject(view), m_controller(controller), m_view(view), m_hooks(std::move(hooks))
{}

// A hook, if set, replaces the whole lookup. Otherwise names are trimmed before they are compared,
// so "Work" and " Work " yield one entry, and records with a blank or absent folder add nothing.
QStringList AddAccountFlows::existingFolders() const
{
    if (m_hooks.existingFolders) return m_hooks.existingFolders();
    QStringList folders;
    QSet<QString> seen;
    for (const TotpRecord &record : m_controller.records()) {
        const QString folder = TextUtils::trimmed(record.folder().value_or(QString()));
        if (folder.isEmpty() || seen.contains(folder)) continue;
        seen.insert(folder);
        folders.append(folder);
    }
    return FolderUtils::sortFolders(folders);
}

bool AddAccountFlows::isLocked() const
{
    return m_hooks.isVaultLocked ? m_hooks.isVaultLocked() : m_controller.isVaultLocked();
}

// Callers return after this whatever its outcome, so the user starts the chosen action again once
// the vault is open. Without the hook it does nothing.
QCoro::Task<> AddAccountFlows::unlock()
{
    if (!m_hooks.unlockVault || !viewShown()) co_return;
    co_await m_hooks.unlockVault(view());
}

QCoro::Task<> AddAccountFlows::showQuickActions()
{
    if (isLocked()) {
        co_await unlock();
        co_return;
    }
    QPointer<AddAccountFlows> self(this);
    const std::optional<HomeQuickAction> action = co_await HomeQuickActionSheet::show(view());
    // An empty action means the sheet gave no choice, and the flow ends silently.
    if (!self || !viewShown() || !action) co_return;
    switch (*action) {
    case HomeQuickAction::addCredential:
        co_await createRecord();
        break;
    case HomeQuickAction::scanQr:
        co_await openScanner();
        break;
    case HomeQuickAction::importClipboard:
        co_await importFromClipboard();
        break;
    case HomeQuickAction::randomPassword:
        if (m_hooks.showPasswordGenerator) co_await m_hooks.showPasswordGenerator(view());
        break;
    }
}

// Unlike the other entry points, a locked vault goes through recoverVault, whose true result lets
// the flow continue straight to the editor. Without that hook a locked vault ends it.
QCoro::Task<> AddAccountFlows::createRecord()
{
    QPointer<AddAccountFlows> self(this);
    if (isLocked()) {
        if (!m_hooks.recoverVault) co_return;
        const bool unlocked = co_await m_hooks.recoverVault(view());
        if (!self || !unlocked || !viewShown()) co_return;
    }
    std::optional<TotpRecord> blank;
    co_await editAndPersist(std::move(blank));
}

// Opens the editor on `initial`, or with no draft when it is empty, and saves what comes back. An
// empty result saves nothing. The folder list is taken before the editor opens and is not
// refreshed while it is up.
QCoro::Task<> AddAccountFlows::editAndPersist(std::optional<TotpRecord> initial)
{
    if (!m_hooks.editRecord || !viewShown()) co_return;
    QPointer<AddAccountFlows> self(this);
    const QStringList folders = existingFolders();
    const std::optional<TotpRecord> record = co_await m_hooks.editRecord(view(), folders, std::move(initial));
    if (!self || !record) co_return;
    co_await persist(*record);
}

// With a persistRecord hook the save is entirely its business, and an exception from it passes on
// to the caller. The controller's save is caught here instead and ends in an error toast.
QCoro::Task<> AddAccountFlows::persist(TotpRecord record)
{
    QPointer<AddAccountFlows> self(this);
    if (m_hooks.persistRecord) {
        co_await m_hooks.persistRecord(std::move(record));
        if (self) co_await maybeShowHighlightReview();
        co_return;
    }
    QString failure;
    try {
        co_await m_controller.saveRecord(std::move(record));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self || !viewShown()) co_return;
    // A null string means the save went through. An exception whose what() is empty still yields
    // an empty but non-null text, so it counts as a failure. The controller's own last error is
    // preferred for the toast.
    if (!failure.isNull()) {
        AppToast::showError(view(), m_controller.lastError().value_or(failure));
        co_return;
    }
    co_await maybeShowHighlightReview();
}

QCoro::Task<> AddAccountFlows::maybeShowHighlightReview()
{
    if (!m_hooks.showHighlightReview || !viewShown()) co_return;
    // Only after a success: signed in, a change the service did not take
    // (the app went offline) or a step that failed is no moment to ask.
    if (m_controller.lastError() || (m_controller.user() && m_controller.isOffline())) co_return;
    QPointer<AddAccountFlows> self(this);
    // Counted once, before the wait, so the decision and the review prompt work with the same
    // number.
    const int count = int(m_controller.activeRecords().size());
    bool allowed = false;
    try {
        // If this check throws, `allowed` stays false: the prompt is skipped with a log line, and
        // the save or import that came before is unaffected.
        allowed = co_await GrowthNudgeService::instance().shouldShowHighlightReview(count);
    } catch (const std::exception &error) {
        qWarning().noquote() << u"review prompt skipped:"_s << errorText(error);
    }
    if (!self || !allowed || !viewShown()) co_return;
    co_await m_hooks.showHighlightReview(view(), count);
}

// Settles camera permission, obtains a text from the scanner and passes it to handleScannedText.
// Each refusal on the way ends the flow, and only a denied system permission is announced with a
// toast.
QCoro::Task<> AddAccountFlows::openScanner()
{
    if (isLocked()) {
        co_await unlock();
        co_return;
    }
    QPointer<AddAccountFlows> self(this);
    const bool hasPermission = co_await CameraPermissionHelper::hasCameraPermission();
    if (!self || !viewShown()) co_return;
    if (!hasPermission) {
        const QString os = PlatformUtils::operatingSystem();
        const bool apple = os == u"ios"_s || os == u"macos"_s;
        // Apple systems go straight to the system's own request. Elsewhere the rationale comes
        // first, if its hook is set, and declining it means the system is not asked.
        if (!apple && m_hooks.confirmCameraRationale) {
            const bool confirmed = co_await m_hooks.confirmCameraRationale(view());
            if (!self || !confirmed) co_return;
        }
        const bool granted = co_await CameraPermissionHelper::requestCameraPermission();
        if (!self || !viewShown()) co_return;
        if (!granted) {
            AppToast::showWarning(view(), AppToast::Text(&AppLocalizations::cameraPermissionDenied));
            co_return;
        }
    }

    std::optional<QString> scanned;
    QString launchFailure;
    try {
        // The scan hook stands in for the whole scanner screen. The built-in screen receives the
        // rationale hook as well, so it can ask by the same means.
        if (m_hooks.scan) {
            std::optional<QString> text = co_await m_hooks.scan(view());
            scanned = std::move(text);
        } else {
            QrScannerScreen::Dependencies dependencies;
            dependencies.confirmRationale = m_hooks.confirmCameraRationale;
            std::optional<QString> text = co_await QrScannerScreen::show(view(), std::move(dependencies));
            scanned = std::move(text);
        }
    } catch (const std::exception &error) {
        launchFailure = errorText(error);
    }
    if (!self) co_return;
    if (!launchFailure.isNull()) {
        qDebug().noquote() << u"调起扫码服务失败: "_s << launchFailure;
        if (!viewShown()) co_return;
        // The toast's button can be pressed after this coroutine has ended and this object is
        // gone, so the callback holds a weak pointer. It cannot await either, hence the detached
        // start.
        QPointer<AddAccountFlows> weak(this);
        AppToast::showError(view(), AppToast::Text(&AppLocalizations::scannerLaunchFailed), 4000,
                            {QString(),
                             [weak] {
                                 if (weak)
                                     startDetached(weak->editAndPersist(std::optional<TotpRecord>()), "manual input");
                             },
                             &AppLocalizations::manualInput});
        co_return;
    }
    // No result or only white space is treated as a scan without content and ends without a
    // message.
    if (!scanned || TextUtils::trimmed(*scanned).isEmpty()) co_return;
    co_await handleScannedText(*scanned);
}

// Builds the report text without the scanned content, which may hold a secret. The exact scanned
// text is replaced first, then the general filter runs over what remains. The emptiness check
// matters because an empty search text would match at every position and scatter the marker
// through the message.
QString AddAccountFlows::scanFailureReport(const QString &errorText, const QString &scannedText)
{
    QString text = errorText;
    const QString scanned = TextUtils::trimmed(scannedText);
    if (!scanned.isEmpty()) text.replace(scanned, SentryPrivacyFilter::kRedacted);
    return u"QR scan or parse failure: "_s + SentryPrivacyFilter::redact(text);
}

// Sorts a scanned text by kind: passkey link, several codes, Google migration link, then a single
// otpauth link. Failures of the last three, including those thrown by the methods awaited here,
// are gathered below: a FormatException is the user's to read and becomes a warning, anything else
// is also reported.
QCoro::Task<> AddAccountFlows::handleScannedText(QString text)
{
    if (FidoQrHandler::isFidoPasskeyUri(text)) {
        co_await handlePasskeyLink(text);
        co_return;
    }
    QPointer<AddAccountFlows> self(this);
    std::optional<QString> formatFailure;
    std::optional<QString> otherFailure;
    try {
        const QString trimmed = TextUtils::trimmed(text);
        const bool severalLines = trimmed.contains(u'\n') || trimmed.contains(u'\r');
        if ((severalLines || UniversalImporter::countLinks(trimmed.toUtf8()) > 1) &&
            UniversalImporter::containsOtpAuthLinks(text)) {
            // A picture of several codes, or a code holding several links (on
            // lines of their own, whatever their line ends): every one is
            // imported, each read as it would be alone. Read whole as one
            // link, the first link's last value would run on into the next.
            co_await importScannedCodes(text);
        } else if (GoogleMigrationParser::isGoogleMigrationUrl(text)) {
            co_await importGoogleMigration(text);
        } else {
            const OtpAuthData data = parseOtpAuthUrl(text);
            if (!self || !viewShown()) co_return;
            // The parsed link only prefills the editor; nothing is saved until the editor returns
            // a record.
            std::optional<TotpRecord> draft = data.toDraftRecord();
            co_await editAndPersist(std::move(draft));
        }
    } catch (const FormatException &error) {
        formatFailure = error.message();
    } catch (const std::exception &error) {
        otherFailure = errorText(error);
    }
    if (!self) co_return;
    if (formatFailure) {
        if (!viewShown()) co_return;
        const QString message =
            formatFailure->isEmpty() ? AppLocalizations::of(view()).noValidQrRecognized() : *formatFailure;
        AppToast::showWarning(view(), message);
        co_return;
    }
    // The report goes out even when the view is no longer shown; only the toast depends on it. A
    // reportFailure hook takes precedence, and the crash reporter is used only while enabled.
    if (otherFailure) {
        const QString report = scanFailureReport(*otherFailure, text);
        if (m_hooks.reportFailure) {
            m_hooks.reportFailure(report);
        } else if (CrashReporter::instance().isEnabled()) {
            startDetached(sendReport(report), "scan failure report");
        }
        if (viewShown()) AppToast::showError(view(), *otherFailure);
    }
}

// Throws FormatException when no record could be read, with the reasons for skipped entries if
// there are any; handleScannedText turns it into a warning.
QCoro::Task<> AddAccountFlows::importScannedCodes(QString text)
{
    if (!viewShown()) co_return;
    const AppLocalizations t = AppLocalizations::of(view());
    static const QRegularExpression lineEnds(u"[\\r\\n]+"_s);
    // Counts non-empty lines for the label. Runs of line ends separate once, so "a\r\n\r\nb"
    // counts as 2, while links sharing a line count as one.
    const qsizetype codes = TextUtils::trimmed(text).split(lineEnds, Qt::SkipEmptyParts).size();
    const ImportParseResult parsed = UniversalImporter::extractFromText(text, t);
    DetectedImportResult summary;
    summary.skipped = parsed.skipped;
    if (parsed.records.isEmpty()) {
        const QString skipped = summary.skippedSummary(t);
        throw FormatException(skipped.isEmpty() ? t.noValidQrRecognized() : skipped);
    }
    if (!m_hooks.processDetectedImport) co_return;
    co_await m_hooks.processDetectedImport(view(), parsed.records, t.qrCodesFound(int(codes)), parsed.skipped);
}

// Parses the link, lets the user choose in a preview, then imports that choice. Parse errors and a
// code without usable records leave as exceptions for handleScannedText. Without both the preview
// and the import hook, nothing is imported.
QCoro::Task<> AddAccountFlows::importGoogleMigration(QString text)
{
    QPointer<AddAccountFlows> self(this);
    const ImportParseResult parsed = GoogleMigrationParser::parse(text);
    if (!viewShown()) co_return;
    const AppLocalizations t = AppLocalizations::of(view());
    // What the code left out is said on every outcome, and a code that held
    // only such entries says why instead of "no records".
    DetectedImportResult summary;
    summary.skipped = parsed.skipped;
    const QString skipped = summary.skippedSummary(t);
    if (parsed.records.isEmpty()) throw FormatException(skipped.isEmpty() ? t.noTotpInGoogleQr() : skipped);
    if (!m_hooks.batchPreview || !m_hooks.importRecords) co_return;
    // One code of a transfer split over several says which one it is.
    const QString label = parsed.batchSize > 1
                              ? t.importBatchLabel(t.googleAuthenticator(), parsed.batchIndex + 1, parsed.batchSize)
                              : t.googleAuthenticator();
    QList<TotpRecord> candidates = parsed.records.toList();
    const std::optional<BatchImportChoice> choice =
        co_await m_hooks.batchPreview(view(), m_controller.records(), std::move(candidates), label, parsed.skipped);
    // An empty choice means the preview was left without a decision, and the vault is not touched.
    if (!self || !viewShown() || !choice) co_return;
    const int added = co_await m_hooks.importRecords(choice->records, choice->merge);
    if (!self || !viewShown()) co_return;
    // Said again in the new language if it changes while the toast shows.
    const bool merged = choice->merge;
    // Captures plain values, not `choice`, since the toast calls this again after the coroutine's
    // locals are gone.
    const auto done = [merged, added](const AppLocalizations &now) {
        return merged ? now.googleMergeSuccess(added) : now.googleOverwriteSuccess(added);
    };
    // Skipped entries turn the success toast into a warning with the result on the first line and
    // the reasons below it.
    if (skipped.isEmpty())
        AppToast::showSuccess(view(), AppToast::Text(done));
    else
        AppToast::showWarning(view(), [done, summary](const AppLocalizations &now) -> QString {
            return done(now) + u'\n' + summary.skippedSummary(now);
        });
    if (added > 0) co_await maybeShowHighlightReview();
}

QCoro::Task<> AddAccountFlows::handlePasskeyLink(QString text)
{
    const FidoQrLaunchResult result = FidoQrHandler::launchPasskeyQr(text);
    if (!viewShown()) co_return;
    switch (result.status) {
    // A successful launch shows nothing here; each other outcome gets its own toast.
    case FidoQrLaunchStatus::launched:
        break;
    case FidoQrLaunchStatus::noSystemHandler:
        AppToast::showWarning(view(), AppToast::Text(&AppLocalizations::passkeyQrNoHandler));
        break;
    case FidoQrLaunchStatus::iosSystemRestricted:
        // Only an iPhone answers this; shown as a hint all the same.
        AppToast::showInfo(view(), AppToast::Text(&AppLocalizations::passkeyQrIosGuideTitle), 4000);
        break;
    case FidoQrLaunchStatus::unsupportedPlatform:
        AppToast::showInfo(view(), AppToast::Text(&AppLocalizations::passkeyQrUseMobileHint));
        break;
    case FidoQrLaunchStatus::invalidUri:
    case FidoQrLaunchStatus::failed:
        AppToast::showWarning(view(), AppToast::Text(&AppLocalizations::passkeyQrLaunchFailed));
        break;
    }
}

// Works in three stages: fetch the clipboard as bytes, recognise them on a worker, then act on the
// kind of match. The progress bar covers the first two and is removed before any toast, editor or
// import appears.
QCoro::Task<> AddAccountFlows::importFromClipboard()
{
    if (isLocked()) {
        co_await unlock();
        co_return;
    }
    if (!viewShown()) co_return;
    QPointer<AddAccountFlows> self(this);
    const AppLocalizations t = AppLocalizations::of(view());
    // A paste is read like a picked file, up to the same size.
    constexpr qint64 kMaxPaste = BackupRestoreService::kMaxFileBytes;
    // The bar shows while a large paste is read and recognised; a small one
    // is done before it would show.
    std::optional<ImportFlowSupport::ImportProgressOverlay> progress;
    // Declared after `progress` so that it is destroyed first: its callback writes to `progress`
    // by reference and must not outlive it.
    QTimer showProgress;
    showProgress.setSingleShot(true);
    QPointer<QWidget> shownOver = view();
    // The view is the context object, so the connection ends with it. The check on `progress`
    // keeps a bar that is already up from being replaced.
    QObject::connect(&showProgress, &QTimer::timeout, view(), [&progress, shownOver] {
        if (shownOver && !progress)
            progress.emplace(shownOver, [](const AppLocalizations &texts) { return texts.clipboardRecognising(); });
    });
    showProgress.start(kClipboardProgressDelayMs);
    // The text as UTF-8 bytes, held once, read off the UI thread: a paste of
    // megabytes is read from them on a worker, never copied into text whole.
    ClipboardText pasted;
    if (m_hooks.clipboardText) {
        // The hook delivers ready text, so its status is worked out here. The limit applies to the
        // UTF-8 size, not the character count, and a paste of exactly kMaxPaste bytes still
        // passes.
        pasted.utf8 = m_hooks.clipboardText().toUtf8();
        pasted.status = pasted.utf8.isEmpty() ? ClipboardText::Status::empty : ClipboardText::Status::text;
        if (pasted.utf8.size() > kMaxPaste) pasted = {ClipboardText::Status::tooLarge, {}};
    } else {
        QCoro::Task<ClipboardText> reading =
            m_hooks.readClipboard ? m_hooks.readClipboard(kMaxPaste) : ClipboardTextReader::read(kMaxPaste);
        ClipboardText read = co_await reading;
        if (!self) co_return;
        pasted = std::move(read);
        StallTrace::mark("paste-read");
    }
    if (pasted.status == ClipboardText::Status::tooLarge || pasted.status == ClipboardText::Status::unreadable) {
        showProgress.stop();
        progress.reset();
        if (!viewShown()) co_return;
        AppToast::showWarning(view(), pasted.status == ClipboardText::Status::tooLarge
                                          ? AppToast::Text(&AppLocalizations::clipboardTooLarge)
                                          : AppToast::Text(&AppLocalizations::clipboardUnreadable));
        co_return;
    }
    ClipboardImportMatch match;
    {
        // A paste at or over the threshold gets its bar at once instead of waiting for the rest of
        // the delay. The timer is stopped because it has nothing left to do.
        if (!progress && pasted.utf8.size() >= ThirdPartyMigrationSheet::kProgressThresholdBytes && viewShown()) {
            showProgress.stop();
            progress.emplace(view(), [](const AppLocalizations &texts) { return texts.clipboardRecognising(); });
        }
        // The bar turns from busy to a share once a large paste of links
        // reports how far it is (a bar shown later starts busy).
        std::function<void(int)> onProgress = [&progress](int percent) {
            if (progress) progress->progressCallback()(percent);
        };
        // The bytes are moved into the worker, so `pasted.utf8` must not be read after this; the
        // size check above has to come first.
        QCoro::Task<ClipboardImportMatch> recognizing =
            ClipboardImportRecognizer::recognizeOnWorker(std::move(pasted.utf8), t, std::move(onProgress));
        ClipboardImportMatch recognized = co_await recognizing;
        if (!self) co_return;
        match = std::move(recognized);
    }
    // Stopped before the result is handled: the editor and import below are awaited in this same
    // coroutine, and a timer still running would raise the bar over them.
    showProgress.stop();
    progress.reset();
    if (!viewShown()) co_return;
    switch (match.kind) {
    case ClipboardImportMatch::Kind::empty:
        AppToast::showInfo(view(), AppToast::Text(&AppLocalizations::clipboardEmptyNotice));
        break;
    // Both kinds describe one account, which opens in the editor as a draft for the user to
    // confirm.
    case ClipboardImportMatch::Kind::otpauthLink:
    case ClipboardImportMatch::Kind::bareSecret: {
        std::optional<TotpRecord> draft = match.draft;
        co_await editAndPersist(std::move(draft));
        break;
    }
    // Several records go to the import hook; without it nothing happens. Its exceptions are caught
    // here because, unlike the scan path, no outer handler in this method would show them.
    case ClipboardImportMatch::Kind::detectedImport: {
        if (!m_hooks.processDetectedImport) break;
        std::optional<QString> failure;
        try {
            co_await m_hooks.processDetectedImport(view(), std::move(match.records), match.sourceLabel, match.skipped);
        } catch (const std::exception &error) {
            failure = errorText(error);
        }
        // A failed import stops here with its reason; nothing falls back to
        // reading the text as one account.
        if (self && failure && viewShown()) AppToast::showError(view(), *failure);
        break;
    }
    case ClipboardImportMatch::Kind::onlySkipped: {
        DetectedImportResult summary;
        summary.skipped = match.skipped;
        // Captures the summary by value because the toast builds its text itself, in the language
        // current at that time, possibly after this coroutine has ended.
        AppToast::showWarning(view(), [summary](const AppLocalizations &now) { return summary.skippedSummary(now); });
        break;
    }
    case ClipboardImportMatch::Kind::refused:
        AppToast::showWarning(view(), match.message);
        break;
    case ClipboardImportMatch::Kind::nothing:
        AppToast::showWarning(view(), AppToast::Text(&AppLocalizations::noSecretInClipboard));
        break;
    }
}

// The hook returns how many accounts were imported. Zero, as when the sheet is closed without
// importing, skips the review prompt.
QCoro::Task<> AddAccountFlows::showMigrationSheet()
{
    if (isLocked()) {
        co_await unlock();
        co_return;
    }
    if (!m_hooks.showMigrationSheet || !viewShown()) co_return;
    QPointer<AddAccountFlows> self(this);
    const int imported = co_await m_hooks.showMigrationSheet(view());
    if (self && imported > 0 && viewShown()) co_await maybeShowHighlightReview();
}
