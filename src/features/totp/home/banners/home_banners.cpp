#include "features/totp/home/banners/home_banners.h"

#include "core/localization/app_localizations.h"
#include "core/localization/previous_password_texts.h"
#include "widgets/app_icons.h"
#include "widgets/centered_scroll.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A round tinted badge with a shield, lock or search glyph.
class GlyphBadge : public QWidget
{
public:
    enum class Glyph { lock, search, shield };
    // The fixed size is the one measure a caller gives; nearly all the geometry in paintEvent is a
    // fraction of it, so one glyph serves at 26, 34 or 96 pixels.
    GlyphBadge(Glyph glyph, int size, QWidget *parent) : QWidget(parent), m_glyph(glyph) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = AppTheme::colors(AppTheme::isDark());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        // The search glyph gets no disc behind it and is drawn in the muted text colour, since it
        // marks an empty result rather than protection.
        if (m_glyph != Glyph::search) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.accentContainer);
            p.drawEllipse(r);
        }
        // A quarter is cut from each side, so the glyph fills the middle half: a 96-pixel badge
        // gives a 48-pixel square from 24 to 72.
        const QRectF inner = r.adjusted(r.width() * 0.25, r.height() * 0.25, -r.width() * 0.25, -r.height() * 0.25);
        // The stroke grows with the badge but never falls below 2: 96 / 24 gives 4, while 34 / 24
        // is about 1.4 and is raised to 2.
        QPen pen(m_glyph == Glyph::search ? c.textMuted : c.accent, std::max(2.0, r.width() / 24));
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        switch (m_glyph) {
        case Glyph::lock: {
            // The body takes the lower 58 percent of the inner square. In a 96-pixel badge it
            // starts at 24 + 48 * 0.42 = 44.16 and ends at 72.
            const QRectF body(inner.left(), inner.top() + inner.height() * 0.42, inner.width(), inner.height() * 0.58);
            p.drawRoundedRect(body, 4, 4);
            // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock,
            // so 0 to 180 * 16 is the upper half of the ellipse. The arc ends at half the height
            // of its box, which is 0.4 of the inner height.
            p.drawArc(
                QRectF(inner.left() + inner.width() * 0.2, inner.top(), inner.width() * 0.6, inner.height() * 0.8), 0,
                180 * 16);
            // These two short lines close the gap between the arc's ends at 0.4 and the body's top
            // at 0.42. Changing one of the fractions above means changing these as well, or the
            // shackle comes loose from the body.
            p.drawLine(QPointF(inner.left() + inner.width() * 0.2, inner.top() + inner.height() * 0.4),
                       QPointF(inner.left() + inner.width() * 0.2, body.top()));
            p.drawLine(QPointF(inner.right() - inner.width() * 0.2, inner.top() + inner.height() * 0.4),
                       QPointF(inner.right() - inner.width() * 0.2, body.top()));
            break;
        }
        case Glyph::search:
            // The opacity holds for the rest of this painter's life, which ends with this paint,
            // so it needs no reset.
            p.setOpacity(0.5);
            p.drawEllipse(QRectF(inner.left(), inner.top(), inner.width() * 0.7, inner.height() * 0.7));
            // The circle has its centre and radius at 0.35 of the inner square, so its rim crosses
            // the diagonal at about 0.35 + 0.35 * 0.707 = 0.6. The handle starts there and touches
            // the rim without entering the lens.
            p.drawLine(QPointF(inner.left() + inner.width() * 0.6, inner.top() + inner.height() * 0.6),
                       inner.bottomRight());
            break;
        case Glyph::shield:
            // The icon takes its colour as an argument, so the pen prepared above matters just to
            // the other two glyphs.
            AppIcons::paint(p, AppIcon::shield, inner, c.accent);
            break;
        }
    }

private:
    Glyph m_glyph;
};

// Plain text keeps any markup characters in a label literal, which matters for the search query
// the user typed. A null role leaves the property unset, for a label that sets its own font.
QLabel *centredLabel(const QString &text, const char *role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (role) label->setProperty("role", QString::fromLatin1(role));
    return label;
}

} // namespace

