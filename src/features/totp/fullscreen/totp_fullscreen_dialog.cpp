/*
 * Shows one record either as a live code to copy or as a QR code of its otpauth link. The
 * constructor builds the header and just one of the two bodies, so the code widgets' pointers stay
 * null in QR mode, and the shared methods test for that. In code mode the ticker drives
 * refreshCode, which hands the digits and the countdown values taken from the same ticker time. A
 * copy starts detached, switches digits and button to the copied look at once, and leaves a timer
 * to switch them back. The static show functions place the dialog in an overlay and complete when
 * it closes.
 */
#include "features/totp/fullscreen/totp_fullscreen_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/services/app/totp_clock_ticker.h"
#include "core/utils/brands/brand_helper.h"
#include "core/utils/detached_task.h"
#include "core/utils/responsive_layout.h"
#include "core/utils/totp_generator.h"
#include "features/totp/add/add_icons.h"
#include "features/totp/scanner/qr_code_renderer.h"
#include "widgets/app_icons.h"
#include "widgets/brand_icon_painter.h"
#include "widgets/centered_scroll.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QDebug>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Linear blend of red, green and blue: t = 0 gives a, t = 1 gives b. Alpha is not carried over, so
// the result is opaque; callers keep t within 0..1.
QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Stands in when the dependencies bring no copySensitive. The code is taken by value so that the
// coroutine's frame holds it while the copy is suspended.
QCoro::Task<> copyThroughGuard(QString code)
{
    co_await ClipboardGuardService::instance().copySensitive(std::move(code));
}

// Copies and swallows what fails: the copied state shows regardless.
QCoro::Task<> copyQuietly(std::function<QCoro::Task<>(QString)> copy, QString code)
{
    // `copy` is a by-value parameter, so the callable lives in this frame until its task ends. A
    // coroutine lambda reached through a reference could lose its captures at the first
    // suspension.
    try {
        co_await copy(std::move(code));
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("复制验证码失败: ") + QString::fromUtf8(caught.what());
    }
}

// The record's brand tile, 44 square.
class FullscreenBrandTile : public QWidget
{
public:
    // The brand is resolved once, since the record does not change while the dialog is open; dark
    // or light is asked at each paint, so a repaint is enough after a theme switch.
    FullscreenBrandTile(const TotpRecord &record, QWidget *parent)
        : QWidget(parent), m_info(BrandHelper::resolve(record.issuer(), record.name(), record.iconKey(),
                                                       record.websiteUrl(), record.folder())),
          m_fallback(record.issuerOrName())
    {
        setFixedSize(44, 44);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        BrandIconPainter::paint(p, QRectF(rect()), *m_info, AppTheme::isDark(), m_fallback);
    }

private:
    std::shared_ptr<const BrandInfo> m_info;
    QString m_fallback;
};

// The text comes in as a function of the language rather than as a string, so the callback can
// word and colour the label anew when either changes.
QLabel *tag(const TableText &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    LiveView::follow(label, [label, text](const AppLocalizations &texts, const AppColors &c) {
        label->setText(text.in(texts));
        label->setStyleSheet(u"background: %1; color: %2; border-radius: 6px; padding: 2px 7px; font-size: 11px;"_s.arg(
            c.surfaceVariant.name(), c.textMuted.name()));
    });
    return label;
}

// The QR code on a white card.
class QrCard : public QWidget
{
public:
    // Rendered once at the widget's own fixed size; painting only draws the stored image over the
    // card. The card stays white in the dark theme too, because scanners expect dark modules on a
    // light ground.
    QrCard(const QString &text, int side, QWidget *parent)
        : QWidget(parent), m_image(QrCodeRenderer::render(text, side))
    {
        setObjectName(u"fullscreen_qr_code"_s);
        setFixedSize(side, side);
    }
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        // Without an image the plain card remains at the same size, so the layout around it does
        // not move.
        if (!m_image.isNull()) p.drawImage(rect(), m_image);
    }

