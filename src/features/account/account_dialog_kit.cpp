#include "features/account/account_dialog_kit.h"

#include "core/api/api_exception.h"
#include "core/localization/app_localizations.h"
#include "core/utils/format_exception.h"
#include "widgets/centered_scroll.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

class AccountIconDisc : public QWidget
{
public:
    AccountIconDisc(AuthIcon icon, QColor colour, int size, QWidget *parent)
        : QWidget(parent), m_icon(icon), m_colour(colour)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = m_colour;
        fill.setAlphaF(0.14f);
        p.setBrush(fill);
        const QRectF box(rect());
        p.drawEllipse(box);
        const qreal icon = box.width() * 0.5;
        AuthIcons::paint(p, m_icon, QRectF(box.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)), m_colour);
    }

private:
    AuthIcon m_icon;
    QColor m_colour;
};

// A label that toggles its check box when clicked.
class AccountCheckLabel : public QLabel
{
public:
    AccountCheckLabel(const QString &text, QCheckBox *box, QWidget *parent) : QLabel(text, parent), m_box(box)
    {
        setWordWrap(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_box->isEnabled() && rect().contains(event->position().toPoint())) m_box->toggle();
        QLabel::mouseReleaseEvent(event);
    }

private:
    QCheckBox *m_box;
};

// Tells the overlay that the dialog's height changed when its column does.
// The column lives in a scroll area, which swallows its layout requests: a
// line shown, a step or a mode switched grew the column, the panel kept its
// old height and the new content scrolled (or was cut off) instead.
class DialogColumnWatcher : public QObject
{
public:
    DialogColumnWatcher(QWidget *body, QWidget *frame, std::function<void()> changed)
        : QObject(frame), m_frame(frame), m_changed(std::move(changed))
    {
        body->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Posted after the column was invalidated; the overlay asks for the
        // new height once this request has run the column's layout again.
        if (event->type() == QEvent::LayoutRequest) {
            m_frame->updateGeometry();
            m_changed();
        }
        return false;
    }

private:
    QWidget *m_frame;
    std::function<void()> m_changed;
};

} // namespace

AccountDialogFrame::AccountDialogFrame(const QString &objectName, int maxWidth, QWidget *parent) : QWidget(parent)
{
    setObjectName(objectName);
    setMaximumWidth(maxWidth);
    // No layout of its own: a layout would answer the overlay's
    // height-for-width question in place of heightForWidth() below, and the
    // scroll area it holds has none (the panel came out 0 px high).
    m_scroll = createVerticalScrollArea(this);
    m_scroll->setObjectName(objectName + u"_scroll"_s);
    m_body = new QWidget(m_scroll);
    m_body->setObjectName(u"scroll_content"_s);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(24, 22, 24, 20);
    m_column->setSpacing(12);
    m_scroll->setWidget(m_body);
    new DialogColumnWatcher(m_body, this, [this] { fitScrollBar(); });
}

void AccountDialogFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitScrollBar();
    m_scroll->setGeometry(rect());
}

void AccountDialogFrame::fitScrollBar()
{
    // The scroll area measures the column at the width it has with its bar
    // showing. Once the bar showed for a moment (the panel still growing),
    // the narrower column wrapped into more lines than the panel was sized
    // for, so the bar stayed for good. The frame measures the full width.
    const bool fits = heightForWidth(width()) <= height();
    m_scroll->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

QSize AccountDialogFrame::sizeHint() const
{
    return m_body->sizeHint();
}

QSize AccountDialogFrame::minimumSizeHint() const
{
    return QSize(m_body->minimumSizeHint().width(), 80);
}

int AccountDialogFrame::heightForWidth(int width) const
{
    // A column without wrapped text has no height-for-width of its own.
    const int height = m_column->hasHeightForWidth() ? m_column->totalHeightForWidth(width) : -1;
    return height > 0 ? height : m_column->totalSizeHint().height();
}

void AccountDialogFrame::closeWith(std::optional<QVariant> result)
{
    if (!Overlay::close(this, std::move(result))) hide();
}

AppLocalizations AccountDialogFrame::texts() const
{
    return AppLocalizations::of(this);
}

namespace AccountDialogKit {

QString failureText(const std::exception &error, bool everyOccurrence)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&error)) return api->message();
    QString text;
    if (const auto *format = dynamic_cast<const FormatException *>(&error))
        text = format->message();
    else
        text = QString::fromUtf8(error.what());
    if (everyOccurrence) {
        text.remove(u"Exception:"_s);
    } else {
        const qsizetype at = text.indexOf(u"Exception: "_s);
        if (at >= 0) text.remove(at, 11);
    }
    return text.trimmed();
}

QWidget *iconDisc(AuthIcon icon, const QColor &colour, int size, QWidget *parent)
{
    return new AccountIconDisc(icon, colour, size, parent);
}

QLabel *title(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setProperty("role", u"title"_s);
    label->setWordWrap(true);
    return label;
}

QLabel *muted(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("role", u"muted"_s);
    label->setWordWrap(true);
    return label;
}

