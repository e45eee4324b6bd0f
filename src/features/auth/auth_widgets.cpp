/*
 * Provides the building blocks of the sign-in pages: an input with a symbol, a labelled field with
 * its complaint, an error banner, a button that spins while busy, a header and the scrolling page
 * itself. A field or banner stores the failure rather than just its wording, so that
 * LiveView::follow callbacks can word it again after a language switch. Pages report their end
 * through AuthPage::finish, which emits its signal once.
 */
#include "features/auth/auth_widgets.h"

#include "core/api/api_exception.h"
#include "core/localization/app_localizations.h"
#include "widgets/app_icons.h"
#include "widgets/centered_scroll.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::Literals::StringLiterals;

namespace {

// Used for the text margin in the constructor as well as for the drawing in paintEvent, which have
// to agree.
constexpr int kIconBox = 18;
constexpr int kFieldHeight = 46;

// Draws one frame of the busy ring, an open circle turned by `angle` degrees.
QIcon ringIcon(qreal angle, const QColor &colour)
{
    const int size = 18;
    // At least two pixels per unit, so the 18 wide ring is drawn on 36 or more. Without an
    // application object the ratio counts as 1 before that minimum applies.
    const qreal ratio = std::max<qreal>(2.0, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, so it is cleared before the arc is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise. The minus sign makes a growing
    // angle turn clockwise: 90 becomes -1440. The span of 270 degrees leaves a quarter open, which
    // makes the turning visible.
    p.drawArc(QRectF(2, 2, size - 4, size - 4), int(-angle * 16), 270 * 16);
    // Painting has to end before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}

} // namespace

// --- AuthLineEdit -----------------------------------------------------------

AuthLineEdit::AuthLineEdit(AuthIcon icon, QString prefix, QWidget *parent)
    : QLineEdit(parent), m_icon(icon), m_prefix(std::move(prefix))
{
    setMinimumHeight(kFieldHeight);
    // Room for what paintEvent draws left of the text: 28 for the symbol alone. A prefix 40 wide
    // makes it 88, just past the divider, which is then drawn at 86. Change these numbers together
    // with those in paintEvent.
    int left = kIconBox + 10;
    if (!m_prefix.isEmpty()) left += fontMetrics().horizontalAdvance(m_prefix) + 20;
    setTextMargins(left, 0, 0, 0);
}

void AuthLineEdit::paintEvent(QPaintEvent *event)
{
    // The base class paints first, since its background would cover the symbol and the prefix.
    QLineEdit::paintEvent(event);
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal x = 12;
    const qreal y = (height() - kIconBox) / 2.0;
    // hasFocus() decides the colour, so the symbol lights up while the field is being typed in.
    const QColor iconColour = hasFocus() ? colors.accent : colors.textMuted;
    AuthIcons::paint(p, m_icon, QRectF(x, y, kIconBox, kIconBox), iconColour);
    if (m_prefix.isEmpty()) return;
    const qreal textX = x + kIconBox + 8;
    const int prefixWidth = fontMetrics().horizontalAdvance(m_prefix);
    p.setPen(colors.text);
    p.setFont(font());
    p.drawText(QRectF(textX, 0, prefixWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, m_prefix);
    const qreal dividerX = textX + prefixWidth + 8;
    p.setPen(QPen(colors.divider, 1));
    // The divider covers the middle 40 percent of the height and does not touch the frame.
    p.drawLine(QPointF(dividerX, height() * 0.3), QPointF(dividerX, height() * 0.7));
}

// --- AuthTextField ----------------------------------------------------------

QValidator::State PhoneNumberValidator::validate(QString &input, int &position) const
{
    const auto holds = [](QChar c) {
        return (c >= u'0' && c <= u'9') || c == u'+' || c == u' ' || c == u'-' || c == u'(' || c == u')';
    };
    // Unfit characters are dropped from the input instead of the whole change being refused, so a
    // pasted number keeps its usable part. "138a0" with the cursor at 4 becomes "1380" with the
    // cursor at 3.
    QString kept;
    kept.reserve(input.size());
    int cursor = position;
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (holds(input.at(i))) {
            kept += input.at(i);
        } else if (i < position) {
            // Only a character dropped before the cursor moves it; one dropped behind it leaves it
            // where it was.
            --cursor;
        }
    }
    input = kept;
    position = cursor;
    // What remains is accepted even when empty or too short. This step limits the characters and
    // does not judge the number.
    return Acceptable;
}

AuthTextField::AuthTextField(Spec spec, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *labelRow = new QHBoxLayout();
    labelRow->setSpacing(8);
    m_label = new QLabel(this);
    m_label->setObjectName(spec.objectName + u"_label"_s);
    m_label->setStyleSheet(u"font-weight: 600;"_s);
    // Lets eventFilter() turn a click on the label into focus for the input.
    m_label->installEventFilter(this);
    labelRow->addWidget(m_label);
    m_note = new QLabel(this);
    m_note->setProperty("role", u"caption"_s);
    m_note->setVisible(false);
    m_note->setMinimumWidth(10);
    m_note->setObjectName(spec.objectName + u"_note"_s);
    // The note asks for no width of its own, so a long one cannot widen the form. It gets what the
    // row has left, and elideNote() cuts the text to that.
    m_note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_note->installEventFilter(this);
    labelRow->addWidget(m_note, 1);
    labelRow->addStretch(0);
    layout->addLayout(labelRow);

    m_edit = new AuthLineEdit(spec.icon, spec.prefix, this);
    m_edit->setObjectName(spec.objectName);
    if (spec.clearButton) m_edit->setClearButtonEnabled(true);
    if (spec.password) {
        m_edit->setEchoMode(QLineEdit::Password);
        // The action starts without an icon; updateToggle() sets it to suit the current echo mode.
        m_toggle = m_edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        m_toggle->setObjectName(spec.objectName + u"_toggle"_s);
        connect(m_toggle, &QAction::triggered, this, [this] {
            m_edit->setEchoMode(isMasked() ? QLineEdit::Normal : QLineEdit::Password);
            updateToggle();
        });
        updateToggle();
    }
    m_editRow = new QHBoxLayout();
    m_editRow->setContentsMargins(0, 0, 0, 0);
    m_editRow->setSpacing(10);
    m_editRow->addWidget(m_edit, 1);
    layout->addLayout(m_editRow);
    m_label->setBuddy(m_edit);

    m_error = new QLabel(this);
    m_error->setObjectName(spec.objectName + u"_error"_s);
    m_error->setWordWrap(true);
    m_error->setVisible(false);
    layout->addWidget(m_error);
    // A typed change makes an old complaint stale.
    connect(m_edit, &QLineEdit::textEdited, this, &AuthTextField::clearError);
    // Label and placeholder are the page's; the complaint, its colour and the
    // eye's colour are the field's.
    LiveView::follow(this, [this](const AppLocalizations &, const AppColors &colours) {
        m_error->setStyleSheet(u"color: %1; font-size: 12px;"_s.arg(colours.danger.name()));
        // m_message is a function of the language, so calling it again words the same complaint
        // anew without validating the text a second time.
        showMessage();
        updateToggle();
    });
}

void AuthTextField::addTrailingWidget(QWidget *widget)
{
    m_editRow->addWidget(widget);
}

void AuthTextField::setNote(const QString &note)
{
    // The tip keeps the whole note; the label shows what fits.
    m_note->setToolTip(note);
    m_note->setVisible(!note.isEmpty());
    elideNote();
}

// Cuts the note to the label's present width. The whole text is read from the tool tip, never from
// the label, so a label that grows gets its cut words back.
void AuthTextField::elideNote()
{
    m_note->setText(m_note->fontMetrics().elidedText(m_note->toolTip(), Qt::ElideRight, m_note->width()));
}

void AuthTextField::setTexts(const QString &label, const QString &placeholder)
{
    m_label->setText(label);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setAccessibleName(label);
}

void AuthTextField::setToggleTooltips(const QString &show, const QString &hide)
{
    m_showTip = show;
    m_hideTip = hide;
    updateToggle();
}

void AuthTextField::updateToggle()
{
    // Only password fields have a toggle, but the theme callback and setToggleTooltips() call this
    // for other fields too.
    if (!m_toggle) return;
    const QColor muted = AppTheme::colors(AppTheme::isDark()).textMuted;
    // Symbol and tip name what a click will do: the open eye while the text is masked, the crossed
    // one while it is readable.
    m_toggle->setIcon(AuthIcons::icon(isMasked() ? AuthIcon::eye : AuthIcon::eyeOff, muted, 18));
    m_toggle->setToolTip(isMasked() ? m_showTip : m_hideTip);
    m_toggle->setText(isMasked() ? m_showTip : m_hideTip);
}

bool AuthTextField::validate()
{
    // An empty function stands for a passed check, and a field without a validator passes as well.
    // The result is kept so that showMessage() can word it at any time.
    m_message = m_validator ? m_validator(m_edit->text()) : Message();
    showMessage();
    return !m_message;
}

void AuthTextField::clearError()
{
    m_message = nullptr;
    showMessage();
}

void AuthTextField::showMessage()
{
    m_error->setText(m_message ? m_message(AppLocalizations::of(this)) : QString());
    m_error->setVisible(bool(m_message));
}

bool AuthTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_label && event->type() == QEvent::MouseButtonPress) {
        // Focus goes to the input, and the press counts as handled, so it does not travel on to
        // the page behind.
        m_edit->setFocus(Qt::MouseFocusReason);
        return true;
    }
    // The width decides where the note is cut, so it is cut again after each resize. The event
    // itself continues on its normal way.
    if (watched == m_note && event->type() == QEvent::Resize) elideNote();
    return QWidget::eventFilter(watched, event);
}

