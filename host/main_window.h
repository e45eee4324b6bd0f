#pragma once

#include <QMainWindow>

class DeviceChannelHandler;

// The host's one window: 960 x 680 centred on first show, never smaller than
// 440 x 560, holding the app library's root view.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    // The host side of the device channel, owned by this window; it also
    // answers whether closing the window hides the program.
    DeviceChannelHandler *deviceChannel() const { return m_deviceChannel; }

private:
    DeviceChannelHandler *m_deviceChannel = nullptr;
};