private:
    QImage m_image;
};

// A progress bar 5 high in the alert colour.
class ThinProgress : public QWidget
{
public:
    explicit ThinProgress(QWidget *parent) : QWidget(parent) { setFixedHeight(5); }
    // `value` is the filled share, 0..1, as CodeCountdown::progress delivers it; the bar does not
    // clamp it again.
    void set(double value, QColor colour)
    {
        m_value = value;
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor track = m_colour;
        // The track is the same colour at 15 % opacity, so fill and track turn red together.
        track.setAlphaF(0.15f);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(QRectF(rect()), 2.5, 2.5);
        p.setBrush(m_colour);
        p.drawRoundedRect(QRectF(0, 0, width() * m_value, height()), 2.5, 2.5);
    }

private:
    double m_value = 1;
    QColor m_colour;
};

} // namespace

// The clock, the state label and "17s / 30s" above a thin progress bar.
class CodeCountdownDashboard : public QWidget
{
public:
    explicit CodeCountdownDashboard(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"fullscreen_countdown"_s);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto *row = new QHBoxLayout();
        row->setSpacing(6);
        m_icon = new QLabel(this);
        m_label = new QLabel(this);
        m_label->setObjectName(u"fullscreen_countdown_label"_s);
        m_seconds = new QLabel(this);
        m_seconds->setObjectName(u"fullscreen_countdown_seconds"_s);
        // A fixed-pitch font keeps the seconds from shifting sideways as their digits change.
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(13);
        mono.setWeight(QFont::DemiBold);
        m_seconds->setFont(mono);
        row->addWidget(m_icon);
        // The stretch gives the label the spare width and pushes the seconds to the right edge.
        row->addWidget(m_label, 1);
        row->addWidget(m_seconds);
        layout->addLayout(row);
        m_bar = new ThinProgress(this);
        layout->addWidget(m_bar);
    }

    // Icon, words, seconds and bar are set from one CodeCountdown, so they agree on the moment.
    // With 12000 ms left of a 30 s period the text reads "12s / 30s" and the bar is filled to 0.4.
    void set(const CodeCountdown &countdown, const QColor &colour, const AppLocalizations &t)
    {
        m_icon->setPixmap(AddIcons::icon(AddIcon::clock, colour, 16).pixmap(16, 16));
        m_label->setText(countdown.expiring ? t.codeExpiringSoon() : t.codeValid());
        m_label->setStyleSheet(u"color: %1; font-weight: 600;"_s.arg(colour.name()));
        m_seconds->setText(u"%1s / %2s"_s.arg(countdown.secondsLeft).arg(countdown.period));
        m_bar->set(countdown.progress, colour);
    }

private:
    QLabel *m_icon = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_seconds = nullptr;
    ThinProgress *m_bar = nullptr;
};

// Begins with the layout of an empty code, six dashes, so the size hints are usable before the
// first setCode. The row takes the width offered and gets its height from heightForWidth.
CodeDigitsView::CodeDigitsView(QWidget *parent) : QWidget(parent), m_layout(CodeDigitLayout::of(QString()))
{
    setObjectName(u"fullscreen_code_digits"_s);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(200);
    // Only the colour depends on this value, so a repaint is enough and the layout is left alone.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_copiedMix = value.toDouble();
        update();
    });
}

// Runs at each refresh, so the parent layout is told only when the box size or the number of
// characters differs, the inputs of naturalWidth. A new code of the same length just repaints.
void CodeDigitsView::setCode(const QString &code)
{
    const CodeDigitLayout next = CodeDigitLayout::of(code);
    const bool resized = next.box != m_layout.box ||
                         next.first.size() + next.second.size() != m_layout.first.size() + m_layout.second.size();
    m_layout = next;
    if (resized) updateGeometry();
    update();
}

