#pragma once

#include "core/models/totp_algorithm.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

// The three code parameters of a record.
struct AdvancedTotpSettings
{
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;
    int digits = 6;
    int period = 30;
    bool operator==(const AdvancedTotpSettings &) const = default;
};

// The dialog that sets a record's hash algorithm, digit count (6 or 8) and
// period (10 to 120 s). It only returns the chosen values.
class AdvancedTotpDialog : public QWidget
{
    Q_OBJECT
public:
    AdvancedTotpDialog(AdvancedTotpSettings current, QWidget *parent = nullptr);

    // The settings when the period field reads as a whole number from 10 to
    // 120; none otherwise (the dialog then shows "10 ~ 120").
    static std::optional<int> parsePeriod(const QString &text);

    // The warning that comes first on each opened editor; true only when the
    // user confirms.
    static QCoro::Task<bool> showWarning(QWidget *context);
    // Opens the dialog over `context`; the chosen settings, or none when
    // closed without confirming.
    static QCoro::Task<std::optional<AdvancedTotpSettings>> show(QWidget *context, AdvancedTotpSettings current);

private:
    void confirm();

    AdvancedTotpSettings m_current;
    QComboBox *m_algorithm;
    QComboBox *m_digits;
    QLineEdit *m_period;
    QLabel *m_periodError;
};
