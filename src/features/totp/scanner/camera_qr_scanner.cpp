#include "features/totp/scanner/camera_qr_scanner.h"

#include "core/utils/detached_task.h"
#include "features/totp/scanner/qr_image_decoder.h"

#include <QCamera>
#include <QDebug>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Searches one frame and reports a hit while the scanner still exists.
QCoro::Task<> searchFrame(QPointer<CameraQrScanner> scanner, QImage frame, std::function<void(std::optional<QString>)> done)
{
    const std::optional<QString> text = co_await QrImageDecoder::decodeImageOnWorker(std::move(frame));
    if (scanner) done(text);
}

} // namespace

CameraQrScanner::CameraQrScanner(QObject *parent) : QObject(parent) {}

CameraQrScanner::~CameraQrScanner()
{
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
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        fail(ErrorCode::noCamera);
        return;
    }
    m_starting = true;
    m_sink = std::make_unique<QVideoSink>();
    m_session = std::make_unique<QMediaCaptureSession>();
    m_camera = std::make_unique<QCamera>(device);
    m_session->setCamera(m_camera.get());
    m_session->setVideoSink(m_sink.get());
    connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, &CameraQrScanner::onVideoFrame);
    connect(m_camera.get(), &QCamera::activeChanged, this, [this](bool active) {
        m_starting = false;
        m_running = active;
        emit stateChanged();
    });
    connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
        if (error == QCamera::NoError) return;
        qDebug().noquote() << u"启动扫描仪异常: "_s << text;
        fail(ErrorCode::cameraError);
    });
    m_camera->start();
    emit stateChanged();
}

void CameraQrScanner::stop()
{
    if (m_camera) {
        m_camera->disconnect(this);
        m_camera->stop();
    }
    if (m_sink) m_sink->disconnect(this);
    m_camera.reset();
    m_session.reset();
    m_sink.reset();
    const bool changed = m_running || m_starting;
    m_running = false;
    m_starting = false;
    if (changed) emit stateChanged();
}

void CameraQrScanner::fail(ErrorCode code)
{
    stop();
    m_error = code;
    emit stateChanged();
}

void CameraQrScanner::onVideoFrame(const QVideoFrame &frame)
{
    if (!frame.isValid()) return;
    handleFrame(frame.toImage());
}

void CameraQrScanner::handleFrame(const QImage &frame)
{
    if (frame.isNull()) return;
    m_frame = frame;
    emit frameChanged();
    if (m_decoding) return;
    if (m_sinceDecode.isValid() && m_sinceDecode.elapsed() < kDecodeInterval.count()) return;
    m_decoding = true;
    m_sinceDecode.start();
    QPointer<CameraQrScanner> self(this);
    startDetached(searchFrame(self, frame,
                              [self](std::optional<QString> text) {
                                  self->m_decoding = false;
                                  if (text && !text->isEmpty()) emit self->detected(*text);
                              }),
                  "camera frame QR search");
}
