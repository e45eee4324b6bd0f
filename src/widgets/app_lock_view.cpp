/*
 * Shows the lock screen: a badge, a title, a message, an optional error and one unlock button. The
 * view decides nothing about unlocking: a click is passed on through unlockRequested, and what
 * happens next comes back in a new Model. setModel() stores that model and applyModel() derives
 * every text, colour and button state from it, which is why a palette change can simply run it
 * again. While the model says it is authenticating, a timer turns a ring that replaces the
 * button's icon.
 */
#include "widgets/app_lock_view.h"

#include "core/localization/desktop_lock_texts.h"
#include "core/services/security/security_service.h"

#include "core/utils/platform_utils.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The button's style sheet spells this colour again as #EE6C38 and as rgba(238, 108, 56), so a
// change here has to be made there too.
const QColor kBrandOrange(0xEE, 0x6C, 0x38);
const QColor kDarkBackground(0x13, 0x15, 0x1A);
const QColor kLightBackground(0xF7, 0xF9, 0xFC);
// In logical pixels. The eyes and smile in faceIcon() are placed for exactly 22, so another size
// would push them off centre.
constexpr int kIconSize = 22;

// The orange disc with the padlock.
class LockBadge : public QWidget
{
public:
    explicit LockBadge(QWidget *parent) : QWidget(parent) { setFixedSize(96, 96); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor disc = kBrandOrange;
        disc.setAlphaF(0.14f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(disc);
        painter.drawEllipse(rect());

        // A 48-point padlock centred in the disc.
        const QRectF icon(24, 24, 48, 48);
        QPen shackle(kBrandOrange, 4.5, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(shackle);
        painter.setBrush(Qt::NoBrush);
        QPainterPath arc;
        arc.moveTo(icon.left() + 14, icon.top() + 22);
        arc.lineTo(icon.left() + 14, icon.top() + 15);
        // Runs clockwise over the top, from the left side of its rectangle to the right. Both ends
        // are at its middle height, 15 below the icon's top, which is where the straight legs meet
        // it.
        arc.arcTo(QRectF(icon.left() + 14, icon.top() + 4, 20, 22), 180, -180);
        arc.lineTo(icon.left() + 34, icon.top() + 22);
        painter.drawPath(arc);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kBrandOrange);
        // Painted after the shackle, so that it covers the ends of the legs, which reach one unit
        // below the body's top edge.
        painter.drawRoundedRect(QRectF(icon.left() + 8, icon.top() + 21, 32, 24), 5, 5);
        painter.setBrush(QColor(0xFF, 0xFF, 0xFF, 220));
        painter.drawEllipse(QPointF(icon.center().x(), icon.top() + 31), 3.2, 3.2);
        painter.drawRoundedRect(QRectF(icon.center().x() - 1.6, icon.top() + 31, 3.2, 7), 1.2, 1.2);
    }
};

// Makes an empty icon with enough real pixels for the widget's screen: at a ratio of 1.5 it is 33
// by 33. Once the ratio is set on the pixmap, painters still work in coordinates from 0 to 22. The
// fill is needed because a new pixmap's contents are undefined.
QPixmap blankIcon(const QWidget *widget)
{
    const qreal ratio = widget->devicePixelRatioF();
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap faceIcon(const QWidget *widget)
{
    QPixmap pixmap = blankIcon(widget);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    // Corner brackets, eyes and a smile, as face scanners draw it.
    const qreal s = kIconSize, c = 5;
    painter.drawPolyline(QList<QPointF>{{1, c + 1}, {1, 1}, {c + 1, 1}});
    painter.drawPolyline(QList<QPointF>{{s - c - 1, 1}, {s - 1, 1}, {s - 1, c + 1}});
    painter.drawPolyline(QList<QPointF>{{1, s - c - 1}, {1, s - 1}, {c + 1, s - 1}});
    painter.drawPolyline(QList<QPointF>{{s - c - 1, s - 1}, {s - 1, s - 1}, {s - 1, s - c - 1}});
    painter.drawLine(QPointF(7.5, 8), QPointF(7.5, 10));
    painter.drawLine(QPointF(14.5, 8), QPointF(14.5, 10));
    // From 200 to 340 degrees is the lower part of the ellipse, so the curve opens upwards as a
    // smile.
    painter.drawArc(QRectF(7, 9, 8, 6), 200 * 16, 140 * 16);
    return pixmap;
}

QPixmap fingerprintIcon(const QWidget *widget)
{
    QPixmap pixmap = blankIcon(widget);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre(kIconSize / 2.0, kIconSize / 2.0 + 1);
    // Four arcs with radii 2.5, 5.1, 7.7 and 10.3 around one centre. Each starts 8 degrees later
    // and is 16 shorter than the last, so both ends draw back equally and the opening at the lower
    // right widens outwards.
    for (int ring = 0; ring < 4; ++ring) {
        const qreal radius = 2.5 + ring * 2.6;
        painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2), (20 + ring * 8) * 16,
                        (260 - ring * 16) * 16);
    }
    return pixmap;
}

