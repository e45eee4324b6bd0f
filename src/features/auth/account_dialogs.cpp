/*
 * Builds the content of three account questions and shows each one in an overlay, handing the
 * answer back to the awaiting caller. A create() assembles a widget whose buttons call
 * Overlay::close with a value. The matching show() awaits Overlay::show and turns that value, or
 * its absence, into the typed result. Texts are set inside LiveView::follow callbacks, so an open
 * dialog follows a change of language, while the painted parts look up the theme's colours at each
 * paint.
 */
#include "features/auth/account_dialogs.h"

#include "core/localization/app_localizations.h"
#include "features/auth/auth_icons.h"
#include "widgets/app_icons.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// A symbol in one or two tinted rings, in a colour of the theme.
class RingedIcon : public QWidget
{
public:
    // A name rather than a colour, because the colour belongs to the theme in force and is looked
    // up at each paint.
    enum class Tone { danger, accent };

    RingedIcon(AuthIcon icon, Tone tone, bool twoRings, QWidget *parent)
        : QWidget(parent), m_icon(icon), m_tone(tone), m_twoRings(twoRings)
    {
        // Both sides are equal, so that the ellipses drawn to the widget's edges come out as
        // circles.
        setFixedSize(twoRings ? 72 : 52, twoRings ? 72 : 52);
    }

protected:
    // Paints the rings from the outside in and the symbol last, in the full colour over the faint
    // ones.
    void paintEvent(QPaintEvent *) override
    {
        const AppColors colors = AppTheme::colors(AppTheme::isDark());
        const QColor colour = m_tone == Tone::danger ? colors.danger : colors.accent;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor outer = colour;
        outer.setAlphaF(0.08f);
        QColor inner = colour;
        inner.setAlphaF(0.16f);
        const QRectF box(rect());
        if (m_twoRings) {
            p.setBrush(outer);
            p.drawEllipse(box);
            p.setBrush(inner);
            // The inner ring lies over the outer one, 10 in from each side: a box of 72 leaves a
            // disc of 52, the same size as the single ring of the other form.
            p.drawEllipse(box.adjusted(10, 10, -10, -10));
        } else {
            p.setBrush(inner);
            p.drawEllipse(box);
        }
        // The symbol's side follows the widget's size: about 30 in the box of 72 and about 22 in
        // the box of 52. Taking half of it off the centre point gives its top left corner.
        const qreal icon = box.width() * 0.42;
        AuthIcons::paint(p, m_icon, QRectF(box.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)), colour);
    }

private:
    AuthIcon m_icon;
    Tone m_tone;
    bool m_twoRings;
};

