#pragma once

#include "features/settings/settings_tiles.h"

#include <functional>

class MacosWindowService;

// The switch "Hide to Background on Close". The setting is stored and handed
// to the host, which hides the window to its tray on close; on a desktop
// without a system tray there is nowhere to hide, so closing quits and the
// entry says so instead of offering a switch that would do nothing.
class BackgroundOnCloseTile : public SettingsTile
{
    Q_OBJECT
public:
    // `service` must outlive the tile. `trayAvailable` answers whether the
    // desktop has a system tray; empty: QSystemTrayIcon's answer.
    BackgroundOnCloseTile(MacosWindowService &service, QWidget *parent, std::function<bool()> trayAvailable = {});

    bool isOn() const;
    void setOn(bool on);
    void refresh();

private:
    MacosWindowService &m_service;
    std::function<bool()> m_trayAvailable;
    SettingsSwitch *m_switch;
    bool m_enabled;
};
