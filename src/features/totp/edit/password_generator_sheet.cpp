/*
 * Generates passwords from a length and a choice of character sets, and shows each with its
 * strength. The controls change the options, a change of options makes a new password, and one
 * refresh then writes options, password and copied mark back to the widgets. The widgets therefore
 * follow the state and do not hold it. Copying runs as a coroutine that can outlast the sheet, so
 * it checks a guarded pointer after waiting. The same sheet serves as a picker, which returns the
 * password, and as a standalone tool, which also copies it after closing.
 */
#include "features/totp/edit/password_generator_sheet.h"

#include "core/localization/app_localizations.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/utils/detached_task.h"
#include "features/totp/edit/editor_dialogs.h"
#include "widgets/app_toast.h"
#include "widgets/centered_scroll.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

// Milliseconds from setting the copied mark to the timer call that clears it.
constexpr int kCopiedMs = 1600;

// `from` at 0, `to` at 1, alpha included.
QColor blend(const QColor &from, const QColor &to, double t)
{
    // Plain linear steps per channel: from 0.2 to 0.6 at t = 0.5 gives 0.4.
    const auto at = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(at(from.redF(), to.redF()), at(from.greenF(), to.greenF()), at(from.blueF(), to.blueF()),
                            at(from.alphaF(), to.alphaF()));
}

QColor strengthColour(PasswordStrength strength)
{
    // Weak leaves the switch and takes the red below, so the function returns a colour for a value
    // outside the listed ones too. strengthLabel is built the same way, and a new strength needs a
    // case in both.
    switch (strength) {
    case PasswordStrength::veryStrong:
        return QColor(0x10, 0xB9, 0x81);
    case PasswordStrength::strong:
        return QColor(0x22, 0xC5, 0x5E);
    case PasswordStrength::medium:
        return QColor(0xF5, 0x9E, 0x0B);
    case PasswordStrength::weak:
        break;
    }
    return QColor(0xEF, 0x44, 0x44);
}

QString strengthLabel(const AppLocalizations &tr, PasswordStrength strength)
{
    switch (strength) {
    case PasswordStrength::veryStrong:
        return tr.strengthVeryStrong();
    case PasswordStrength::strong:
        return tr.strengthStrong();
    case PasswordStrength::medium:
        return tr.strengthMedium();
    case PasswordStrength::weak:
        break;
    }
    return tr.strengthWeak();
}

// The password as rich text: digits blue, symbols orange, capitals strong,
// lower case softer, in a monospace face that shrinks with the length.
QString colouredPassword(const QString &password, bool dark)
{
    const qsizetype n = password.size();
    // The steps are at 16, 20 and 24 characters: a password of 16 is drawn at 18px, one of 17 at
    // 16px, one of 24 at 14.5px and anything longer at 13px. The letter spacing tightens at the
    // same lengths.
    const double size = n <= 16 ? 18 : n <= 20 ? 16 : n <= 24 ? 14.5 : 13;
    const double spacing = n <= 16 ? 1.2 : n <= 20 ? 0.8 : n <= 24 ? 0.4 : 0.2;
    QString html = u"<span style=\"font-family: 'DejaVu Sans Mono', monospace; font-size: %1px; "
                   u"letter-spacing: %2px;\">"_s.arg(size)
                       .arg(spacing);
    for (QChar c : password) {
        QString colour;
        int weight;
        // The order of the tests matters. Digits go first, then whatever is not an ASCII letter or
        // digit counts as a symbol, then capitals; only lower-case ASCII letters are left for the
        // last branch.
        if (c >= u'0' && c <= u'9') {
            colour = u"#3B82F6"_s;
            weight = 700;
        } else if (!(c.isLetterOrNumber() && c.unicode() < 128)) {
            colour = u"#F97316"_s;
            weight = 800;
        } else if (c >= u'A' && c <= u'Z') {
            colour = dark ? u"#FFFFFF"_s : u"#0F172A"_s;
            weight = 700;
        } else {
            colour = dark ? u"#CBD5E1"_s : u"#334155"_s;
            weight = 600;
        }
        // Escaping is needed because the label reads rich text: a "<" or "&" in the password would
        // otherwise be taken as markup.
        html += u"<span style=\"color: %1; font-weight: %2;\">%3</span>"_s.arg(colour).arg(weight).arg(
            QString(c).toHtmlEscaped());
    }
    return html + u"</span>"_s;
}

} // namespace

