/*
 * Lets the user pick the hash algorithm, digit count and period, starting from given values.
 * show() puts the dialog in an overlay and suspends until it closes. confirm() checks the period
 * and closes the overlay with the three values as a list of ints, which show() turns back into
 * settings; the close and cancel buttons end it without a value, so show() returns none.
 * showWarning() is a separate question that show() does not ask, so the caller has to put it
 * first.
 */
#include "features/totp/edit/advanced_totp_dialog.h"

#include "core/localization/app_localizations.h"
#include "features/totp/edit/editor_dialogs.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

// The error label's text is the bare range, the same in each language, so the LiveView callback
// only has to colour it.
AdvancedTotpDialog::AdvancedTotpDialog(AdvancedTotpSettings current, QWidget *parent)
    : QWidget(parent), m_current(current), m_algorithm(new QComboBox(this)), m_digits(new QComboBox(this)),
      m_period(new QLineEdit(this)), m_periodError(new QLabel(u"10 ~ 120"_s, this))
{
    setObjectName(u"advanced_totp_dialog"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 20);
    layout->setSpacing(8);
    // header() hands its close button back through this pointer; it is connected at the end of the
    // constructor.
    QPushButton *close = nullptr;
    layout->addWidget(EditorWidgets::header(EditorIcon::tune, &AppLocalizations::totpAdvancedDialogTitle,
                                            &AppLocalizations::close, u"advanced"_s, this, &close));
    layout->addSpacing(8);

    layout->addWidget(EditorWidgets::fieldLabel(&AppLocalizations::hashAlgorithm, this));
    m_algorithm->setObjectName(u"advanced_algorithm"_s);
    // Each row stores the enum value as its data, and confirm() reads that back, so neither the
    // label nor the row order matters.
    m_algorithm->addItem(u"SHA-1"_s, int(TotpAlgorithm::sha1));
    m_algorithm->addItem(u"SHA-256"_s, int(TotpAlgorithm::sha256));
    m_algorithm->addItem(u"SHA-512"_s, int(TotpAlgorithm::sha512));
    m_algorithm->setCurrentIndex(m_algorithm->findData(int(current.algorithm)));
    layout->addWidget(m_algorithm);

    layout->addWidget(EditorWidgets::fieldLabel(&AppLocalizations::codeDigits, this));
    m_digits->setObjectName(u"advanced_digits"_s);
    // The rows start without text; the LiveView callback writes it from the stored number.
    for (int digits : {6, 8})
        m_digits->addItem(QString(), digits);
    // findData() gives -1 for a count that is not offered. A current value of 7, for example, then
    // selects row 0, which is 6 digits, instead of leaving the box blank.
    m_digits->setCurrentIndex(std::max(0, m_digits->findData(current.digits)));
    layout->addWidget(m_digits);

    layout->addWidget(EditorWidgets::fieldLabel(&AppLocalizations::periodSecondsLabel, this));
    auto *periodRow = new QHBoxLayout();
    m_period->setObjectName(u"advanced_period"_s);
    m_period->setText(QString::number(current.period));
    // The hint only chooses an on-screen keyboard. Other characters can still be typed or pasted,
    // so parsePeriod() does the real check.
    m_period->setInputMethodHints(Qt::ImhDigitsOnly);
    periodRow->addWidget(m_period, 1);
    auto *suffix = new QLabel(this);
    suffix->setProperty("role", u"muted"_s);
    periodRow->addWidget(suffix);
    layout->addLayout(periodRow);
    m_periodError->setObjectName(u"advanced_period_error"_s);
    m_periodError->hide();
    layout->addWidget(m_periodError);

    layout->addSpacing(10);
    auto *buttons = new QHBoxLayout();
    QPushButton *cancel = EditorWidgets::button(&AppLocalizations::cancel, u"outlined"_s, u"advanced_cancel"_s, this);
    QPushButton *ok = EditorWidgets::button(&AppLocalizations::confirm, u"filled"_s, u"advanced_confirm"_s, this);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(ok, 1);
    layout->addLayout(buttons);
    // The choices made so far stay; only words and colours change.
    LiveView::follow(this, [this, suffix](const AppLocalizations &texts, const AppColors &colours) {
        m_algorithm->setAccessibleName(texts.hashAlgorithm());
        m_digits->setAccessibleName(texts.codeDigits());
        for (int i = 0; i < m_digits->count(); ++i)
            m_digits->setItemText(i, texts.digitsUnit(m_digits->itemData(i).toInt()));
        m_period->setAccessibleName(texts.periodSecondsLabel());
        suffix->setText(texts.secondsSuffix());
        m_periodError->setStyleSheet(u"color: %1;"_s.arg(colours.danger.name()));
    });

    connect(close, &QPushButton::clicked, this, [this] { Overlay::close(this); });
    connect(cancel, &QPushButton::clicked, this, [this] { Overlay::close(this); });
    connect(ok, &QPushButton::clicked, this, &AdvancedTotpDialog::confirm);
    connect(m_period, &QLineEdit::returnPressed, this, &AdvancedTotpDialog::confirm);
}

