#include "features/totp/add/add_icons.h"

#include "widgets/app_icons.h"
#include "widgets/icon_canvas.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>
#include <tuple>
#include <utility>

void AddIcons::paint(QPainter &p, AddIcon icon, const QRectF &box, const QColor &colour)
{
    const IconCanvas c(p, box, colour, std::max<qreal>(1.2, box.width() * 0.085));
    const qreal w = c.width(), h = c.height();
    switch (icon) {
    case AddIcon::editNote:
        p.drawRoundedRect(c.rect(0.14, 0.14, 0.7, 0.86), w * 0.06, w * 0.06);
        p.drawLine(c.at(0.26, 0.34), c.at(0.56, 0.34));
        p.drawLine(c.at(0.26, 0.5), c.at(0.48, 0.5));
        p.drawLine(c.at(0.52, 0.8), c.at(0.88, 0.44));
        break;
    case AddIcon::qrScanner:
        for (const auto &[x, y, dx, dy] : {std::tuple{0.12, 0.12, 1, 1}, std::tuple{0.88, 0.12, -1, 1},
                                           std::tuple{0.12, 0.88, 1, -1}, std::tuple{0.88, 0.88, -1, -1}}) {
            p.drawPolyline(QList<QPointF>{c.at(x, y + dy * 0.22), c.at(x, y), c.at(x + dx * 0.22, y)});
        }
        p.drawLine(c.at(0.24, 0.5), c.at(0.76, 0.5));
        break;
    case AddIcon::paste:
        p.drawRoundedRect(c.rect(0.2, 0.18, 0.8, 0.9), w * 0.07, w * 0.07);
        p.setBrush(colour);
        p.drawRoundedRect(c.rect(0.36, 0.1, 0.64, 0.26), w * 0.04, w * 0.04);
        p.setBrush(Qt::NoBrush);
        p.drawLine(c.at(0.34, 0.5), c.at(0.66, 0.5));
        p.drawLine(c.at(0.34, 0.68), c.at(0.56, 0.68));
        break;
    case AddIcon::chevronRight:
        p.drawPolyline(QList<QPointF>{c.at(0.4, 0.24), c.at(0.66, 0.5), c.at(0.4, 0.76)});
        break;
    case AddIcon::camera:
        p.drawRoundedRect(c.rect(0.1, 0.28, 0.9, 0.84), w * 0.08, w * 0.08);
        p.drawPolyline(QList<QPointF>{c.at(0.32, 0.28), c.at(0.4, 0.16), c.at(0.6, 0.16), c.at(0.68, 0.28)});
        p.drawEllipse(c.at(0.5, 0.56), w * 0.15, h * 0.15);
        break;
    case AddIcon::image:
        p.drawRoundedRect(c.rect(0.12, 0.16, 0.88, 0.84), w * 0.08, w * 0.08);
        p.drawPolyline(QList<QPointF>{c.at(0.18, 0.76), c.at(0.4, 0.5), c.at(0.56, 0.66), c.at(0.66, 0.56), c.at(0.84, 0.76)});
        p.drawEllipse(c.at(0.66, 0.34), w * 0.06, h * 0.06);
        break;
    case AddIcon::info:
        p.drawEllipse(c.at(0.5, 0.5), w * 0.4, h * 0.4);
        p.drawLine(c.at(0.5, 0.46), c.at(0.5, 0.7));
        p.setBrush(colour);
        p.drawEllipse(c.at(0.5, 0.31), w * 0.03, h * 0.03);
        break;
    case AddIcon::warning:
        c.warningTriangle();
        p.setBrush(colour);
        p.drawEllipse(c.at(0.5, 0.73), w * 0.03, h * 0.03);
        break;
    case AddIcon::back:
        p.drawLine(c.at(0.2, 0.5), c.at(0.82, 0.5));
        p.drawPolyline(QList<QPointF>{c.at(0.46, 0.22), c.at(0.18, 0.5), c.at(0.46, 0.78)});
        break;
    case AddIcon::clock:
        p.drawEllipse(c.at(0.5, 0.5), w * 0.4, h * 0.4);
        p.drawPolyline(QList<QPointF>{c.at(0.5, 0.26), c.at(0.5, 0.5), c.at(0.66, 0.6)});
        break;
    case AddIcon::qrCode: {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        const qreal m = 0.08;
        for (const auto &[x, y] : {std::pair{0.1, 0.1}, std::pair{0.58, 0.1}, std::pair{0.1, 0.58}}) {
            QPainterPath eye;
            eye.addRect(c.rect(x, y, x + 0.32, y + 0.32));
            eye.addRect(c.rect(x + m, y + m, x + 0.32 - m, y + 0.32 - m));
            p.drawPath(eye);
            p.drawRect(c.rect(x + 0.12, y + 0.12, x + 0.2, y + 0.2));
        }
        p.drawRect(c.rect(0.58, 0.58, 0.7, 0.7));
        p.drawRect(c.rect(0.78, 0.78, 0.9, 0.9));
        p.drawRect(c.rect(0.78, 0.58, 0.9, 0.66));
        p.drawRect(c.rect(0.58, 0.8, 0.68, 0.9));
        break;
    }
    case AddIcon::inbox:
        p.drawPolyline(QList<QPointF>{c.at(0.12, 0.56), c.at(0.12, 0.86), c.at(0.88, 0.86), c.at(0.88, 0.56)});
        p.drawPolyline(QList<QPointF>{c.at(0.12, 0.56), c.at(0.36, 0.56), c.at(0.42, 0.68), c.at(0.58, 0.68), c.at(0.64, 0.56),
                                      c.at(0.88, 0.56)});
        p.drawLine(c.at(0.5, 0.12), c.at(0.5, 0.46));
        p.drawPolyline(QList<QPointF>{c.at(0.36, 0.32), c.at(0.5, 0.46), c.at(0.64, 0.32)});
        break;
    case AddIcon::restore:
        p.drawArc(c.rect(0.16, 0.14, 0.88, 0.86), 200 * 16, -300 * 16);
        p.drawPolyline(QList<QPointF>{c.at(0.08, 0.44), c.at(0.2, 0.6), c.at(0.34, 0.46)});
        p.drawPolyline(QList<QPointF>{c.at(0.52, 0.32), c.at(0.52, 0.52), c.at(0.66, 0.6)});
        break;
    }
}

QIcon AddIcons::icon(AddIcon icon, const QColor &colour, int size)
{
    return IconCanvas::render(size, [&](QPainter &p, const QRectF &box) { paint(p, icon, box, colour); });
}

QPushButton *AddIcons::closeButton(const QString &objectName, const QString &label, QWidget *parent)
{
    auto *close = new QPushButton(parent);
    close->setObjectName(objectName);
    close->setProperty("variant", QStringLiteral("icon"));
    close->setIcon(AppIcons::icon(AppIcon::close, AppTheme::colors(AppTheme::isDark()).textMuted, 20));
    close->setToolTip(label);
    close->setAccessibleName(label);
    close->setCursor(Qt::PointingHandCursor);
    QObject::connect(close, &QPushButton::clicked, close, [close] { Overlay::close(close); });
    return close;
}
