#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class CameraDevice;

// The camera side of the QR scanner: opens the default camera (through the
// camera library, loaded on first use), keeps the latest frame for the view, and looks for a QR code in
// a frame about four times a second on a worker thread. It starts only when
// asked. UI thread only.
//
// Decoded texts are handed on through `detected` and never logged.
class CameraQrScanner : public QObject
{
    Q_OBJECT
public:
    // Why the camera is not running. The names are what the failure text
    // shows after "Failed to start camera: ".
    enum class ErrorCode { none, noCamera, cameraError, controllerInitializing, controllerAlreadyInitialized };

    static constexpr std::chrono::milliseconds kDecodeInterval{250};

    explicit CameraQrScanner(QObject *parent = nullptr);
    ~CameraQrScanner() override;

    static QString errorCodeName(ErrorCode code);

    bool isRunning() const { return m_running; }
    bool isStarting() const { return m_starting; }
    ErrorCode error() const { return m_error; }
    // The latest camera frame, for the view; null before the first.
    const QImage &frame() const { return m_frame; }

    // Opens the camera. Without a camera, or when it fails, error() says why
    // and stateChanged() is emitted. Throws nothing.
    void start();
    // Closes the camera; the last frame stays.
    void stop();

    // Takes one camera frame: keeps it for the view and, when no search is
    // running and the last one began kDecodeInterval ago or more, searches it
    // on a worker. Called for every frame the camera delivers.
    void handleFrame(const QImage &frame);

signals:
    void stateChanged();
    void frameChanged();
    // The text of a QR code the camera saw (never empty). Emitted for every
    // hit; the screen takes the first.
    void detected(const QString &text);

private:
    void fail(ErrorCode code);

    std::unique_ptr<CameraDevice> m_device;
    QImage m_frame;
    QElapsedTimer m_sinceDecode;
    bool m_decoding = false;
    bool m_running = false;
    bool m_starting = false;
    ErrorCode m_error = ErrorCode::none;
};