// Four segments 4 apart; the first round(fraction x 4) in the strength colour,
// the others grey. A change of colour runs over 250 ms.
class StrengthBar : public QWidget
{
public:
    static constexpr int kColourMs = 250;

    explicit StrengthBar(QWidget *parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
    {
        setFixedHeight(6);
        m_animation->setDuration(kColourMs);
        // The animation runs a bare 0 to 1 progress; the colours are mixed from it when a segment
        // is painted, so one animation serves all four segments.
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_progress = value.toDouble();
            update();
        });
    }
    // Lights the first `lit` segments and blends from what is on screen now to the new colours.
    // With lit = 3, segments 0 to 2 take `colour` and segment 3 the grey outline.
    void set(int lit, const QColor &colour)
    {
        const QColor grey = AppTheme::colors(AppTheme::isDark()).outline;
        std::array<QColor, 4> target;
        for (int i = 0; i < 4; ++i)
            target[i] = i < lit ? colour : grey;
        m_lit = lit;
        // refresh() calls this for each new password, mostly with the same colours. Returning here
        // lets a blend in progress run on instead of starting again.
        if (target == m_to) return;
        // The colours shown now must be read before m_to is overwritten, because segmentColour
        // mixes them from m_from, m_to and m_progress. A change in the middle of a blend thus goes
        // on from the mixed colour without a jump.
        for (int i = 0; i < 4; ++i)
            m_from[i] = segmentColour(i);
        m_to = target;
        m_animation->stop();
        // On the first call there is no earlier colour and m_from[0] is invalid, and a hidden bar
        // has nobody to animate for. In both cases the target is shown at once.
        if (isVisible() && m_from[0].isValid()) {
            m_progress = 0;
            m_animation->start();
        } else {
            m_progress = 1;
        }
        update();
    }
    int lit() const { return m_lit; }
    // The colour segment `i` shows now.
    QColor segmentColour(int i) const
    {
        if (m_progress >= 1 || !m_from[i].isValid()) return m_to[i];
        return blend(m_from[i], m_to[i], m_progress);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Three gaps of 4 make the 12: at a width of 212 each segment is 50 wide, and they start
        // at 0, 54, 108 and 162.
        const double w = (width() - 12) / 4.0;
        for (int i = 0; i < 4; ++i) {
            p.setBrush(segmentColour(i));
            p.drawRoundedRect(QRectF(i * (w + 4), 0, w, height()), 3, 3);
        }
    }

private:
    int m_lit = 0;
    // Colours at the start of the current blend. They are invalid until set() has run with earlier
    // colours to start from.
    std::array<QColor, 4> m_from;
    std::array<QColor, 4> m_to;
    // 0 shows m_from and 1 shows m_to. It starts at 1 so that nothing is mixed before the first
    // change.
    double m_progress = 1;
    QVariantAnimation *m_animation;
};

namespace {

// One character set's card: a check box, the set's name and a monospace
// sample; orange tint and border while on. Turning on or off runs over 180 ms.
class SetCard : public QAbstractButton
{
public:
    static constexpr int kCheckMs = 180;