IconPill::IconPill(Glyph glyph, const QString &text, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("icon_pill"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 1, 12, 1);
    row->setSpacing(4);
    // The public enum has no search glyph and is translated here, which keeps GlyphBadge private
    // to this file. Any value but lock becomes the shield, so a new glyph needs its own case.
    row->addWidget(
        new GlyphBadge(glyph == Glyph::lock ? GlyphBadge::Glyph::lock : GlyphBadge::Glyph::shield, 26, this));
    m_label = new QLabel(text, this);
    m_label->setTextFormat(Qt::PlainText);
    row->addWidget(m_label);
    // The selector with the object name limits the background to the pill itself; a bare rule
    // would also reach the child widgets. It must stay equal to the name set at the top of the
    // constructor.
    LiveView::follow(this, [this](const AppLocalizations &, const AppColors &c) {
        setStyleSheet(
            QStringLiteral("QFrame#icon_pill { background:%1; border-radius:12px; }").arg(c.accentContainer.name()));
        m_label->setStyleSheet(
            QStringLiteral("color:%1; background:transparent; font-size:12px; font-weight:700;").arg(c.accent.name()));
    });
}

// Delegates with an empty text, so the layout and colours are set up first, then adds a second
// callback just for the text. The function is moved into that callback and called again later, so
// it must not refer to locals of the caller, and an empty std::function would throw when called.
IconPill::IconPill(Glyph glyph, TextOf text, QWidget *parent) : IconPill(glyph, QString(), parent)
{
    LiveView::follow(this, [this, text = std::move(text)](const AppLocalizations &texts, const AppColors &) {
        m_label->setText(text(texts));
    });
}

OfflineBanner::OfflineBanner(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("home_offline_banner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(12);
    auto *tile = new GlyphBadge(GlyphBadge::Glyph::shield, 34, this);
    row->addWidget(tile);
    auto *texts_ = new QVBoxLayout;
    texts_->setSpacing(1);
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("home_offline_banner_title"));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    auto *desc = new QLabel(this);
    desc->setObjectName(QStringLiteral("home_offline_banner_description"));
    desc->setProperty("role", QStringLiteral("caption"));
    desc->setWordWrap(true);
    texts_->addWidget(title);
    texts_->addWidget(desc);
    // The stretch factor gives spare width to the texts, so the description wraps late and the
    // button keeps its own width.
    row->addLayout(texts_, 1);
    m_signIn = new QPushButton(this);
    m_signIn->setObjectName(QStringLiteral("btn_banner_login_sync"));
    m_signIn->setProperty("variant", QStringLiteral("filled"));
    m_signIn->setCursor(Qt::PointingHandCursor);
    connect(m_signIn, &QPushButton::clicked, this, &OfflineBanner::signInRequested);
    row->addWidget(m_signIn);
    // The labels are created empty and get their text nowhere else. The button's caption passes
    // through buttonLabel, while its accessible name takes the translated text unchanged.
    LiveView::follow(this, [this, title, desc](const AppLocalizations &texts, const AppColors &) {
        title->setText(texts.offlineVault());
        desc->setText(texts.offlineBannerDesc());
        m_signIn->setText(buttonLabel(texts.loginOrSync()));
        m_signIn->setAccessibleName(texts.loginOrSync());
    });
}

void OfflineBanner::paintEvent(QPaintEvent *)
{
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.outline, 1));
    p.setBrush(c.surface);
    // A one-pixel pen is centred on its path, so the half-pixel inset puts the outline on whole
    // pixels and keeps its outer half from being cut off at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

PendingSyncBanner::PendingSyncBanner(QWidget *parent) : QWidget(parent), m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("home_pending_sync_banner"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // One arg() call replaces both uses of %1, so the border and the text share the accent colour.
    LiveView::follow(this, [this](const AppLocalizations &, const AppColors &c) {
        m_label->setStyleSheet(QStringLiteral("border:1px solid %1; color:%1; border-radius:12px; padding:3px 12px;"
                                              " font-size:12px;")
                                   .arg(c.accent.name()));
    });
    m_label->setTextFormat(Qt::PlainText);
    row->addWidget(m_label);
    // The stretch holds the pill at its natural width on the left instead of letting it fill the
    // row.
    row->addStretch();
}

