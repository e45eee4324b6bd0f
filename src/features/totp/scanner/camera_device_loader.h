#pragma once

#include "features/totp/scanner/camera_device.h"

#include <QString>
#include <QStringList>

#include <memory>

// Finds the camera library (libqz_camera.so) on first use and makes camera
// devices through its entry point. The library is looked for beside the
// program and in ../lib (the installed layout); a program that links it
// directly hands its factory over instead.
class CameraDeviceLoader
{
public:
    CameraDeviceLoader() = delete;

    static constexpr const char *kLibraryName = "qz_camera";

    // A new device, or null when the library cannot be found or loaded
    // (error() then says why).
    static std::unique_ptr<CameraDevice> create();
    // Why the last create() gave nothing; empty after a success.
    static QString error();

    // Where create() looks for the library, in order.
    static QStringList searchDirectories();
    static void setSearchDirectories(QStringList directories);
    // Makes devices with `factory` instead of loading the library (null: load
    // it again).
    static void setFactory(CameraDeviceFactory factory);
};
