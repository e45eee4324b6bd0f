/*
 * Shows a card listing the passkeys it is given, one row each, with an optional remove button per
 * row. The constructor builds the widget tree once from its own copy of the list, so a changed
 * list needs a new card. Text and colours that depend on language or theme are set in the callback
 * handed to LiveView::follow, which works on the widgets collected while the rows were built. A
 * click on remove only calls the owner's callback; the row stays.
 */
#include "widgets/passkey_section_card.h"

#include "core/localization/app_localizations.h"
#include "core/utils/text_utils.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// A fingerprint: nested arcs.
QPixmap passkeyFingerprintGlyph(int size, const QColor &colour)
{
    // Twice the pixels with a device pixel ratio of 2: for size 18 the pixmap is 36 by 36, while
    // the painter still draws in 0 to 18. The ratio must be set before the painter opens.
    QPixmap pixmap(QSize(size, size) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, size * 0.08, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre(size / 2.0, size * 0.55);
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. Each arc starts
    // at 20° and spans 148° for the first up to 172° for the fourth. At size 18 the radii run from
    // 1.8 to 7.2.
    for (int i = 1; i <= 4; ++i) {
        const qreal r = size * 0.1 * i;
        painter.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 20 * 16, 140 * 16 + i * 8 * 16);
    }
    painter.drawLine(centre, centre + QPointF(0, size * 0.3));
    return pixmap;
}