QString tint(const QColor &colour, double alpha)
{
    QColor c = colour;
    c.setAlphaF(float(alpha));
    return c.name(QColor::HexArgb);
}

QWidget *noticeBox(const QString &objectName, const QColor &colour, const QString &text, QWidget *parent,
                   std::optional<AuthIcon> icon, QLabel **label)
{
    auto *box = new QFrame(parent);
    box->setObjectName(objectName + u"_box"_s);
    box->setStyleSheet(u"QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }"_s.arg(
        box->objectName(), tint(colour, 0.08), tint(colour, 0.35)));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    if (icon) {
        auto *glyph = new QLabel(box);
        glyph->setPixmap(AuthIcons::icon(*icon, colour, 20).pixmap(20, 20));
        glyph->setStyleSheet(u"background: transparent; border: none;"_s);
        row->addWidget(glyph, 0, Qt::AlignTop);
    }
    auto *words = new QLabel(text, box);
    words->setObjectName(objectName);
    words->setWordWrap(true);
    words->setTextFormat(Qt::PlainText);
    words->setStyleSheet(u"background: transparent; border: none; color: %1;"_s.arg(colour.name()));
    row->addWidget(words, 1);
    if (label) *label = words;
    return box;
}

QLabel *errorLine(const QString &objectName, QWidget *parent)
{
    auto *line = new QLabel(parent);
    line->setObjectName(objectName);
    line->setWordWrap(true);
    line->setTextFormat(Qt::PlainText);
    const AppColors colors = AppTheme::colors(AppTheme::isDark());
    line->setStyleSheet(u"QLabel#%1 { color: %2; background: %3; border-radius: 10px; padding: 8px 12px; }"_s.arg(
        objectName, colors.danger.name(), tint(colors.danger, 0.10)));
    line->hide();
    return line;
}

QLabel *fieldError(const QString &objectName, QWidget *parent)
{
    auto *line = new QLabel(parent);
    line->setObjectName(objectName);
    line->setWordWrap(true);
    line->setTextFormat(Qt::PlainText);
    line->setStyleSheet(u"color: %1; font-size: 12px;"_s.arg(AppTheme::colors(AppTheme::isDark()).danger.name()));
    line->hide();
    return line;
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(u"font-weight: 600;"_s);
    return label;
}

void setError(QLabel *line, const std::optional<QString> &text)
{
    line->setText(text.value_or(QString()));
    line->setVisible(text.has_value());
}

QPushButton *button(const QString &objectName, const QString &variant, const QString &label, QWidget *parent)
{
    auto *b = new QPushButton(label, parent);
    b->setObjectName(objectName);
    b->setProperty("variant", variant);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(40);
    b->setAccessibleName(QString(label).replace(u"&&"_s, u"&"_s));
    return b;
}

QProgressBar *addSpinner(QPushButton *button)
{
    auto *inside = new QHBoxLayout(button);
    inside->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new QProgressBar(button);
    spinner->setObjectName(button->objectName() + u"_progress"_s);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(18, 18);
    spinner->hide();
    inside->addWidget(spinner, 0, Qt::AlignCenter);
    return spinner;
}

void setBusyLabel(QPushButton *button, QProgressBar *spinner, bool busy, const QString &label)
{
    button->setText(busy ? QString() : label);
    spinner->setVisible(busy);
}

QWidget *field(const QString &objectName, const QString &hint, bool secret, QWidget *parent, QLineEdit **edit,
               QToolButton **eye)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *line = new QLineEdit(row);
    line->setObjectName(objectName);
    line->setPlaceholderText(hint);
    line->setAccessibleName(hint);
    line->setMinimumHeight(40);
    layout->addWidget(line, 1);
    *edit = line;
    if (secret) {
        line->setEchoMode(QLineEdit::Password);
        line->setAttribute(Qt::WA_InputMethodEnabled, false);
        line->setContextMenuPolicy(Qt::NoContextMenu);
        auto *toggle = new QToolButton(row);
        toggle->setObjectName(objectName + u"_visibility"_s);
        toggle->setAutoRaise(true);
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->setFocusPolicy(Qt::TabFocus);
        toggle->setAccessibleName(hint);
        const auto update = [line, toggle] {
            const QColor muted = AppTheme::colors(AppTheme::isDark()).textMuted;
            toggle->setIcon(
                AuthIcons::icon(line->echoMode() == QLineEdit::Password ? AuthIcon::eyeOff : AuthIcon::eye, muted, 20));
        };
        update();
        QObject::connect(toggle, &QToolButton::clicked, line, [line, update] {
            line->setEchoMode(line->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
            update();
        });
        layout->addWidget(toggle);
        if (eye) *eye = toggle;
    }
    return row;
}

QWidget *checkRow(const QString &objectName, const QString &text, QWidget *parent, QCheckBox **box)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *check = new QCheckBox(row);
    check->setObjectName(objectName);
    check->setAccessibleName(text);
    check->setCursor(Qt::PointingHandCursor);
    layout->addWidget(check, 0, Qt::AlignTop);
    layout->addWidget(new AccountCheckLabel(text, check, row), 1);
    *box = check;
    return row;
}

} // namespace AccountDialogKit
