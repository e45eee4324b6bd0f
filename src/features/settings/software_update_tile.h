#pragma once

#include "features/settings/settings_tiles.h"

#include <QPointer>

#include <QCoroTask>

class ApiClient;
class QProgressBar;
class UpdateService;

// The settings entry "Software Update": the in-app updater's state (checking,
// downloading with its progress, ready to install, failed) and its one action
// (check, or restart into the downloaded installer). Keeps no state of its
// own; it follows the service's signals.
class SoftwareUpdateTile : public SettingsTile
{
    Q_OBJECT
public:
    // `service` and `client` must outlive the tile.
    SoftwareUpdateTile(UpdateService &service, ApiClient *client, QWidget *parent);

    void refresh();
    // A check, or the hand-over to the installer when one is ready. Taps are
    // ignored while the service is busy.
    QCoro::Task<> activate();

    // "15.0 MB": bytes / 1048576 with one decimal.
    static QString formatMb(double bytes);
    // The clamped progress as whole per cent, rounded down.
    static int percent(double progress);

private:
    UpdateService &m_service;
    QPointer<ApiClient> m_client;
    QLabel *m_badge;
    QLabel *m_percent;
    SettingsSpinner *m_spinner;
    QPushButton *m_restart;
    QLabel *m_retry;
    QWidget *m_progressBlock;
    QProgressBar *m_bar;
    QLabel *m_size;
    QLabel *m_hint;
};