    SetCard(const QString &sample, QWidget *parent)
        : QAbstractButton(parent), m_sample(sample), m_animation(new QVariantAnimation(this))
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumHeight(56);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_animation->setDuration(kCheckMs);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_on = value.toDouble();
            update();
        });
        // Reacts to the checked state, not to the click, so it also runs when the sheet sets the
        // state from its options. A card that is not visible jumps straight to the end value.
        connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
            m_animation->stop();
            if (!isVisible()) {
                m_on = checked ? 1 : 0;
                update();
                return;
            }
            // Starts from the value shown now: a card switched off while at 0.6 runs from 0.6 down
            // to 0 instead of jumping to 1 first.
            m_animation->setStartValue(m_on);
            m_animation->setEndValue(checked ? 1.0 : 0.0);
            m_animation->start();
        });
    }
    QSize sizeHint() const override { return {160, 56}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = AppTheme::colors(AppTheme::isDark());
        const QColor orange(0xEE, 0x6C, 0x38);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = orange;
        tint.setAlphaF(0.08f);
        // Orange with no alpha, not plain transparent: the blend then changes only the opacity,
        // and the box does not pass through a darker tone on its way.
        QColor clearOrange = orange;
        clearOrange.setAlphaF(0);
        p.setBrush(blend(c.surfaceVariant, tint, m_on));
        // Keyboard focus shows the full orange border even on a card that is off; the width still
        // follows m_on, from 1 to 1.5.
        p.setPen(QPen(hasFocus() ? orange : blend(c.outline, orange, m_on), 1 + 0.5 * m_on));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        const QRectF box(12, (height() - 20) / 2.0, 20, 20);
        p.setBrush(blend(clearOrange, orange, m_on));
        p.setPen(QPen(blend(c.textMuted, orange, m_on), 1.5));
        p.drawRoundedRect(box, 5, 5);
        if (m_on > 0) {
            // The check mark fades in with the turn. Opacity goes back to 1 afterwards, or the
            // name and sample below would be drawn faded as well.
            p.setOpacity(m_on);
            EditorIcons::paint(p, EditorIcon::check, box.adjusted(2, 2, -2, -2), Qt::white);
            p.setOpacity(1);
        }
        QFont font = this->font();
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(c.text);
        // The text starts 10 to the right of the box, which ends at 32, and the width leaves 8
        // free at the right edge.
        const QRectF textBox(42, 8, width() - 50, 20);
        p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font).elidedText(text(), Qt::ElideRight, int(textBox.width())));
        QFont mono(u"DejaVu Sans Mono"_s);
        mono.setPixelSize(11);
        p.setFont(mono);
        p.setPen(c.textMuted);
        p.drawText(QRectF(42, 28, width() - 50, 18), Qt::AlignLeft | Qt::AlignVCenter, m_sample);
    }

private:
    QString m_sample;
    // 0 off, 1 on; in between while turning.
    double m_on = 0;
    QVariantAnimation *m_animation;
};

QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("role", u"box"_s);
    return frame;
}

} // namespace