void CodeDigitsView::setCopied(bool copied)
{
    m_animation->stop();
    // Starts from the mix on screen, not from an end point: a switch back at 0.6 runs from 0.6 to
    // 0 without a jump in colour.
    m_animation->setStartValue(m_copiedMix);
    m_animation->setEndValue(copied ? 1.0 : 0.0);
    m_animation->start();
}

QColor CodeDigitsView::digitColour() const
{
    // The accent is looked up at each call rather than stored, so the next paint after a theme
    // switch already uses the new one.
    const QColor accent = AppTheme::colors(AppTheme::isDark()).accent;
    return mix(accent, QColor::fromRgba(TotpFullscreenDialog::kCopiedGreen), m_copiedMix);
}

// For six digits, split 3 and 3: 6 boxes x 42 = 252, 4 gaps x 6 = 24, the bar 10 and its two
// margins 16, together 302. paintEvent advances x by the same amounts, so a change in one needs
// the same change in the other.
int CodeDigitsView::naturalWidth() const
{
    const int boxes = int(m_layout.first.size() + m_layout.second.size());
    // A one-character code leaves the second half empty; the clamp makes that 0 gaps instead of
    // -1.
    const int gaps = std::max(0, int(m_layout.first.size()) - 1) + std::max(0, int(m_layout.second.size()) - 1);
    return boxes * m_layout.box.width() + gaps * CodeDigitLayout::kBoxSpacing + int(CodeDigitLayout::kBarWidth) +
           2 * CodeDigitLayout::kBarMargin;
}

// With a natural width of 302, a width of 151 gives 0.5, while 400 gives 1.0. heightForWidth and
// paintEvent both use this factor, so the height reserved matches what is drawn.
double CodeDigitsView::scaleFor(int width) const
{
    const int natural = naturalWidth();
    return natural > 0 && width < natural ? double(width) / natural : 1.0;
}

QSize CodeDigitsView::sizeHint() const
{
    return QSize(naturalWidth(), m_layout.box.height());
}

int CodeDigitsView::heightForWidth(int width) const
{
    // Rounded up so that a fractional height does not cut off the lower edge of the boxes.
    return int(std::ceil(m_layout.box.height() * scaleFor(width)));
}

void CodeDigitsView::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must fall inside the widget, so dragging off before letting go cancels the copy.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void CodeDigitsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = scaleFor(width());
    const double natural = naturalWidth() * scale;
    // The shift comes before the scaling, so it is in widget pixels and centres the already scaled
    // row: at width 400 the 302 wide row starts at 49. Below, the drawing uses unscaled measures
    // only.
    p.translate((width() - natural) / 2.0, (height() - m_layout.box.height() * scale) / 2.0);
    p.scale(scale, scale);
    const QColor colour = digitColour();
    QColor fill = colour;
    fill.setAlphaF(0.1f);
    QColor border = colour;
    border.setAlphaF(0.35f);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(m_layout.fontSize);
    font.setWeight(QFont::Black);
    font.setStyleHint(QFont::Monospace);
    p.setFont(font);
    double x = 0;
    // Draws one half and moves the shared x along, so the second call carries on where the bar
    // ended.
    const auto drawPart = [&](const QString &part) {
        for (qsizetype i = 0; i < part.size(); ++i) {
            const QRectF box(x, 0, m_layout.box.width(), m_layout.box.height());
            p.setPen(QPen(border, 1.2));
            p.setBrush(fill);
            // The inset is half the 1.2 pen width, which keeps the outline within the box.
            p.drawRoundedRect(box.adjusted(0.6, 0.6, -0.6, -0.6), 10, 10);
            p.setPen(colour);
            p.drawText(box, Qt::AlignCenter, part.at(i));
            // No gap follows the last box, so the bar's margin counts from the box's edge. For six
            // digits the first half ends at 3 x 42 + 2 x 6 = 138, the bar spans 146 to 156, and
            // the second half runs from 164 to 302, the natural width.
            x += m_layout.box.width() + (i + 1 < part.size() ? CodeDigitLayout::kBoxSpacing : 0);
        }
    };
    drawPart(m_layout.first);
    x += CodeDigitLayout::kBarMargin;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(x, (m_layout.box.height() - CodeDigitLayout::kBarHeight) / 2.0, CodeDigitLayout::kBarWidth,
                             CodeDigitLayout::kBarHeight),
                      1.5, 1.5);
    x += CodeDigitLayout::kBarWidth + CodeDigitLayout::kBarMargin;
    drawPart(m_layout.second);
}

