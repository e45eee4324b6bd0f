#pragma once

#include <QColor>
#include <QPushButton>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// The line glyphs of the settings page, drawn so that they take any colour.
enum class SettingsGlyph {
    shield,
    lock,
    key,
    health,
    robot,
    fingerprint,
    clock,
    lockNow,
    clipboard,
    palette,
    globe,
    rotate,
    layers,
    archive,
    upload,
    download,
    migrate,
    sync,
    trash,
    document,
    privacy,
    feedback,
    update,
    share,
    info,
    person,
    logout,
    deleteAccount,
    chevron,
    sun,
    moon,
    autoBrightness
};

namespace SettingsGlyphs {
QPixmap pixmap(SettingsGlyph glyph, const QColor &colour, int size);
} // namespace SettingsGlyphs

// A small spinning ring (a sync or a check in progress).
class SettingsSpinner : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsSpinner(const QColor &colour, int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_colour;
    int m_angle = 0;
    int m_timer = 0;
};

// One settings entry: a leading glyph in a tinted rounded square, a title
// over a muted subtitle and a trailing area (a chevron unless replaced). The
// whole row is the button. Texts and state are set again on every refresh of
// the page, so the row is never rebuilt under a click.
class SettingsTile : public QPushButton
{
    Q_OBJECT
public:
    SettingsTile(const QString &objectName, SettingsGlyph glyph, const QColor &tint, QWidget *parent);

    void setTexts(const QString &title, const QString &subtitle);
    void setGlyph(SettingsGlyph glyph, const QColor &tint);
    // Red (or another) title colour; invalid: the theme's text colour.
    void setTitleColour(const QColor &colour);
    // A subtitle in a colour of its own (a state: failed, downloading),
    // emphasised or not; invalid: the theme's muted colour. Kept through
    // every restyle, so a switch of the language or theme cannot undo it.
    void setSubtitleColour(const QColor &colour, bool emphasised = false);
    void setMuted(bool muted);
    // Widgets placed before the chevron (badges, a switch, a spinner).
    QHBoxLayout *trailing() const { return m_trailing; }
    void setChevronVisible(bool visible);
    void setChevronColour(const QColor &colour);
    // A block under the texts (the update tile's progress).
    QVBoxLayout *below() const { return m_below; }

    // Applies the current theme's colours again (after a theme change).
    void restyle();

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }

private:
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_chevron;
    QHBoxLayout *m_trailing;
    QVBoxLayout *m_below;
    SettingsGlyph m_glyph;
    QColor m_tint;
    QColor m_titleColour;
    QColor m_subtitleColour;
    bool m_subtitleEmphasised = false;
    QColor m_chevronColour;
    bool m_muted = false;
    bool m_tintFollowsTheme = false;
};

// A rounded pill with a coloured text on a light tint of it.
QLabel *createSettingsBadge(const QString &objectName, QWidget *parent);
void setSettingsBadge(QLabel *badge, const QString &text, const QColor &colour, bool filled = false);

// A switch: a checkable button drawn as a track and a knob.
class SettingsSwitch : public QPushButton
{
    Q_OBJECT
public:
    explicit SettingsSwitch(const QString &objectName, QWidget *parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A section title: a short accent bar and the title in small bold letters.
QWidget *createSettingsSectionTitle(QLabel **label, QWidget *parent);

// A rounded card with a hairline border holding `tiles`, separated by
// dividers; hidden tiles take their divider with them.
class SettingsCard : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsCard(QWidget *parent);
    void addTile(QWidget *tile);
    // Shows the dividers between visible tiles only.
    void relayoutDividers();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
    QList<QWidget *> m_tiles;
    QList<QWidget *> m_dividers;
};