// Lays out the widgets, registers the language and theme callback, connects the controls and only
// then makes the first password. `random` is kept and handed to each generation, so a caller can
// supply its own source of numbers.
PasswordGeneratorSheet::PasswordGeneratorSheet(bool isPicker, QWidget *parent, PasswordGenerator::RandomBelow random)
    : QWidget(parent), m_isPicker(isPicker), m_random(std::move(random)), m_passwordLabel(new QLabel()), m_bar(nullptr),
      m_strengthPill(new QLabel()), m_lengthPill(new QLabel()), m_slider(new QSlider(Qt::Horizontal))
{
    setObjectName(u"password_generator_sheet"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea *scroll = createVerticalScrollArea(this);
    outer->addWidget(scroll);
    auto *body = new QWidget(scroll);
    // Kept for sizeHint(), which reports the height of the content inside the scroll area.
    m_body = body;
    body->setObjectName(u"scroll_content"_s);
    scroll->setWidget(body);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);

    QPushButton *close = nullptr;
    layout->addWidget(EditorWidgets::header(EditorIcon::shield, &AppLocalizations::passwordGenerator,
                                            &AppLocalizations::close, u"generator"_s, body, &close));
    connect(close, &QPushButton::clicked, this, [this] { Overlay::close(this); });

    // The password, regenerate and copy, the strength.
    QFrame *passwordCard = card(body);
    auto *passwordLayout = new QVBoxLayout(passwordCard);
    passwordLayout->setContentsMargins(14, 12, 10, 12);
    auto *passwordRow = new QHBoxLayout();
    auto *passwordScroll = new QScrollArea(passwordCard);
    passwordScroll->setFrameShape(QFrame::NoFrame);
    passwordScroll->setWidgetResizable(true);
    // A password wider than the card scrolls sideways only; the label has a fixed height and needs
    // no vertical bar.
    passwordScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    passwordScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    passwordScroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    m_passwordLabel->setObjectName(u"generator_password"_s);
    m_passwordLabel->setTextFormat(Qt::RichText);
    m_passwordLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_passwordLabel->setFixedHeight(34);
    passwordScroll->setWidget(m_passwordLabel);
    passwordScroll->setFixedHeight(44);
    passwordRow->addWidget(passwordScroll, 1);
    QPushButton *regenerateButton = EditorWidgets::iconButton(EditorIcon::refresh, &AppLocalizations::regenerate,
                                                              u"generator_regenerate"_s, passwordCard);
    // Its icon shows the copied state, so it is drawn here, not by the helper.
    m_copyButton = new QPushButton(passwordCard);
    m_copyButton->setObjectName(u"generator_copy"_s);
    m_copyButton->setProperty("variant", u"icon"_s);
    m_copyButton->setIconSize(QSize(20, 20));
    m_copyButton->setCursor(Qt::PointingHandCursor);
    m_copyButton->setAutoDefault(false);
    passwordRow->addWidget(regenerateButton);
    passwordRow->addWidget(m_copyButton);
    passwordLayout->addLayout(passwordRow);
    auto *strengthRow = new QHBoxLayout();
    m_bar = new StrengthBar(passwordCard);
    m_bar->setObjectName(u"generator_strength_bar"_s);
    strengthRow->addWidget(m_bar, 1);
    m_strengthPill->setObjectName(u"generator_strength"_s);
    strengthRow->addWidget(m_strengthPill);
    passwordLayout->addLayout(strengthRow);
    layout->addWidget(passwordCard);

    // Length.
    QFrame *lengthCard = card(body);
    auto *lengthLayout = new QVBoxLayout(lengthCard);
    lengthLayout->setContentsMargins(14, 10, 14, 10);
    auto *lengthRow = new QHBoxLayout();
    auto *ruler = new QLabel(lengthCard);
    lengthRow->addWidget(ruler);
    auto *lengthTitle = new QLabel(lengthCard);
    lengthTitle->setStyleSheet(u"font-weight: 600;"_s);
    lengthRow->addWidget(lengthTitle, 1);
    m_minus = EditorWidgets::iconButton(EditorIcon::minus, &AppLocalizations::passwordLength,
                                        u"generator_length_minus"_s, lengthCard, 18);
    m_plus = EditorWidgets::iconButton(EditorIcon::plus, &AppLocalizations::passwordLength, u"generator_length_plus"_s,
                                       lengthCard, 18);
    m_lengthPill->setObjectName(u"generator_length"_s);
    m_lengthPill->setAlignment(Qt::AlignCenter);
    m_lengthPill->setMinimumWidth(64);
    lengthRow->addWidget(m_minus);
    lengthRow->addWidget(m_lengthPill);
    lengthRow->addWidget(m_plus);
    lengthLayout->addLayout(lengthRow);
    m_slider->setObjectName(u"generator_length_slider"_s);
    // Setting the range can move the slider's value. The valueChanged connection is made further
    // down, so this does not reach setLength and leaves the length in m_options alone; refresh()
    // later moves the slider to it.
    m_slider->setRange(PasswordGenerator::kMinLength, PasswordGenerator::kMaxLength);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    lengthLayout->addWidget(m_slider);
    layout->addWidget(lengthCard);

    // Character rules.
    auto *rules = new QLabel(body);
    rules->setStyleSheet(u"font-weight: 700;"_s);
    layout->addWidget(rules);
    auto *grid = new QGridLayout();
    grid->setSpacing(10);
    // The order of this table fixes the index of each card. The titles in the callback below and
    // the order array in refresh() rely on the same sequence, so a set added or moved here must be
    // changed in both.
    const struct
    {
        PasswordCharSet set;
        QString sample;
        QString name;
    } sets[] = {
        {PasswordCharSet::uppercase, u"A-Z"_s, u"generator_set_uppercase"_s},
        {PasswordCharSet::lowercase, u"a-z"_s, u"generator_set_lowercase"_s},
        {PasswordCharSet::digits, u"0-9"_s, u"generator_set_digits"_s},
        {PasswordCharSet::symbols, u"!@#%..."_s, u"generator_set_symbols"_s},
    };
    for (int i = 0; i < 4; ++i) {
        auto *setCard = new SetCard(sets[i].sample, body);
        setCard->setObjectName(sets[i].name);
        const PasswordCharSet set = sets[i].set;
        // The card's own checked state follows the options, never the click.
        connect(setCard, &QAbstractButton::clicked, this, [this, set] { toggle(set); });
        // Two cards to a row: index 2 goes to row 1, column 0.
        grid->addWidget(setCard, i / 2, i % 2);
        m_setCards.append(setCard);
    }
    layout->addLayout(grid);
    layout->addStretch(1);

    const TableText confirmText = [isPicker](const AppLocalizations &texts) {
        return isPicker ? texts.useThisPassword() : texts.copyAndClose();
    };
    QPushButton *confirm = EditorWidgets::button(confirmText, u"filled"_s, u"generator_confirm"_s, body);
    confirm->setMinimumHeight(48);
    layout->addWidget(confirm);
    // The password, its length and the chosen sets stay; the words, the
    // password's colours and the accent follow a switch.
    LiveView::follow(this, [=, this](const AppLocalizations &texts, const AppColors &c) {
        m_copyButton->setToolTip(texts.copyPassword());
        m_copyButton->setAccessibleName(texts.copyPassword());
        ruler->setPixmap(EditorIcons::icon(EditorIcon::ruler, c.accent, 20).pixmap(20, 20));
        lengthTitle->setText(texts.passwordLength());
        QColor pillTint = c.accent;
        pillTint.setAlphaF(0.12f);
        m_lengthPill->setStyleSheet(u"background: %1; color: %2; border-radius: 10px; padding: 3px 10px; "
                                    u"font-weight: 700;"_s.arg(pillTint.name(QColor::HexArgb), c.accent.name()));
        m_slider->setAccessibleName(texts.passwordLength());
        rules->setText(texts.characterRules());
        const QString setTitles[] = {texts.uppercaseLetters(), texts.lowercaseLetters(), texts.numbersDigits(),
                                     texts.symbolsChars()};
        for (qsizetype i = 0; i < m_setCards.size() && i < qsizetype(std::size(setTitles)); ++i) {
            m_setCards.at(i)->setText(setTitles[i]);
            m_setCards.at(i)->setAccessibleName(setTitles[i]);
            m_setCards.at(i)->update();
        }
        confirm->setIcon(EditorIcons::icon(isPicker ? EditorIcon::checkCircle : EditorIcon::copy, c.onAccent, 18));
        // The password's HTML and the pill's style carry fixed colours and translated words, so
        // they have to be built again after a switch.
        refresh();
    });

    connect(regenerateButton, &QPushButton::clicked, this, &PasswordGeneratorSheet::regenerate);
    connect(m_copyButton, &QPushButton::clicked, this, &PasswordGeneratorSheet::copy);
    // Buttons and slider all go through setLength, which keeps the limits in one place.
    connect(m_minus, &QPushButton::clicked, this, [this] { setLength(m_options.length - 1); });
    connect(m_plus, &QPushButton::clicked, this, [this] { setLength(m_options.length + 1); });
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { setLength(value); });
    // Both uses close with the password; copying for the standalone tool is left to show().
    connect(confirm, &QPushButton::clicked, this, [this] { Overlay::close(this, m_password); });

    // Comes last because it ends in refresh(), which writes to the bar, the pills, the slider and
    // the four cards, so they must exist by now.
    regenerate();
}

