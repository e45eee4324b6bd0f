/*
 * Runs the steps that import flows have in common: reading a file behind a progress modal,
 * decoding a QR image on a worker, getting the vault unlocked and passing the records to the
 * session. The steps are coroutines, so overlays and the session controller, which may vanish
 * during a wait, are held through QPointer and checked afterwards. Localized texts are fetched
 * before the first wait for the same reason. An unreadable image or a locked vault ends in a
 * FormatException carrying such a text, while ensureVaultUnlocked() itself answers with a bool.
 */
#include "features/import/import_flow_support.h"

#include "core/localization/app_localizations.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/services/backup/import_file_service.h"
#include "core/utils/format_exception.h"
#include "features/import/third_party_migration_sheet.h"
#include "features/session/session_controller.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <ZXing/ReadBarcode.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Stays empty until setVaultUnlocker() is called; ensureVaultUnlocked() then skips the prompt and
// just reports the vault as locked.
ImportFlowSupport::VaultUnlocker &vaultUnlocker()
{
    static ImportFlowSupport::VaultUnlocker unlocker;
    return unlocker;
}

// A modal that only the end of the work closes: a busy bar and what is happening.
OverlayEntry *openProgress(QWidget *context, ImportFlowSupport::ProgressText message, QPointer<QProgressBar> &barOut)
{
    auto *box = new QWidget(OverlayLayer::hostFor(context));
    box->setObjectName(u"import_progress"_s);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(14);
    auto *label = new QLabel(box);
    label->setObjectName(u"import_progress_text"_s);
    label->setWordWrap(true);
    LiveView::follow(label, [label, message = std::move(message)](const AppLocalizations &texts, const AppColors &) {
        label->setText(message(texts));
    });
    layout->addWidget(label);
    auto *bar = new QProgressBar(box);
    // A range of 0 to 0 makes QProgressBar show its busy animation; the first reported percentage
    // replaces it with 0 to 100.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setObjectName(u"import_progress_bar"_s);
    layout->addWidget(bar);
    barOut = bar;
    OverlayOptions options;
    options.maxWidth = 360;
    // Neither a click outside nor Escape closes the modal, so whoever opens it must call finish()
    // on every path, failures included.
    options.barrierDismissible = false;
    options.escapeDismissible = false;
    options.objectName = u"import_progress_overlay"_s;
    return Overlay::open(context, box, std::move(options));
}

// What the worker hands back. An empty text with tooLarge unset stands for an image that gave no
// code; the coroutine turns both cases into exceptions after the wait.
struct Decoded
{
    QString text;
    bool tooLarge = false;
};

} // namespace

ImportFlowSupport::ImportProgressOverlay::ImportProgressOverlay(QWidget *context, ProgressText message)
{
    QPointer<QProgressBar> bar;
    m_entry = openProgress(context, std::move(message), bar);
    m_bar = bar;
}

ImportFlowSupport::ImportProgressOverlay::~ImportProgressOverlay()
{
    // Finishing in the destructor closes the modal on early returns and exceptions too. The entry
    // may be gone by then, hence the test.
    if (m_entry) m_entry->finish(std::nullopt);
}

std::function<void(int)> ImportFlowSupport::ImportProgressOverlay::progressCallback() const
{
    // Captures a copy of m_bar and not `this`, so the callback may outlive the overlay object;
    // without a bar it does nothing.
    return [bar = m_bar](int percent) {
        if (!bar) return;
        bar->setRange(0, 100);
        bar->setValue(percent);
    };
}

bool ImportFlowSupport::isShown(const QPointer<QWidget> &view)
{
    // False for a destroyed view as well as for one that is hidden, itself or through a parent.
    return view && view->isVisible();
}