// A key: this desktop's lock asks for the login password, not a finger.
QPixmap loginPasswordKeyIcon(const QWidget *widget)
{
    QPixmap pixmap = blankIcon(widget);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // All points are fractions of the icon size. The shaft lies at 0.48, the middle height of the
    // bow, and starts at the bow's right edge.
    const qreal s = kIconSize;
    painter.drawEllipse(QRectF(s * 0.12, s * 0.3, s * 0.36, s * 0.36));
    painter.drawLine(QPointF(s * 0.48, s * 0.48), QPointF(s * 0.9, s * 0.48));
    painter.drawLine(QPointF(s * 0.78, s * 0.48), QPointF(s * 0.78, s * 0.64));
    painter.drawLine(QPointF(s * 0.66, s * 0.48), QPointF(s * 0.66, s * 0.6));
    return pixmap;
}

QPixmap progressRing(const QWidget *widget, int angle)
{
    QPixmap pixmap = blankIcon(widget);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring(4, 4, kIconSize - 8, kIconSize - 8);
    // Qt's angles grow counter-clockwise, so the minus sign makes a growing angle turn the ring
    // clockwise. A quarter of the circle stays open to make the turning visible.
    painter.drawArc(ring, -angle * 16, 270 * 16);
    return pixmap;
}

} // namespace

AppLockView::AppLockView(QWidget *parent)
    : QWidget(parent), m_title(new QLabel(this)), m_message(new QLabel(this)), m_error(new QLabel(this)),
      m_button(new QPushButton(this)), m_spinner(new QTimer(this))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    // Together with the stretch after the column, this keeps the content centred vertically.
    outer->addStretch(1);

    auto *column = new QWidget(this);
    column->setMaximumWidth(380);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new LockBadge(column), 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    layout->addSpacing(10);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    layout->addWidget(m_message);
    layout->addSpacing(20);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(u"QLabel { color: #EF4444; background: rgba(239, 68, 68, 0.12);"
                           " border-radius: 12px; padding: 12px; font-size: 13px; }"_s);
    m_error->hide();
    layout->addWidget(m_error);
    layout->addSpacing(20);
    m_button->setFixedHeight(52);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setIconSize(QSize(kIconSize, kIconSize));
    m_button->setStyleSheet(u"QPushButton { background: #EE6C38; color: white; border: none; border-radius: 14px;"
                            " font-size: 16px; font-weight: 600; padding: 0 16px; }"
                            " QPushButton:disabled { background: rgba(238, 108, 56, 0.75); color: white; }"_s);
    layout->addWidget(m_button);

    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    column->setMinimumWidth(280);

    connect(m_button, &QPushButton::clicked, this, &AppLockView::unlockRequested);
    // Twelve steps of 30 degrees at 80 ms make one turn in just under a second. The remainder
    // keeps the angle between 0 and 330.
    m_spinner->setInterval(80);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerAngle = (m_spinnerAngle + 30) % 360;
        updateButtonIcon();
    });
    // Fills the widgets from the default model, so the view is complete before the first
    // setModel().
    applyModel();
}

