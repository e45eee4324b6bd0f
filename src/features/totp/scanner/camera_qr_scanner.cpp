/*
 * Drives one camera device and turns its callbacks into Qt signals. Each frame is stored for
 * display, and some are also searched for a QR code on a worker, one search at a time. A failure
 * from any stage goes through fail(), which stops the device before it records the error.
 */
#include "features/totp/scanner/camera_qr_scanner.h"

#include "core/utils/detached_task.h"
#include "features/totp/scanner/camera_device_loader.h"
#include "features/totp/scanner/qr_image_decoder.h"

#include <QDebug>

#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Searches one frame and reports a hit while the scanner still exists.
QCoro::Task<> searchFrame(QPointer<CameraQrScanner> scanner, QImage frame,
                          std::function<void(std::optional<QString>)> done)
{
    const std::optional<QString> text = co_await QrImageDecoder::decodeImageOnWorker(std::move(frame));
    // The scanner may have been destroyed during the search, and the callback dereferences it.
    if (scanner) done(text);
}

} // namespace

CameraQrScanner::CameraQrScanner(QObject *parent) : QObject(parent) {}

CameraQrScanner::~CameraQrScanner()
{
    // The device's callbacks capture this object, so they must end before it does.
    stop();
}

QString CameraQrScanner::errorCodeName(ErrorCode code)
{
    switch (code) {
    case ErrorCode::none:
        return {};
    case ErrorCode::noCamera:
        return u"noCameraFound"_s;
    case ErrorCode::cameraError:
        return u"cameraError"_s;
    case ErrorCode::controllerInitializing:
        return u"controllerInitializing"_s;
    case ErrorCode::controllerAlreadyInitialized:
        return u"controllerAlreadyInitialized"_s;
    }
    return {};
}

void CameraQrScanner::start()
{
    if (m_running || m_starting) return;
    m_error = ErrorCode::none;
    if (!m_device) m_device = CameraDeviceLoader::create();
    if (!m_device) {
        qWarning().noquote() << u"相机组件无法加载: "_s << CameraDeviceLoader::error();
        fail(ErrorCode::cameraError);
        return;
    }
    if (!m_device->hasCamera()) {
        fail(ErrorCode::noCamera);
        return;
    }
    // Set before the device starts, because activeChanged may already run inside that call and has
    // to be the one to clear it.
    m_starting = true;
    CameraDevice::Callbacks callbacks;
    callbacks.frame = [this](const QImage &frame) { handleFrame(frame); };
    callbacks.activeChanged = [this](bool active) {
        m_starting = false;
        m_running = active;
        emit stateChanged();
    };
    callbacks.error = [this](const QString &text) {
        qDebug().noquote() << u"启动扫描仪异常: "_s << text;
        fail(ErrorCode::cameraError);
    };
    m_device->start(std::move(callbacks));
    emit stateChanged();
}

void CameraQrScanner::stop()
{
    if (m_device) m_device->stop();
    const bool changed = m_running || m_starting;
    m_running = false;
    m_starting = false;
    if (changed) emit stateChanged();
}

void CameraQrScanner::fail(ErrorCode code)
{
    stop();
    m_error = code;
    // Emitted even if stop() has just signalled: that signal went out before the new error was
    // stored.
    emit stateChanged();
}

void CameraQrScanner::handleFrame(const QImage &frame)
{
    if (frame.isNull()) return;
    m_frame = frame;
    emit frameChanged();
    // While a search runs, frames are shown but not queued for decoding, so a slow search drops
    // frames instead of piling them up.
    if (m_decoding) return;
    if (m_sinceDecode.isValid() && m_sinceDecode.elapsed() < kDecodeInterval.count()) return;
    m_decoding = true;
    // The interval counts from the start of a search: one of 100 ms leaves 150 ms to wait, one of
    // 400 ms none.
    m_sinceDecode.start();
    QPointer<CameraQrScanner> self(this);
    startOwned(this,
               searchFrame(self, frame,
                           [self](std::optional<QString> text) {
                               // searchFrame() calls this only while the scanner exists, so self
                               // is not null here.
                               self->m_decoding = false;
                               if (text && !text->isEmpty()) emit self->detected(*text);
                           }),
               "camera frame QR search");
}