QCoro::Task<DetectedImportResult> ImportFlowSupport::readAndDetectWithProgress(QWidget *context, QString path,
                                                                               QString fileName)
{
    const AppLocalizations texts = AppLocalizations::of(context);
    QPointer<OverlayEntry> progress;
    QPointer<QProgressBar> bar;
    // Taken before `path` is moved into the reader below. Both limits are inclusive; a file above
    // kMaxFileBytes gets no modal but is still passed to readAndDetect(), which settles the
    // outcome.
    const qint64 size = QFileInfo(path).size();
    if (size >= ThirdPartyMigrationSheet::kProgressThresholdBytes && size <= BackupRestoreService::kMaxFileBytes)
        progress = openProgress(
            context, [](const AppLocalizations &t) { return t.importReadingFile(); }, bar);
    // The bar turns from busy to a share once a large file of links reports
    // how far it is.
    auto showProgress = [bar](int percent) {
        if (!bar) return;
        bar->setRange(0, 100);
        bar->setValue(percent);
    };
    std::optional<DetectedImportResult> detected;
    // The exception is held back until the modal is finished, so the caller never handles an error
    // with the progress still on top.
    std::exception_ptr failure;
    try {
        QCoro::Task<DetectedImportResult> detecting = ImportFileService::readAndDetect(
            std::move(path), std::move(showProgress), texts.selectedFileEmpty(), std::move(fileName));
        detected = co_await detecting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (progress) progress->finish(std::nullopt);
    if (failure) std::rethrow_exception(failure);
    // Without a failure the await has filled `detected`, so it can be dereferenced here.
    co_return std::move(*detected);
}

QCoro::Task<QString> ImportFlowSupport::decodeQrImage(QString path)
{
    const AppLocalizations texts = ImportBackupTexts::current();
    // The lambda owns a copy of the path and touches no widgets, as it runs on a pool thread.
    QFuture<Decoded> running = QtConcurrent::run([path]() {
        Decoded decoded;
        // Checked before the image is loaded, so an oversized file costs no decoding; a file of
        // exactly the limit passes.
        if (QFileInfo(path).size() > BackupRestoreService::kMaxFileBytes) {
            decoded.tooLarge = true;
            return decoded;
        }
        QImageReader reader(path);
        // Applies the orientation stored in the image's metadata, as photos are often saved
        // rotated.
        reader.setAutoTransform(true);
        // Grayscale8 has one byte per pixel, the layout ImageFormat::Lum expects. Converting a
        // null image gives a null image, so the test below also catches a failed read.
        const QImage image = reader.read().convertToFormat(QImage::Format_Grayscale8);
        if (image.isNull()) return decoded;
        // The view borrows the pixels, so `image` must live until ReadBarcode() returns. The row
        // length is passed because QImage pads rows to four bytes: 101 pixels take 104 bytes.
        const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                    int(image.bytesPerLine()));
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setTryHarder(true);
        const ZXing::Result result = ZXing::ReadBarcode(view, hints);
        if (result.isValid()) decoded.text = QString::fromStdWString(result.text());
        return decoded;
    });
    const Decoded decoded = co_await running;
    if (decoded.tooLarge) throw FormatException(texts.importFileTooLarge());
    // Covers a file that is no image, an image without a valid QR code and a code with empty text.
    if (decoded.text.isEmpty()) throw FormatException(texts.importQrImageUnreadable());
    co_return decoded.text;
}

void ImportFlowSupport::setVaultUnlocker(VaultUnlocker unlocker)
{
    vaultUnlocker() = std::move(unlocker);
}

QCoro::Task<bool> ImportFlowSupport::ensureVaultUnlocked(QWidget *context, SessionController &controller)
{
    // The controller may be destroyed while the unlocker waits, so the reference is not used after
    // that point.
    QPointer<SessionController> session(&controller);
    if (!controller.isVaultLocked()) co_return true;
    if (const VaultUnlocker unlocker = vaultUnlocker()) {
        QCoro::Task<bool> unlocking = unlocker(context, controller);
        // The unlocker's own answer is dropped; the state of the vault afterwards decides.
        co_await unlocking;
    }
    co_return session && !session->isVaultLocked();
}

QCoro::Task<int> ImportFlowSupport::importRecords(QWidget *context, SessionController &controller,
                                                  ImportCandidates records, bool merge)
{
    QPointer<SessionController> session(&controller);
    // Read up front, since `context` may no longer exist once the unlocking is over.
    const QString lockedText = AppLocalizations::of(context).importNeedsUnlockedVault();
    QCoro::Task<bool> unlocking = ensureVaultUnlocked(context, controller);
    const bool unlocked = co_await unlocking;
    // A vault left locked and a session that has gone away end in the same message. Nothing has
    // been handed over yet, so no record is stored in either case.
    if (!unlocked || !session) throw FormatException(lockedText);
    QCoro::Task<int> importing = session->importBackupRecords(std::move(records), merge);
    const int imported = co_await importing;
    co_return imported;
}
