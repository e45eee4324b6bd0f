#pragma once

#include <QCoroTask>

class ChannelMessenger;

// The "hide to the background when the window closes" setting. The app keeps
// it in AppStorage; the host keeps its own copy, which decides what closing
// the main window does, so every change and every start-up hands it over.
class MacosWindowService
{
public:
    // Created on first use; lives until exit.
    static MacosWindowService &instance();

    // Host calls go through `messenger`, which must outlive the service.
    explicit MacosWindowService(ChannelMessenger *messenger = nullptr);

    // Stores the flag, then hands it to the host. Never throws.
    QCoro::Task<> setHideToBackgroundOnCloseEnabled(bool enabled);

    // The stored flag; true when absent.
    bool isHideToBackgroundOnCloseEnabledSync() const;

    // Hands the stored flag (true when absent) to the host. Never throws.
    QCoro::Task<> syncToNative();

private:
    QCoro::Task<> pushToNative(bool enabled);

    ChannelMessenger *m_messenger;
};