QString AppLockView::title()
{
    return PlatformUtils::isDesktop() ? u"Orvane"_s : u"Orvane TOTP"_s;
}

QString AppLockView::buttonText(const Model &model)
{
    // Progress comes before any label. Otherwise an empty label is replaced by the generic name,
    // so the button never asks to unlock with nothing.
    if (model.authenticating) return model.textsInChinese ? u"正在验证..."_s : u"Verifying..."_s;
    const QString name = model.biometricLabel.isEmpty() ? SecurityService::genericOwnerCheckName(model.textsInChinese)
                                                        : model.biometricLabel;
    return DesktopLockTexts(model.textsInChinese).unlockWith(name);
}

bool AppLockView::usesFaceIcon(const QString &biometricLabel)
{
    // Checks for the Chinese word as it is and for the English one in any case, so "FACE unlock"
    // matches too.
    return biometricLabel.contains(u"面容"_s) || biometricLabel.toLower().contains(u"face"_s);
}

bool AppLockView::usesKeyIcon(const QString &biometricLabel)
{
    // Compares with the generic name in both languages, because the label alone does not say which
    // one it was written in.
    return PlatformUtils::isLinux() && (biometricLabel == SecurityService::genericOwnerCheckName(true) ||
                                        biometricLabel == SecurityService::genericOwnerCheckName(false));
}

void AppLockView::setModel(const Model &model)
{
    m_model = model;
    applyModel();
}

bool AppLockView::isDark() const
{
    // Judges by the window colour's lightness, from 0 to 255, so it follows whatever palette is in
    // force.
    return palette().color(QPalette::Window).lightness() < 128;
}

void AppLockView::applyModel()
{
    const bool dark = isDark();
    m_title->setText(title());
    m_title->setStyleSheet(
        u"QLabel { font-size: 26px; font-weight: 700; color: %1; }"_s.arg(dark ? u"#FFFFFF"_s : u"#111827"_s));
    m_message->setText(m_model.textsInChinese ? u"凭证库已锁定，请验证身份以继续"_s
                                              : u"Vault is locked. Please verify identity to continue."_s);
    m_message->setStyleSheet(u"QLabel { font-size: 15px; color: %1; }"_s.arg(dark ? u"#9CA3AF"_s : u"#6B7280"_s));
    m_error->setText(m_model.errorText.value_or(QString()));
    // Visibility depends on whether an error is present, not on its text.
    m_error->setVisible(m_model.errorText.has_value());
    m_button->setText(buttonText(m_model));
    m_button->setEnabled(!m_model.authenticating);
    if (m_model.authenticating) {
        // Starting a running timer again would restart its interval, so frequent model updates
        // could hold the ring still.
        if (!m_spinner->isActive()) m_spinner->start();
    } else {
        m_spinner->stop();
    }
    updateButtonIcon();
    update();
}

void AppLockView::updateButtonIcon()
{
    // The order matters: progress hides every other icon, a face label comes next, then the key,
    // and the fingerprint is what remains.
    const QPixmap pixmap = m_model.authenticating                 ? progressRing(this, m_spinnerAngle)
                           : usesFaceIcon(m_model.biometricLabel) ? faceIcon(this)
                           : usesKeyIcon(m_model.biometricLabel)  ? loginPasswordKeyIcon(this)
                                                                  : fingerprintIcon(this);
    // The ring shows on the disabled button, so it must not be greyed out.
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    m_button->setIcon(icon);
}

void AppLockView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), isDark() ? kDarkBackground : kLightBackground);
}

void AppLockView::changeEvent(QEvent *event)
{
    // The text colours are written into style sheets when applyModel() runs, so they would keep
    // the old theme without this.
    if (event->type() == QEvent::PaletteChange) applyModel();
    QWidget::changeEvent(event);
}