QSize PasswordGeneratorSheet::sizeHint() const
{
    return m_body->sizeHint();
}

void PasswordGeneratorSheet::setLength(int length)
{
    // Clamps first and then compares, so a step below the minimum or above the maximum ends as no
    // change and keeps the current password.
    length = std::clamp(length, PasswordGenerator::kMinLength, PasswordGenerator::kMaxLength);
    if (length == m_options.length) return;
    m_options.length = length;
    regenerate();
}

void PasswordGeneratorSheet::toggle(PasswordCharSet set)
{
    bool changed = false;
    // `changed` tells whether the options took the click. If they did not, the password must stay
    // as it is.
    m_options = PasswordGenerator::toggled(m_options, set, &changed);
    if (changed) {
        regenerate();
    } else {
        // The click has already flipped the card's own checked state; refresh() sets it back to
        // what the options say.
        refresh();
    }
}

void PasswordGeneratorSheet::regenerate()
{
    m_password = PasswordGenerator::generate(m_options, m_random);
    // Must be cleared before refresh(), which ends by drawing the copy button from this flag. A
    // new password has not been copied yet.
    m_copied = false;
    refresh();
}

// Brings each dependent widget in line with m_options, m_password and m_copied. It makes no
// password itself, so it can be called at will, as the theme callback does.
void PasswordGeneratorSheet::refresh()
{
    const AppLocalizations tr = AppLocalizations::of(this);
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    m_passwordLabel->setText(colouredPassword(m_password, c.dark));
    m_passwordLabel->setAccessibleName(m_password);
    // The strength comes from the options and not from the characters drawn, so regenerating with
    // the same options leaves bar and pill unchanged.
    const PasswordStrength strength = PasswordGenerator::strength(m_options);
    const QColor colour = strengthColour(strength);
    m_bar->set(PasswordGenerator::litSegments(strength), colour);
    QColor pillTint = colour;
    pillTint.setAlphaF(0.12f);
    m_strengthPill->setText(u"\u25CF "_s + strengthLabel(tr, strength));
    m_strengthPill->setStyleSheet(
        u"color: %1; background: %2; border-radius: 9px; padding: 2px 8px; "
        u"font-size: 12px; font-weight: 600;"_s.arg(colour.name(), pillTint.name(QColor::HexArgb)));
    m_lengthPill->setText(tr.lengthChars(m_options.length));
    m_minus->setEnabled(m_options.length > PasswordGenerator::kMinLength);
    m_plus->setEnabled(m_options.length < PasswordGenerator::kMaxLength);
    if (m_slider->value() != m_options.length) {
        // The slider is only catching up with the options here, so its signal is held back and
        // does not call setLength again.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(m_options.length);
    }
    // Same sequence as the cards were made in. Setting a state a card already has emits no toggled
    // signal, so only the cards that really change animate.
    const PasswordCharSet order[] = {PasswordCharSet::uppercase, PasswordCharSet::lowercase, PasswordCharSet::digits,
                                     PasswordCharSet::symbols};
    for (int i = 0; i < 4; ++i)
        m_setCards[i]->setChecked(m_options.isOn(order[i]));
    // Draws the copy button again with the flag as it is, since its muted colour depends on the
    // theme.
    setCopied(m_copied);
}