// A framed card that answers with its value when clicked or activated by key.
class SwitchChoiceCard : public QPushButton
{
public:
    // The button's own text stays empty. Two child labels carry the words, since a push button
    // does not wrap its text, and paintEvent draws the rest of the card.
    SwitchChoiceCard(AuthIcon icon, bool accent, QWidget *parent) : QPushButton(parent), m_icon(icon), m_accent(accent)
    {
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(u"QPushButton { background: transparent; border: none; padding: 0; text-align: left; }"_s);
        auto *layout = new QVBoxLayout(this);
        // The wide left margin keeps the words clear of the symbol, which paintEvent draws from x
        // 16 to 38, so 14 are left between them.
        layout->setContentsMargins(52, 12, 14, 12);
        layout->setSpacing(3);
        m_title = new QLabel(this);
        m_title->setWordWrap(true);
        // Mouse events go past the label to the button beneath, so a press on the words is a press
        // on the card. The subtitle needs the same.
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_sub = new QLabel(this);
        m_sub->setWordWrap(true);
        m_sub->setProperty("role", u"caption"_s);
        m_sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_title);
        layout->addWidget(m_sub);
    }

    // The dialog's setter calls it with every switch.
    void apply(const QString &title, const QString &subtitle, const AppColors &colors)
    {
        // With no button text of its own, the card has to tell a screen reader its name and
        // description here.
        setAccessibleName(title);
        setAccessibleDescription(subtitle);
        m_title->setText(title);
        m_sub->setText(subtitle);
        m_title->setStyleSheet(u"font-weight: 700; color: %1;"_s.arg((m_accent ? colors.accent : colors.text).name()));
        // New words can change the height the layout asks for, so the minimum is renewed with each
        // text and the parent layout is told to measure again.
        setMinimumHeight(layout()->sizeHint().height());
        updateGeometry();
    }

    // The base class would measure its own text and icon, which are empty here; the layout knows
    // the size of the labels.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    // The labels wrap, so a narrower card needs more height. The layout works that out for the
    // width offered.
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    // Draws the card without calling the base class, so hover and focus show only through what is
    // painted here. The labels are child widgets and appear on top.
    void paintEvent(QPaintEvent *) override
    {
        const AppColors colors = AppTheme::colors(AppTheme::isDark());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_accent ? colors.accent : colors.surfaceVariant;
        // The accent card is a faint tint that grows from 8 to 14 percent under the mouse. The
        // other card is filled solid and does not react to hovering.
        fill.setAlphaF(m_accent ? (underMouse() ? 0.14f : 0.08f) : 1.0f);
        QColor border = m_accent ? colors.accent : colors.outline;
        // Keyboard focus is shown on both cards by an accent border of double width.
        if (hasFocus()) border = colors.accent;
        p.setPen(QPen(border, hasFocus() ? 2 : 1));
        p.setBrush(fill);
        // A pen is centred on its path, so the 2 wide focus border reaches 1 beyond it. The inset
        // of 1 keeps that inside the widget instead of cut off at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        // Centred by height: half of the symbol's 22 is taken off the middle of the card.
        AuthIcons::paint(p, m_icon, QRectF(16, height() / 2.0 - 11, 22, 22),
                         m_accent ? colors.accent : colors.textMuted);
    }
    void enterEvent(QEnterEvent *event) override
    {
        // paintEvent reads underMouse() for the fill, so the card must be painted again when the
        // pointer comes in.
        update();
        QPushButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        // Takes the hover tint away again, for the same reason as in enterEvent.
        update();
        QPushButton::leaveEvent(event);
    }

private:
    AuthIcon m_icon;
    bool m_accent;
    QLabel *m_title;
    QLabel *m_sub;
};

// A wrapping, centred label for a dialog's title or message. Plain text matters because the logout
// question contains the account's name, and characters that look like markup must appear as they
// are.
QLabel *centredText(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// One answer button of a two-way question.
struct AccountDialogAnswer
{
    QString objectName;
    // A row of the tables, read again at each language switch.
    QString (AppLocalizations::*label)() const;
    QString variant;
};

// The two answers side by side under the question, each closing the dialog
// with its value: `no` with false, `yes` with true.
void accountDialogAnswers(QWidget *box, QVBoxLayout *layout, const AccountDialogAnswer &no,
                          const AccountDialogAnswer &yes)
{
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    // The loop runs over the addresses of the two parameters, which lets the body tell `yes` from
    // `no` by comparing pointers. `no` is added first.
    for (const AccountDialogAnswer *answer : {&no, &yes}) {
        auto *button = new QPushButton(box);
        button->setObjectName(answer->objectName);
        button->setProperty("variant", answer->variant);
        // The label's member pointer is copied into the callback. `answer` points at a parameter
        // the caller made for this call, which is gone by the time a later language switch runs
        // the callback.
        LiveView::follow(button, [button, label = answer->label](const AppLocalizations &texts, const AppColors &) {
            button->setText(buttonLabel((texts.*label)()));
            button->setAccessibleName((texts.*label)());
        });
        button->setCursor(Qt::PointingHandCursor);
        // Equal stretch shares the spare width evenly between the two buttons.
        buttons->addWidget(button, 1);
        // Worked out now and captured by value, because `answer` must not be used after this
        // function has returned.
        const bool value = answer == &yes;
        // The value travels through the overlay as a QVariant and comes out of the Overlay::show
        // that show() awaits. With `box` as the context, the connection ends when the box is
        // destroyed.
        QObject::connect(button, &QPushButton::clicked, box, [box, value] { Overlay::close(box, QVariant(value)); });
    }
    layout->addSpacing(4);
    layout->addLayout(buttons);
}

} // namespace

