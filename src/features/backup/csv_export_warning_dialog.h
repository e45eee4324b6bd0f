#pragma once

#include <QWidget>

#include <QCoroTask>

// Warns that a CSV export holds every secret in the clear; only the explicit
// "continue" answers true.
class CsvExportWarningDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMaxWidth = 420;

    explicit CsvExportWarningDialog(QWidget *parent = nullptr);

    // True only when the user chose to continue; Cancel, a click beside the
    // dialog and Escape give false.
    static QCoro::Task<bool> show(QWidget *context);
};