TotpFullscreenDialog::TotpFullscreenDialog(TotpRecord record, bool initialQrMode, bool landscape,
                                           Dependencies dependencies, QWidget *parent)
    : QWidget(parent), m_record(std::move(record)), m_isQrMode(initialQrMode), m_landscape(landscape),
      m_dependencies(std::move(dependencies))
{
    setObjectName(initialQrMode ? u"totp_qr_dialog"_s : u"totp_fullscreen_dialog"_s);
    TotpClockTicker::Dependencies tickerDependencies;
    // Copied, not moved: copyCode still needs the timers of m_dependencies later.
    tickerDependencies.clock = m_dependencies.clock;
    tickerDependencies.timers = m_dependencies.timers;
    tickerDependencies.lifecycle = m_dependencies.lifecycle;
    m_ticker = new TotpClockTicker(std::move(tickerDependencies), this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = createVerticalScrollArea(this);
    auto *content = new QWidget();
    m_content = content;
    content->setObjectName(u"scroll_content"_s);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(landscape ? 24 : 20, landscape ? 16 : 24, landscape ? 24 : 20, landscape ? 16 : 24);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addSpacing(landscape ? 16 : 20);
    // Only the body of the chosen mode exists. In QR mode m_digits, m_dashboard and m_copyButton
    // stay null for the dialog's whole life.
    layout->addWidget(m_isQrMode ? buildQrBody() : buildCodeSection());
    scroll->setWidget(content);
    outer->addWidget(scroll);

    if (!m_isQrMode) {
        // Connected before the start so that no tick goes unheard; the direct refreshCode then
        // fills the digits without waiting for the first one. In QR mode the ticker is created but
        // not started.
        connect(m_ticker, &TotpClockTicker::valueChanged, this, [this] { refreshCode(); });
        m_ticker->start();
        refreshCode();
    }
    // The countdown's words and the copy button's label and colour follow a
    // switch at once, not at the next tick.
    LiveView::follow(this, [this](const AppLocalizations &, const AppColors &) {
        refreshCode();
        if (!m_copyButton) return;
        showCopyLabel();
        // Passing the current mix back in recolours the button while keeping its place between the
        // plain and the copied look.
        paintCopyButton(m_copyButtonMix);
    });
}

// The ticker and the copy timer both call back into this object, so they are dealt with first,
// while its members still exist. The child objects are deleted afterwards, by the base class.
TotpFullscreenDialog::~TotpFullscreenDialog()
{
    m_ticker->dispose();
    m_copyResetTimer.reset();
}

QSize TotpFullscreenDialog::sizeHint() const
{
    // Asks the content itself, since a QScrollArea caps its own hint and would make the overlay
    // scroll a dialog that fits.
    const QSize content = m_content->sizeHint();
    return QSize(content.width(), content.height() + 2);
}

QWidget *TotpFullscreenDialog::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new FullscreenBrandTile(m_record, header), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto *title = new QLabel(header);
    title->setObjectName(u"fullscreen_title"_s);
    title->setStyleSheet(u"font-size: 17px; font-weight: 700;"_s);
    title->setText(title->fontMetrics().elidedText(m_record.displayTitle(), Qt::ElideRight, 260));
    title->setMinimumWidth(40);
    texts->addWidget(title);
    const QString subtitleText = m_record.displaySubtitle();
    // With no subtitle the label is left out altogether, so no empty line or extra spacing
    // appears.
    if (!subtitleText.isEmpty()) {
        auto *subtitle = new QLabel(header);
        subtitle->setProperty("role", u"muted"_s);
        subtitle->setText(subtitle->fontMetrics().elidedText(subtitleText, Qt::ElideRight, 260));
        texts->addWidget(subtitle);
    }
    auto *tags = new QHBoxLayout();
    tags->setSpacing(6);
    tags->addWidget(tag(algorithmTagText(m_record), header));
    // Copied into locals so that the tags' callbacks hold plain numbers and no pointer to the
    // dialog.
    const int digits = m_record.digits();
    const int period = m_record.period();
    tags->addWidget(tag([digits](const AppLocalizations &t) { return t.digitsUnit(digits); }, header));
    tags->addWidget(tag([period](const AppLocalizations &t) { return t.periodText(period); }, header));
    tags->addStretch(1);
    texts->addSpacing(3);
    texts->addLayout(tags);
    row->addLayout(texts, 1);
    row->addWidget(AddIcons::closeButton(u"btn_fullscreen_close"_s, &AppLocalizations::close, header), 0, Qt::AlignTop);
    return header;
}