void PendingSyncBanner::setText(const QString &text)
{
    m_label->setText(text);
}

QString PendingSyncBanner::text() const
{
    return m_label->text();
}

// A QLabel with plain text leaves mouse events unhandled, so a click on the pill travels up to
// this handler. Making the text selectable or rich could stop it there.
void PendingSyncBanner::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) emit retryRequested();
}

// The three children are created in the initializer list because applyTexts writes to all of them
// and may run as soon as the callback is registered.
PreviousPasswordBanner::PreviousPasswordBanner(QWidget *parent)
    : QFrame(parent), m_title(new QLabel(this)), m_body(new QLabel(this)), m_action(new QPushButton(this))
{
    setObjectName(QStringLiteral("home_previous_password_banner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(12);
    // Top alignment keeps the lock beside the title when the body wraps over several lines.
    row->addWidget(new GlyphBadge(GlyphBadge::Glyph::lock, 34, this), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setObjectName(QStringLiteral("home_previous_password_banner_title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont f = m_title->font();
    f.setBold(true);
    m_title->setFont(f);
    m_body->setObjectName(QStringLiteral("home_previous_password_banner_description"));
    m_body->setProperty("role", QStringLiteral("caption"));
    m_body->setTextFormat(Qt::PlainText);
    m_body->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_body);
    // The button under the text rather than beside it: the text is long, and
    // a narrow window would squeeze it into a tall column.
    m_action->setObjectName(QStringLiteral("btn_enter_previous_password"));
    m_action->setProperty("variant", QStringLiteral("filled"));
    m_action->setCursor(Qt::PointingHandCursor);
    connect(m_action, &QPushButton::clicked, this, &PreviousPasswordBanner::passwordRequested);
    texts->addSpacing(4);
    texts->addWidget(m_action, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);
    // The arguments go unused because applyTexts looks up its own texts; that way setCount and a
    // language change share one path.
    LiveView::follow(this, [this](const AppLocalizations &, const AppColors &) { applyTexts(); });
}

void PreviousPasswordBanner::setCount(int count)
{
    // An unchanged count needs no new text. The wording for the initial 0 comes from the LiveView
    // callback, not from here, as setCount(0) on a fresh banner returns at this line.
    if (count == m_count) return;
    m_count = count;
    applyTexts();
}

// Title and body both depend on the count, so they are rewritten together and cannot disagree
// about it.
void PreviousPasswordBanner::applyTexts()
{
    const PreviousPasswordTexts texts = PreviousPasswordTexts::of(this);
    m_title->setText(texts.bannerTitle(m_count));
    m_body->setText(texts.bannerBody(m_count));
    m_action->setText(buttonLabel(texts.bannerAction()));
    m_action->setAccessibleName(texts.bannerAction());
}

void PreviousPasswordBanner::paintEvent(QPaintEvent *)
{
    // The offline banner's box, edged in the accent colour: something here
    // waits for the user.
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.accent, 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

LockedVaultView::LockedVaultView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("home_locked_vault_view"));
    // The column starts without a parent and is handed to the scroll body at the end, once it is
    // filled.
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(14);
    layout->addWidget(new GlyphBadge(GlyphBadge::Glyph::lock, 96, column), 0, Qt::AlignHCenter);
    // One line of fixed size, so the alignment cannot clip it.
    layout->addWidget(
        new IconPill(
            IconPill::Glyph::shield, [](const AppLocalizations &texts) { return texts.e2eeProtectedBadge(); }, column),
        0, Qt::AlignHCenter);
    auto *title = centredLabel(QString(), "title", column);
    layout->addWidget(title);
    auto *subtitle = centredLabel(QString(), "muted", column);
    layout->addWidget(subtitle);
    auto *unlock = new QPushButton(column);
    unlock->setObjectName(QStringLiteral("btn_locked_unlock_vault"));
    unlock->setProperty("variant", QStringLiteral("filled"));
    // Both unlocking buttons share one signal: false asks for the ordinary unlock, true for the
    // recovery key.
    connect(unlock, &QPushButton::clicked, this, [this] { emit unlockRequested(false); });
    layout->addSpacing(6);
    layout->addWidget(unlock);
    auto *recovery = new QPushButton(column);
    recovery->setObjectName(QStringLiteral("btn_locked_use_recovery_key"));
    recovery->setProperty("variant", QStringLiteral("text"));
    connect(recovery, &QPushButton::clicked, this, [this] { emit unlockRequested(true); });
    layout->addWidget(recovery);
    auto *divider = new QFrame(column);
    divider->setProperty("role", QStringLiteral("divider"));
    layout->addWidget(divider);
    auto *logout = new QPushButton(column);
    logout->setObjectName(QStringLiteral("btn_locked_logout"));
    logout->setProperty("variant", QStringLiteral("text"));
    connect(logout, &QPushButton::clicked, this, &LockedVaultView::logoutRequested);
    layout->addWidget(logout);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new CenteredScrollBody(460, QMargins(24, 32, 24, 32), column, this));
    // The capture copies the widget pointers, as the constructor's local variables are gone when a
    // later change runs this. The logout colour is set here too, because it depends on the theme.
    LiveView::follow(this, [=](const AppLocalizations &texts, const AppColors &c) {
        title->setText(texts.vaultLockedTitle());
        subtitle->setText(texts.vaultLockedSubtitle());
        unlock->setText(texts.unlockVault());
        unlock->setAccessibleName(texts.unlockVault());
        recovery->setText(texts.useRecoveryKey());
        recovery->setAccessibleName(texts.useRecoveryKey());
        logout->setText(texts.logoutAccount());
        logout->setAccessibleName(texts.logoutAccount());
        logout->setStyleSheet(QStringLiteral("color:%1;").arg(c.danger.name()));
    });
}

NoMatchView::NoMatchView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("home_no_match_view"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(10);
    // This stretch and the one after the button share the spare height equally, which centres the
    // group vertically.
    layout->addStretch();
    layout->addWidget(new GlyphBadge(GlyphBadge::Glyph::search, 56, this), 0, Qt::AlignHCenter);
    // No role is given, as the title's size and weight are set by hand below.
    auto *title = centredLabel(QString(), nullptr, this);
    QFont f = title->font();
    f.setPixelSize(17);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    m_query = centredLabel({}, "muted", this);
    m_query->setObjectName(QStringLiteral("home_no_match_query"));
    layout->addWidget(m_query);
    auto *clear = new QPushButton(this);
    clear->setObjectName(QStringLiteral("btn_clear_search"));
    clear->setProperty("variant", QStringLiteral("outlined"));
    connect(clear, &QPushButton::clicked, this, &NoMatchView::clearSearchRequested);
    layout->addWidget(clear, 0, Qt::AlignHCenter);
    layout->addStretch();
    LiveView::follow(this, [this, title, clear](const AppLocalizations &texts, const AppColors &) {
        title->setText(texts.noMatchingCredentials());
        clear->setText(texts.clearSearch());
        clear->setAccessibleName(texts.clearSearch());
        // An empty line means that no query has been set yet, and it stays empty. Otherwise the
        // sentence is built anew from the stored query: with "mail" searched, a language change
        // replaces the words around "mail" and keeps the query.
        if (!m_query->text().isEmpty()) m_query->setText(texts.noMatchingCredentialsQuery(m_queryText));
    });
}

// The bare query is kept beside the finished sentence, since the query could not be recovered from
// the label for a later translation.
void NoMatchView::setQuery(const QString &query)
{
    m_queryText = query;
    m_query->setText(AppLocalizations::of(this).noMatchingCredentialsQuery(query));
}

// Returns the whole translated sentence as displayed, not the bare query.
QString NoMatchView::queryLine() const
{
    return m_query->text();
}