// --- AuthErrorBanner ---------------------------------------------------------

AuthErrorBanner::AuthErrorBanner(QWidget *parent) : QFrame(parent)
{
    auto *layout = new QHBoxLayout(this);
    // The left margin of 40 leaves room for the symbol that paintEvent draws from x 12 to 30.
    layout->setContentsMargins(40, 10, 12, 10);
    m_text = new QLabel(this);
    m_text->setObjectName(u"auth_error_text"_s);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text, 1);
    setVisible(false);
    LiveView::follow(this, [this](const AppLocalizations &, const AppColors &colours) {
        m_text->setStyleSheet(u"color: %1;"_s.arg(colours.danger.name()));
        render();
    });
}

AuthErrorBanner::~AuthErrorBanner() = default;

void AuthErrorBanner::setMessage(const std::optional<QString> &message)
{
    m_message = message;
    // Another error (or none) is no longer the failure that was caught.
    if (m_failure && (!message || *message != m_failure->message())) m_failure.reset();
    render();
}

// Keeps a copy of the caught error so that the banner can word it in another language. It is kept
// only if the message already set is that error's own, so setMessage() has to come first;
// otherwise the plain message stays as it is.
void AuthErrorBanner::setFailure(const std::exception &error)
{
    const auto *api = dynamic_cast<const ApiException *>(&error);
    if (api && m_message && *m_message == api->message())
        m_failure = std::make_unique<ApiException>(*api);
    else
        m_failure.reset();
    render();
}