QWidget *TotpFullscreenDialog::buildCodeSection()
{
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_digits = new CodeDigitsView(section);
    // Without an override copyCode works the code out itself, from the same ticker time the
    // button's handler uses, so both ways copy the same code.
    connect(m_digits, &CodeDigitsView::clicked, this, [this] { copyCode(); });
    layout->addWidget(m_digits);
    layout->addSpacing(m_landscape ? 10 : 14);
    m_dashboard = new CodeCountdownDashboard(section);
    layout->addWidget(m_dashboard);
    layout->addSpacing(m_landscape ? 16 : 20);
    m_copyButton = new QPushButton(section);
    m_copyButton->setObjectName(u"btn_fullscreen_copy"_s);
    m_copyButton->setProperty("variant", u"filled"_s);
    m_copyButton->setCursor(Qt::PointingHandCursor);
    m_copyButton->setMinimumHeight(46);
    m_copyButtonAnimation = new QVariantAnimation(m_copyButton);
    m_copyButtonAnimation->setDuration(kCopyColourMs);
    // The animation only supplies the progress; paintCopyButton turns it into colour and icon and
    // remembers it as the start for the next turn.
    connect(m_copyButtonAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { paintCopyButton(value.toDouble()); });
    // The button copies the code this same refresh displays.
    connect(m_copyButton, &QPushButton::clicked, this, [this] { copyCode(currentCode()); });
    layout->addWidget(m_copyButton);
    // Must come after the button and its animation exist. The state is already false, so this
    // emits nothing and starts no button animation; it gives the button its first label and its
    // plain look.
    setJustCopied(false);
    return section;
}

QWidget *TotpFullscreenDialog::buildQrBody()
{
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The image holds the record's full otpauth link, from which another authenticator can produce
    // the same codes.
    layout->addWidget(new QrCard(m_record.otpauthUrl(), 190, body), 0, Qt::AlignHCenter);
    auto *info = new QHBoxLayout();
    info->setSpacing(8);
    auto *icon = new QLabel(body);
    auto *hint = new QLabel(body);
    hint->setObjectName(u"fullscreen_qr_hint"_s);
    hint->setProperty("role", u"muted"_s);
    hint->setWordWrap(true);
    info->addStretch(1);
    info->addWidget(icon, 0, Qt::AlignTop);
    info->addWidget(hint);
    info->addStretch(1);
    layout->addLayout(info);
    layout->addSpacing(8);
    auto *close = new QPushButton(body);
    close->setObjectName(u"btn_fullscreen_qr_close"_s);
    close->setCursor(Qt::PointingHandCursor);
    // The callback keeps bare pointers to the three widgets. They are descendants of the dialog it
    // is tied to, so they last as long as the dialog does.
    LiveView::follow(this, [icon, hint, close](const AppLocalizations &t, const AppColors &colours) {
        icon->setPixmap(AddIcons::icon(AddIcon::info, colours.textMuted, 16).pixmap(16, 16));
        hint->setText(t.scanQrToImportOther());
        close->setIcon(AppIcons::icon(AppIcon::close, colours.text, 18));
        close->setText(t.close());
        close->setAccessibleName(t.close());
    });
    close->setMinimumHeight(44);
    connect(close, &QPushButton::clicked, this, [this] { Overlay::close(this); });
    layout->addWidget(close);
    return body;
}

