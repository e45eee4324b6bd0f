/*
 * Builds the head row of an overlay and connects its close button to whichever overlay holds the
 * row. The caller supplies the title, subtitle and icon and keeps them current; the row itself
 * refreshes only the close button when the language or theme changes.
 */
#include "widgets/overlay/overlay_header.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_icons.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

OverlayHeader::OverlayHeader(const QIcon &icon, const QString &title, const QString &subtitle,
                             const QString &closeObjectName, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_icon = new QLabel(this);
    // Needs the label created just above, as setIcon() writes straight to it.
    setIcon(icon);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setProperty("role", u"title"_s);
    m_title->setWordWrap(true);
    // Plain text shows any markup in a caller's title as typed instead of rendering it.
    m_title->setTextFormat(Qt::PlainText);
    titles->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = new QLabel(subtitle, this);
        m_subtitle->setProperty("role", u"muted"_s);
        m_subtitle->setWordWrap(true);
        m_subtitle->setTextFormat(Qt::PlainText);
        titles->addWidget(m_subtitle);
    }
    row->addLayout(titles, 1);
    m_close = new QPushButton(this);
    // Overlay focus passes over names ending in "_close" when it looks for a first control, so the
    // name given here matters.
    m_close->setObjectName(closeObjectName);
    m_close->setProperty("variant", u"icon"_s);
    m_close->setIconSize(QSize(20, 20));
    m_close->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_close, 0, Qt::AlignTop);
    // The overlay is looked up through the parents at click time; outside one, the click does
    // nothing.
    connect(m_close, &QPushButton::clicked, this, [this] { Overlay::close(this); });
    // The title and subtitle are the caller's, which keeps them current.
    LiveView::follow(m_close, [this](const AppLocalizations &texts, const AppColors &colors) {
        // This runs once during construction, so m_close must already be set.
        m_close->setIcon(AppIcons::icon(AppIcon::close, colors.textMuted, 20));
        m_close->setAccessibleName(texts.close());
        m_close->setToolTip(texts.close());
    });
}

void OverlayHeader::setIcon(const QIcon &icon)
{
    m_icon->setPixmap(icon.pixmap(28, 28));
}