// --- LogoutConfirmDialog ------------------------------------------------------

QString LogoutConfirmDialog::accountLabel(const std::optional<QString> &phone, const std::optional<QString> &username)
{
    // An empty text counts as missing: an empty phone with the user name "anna" gives "anna". When
    // both are missing or empty the result is empty, and create() then asks without naming an
    // account.
    if (phone && !phone->isEmpty()) return *phone;
    if (username && !username->isEmpty()) return *username;
    return {};
}

// With a context the box is a child of the overlay's host. Without one it has no parent, and the
// caller has to see to its deletion.
QWidget *LogoutConfirmDialog::create(QWidget *context, const QString &accountLabel)
{
    // Made inside the window's tree, so that it speaks its language at once.
    auto *box = new QWidget(context ? OverlayLayer::hostFor(context) : nullptr);
    box->setObjectName(u"logout_confirm_dialog"_s);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(new RingedIcon(AuthIcon::logout, RingedIcon::Tone::danger, true, box), 0, Qt::AlignHCenter);
    auto *title = centredText(box);
    title->setProperty("role", u"title"_s);
    layout->addWidget(title);
    auto *question = centredText(box);
    question->setObjectName(u"logout_confirm_question"_s);
    layout->addWidget(question);

    auto *note = new QFrame(box);
    note->setProperty("role", u"box"_s);
    auto *noteLayout = new QHBoxLayout(note);
    noteLayout->setContentsMargins(12, 10, 12, 10);
    noteLayout->setSpacing(10);
    auto *warningIcon = new QLabel(note);
    // The amber is fixed and not taken from the theme, so the pixmap is made once here and the
    // callback below need not renew it.
    warningIcon->setPixmap(AuthIcons::icon(AuthIcon::warning, QColor(0xF5, 0x9E, 0x0B), 20).pixmap(20, 20));
    // Aligned to the top, so that the symbol stays beside the first line when the warning wraps.
    noteLayout->addWidget(warningIcon, 0, Qt::AlignTop);
    auto *warning = new QLabel(note);
    warning->setWordWrap(true);
    warning->setProperty("role", u"caption"_s);
    noteLayout->addWidget(warning, 1);
    layout->addWidget(note);

    accountDialogAnswers(box, layout, {u"btn_logout_cancel"_s, &AppLocalizations::cancel, u"outlined"_s},
                         {u"btn_logout_confirm"_s, &AppLocalizations::logout, u"danger"_s});
    // The callback holds copies: the pointers to the box's children and its own accountLabel. It
    // can therefore run long after create() and the caller's string are gone.
    LiveView::follow(box, [=](const AppLocalizations &texts, const AppColors &) {
        title->setText(texts.logout());
        question->setText(accountLabel.isEmpty() ? texts.logoutConfirmPrompt()
                                                 : texts.logoutConfirmAccount(accountLabel));
        warning->setText(texts.logoutRiskWarning());
    });
    return box;
}

// The label is taken by value, so the coroutine owns it and does not depend on a string of the
// caller.
QCoro::Task<std::optional<bool>> LogoutConfirmDialog::show(QWidget *context, QString accountLabel)
{
    QWidget *content = create(context, accountLabel);
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.barrierDismissible = true;
    options.objectName = u"logout_confirm_overlay"_s;
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(context, content, std::move(options));
    const std::optional<QVariant> answer = co_await showing;
    // No value means that the overlay ended without a button. That is kept apart from false, which
    // is the answer of the Cancel button.
    if (!answer) co_return std::nullopt;
    co_return answer->toBool();
}