// A kept failure takes precedence over the plain message, because it can be worded in the current
// language. With neither, the text is empty.
void AuthErrorBanner::render()
{
    const QString text =
        m_failure ? m_failure->messageIn(AppLocalizations::of(this).isZh()) : m_message.value_or(QString());
    m_text->setText(text);
    // A text of blanks alone hides the banner too, so no empty red frame appears.
    setVisible(!text.trimmed().isEmpty());
}

QString AuthErrorBanner::message() const
{
    return m_text->text();
}

void AuthErrorBanner::paintEvent(QPaintEvent *)
{
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = colors.danger;
    fill.setAlphaF(colors.dark ? 0.16f : 0.08f);
    QColor border = colors.danger;
    border.setAlphaF(0.35f);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // The half-unit inset puts the 1 wide border on whole pixels and keeps it inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    AuthIcons::paint(p, AuthIcon::error, QRectF(12, (height() - 18) / 2.0, 18, 18), colors.danger);
}

// --- BusyButton ---------------------------------------------------------------

BusyButton::BusyButton(QWidget *parent) : QPushButton(parent)
{
    m_spin = new QVariantAnimation(this);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(900);
    // Runs until it is stopped, one turn in 900 milliseconds.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // A value that arrives while the button is idle must not put the ring back on it.
        if (!m_busy) return;
        // Read at each step, so the ring suits the button's present variant: white on a filled
        // one, the accent colour on others.
        const bool filled = property("variant").toString() == u"filled"_s;
        const QColor colour = filled ? QColor(Qt::white) : AppTheme::colors(AppTheme::isDark()).accent;
        setIcon(ringIcon(value.toReal(), colour));
    });
    setIconSize(QSize(18, 18));
}

void BusyButton::setLabels(const QString &label, const QString &busyLabel)
{
    m_label = label;
    m_busyLabel = busyLabel;
    refresh();
}

void BusyButton::setBusy(bool busy)
{
    // A repeated call with the same state changes nothing, so a running ring does not jump back to
    // its start.
    if (busy == m_busy) return;
    m_busy = busy;
    if (busy) {
        m_spin->start();
    } else {
        // Stopped before the icon is cleared, so that no further step draws a ring again.
        m_spin->stop();
        setIcon(QIcon());
    }
    refresh();
}

