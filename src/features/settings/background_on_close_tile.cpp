/*
 * Shows the hide-on-close setting as a tile with a switch and passes changes on to the window
 * service. The tile keeps its own copy of the choice in m_enabled, read once at construction; a
 * click on the tile or the switch goes through setOn(), which redraws with refresh() and then
 * stores in the background.
 */
#include "features/settings/background_on_close_tile.h"

#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_settings_page.h"
#include "core/services/app/macos_window_service.h"
#include "core/utils/detached_task.h"
#include "widgets/live_view.h"

#include <QHBoxLayout>
#include <QSystemTrayIcon>

using namespace Qt::Literals::StringLiterals;

BackgroundOnCloseTile::BackgroundOnCloseTile(MacosWindowService &service, QWidget *parent,
                                             std::function<bool()> trayAvailable)
    : SettingsTile(u"macos_hide_on_close_tile"_s, SettingsGlyph::layers, QColor(0x63, 0x66, 0xF1), parent),
      m_service(service), m_trayAvailable(std::move(trayAvailable)),
      m_enabled(service.isHideToBackgroundOnCloseEnabledSync())
{
    m_switch = new SettingsSwitch(u"macos_hide_on_close_switch"_s, this);
    trailing()->addWidget(m_switch);
    setChevronVisible(false);
    connect(m_switch, &QPushButton::clicked, this, [this](bool on) { setOn(on); });
    // Toggles the stored choice, not what the switch shows; without a tray the switch is disabled
    // and the click is ignored.
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_switch->isEnabled()) setOn(!m_enabled);
    });
    LiveView::follow(this, [this](const AppLocalizations &, const AppColors &) { refresh(); });
}

bool BackgroundOnCloseTile::isOn() const
{
    return m_enabled;
}

// The new value shows at once: the store runs detached and its end is not waited for.
void BackgroundOnCloseTile::setOn(bool on)
{
    m_enabled = on;
    refresh();
    startDetached(m_service.setHideToBackgroundOnCloseEnabled(on), "hide on close");
}

void BackgroundOnCloseTile::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const SettingsPageTexts more = SettingsPageTexts::of(this);
    const bool tray = m_trayAvailable ? m_trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    // setChecked() below does not emit clicked, so a refresh cannot call setOn() again.
    setTexts(texts.macosHideOnCloseTitle(), tray ? more.hideOnCloseSubTray() : more.hideOnCloseNoTray());
    // Without a tray closing quits whatever is stored: the switch shows what
    // closing does, and the stored choice comes back with a tray.
    m_switch->setChecked(m_enabled && tray);
    m_switch->setEnabled(tray);
    m_switch->setAccessibleName(texts.macosHideOnCloseTitle());
    setEnabled(tray);
}