// --- SwitchAccountPromptDialog -------------------------------------------------

QWidget *SwitchAccountPromptDialog::create(QWidget *context, int localRecordCount, int unsentChanges)
{
    // Made inside the window's tree, so that it speaks its language at once.
    auto *box = new QWidget(context ? OverlayLayer::hostFor(context) : nullptr);
    box->setObjectName(u"switch_account_dialog"_s);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 22, 24, 14);
    layout->setSpacing(12);

    auto *head = new QHBoxLayout();
    head->setSpacing(12);
    head->addWidget(new RingedIcon(AuthIcon::swap, RingedIcon::Tone::accent, false, box));
    auto *title = new QLabel(box);
    title->setProperty("role", u"title"_s);
    title->setWordWrap(true);
    head->addWidget(title, 1);
    layout->addLayout(head);

    auto *description = new QLabel(box);
    description->setObjectName(u"switch_account_desc"_s);
    description->setWordWrap(true);
    description->setTextFormat(Qt::PlainText);
    layout->addWidget(description);

    // Stays null when there is nothing unsent, and the callback below checks for that. With 0
    // changes the dialog has no such row; with 3 it gets the label and names the 3.
    QLabel *warning = nullptr;
    if (unsentChanges > 0) {
        warning = new QLabel(box);
        warning->setObjectName(u"switch_account_unsent_warning"_s);
        warning->setWordWrap(true);
        warning->setTextFormat(Qt::PlainText);
        layout->addWidget(warning);
    }

    // The true marks this card as the highlighted one: accent title, tint and border. The card for
    // loading only is drawn in neutral colours.
    auto *merge = new SwitchChoiceCard(AuthIcon::upload, true, box);
    merge->setObjectName(u"btn_switch_merge"_s);
    auto *loadOnly = new SwitchChoiceCard(AuthIcon::download, false, box);
    loadOnly->setObjectName(u"btn_switch_load_only"_s);
    layout->addWidget(merge);
    layout->addWidget(loadOnly);

    auto *cancel = new QPushButton(box);
    cancel->setObjectName(u"btn_switch_cancel"_s);
    cancel->setProperty("variant", u"text"_s);
    cancel->setCursor(Qt::PointingHandCursor);
    layout->addWidget(cancel, 0, Qt::AlignRight);

    // The overlay carries a QVariant, so the choice goes through it as an int, and show() casts it
    // back. Both ends must keep to the same type.
    const auto answer = [box](AccountSwitchChoice choice) {
        Overlay::close(box, QVariant::fromValue(static_cast<int>(choice)));
    };
    QObject::connect(merge, &QPushButton::clicked, box, [answer] { answer(AccountSwitchChoice::merge); });
    QObject::connect(loadOnly, &QPushButton::clicked, box, [answer] { answer(AccountSwitchChoice::loadOnly); });
    QObject::connect(cancel, &QPushButton::clicked, box, [answer] { answer(AccountSwitchChoice::cancel); });
    // Runs for language and theme alike, which is why the cards get the colours along with their
    // texts: their title colour sits in a style sheet and would otherwise stay that of the old
    // theme.
    LiveView::follow(box, [=](const AppLocalizations &texts, const AppColors &colours) {
        title->setText(texts.accountSwitchDetected());
        description->setText(texts.accountSwitchDesc(localRecordCount));
        if (warning) {
            warning->setText(texts.syncUnsentChangesWarning(unsentChanges));
            warning->setStyleSheet(u"color: %1;"_s.arg(colours.danger.name()));
        }
        merge->apply(texts.mergeToNewAccount(), texts.mergeToNewAccountSub(), colours);
        loadOnly->apply(texts.onlyLoadNewAccount(), texts.onlyLoadNewAccountSub(), colours);
        cancel->setText(buttonLabel(texts.cancelLogin()));
        cancel->setAccessibleName(texts.cancelLogin());
    });
    return box;
}