// Computed from the record and the ticker's time at each call, with nothing cached. Using the
// ticker's value instead of a fresh clock reading keeps the code, the countdown and the copied
// text on the same step.
QString TotpFullscreenDialog::currentCode() const
{
    return generateTotpCode(m_record, m_ticker->value());
}

CodeCountdown TotpFullscreenDialog::countdown() const
{
    return CodeCountdown::at(m_record.period(), m_ticker->value());
}

QColor TotpFullscreenDialog::alertColour() const
{
    // Takes the 5 second limit from CodeCountdown, so colour and label change at the same tick.
    return countdown().expiring ? QColor::fromRgba(kAlertRed) : AppTheme::colors(AppTheme::isDark()).accent;
}

void TotpFullscreenDialog::refreshCode()
{
    // Null in QR mode. The digits and the dashboard are built together, so this one test covers
    // both.
    if (!m_digits) return;
    m_digits->setCode(currentCode());
    m_dashboard->set(countdown(), alertColour(), AppLocalizations::of(this));
}

void TotpFullscreenDialog::copyCode(std::optional<QString> overrideCode)
{
    const QString code = overrideCode.value_or(currentCode());
    auto copy = m_dependencies.copySensitive ? m_dependencies.copySensitive
                                             : std::function<QCoro::Task<>(QString)>(copyThroughGuard);
    // Detached, so the button reacts at once however long the clipboard takes. The started task
    // owns its callable and the code, and needs nothing from the dialog if that closes first.
    startDetached(copyQuietly(std::move(copy), code), "fullscreen code copy");
    // Dropping the earlier timer restarts the 2 seconds: a second copy 1500 ms after the first
    // keeps the copied state until 3500 ms, instead of being cut short at 2000.
    m_copyResetTimer.reset();
    setJustCopied(true);
    const TimerFactory timers = m_dependencies.timers ? m_dependencies.timers : qtTimerFactory();
    QPointer<TotpFullscreenDialog> self(this);
    m_copyResetTimer = timers(std::chrono::milliseconds(kCopiedMs), false, [self] {
        // The guarded pointer turns a late callback into a no-op once the dialog is gone.
        if (self) self->setJustCopied(false);
    });
}

// The one place that changes the copied state, for the digits, the button and listeners alike. It
// may be called again with the same value, as on a second copy; the signal is then not repeated.
void TotpFullscreenDialog::setJustCopied(bool copied)
{
    const bool changed = m_justCopied != copied;
    m_justCopied = copied;
    if (m_digits) m_digits->setCopied(copied);
    if (m_copyButton) {
        showCopyLabel();
        // The label changes at once; colour and icon follow over their times.
        m_copyButtonAnimation->stop();
        // Animates only a real change on a visible button. Otherwise it jumps to the end look,
        // which covers the first set-up and a second copy in mid-animation, where the animation
        // has just been stopped and would leave a half-mixed colour.
        if (changed && isVisible()) {
            m_copyButtonAnimation->setStartValue(m_copyButtonMix);
            m_copyButtonAnimation->setEndValue(copied ? 1.0 : 0.0);
            m_copyButtonAnimation->start();
        } else {
            paintCopyButton(copied ? 1.0 : 0.0);
        }
    }
    if (changed) emit copiedChanged(copied);
}

