/*
 * Feeds images from the default video input to callbacks through Qt Multimedia. start() builds a
 * camera, a sink and a session that joins them, and ties their signals to the stored callbacks;
 * stop() undoes this, and start() and the destructor run it too. The factory function has C
 * linkage and default visibility, so its plain name can be looked up in the built library, and it
 * returns an object made with new.
 */
#include "features/totp/scanner/camera_device.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QObject>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

class QtCameraDevice final : public CameraDevice
{
public:
    ~QtCameraDevice() override { stop(); }

    bool hasCamera() const override { return !QMediaDevices::defaultVideoInput().isNull(); }

    void start(Callbacks callbacks) override
    {
        // Ends an earlier session first, so calling start() twice never leaves two cameras
        // running. With no device, the old session is still gone and the new callbacks are
        // dropped.
        stop();
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull()) return;
        m_callbacks = std::move(callbacks);
        // Receives the sink's and the camera's signals on the caller's thread;
        // deleting it cuts every connection at once.
        m_context = std::make_unique<QObject>();
        m_sink = std::make_unique<QVideoSink>();
        m_session = std::make_unique<QMediaCaptureSession>();
        m_camera = std::make_unique<QCamera>(device);
        m_session->setCamera(m_camera.get());
        m_session->setVideoSink(m_sink.get());
        QObject::connect(m_sink.get(), &QVideoSink::videoFrameChanged, m_context.get(),
                         [this](const QVideoFrame &frame) {
                             if (!frame.isValid() || !m_callbacks.frame) return;
                             const QImage image = frame.toImage();
                             // A copy: the callback may stop the camera, which drops m_callbacks.
                             const auto deliver = m_callbacks.frame;
                             if (!image.isNull()) deliver(image);
                         });
        QObject::connect(m_camera.get(), &QCamera::activeChanged, m_context.get(), [this](bool active) {
            const auto deliver = m_callbacks.activeChanged;
            if (deliver) deliver(active);
        });
        QObject::connect(m_camera.get(), &QCamera::errorOccurred, m_context.get(),
                         [this](QCamera::Error error, const QString &text) {
                             const auto deliver = m_callbacks.error;
                             if (error != QCamera::NoError && deliver) deliver(text);
                         });
        m_camera->start();
    }

    void stop() override
    {
        // Goes before the camera is stopped: with the connections cut, the activeChanged(false)
        // that stopping may cause no longer reaches the callbacks.
        m_context.reset();
        if (m_camera) m_camera->stop();
        // stop() may run inside one of the camera's own signals (an error):
        // the objects go once that signal has returned, in this order.
        if (m_camera) m_camera.release()->deleteLater();
        if (m_session) m_session.release()->deleteLater();
        if (m_sink) m_sink.release()->deleteLater();
        // Also frees whatever the callbacks captured. A second stop() finds null pointers and does
        // nothing.
        m_callbacks = {};
    }

private:
    Callbacks m_callbacks;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QVideoSink> m_sink;
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
};

} // namespace

extern "C" __attribute__((visibility("default"))) CameraDevice *qz_create_camera_device()
{
    return new QtCameraDevice();
}