// Spaces around the number are allowed: " 30 " gives 30. Empty text, "30s", a number too large for
// int, 9 and 121 all give none, while 10 and 120 themselves pass.
std::optional<int> AdvancedTotpDialog::parsePeriod(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 10 || value > 120) return std::nullopt;
    return value;
}

// A bad period shows the error and leaves the dialog open with the choices intact; only a valid
// one closes the overlay.
void AdvancedTotpDialog::confirm()
{
    const std::optional<int> period = parsePeriod(m_period->text());
    m_periodError->setVisible(!period);
    if (!period) return;
    AdvancedTotpSettings chosen;
    chosen.algorithm = TotpAlgorithm(m_algorithm->currentData().toInt());
    chosen.digits = m_digits->currentData().toInt();
    chosen.period = *period;
    // The order algorithm, digits, period is a contract with show(), which reads the list by
    // position. Change both together.
    Overlay::close(this, QVariant::fromValue(QList<int>{int(chosen.algorithm), chosen.digits, chosen.period}));
}

// The texts go in as member pointers, not as finished strings, so no language is fixed at this
// point.
QCoro::Task<bool> AdvancedTotpDialog::showWarning(QWidget *context)
{
    ConfirmCardSpec spec;
    spec.icon = EditorIcon::warning;
    spec.title = &AppLocalizations::totpAdvancedWarningTitle;
    spec.message = &AppLocalizations::totpAdvancedWarningMsg;
    spec.cancelText = &AppLocalizations::cancel;
    spec.confirmText = &AppLocalizations::confirm;
    spec.objectName = u"advanced_warning"_s;
    spec.cancelObjectName = u"advanced_warning_cancel"_s;
    spec.confirmObjectName = u"advanced_warning_confirm"_s;
    const bool confirmed = co_await EditorWidgets::confirm(context, spec);
    co_return confirmed;
}

QCoro::Task<std::optional<AdvancedTotpSettings>> AdvancedTotpDialog::show(QWidget *context,
                                                                          AdvancedTotpSettings current)
{
    auto *dialog = new AdvancedTotpDialog(current, context);
    OverlayOptions options;
    options.maxWidth = 380;
    options.objectName = u"advanced_totp_overlay"_s;
    const std::optional<QVariant> answer = co_await Overlay::show(context, dialog, options);
    if (!answer) co_return std::nullopt;
    const QList<int> values = answer->value<QList<int>>();
    // A variant of another type converts to an empty list, so this check also protects the
    // indexing below.
    if (values.size() != 3) co_return std::nullopt;
    AdvancedTotpSettings chosen;
    chosen.algorithm = TotpAlgorithm(values[0]);
    chosen.digits = values[1];
    // Values from confirm() are already within 10 to 120 and pass unchanged; the clamp keeps the
    // range true for whatever else might close the overlay with three numbers.
    chosen.period = std::clamp(values[2], 10, 120);
    co_return chosen;
}