void PasswordGeneratorSheet::setCopied(bool copied)
{
    m_copied = copied;
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    m_copyButton->setIcon(copied ? EditorIcons::icon(EditorIcon::check, QColor(0x10, 0xB9, 0x81), 20)
                                 : EditorIcons::icon(EditorIcon::copy, c.textMuted, 20));
    m_copyButton->setProperty("copied", copied);
}

void PasswordGeneratorSheet::copy()
{
    startOwned(this, copyTask(QPointer<PasswordGeneratorSheet>(this), m_password), "password generator copy");
}

// A static coroutine that takes the sheet as a guarded pointer and the password by value: both
// live in the coroutine's frame, while the sheet may be destroyed or hold another password when
// the wait ends.
QCoro::Task<> PasswordGeneratorSheet::copyTask(QPointer<PasswordGeneratorSheet> self, QString password)
{
    const bool copied = co_await ClipboardGuardService::instance().copySensitive(password);
    // The sheet was closed during the wait, so there is nothing left to mark or to show a message
    // on.
    if (!self) co_return;
    if (!copied) {
        AppToast::showError(self, AppToast::Text(&AppLocalizations::failure));
        co_return;
    }
    // A regeneration since the copy cleared the mark; the copy is of an old password.
    if (self->m_password != password) co_return;
    self->setCopied(true);
    // The sheet is also the timer's context object, so the call is dropped when the sheet is
    // destroyed first.
    QTimer::singleShot(kCopiedMs, self, [self] {
        if (self) self->setCopied(false);
    });
}

QCoro::Task<std::optional<QString>> PasswordGeneratorSheet::show(QWidget *context, bool isPicker)
{
    // The caller's widget can go away during either of the two waits below, so it is checked again
    // before a message is shown on it.
    QPointer<QWidget> caller(context);
    auto *sheet = new PasswordGeneratorSheet(isPicker, context);
    const std::optional<QVariant> answer = co_await AdaptiveModalSheet::show(context, sheet, 540);
    // Closed without confirming: nothing is copied and no password is returned.
    if (!answer) co_return std::nullopt;
    const QString password = answer->toString();
    // The standalone tool copies only after the sheet has closed, so the outcome is shown on the
    // caller's widget. A picker leaves the clipboard alone.
    if (!isPicker) {
        const bool copied = co_await ClipboardGuardService::instance().copySensitive(password);
        if (caller) {
            if (copied) {
                AppToast::showSuccess(caller, AppToast::Text(&AppLocalizations::copied));
            } else {
                AppToast::showError(caller, AppToast::Text(&AppLocalizations::failure));
            }
        }
    }
    // The password is returned even if copying failed; the caller learns of that failure only
    // through the message.
    co_return password;
}
