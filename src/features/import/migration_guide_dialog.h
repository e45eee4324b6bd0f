#pragma once

#include <QWidget>

#include <QCoroTask>

// Per source app, how to get an export out of it: four cards of three steps
// and the on-device note. Returns nothing.
class MigrationGuideDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMaxWidth = 600;
    static constexpr double kMaxHeightFactor = 0.88;

    explicit MigrationGuideDialog(QWidget *parent = nullptr);

    // Opens the guide over `context`; completes when it is closed.
    static QCoro::Task<> show(QWidget *context);
};
