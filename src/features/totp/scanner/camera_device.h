#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

// One camera as the QR scanner uses it. The implementation over Qt Multimedia
// lives in a library of its own (qz_camera) that the app loads the first time
// the scanner opens, so that a start of the app maps neither Qt Multimedia
// nor the sound and media libraries it pulls in.
//
// Only plain values cross between the app and that library; callbacks run on
// the thread that called start() (the UI thread).
class CameraDevice
{
public:
    struct Callbacks
    {
        // A new camera frame (not null).
        std::function<void(const QImage &frame)> frame;
        std::function<void(bool active)> activeChanged;
        // The camera failed; the text is the camera's own, for the log.
        std::function<void(const QString &text)> error;
    };

    virtual ~CameraDevice() = default;

    // False when the machine has no camera; start() then does nothing.
    virtual bool hasCamera() const = 0;
    virtual void start(Callbacks callbacks) = 0;
    // Closes the camera; no callback runs afterwards.
    virtual void stop() = 0;
};

// The entry point the camera library exports (C linkage, found by name).
#define QZ_CAMERA_DEVICE_FACTORY "qz_create_camera_device"
using CameraDeviceFactory = CameraDevice *(*)();