// Needs m_copyButton, which both callers check. It reads m_justCopied, so that must be set before
// the call.
void TotpFullscreenDialog::showCopyLabel()
{
    const AppLocalizations t = AppLocalizations::of(this);
    const QString label = m_justCopied ? t.copied() : t.copyCode();
    m_copyButton->setText(label);
    m_copyButton->setAccessibleName(label);
}

void TotpFullscreenDialog::paintCopyButton(double progress)
{
    m_copyButtonMix = progress;
    // The icon's shorter cross-fade ends first whichever way the button turns.
    const double speedUp = double(kCopyColourMs) / kCopyIconMs;
    // Turning to copied, progress 0.4 gives 0.5 and 0.8 already gives 1. Turning back, progress
    // falls from 1: 0.6 gives 0.5 and 0.2 gives 0, so the fade is again over after 200 of the 250
    // ms.
    const double iconMix =
        m_justCopied ? std::min(1.0, progress * speedUp) : std::max(0.0, 1.0 - (1.0 - progress) * speedUp);
    constexpr int kIcon = 18;
    const qreal ratio = m_copyButton->devicePixelRatioF();
    // Sized in device pixels, so the icon stays sharp: at a ratio of 2 it is 36 x 36 pixels shown
    // as 18 x 18.
    QPixmap blended(QSize(kIcon, kIcon) * ratio);
    blended.setDevicePixelRatio(ratio);
    blended.fill(Qt::transparent);
    {
        // The enclosing block ends the painter before the pixmap is made into an icon; the two
        // opacities add up to 1.
        QPainter p(&blended);
        p.setOpacity(1.0 - iconMix);
        p.drawPixmap(0, 0, AppIcons::icon(AppIcon::copy, Qt::white, kIcon).pixmap(QSize(kIcon, kIcon), ratio));
        p.setOpacity(iconMix);
        p.drawPixmap(0, 0, AppIcons::icon(AppIcon::check, Qt::white, kIcon).pixmap(QSize(kIcon, kIcon), ratio));
    }
    m_copyButton->setIcon(QIcon(blended));
    if (progress <= 0.0) {
        // The theme's own filled look, with its hover and focus states.
        m_copyButton->setStyleSheet(QString());
        return;
    }
    const QColor colour =
        mix(AppTheme::colors(AppTheme::isDark()).accent, QColor::fromRgba(kCopiedGreen), std::min(1.0, progress));
    m_copyButton->setStyleSheet(u"QPushButton { background: %1; border-color: %1; }"_s.arg(colour.name()));
}

QCoro::Task<> TotpFullscreenDialog::show(QWidget *context, TotpRecord record, bool initialQrMode,
                                         Dependencies dependencies)
{
    QWidget *host = OverlayLayer::hostFor(context);
    // Without a host to show it in, the task completes at once and no dialog is created.
    if (!host) co_return;
    const bool landscape = ResponsiveLayout::isLandscape(QSizeF(host->size()));
    // The dialog stays in the window's tree until the overlay takes it: out
    // of it, its views read another language, and the overlay measured the
    // QR hint (it wraps in a narrow window) in that language, a line short.
    auto *dialog =
        new TotpFullscreenDialog(std::move(record), initialQrMode, landscape, std::move(dependencies), context);
    OverlayOptions options;
    options.maxWidth = landscape ? 660 : 400;
    options.maxHeightFactor = 0.94;
    options.barrierDismissible = true;
    options.objectName = u"totp_fullscreen_overlay"_s;
    // Suspends until the overlay closes, so a caller that awaits show resumes only after the
    // dialog is gone from view.
    co_await Overlay::show(context, dialog, std::move(options));
}

QCoro::Task<> TotpQrDialog::show(QWidget *context, TotpRecord record)
{
    // Only fixes the mode; the clock, timers and clipboard keep their defaults.
    co_await TotpFullscreenDialog::show(context, std::move(record), true);
}
