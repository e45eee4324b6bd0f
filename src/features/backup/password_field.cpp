/*
 * A password input with a caption, a button that reveals the text and an error line. An error is
 * held either as a finished string from setError() or as a callable from setErrorText(); each
 * setter clears the other's value, and showError() renders what is left. The LiveView callback
 * renders the texts, the eye and the error again, which is how a callable error follows the
 * language. Whether the text is masked is recorded only in the line edit's echo mode.
 */
#include "features/backup/password_field.h"

#include "core/localization/app_localizations.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// An eye, struck through while the text is hidden.
QIcon eyeIcon(bool hidden, const QColor &colour)
{
    // Painted on 40 x 40 pixels and marked as double density at the end, so it shows at 20 x 20,
    // the icon size set on the button. Setting the ratio before painting would halve the
    // coordinate space and push the drawing out of the pixmap.
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath lid;
    lid.moveTo(4, 20);
    // A quadratic curve goes only halfway towards its control point: from y 20 towards 4 it peaks
    // at 12, and the lower lid reaches 28.
    lid.quadTo(20, 4, 36, 20);
    lid.quadTo(20, 36, 4, 20);
    p.drawPath(lid);
    p.drawEllipse(QPointF(20, 20), 5, 5);
    if (hidden) p.drawLine(QPointF(7, 33), QPointF(33, 7));
    // The painter has to release the pixmap before it is changed and copied into the icon.
    p.end();
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

} // namespace

PasswordField::PasswordField(const QString &objectName, Text label, Text hint, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *caption = new QLabel(this);
    caption->setStyleSheet(u"font-weight: 600;"_s);
    layout->addWidget(caption);

    auto *row = new QHBoxLayout();
    row->setSpacing(6);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(objectName);
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_edit->setContextMenuPolicy(Qt::NoContextMenu);
    row->addWidget(m_edit, 1);
    m_eye = new QPushButton(this);
    m_eye->setObjectName(objectName + u"_eye"_s);
    m_eye->setProperty("variant", u"icon"_s);
    m_eye->setCursor(Qt::PointingHandCursor);
    m_eye->setIconSize(QSize(20, 20));
    row->addWidget(m_eye);
    layout->addLayout(row);
    caption->setBuddy(m_edit);

    m_error = new QLabel(this);
    m_error->setObjectName(objectName + u"_error"_s);
    m_error->setWordWrap(true);
    // Hidden from the start, so the line takes no room in the layout until there is an error.
    m_error->hide();
    layout->addWidget(m_error);

    connect(m_eye, &QPushButton::clicked, this, [this] {
        m_edit->setEchoMode(isHidden() ? QLineEdit::Normal : QLineEdit::Password);
        updateEye();
    });
    LiveView::follow(this, [this, caption, label = std::move(label),
                            hint = std::move(hint)](const AppLocalizations &texts, const AppColors &colours) {
        caption->setText(label(texts));
        m_edit->setPlaceholderText(hint(texts));
        m_edit->setAccessibleName(label(texts));
        m_error->setStyleSheet(u"color: %1; font-size: 12px;"_s.arg(colours.danger.name()));
        updateEye();
        showError();
    });
}

PasswordField::~PasswordField()
{
    // Nothing typed outlives the dialog in the field's buffers.
    m_edit->setText(QString());
}

QString PasswordField::text() const
{
    return m_edit->text();
}

bool PasswordField::isHidden() const
{
    // Tells whether the characters are masked, not whether the widget itself is hidden.
    return m_edit->echoMode() == QLineEdit::Password;
}

void PasswordField::setError(const std::optional<QString> &error)
{
    m_errorOf = {};
    m_fixedError = error.value_or(QString());
    // Kept apart from the text, so an error that is present but empty still shows its line, while
    // nullopt hides it.
    m_hasError = error.has_value();
    showError();
}

void PasswordField::setErrorText(Text error)
{
    m_errorOf = std::move(error);
    m_fixedError.clear();
    m_hasError = bool(m_errorOf);
    showError();
}

void PasswordField::showError()
{
    // The callable is resolved afresh on each call, against the language in use at that moment.
    m_error->setText(m_errorOf ? m_errorOf(AppLocalizations::of(this)) : m_fixedError);
    m_error->setVisible(m_hasError);
}

QString PasswordField::error() const
{
    // isVisible() also needs every parent to be shown, so this gives an empty string while the
    // dialog is not on screen, even when an error is set.
    return m_error->isVisible() ? m_error->text() : QString();
}

void PasswordField::updateEye()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const QString label = isHidden() ? texts.showPassword() : texts.hidePassword();
    // The colour is painted into the icon, so a theme change needs a new one; the LiveView
    // callback calls this method for that.
    m_eye->setIcon(eyeIcon(isHidden(), AppTheme::colors(AppTheme::isDark()).textMuted));
    m_eye->setAccessibleName(label);
    m_eye->setToolTip(label);
}
