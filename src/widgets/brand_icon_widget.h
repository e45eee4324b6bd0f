#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>

// How a brand looks in its tile, for light and dark themes: the record's
// resolved brand hands these over.
struct BrandIconStyle
{
    QColor backgroundLight;
    QColor backgroundDark;
    QColor iconLight;
    QColor iconDark;
    // Shown when not empty; else `icon`.
    QString initials;
    QIcon icon;
};

// A brand's icon tile: a rounded square in the brand's background with its
// initials (font size 0.36 of the side, weight 800) or its icon (0.52 of the
// side) centred, in the colours of the current theme. Always draws something.
class BrandIconWidget : public QWidget
{
    Q_OBJECT
public:
    BrandIconWidget(BrandIconStyle brand, double size, double radius, QWidget *parent = nullptr);

    const BrandIconStyle &brand() const { return m_brand; }
    double initialsFontSize() const { return m_size * 0.36; }
    double iconSize() const { return m_size * 0.52; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BrandIconStyle m_brand;
    double m_size;
    double m_radius;
};