QCoro::Task<AccountSwitchChoice> SwitchAccountPromptDialog::show(QWidget *context, int localRecordCount,
                                                                 int unsentChanges)
{
    // Answered before create() is called, so no box without a parent is left behind.
    if (!context) co_return AccountSwitchChoice::cancel;
    QWidget *content = create(context, localRecordCount, unsentChanges);
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    // The answer decides what happens to the local records: only a choice ends it.
    options.barrierDismissible = false;
    options.objectName = u"switch_account_overlay"_s;
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(context, content, std::move(options));
    const std::optional<QVariant> answer = co_await showing;
    // Escape or a closed window leaves no value. Cancel is the answer then, so neither merging nor
    // loading happens without an explicit choice.
    if (!answer) co_return AccountSwitchChoice::cancel;
    // The number is matched against the known choices instead of being returned as cast. One that
    // fits none of them leaves the switch and ends as cancel.
    switch (static_cast<AccountSwitchChoice>(answer->toInt())) {
    case AccountSwitchChoice::merge:
        co_return AccountSwitchChoice::merge;
    case AccountSwitchChoice::loadOnly:
        co_return AccountSwitchChoice::loadOnly;
    case AccountSwitchChoice::cancel:
        break;
    }
    co_return AccountSwitchChoice::cancel;
}

// --- SessionEndedDialog -------------------------------------------------------

QWidget *SessionEndedDialog::create(QWidget *context, const SessionEndedNotice &notice)
{
    // Made inside the window's tree, so that it speaks its language at once.
    auto *box = new QWidget(context ? OverlayLayer::hostFor(context) : nullptr);
    box->setObjectName(u"session_ended_dialog"_s);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(new RingedIcon(AuthIcon::cloudOff, RingedIcon::Tone::danger, true, box), 0, Qt::AlignHCenter);
    auto *title = centredText(box);
    title->setProperty("role", u"title"_s);
    layout->addWidget(title);
    auto *message = centredText(box);
    message->setObjectName(u"session_ended_message"_s);
    layout->addWidget(message);

    // The first answer closes with false and the second with true, so the order of these two
    // decides what show() reports.
    accountDialogAnswers(box, layout,
                         {u"btn_session_ended_later"_s, &AppLocalizations::sessionEndedLater, u"outlined"_s},
                         {u"btn_session_ended_sign_in"_s, &AppLocalizations::sessionEndedSignInAgain, u"filled"_s});
    // `notice` is a reference, but capturing by value copies the object itself. The callback keeps
    // its own counts for later language switches.
    LiveView::follow(box, [=](const AppLocalizations &texts, const AppColors &) {
        title->setText(texts.sessionEndedTitle());
        message->setText(texts.sessionEndedMessage(notice.records, notice.waitingChanges));
    });
    return box;
}

// Takes the notice by value, so the coroutine has its own copy whatever becomes of the caller's.
QCoro::Task<std::optional<bool>> SessionEndedDialog::show(QWidget *context, SessionEndedNotice notice)
{
    // Without a context there is nowhere to show the question, and the caller gets the same result
    // as for a dismissed one.
    if (!context) co_return std::nullopt;
    QWidget *content = create(context, notice);
    OverlayOptions options;
    options.maxWidth = kMaxWidth;
    options.barrierDismissible = true;
    options.objectName = u"session_ended_overlay"_s;
    QCoro::Task<std::optional<QVariant>> showing = Overlay::show(context, content, std::move(options));
    const std::optional<QVariant> answer = co_await showing;
    // Only a button gives a value; a dismissal is passed on as none and not as "Later".
    if (!answer) co_return std::nullopt;
    co_return answer->toBool();
}