void BusyButton::refresh()
{
    setText(buttonLabel(m_busy ? m_busyLabel : m_label));
    setAccessibleName(m_busy ? m_busyLabel : m_label);
    // Gives the button a ring at angle 0 when the animation has not set one yet, so that the busy
    // text does not appear without it.
    if (m_busy && icon().isNull()) setIcon(ringIcon(0, Qt::white));
}

// --- AuthHeader ---------------------------------------------------------------

namespace {

class IconTile : public QWidget
{
public:
    IconTile(AuthIcon icon, QWidget *parent) : QWidget(parent), m_icon(icon) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The tile takes the app's seed colour in light and dark themes alike, which lets the
        // symbol stay white.
        p.setBrush(QColor::fromRgb(AppTheme::kSeed));
        p.drawRoundedRect(QRectF(rect()), 18, 18);
        AuthIcons::paint(p, m_icon, QRectF(16, 16, 32, 32), Qt::white);
    }

private:
    AuthIcon m_icon;
};

} // namespace

AuthHeader::AuthHeader(AuthIcon icon, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new IconTile(icon, this), 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    m_title = new QLabel(this);
    m_title->setObjectName(u"auth_header_title"_s);
    m_title->setProperty("role", u"title"_s);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    m_subtitle = new QLabel(this);
    m_subtitle->setProperty("role", u"muted"_s);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setWordWrap(true);
    layout->addWidget(m_subtitle);
}

void AuthHeader::setTexts(const QString &title, const QString &subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
}

// --- AuthPage -----------------------------------------------------------------

AuthPage::AuthPage(bool hasBackBar, QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new QWidget(this);
    auto *bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(8, 8, 8, 0);
    m_back = new QPushButton(m_bar);
    m_back->setObjectName(u"btn_auth_back"_s);
    m_back->setProperty("variant", u"icon"_s);
    m_back->setIconSize(QSize(20, 20));
    LiveView::follow(m_back, [this](const AppLocalizations &, const AppColors &colours) {
        m_back->setIcon(AuthIcons::icon(AuthIcon::back, colours.text, 20));
    });
    m_back->setCursor(Qt::PointingHandCursor);
    // Going back ends the page with no result, which tells it apart from a page that finished with
    // a text.
    connect(m_back, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    bar->addWidget(m_back);
    bar->addStretch(1);
    outer->addWidget(m_bar);
    m_bar->setVisible(hasBackBar);

    QScrollArea *scroll = createVerticalScrollArea(this);
    auto *content = new QWidget(scroll);
    content->setObjectName(u"scroll_content"_s);
    auto *vertical = new QVBoxLayout(content);
    vertical->setContentsMargins(20, 16, 20, 24);
    auto *centre = new QHBoxLayout();
    centre->setContentsMargins(0, 0, 0, 0);
    auto *columnBox = new QWidget(content);
    // The column follows the window's width up to this limit; beyond it the stretches on both
    // sides keep it centred.
    columnBox->setMaximumWidth(kMaxWidth);
    m_column = new QVBoxLayout(columnBox);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    centre->addStretch(0);
    centre->addWidget(columnBox, 1);
    centre->addStretch(0);
    // Short forms sit in the middle of the window; long ones scroll from the top.
    vertical->addStretch(1);
    vertical->addLayout(centre);
    vertical->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
}

void AuthPage::setBackTooltip(const QString &tip)
{
    m_back->setToolTip(tip);
    m_back->setAccessibleName(tip);
}

void AuthPage::setBackVisible(bool visible)
{
    m_bar->setVisible(visible);
}

void AuthPage::finish(std::optional<QString> result)
{
    if (m_finished) return;
    // Set before the signal goes out, so a slot that calls finish() again is ignored like a second
    // click.
    m_finished = true;
    emit finished(std::move(result));
}

void AuthPage::mousePressEvent(QMouseEvent *event)
{
    // A click on an empty part of the page takes the focus from its input. Focus held outside this
    // page is left alone.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    QWidget::mousePressEvent(event);
}

void AuthPage::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::colors(AppTheme::isDark()).background);
    QWidget::paintEvent(event);
}

// Puts the text and its link side by side in the middle of a new row. Both widgets become children
// of the row, which then deletes them with itself.
QWidget *createAuthLinkRow(QLabel *lead, QPushButton *link, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    lead->setParent(row);
    lead->setProperty("role", u"muted"_s);
    layout->addWidget(lead);
    link->setParent(row);
    link->setProperty("variant", u"link"_s);
    link->setCursor(Qt::PointingHandCursor);
    layout->addWidget(link);
    layout->addStretch(1);
    return row;
}