QPixmap passkeyTrashGlyph(int size, const QColor &colour)
{
    QPixmap pixmap(QSize(size, size) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    painter.setPen(QPen(colour, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(s * 0.2, s * 0.28), QPointF(s * 0.8, s * 0.28));
    painter.drawLine(QPointF(s * 0.4, s * 0.18), QPointF(s * 0.6, s * 0.18));
    // The path is left open at the top, where the lid line at the same height closes the shape. No
    // brush is set, so only the outline is drawn.
    QPainterPath body;
    body.moveTo(s * 0.28, s * 0.28);
    body.lineTo(s * 0.33, s * 0.84);
    body.lineTo(s * 0.67, s * 0.84);
    body.lineTo(s * 0.72, s * 0.28);
    painter.drawPath(body);
    return pixmap;
}

} // namespace

PasskeySectionCard::PasskeySectionCard(QList<PasskeyCredential> passkeys, RemoveRequest onRemoveRequested,
                                       QWidget *parent)
    : QFrame(parent), m_passkeys(std::move(passkeys)), m_onRemoveRequested(std::move(onRemoveRequested))
{
    setObjectName(u"passkey_section_card"_s);
    // Without passkeys the card takes no room: the fixed zero size holds even if someone shows it
    // later. Returning here leaves it without layout, children or live updates.
    if (m_passkeys.isEmpty()) {
        hide();
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        setFixedSize(0, 0);
        return;
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    auto *header = new QHBoxLayout();
    header->setSpacing(8);
    // Same size as the glyph drawn for it in the callback below; change both together.
    auto *icon = new QLabel(this);
    icon->setFixedSize(18, 18);
    header->addWidget(icon);
    auto *title = new QLabel(this);
    title->setObjectName(u"passkey_section_title"_s);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    layout->addLayout(header);

    QList<QLabel *> badges;
    QList<QPushButton *> removes;
    // Dividers go between rows only: three passkeys give two.
    bool first = true;
    for (const PasskeyCredential &passkey : std::as_const(m_passkeys)) {
        if (!first) {
            auto *divider = new QFrame(this);
            divider->setProperty("role", u"divider"_s);
            layout->addWidget(divider);
        }
        first = false;
        auto *row = new QHBoxLayout();
        row->setSpacing(10);
        auto *lines = new QVBoxLayout();
        lines->setSpacing(2);
        auto *primary = new QLabel(this);
        primary->setObjectName(u"passkey_row_primary_"_s + passkey.credentialId());
        QFont bold = primary->font();
        bold.setWeight(QFont::Bold);
        primary->setFont(bold);
        primary->setText(primaryLine(passkey));
        primary->setMinimumWidth(0);
        // The layout disregards the text's width, so a long name is cut off instead of widening
        // the card.
        primary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *secondary = new QLabel(secondaryLine(passkey), this);
        secondary->setObjectName(u"passkey_row_secondary_"_s + passkey.credentialId());
        secondary->setProperty("role", u"caption"_s);
        secondary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        lines->addWidget(primary);
        lines->addWidget(secondary);
        row->addLayout(lines, 1);
        auto *badge = new QLabel(this);
        badge->setObjectName(u"passkey_row_badge"_s);
        badges.append(badge);
        row->addWidget(badge, 0, Qt::AlignVCenter);
        // Without a callback no button is made and `removes` stays empty.
        if (m_onRemoveRequested) {
            auto *remove = new QPushButton(this);
            remove->setObjectName(u"remove_passkey_"_s + passkey.credentialId());
            remove->setProperty("variant", u"icon"_s);
            removes.append(remove);
            remove->setCursor(Qt::PointingHandCursor);
            // The handler keeps its own copy of the credential, independent of the loop's
            // reference.
            const PasskeyCredential target = passkey;
            connect(remove, &QPushButton::clicked, this, [this, target] { m_onRemoveRequested(target); });
            row->addWidget(remove, 0, Qt::AlignVCenter);
        }
        layout->addLayout(row);
    }
    // Must follow the loop, since the lists are captured by value. The captured pointers are
    // children of the card and live as long as it does.
    LiveView::follow(
        this, [this, icon, title, badges, removes](const AppLocalizations &texts, const AppColors &colours) {
            // The selector relies on the object name set above. Labels are QFrames too, so without
            // the name they would get the border as well.
            setStyleSheet(
                u"QFrame#passkey_section_card { background: %1; border: 1px solid %2; border-radius: 12px; }"_s.arg(
                    colours.surfaceVariant.name(), colours.outline.name()));
            icon->setPixmap(passkeyFingerprintGlyph(18, colours.accent));
            title->setText(texts.passkeys() + u" ("_s + QString::number(m_passkeys.size()) + u")"_s);
            QColor tint = colours.accent;
            tint.setAlphaF(0.15f);
            for (QLabel *badge : badges) {
                badge->setText(texts.passkeySignatureBadge());
                // HexArgb keeps the tint's alpha, 0.15 becoming 26 in hex; the plain name() would
                // drop it and paint the badge solid.
                badge->setStyleSheet(
                    u"QLabel { color: %1; background: %2; border-radius: 6px; padding: 2px 6px; "
                    u"font-size: 11px; font-weight: 700; }"_s.arg(colours.accent.name(), tint.name(QColor::HexArgb)));
            }
            for (QPushButton *remove : removes) {
                remove->setToolTip(texts.removePasskey());
                remove->setAccessibleName(texts.removePasskey());
                remove->setIcon(QIcon(passkeyTrashGlyph(18, colours.danger)));
            }
        });
}

// The first non-empty of user name, display name and rpId. In the last case both lines of the row
// can show the same rpId.
QString PasskeySectionCard::primaryLine(const PasskeyCredential &passkey)
{
    if (!passkey.userName().isEmpty()) return passkey.userName();
    if (!passkey.userDisplayName().isEmpty()) return passkey.userDisplayName();
    return passkey.rpId();
}

QString PasskeySectionCard::secondaryLine(const PasskeyCredential &passkey)
{
    const QString created = passkey.createdAt();
    if (created.isEmpty()) return passkey.rpId();
    // Cuts by length without parsing: in an ISO 8601 string the first ten characters are the
    // calendar day. Shorter values appear whole.
    return TextUtils::directionIsolated(passkey.rpId()) + u" · "_s +
           (created.size() >= 10 ? created.left(10) : created);
}
