#pragma once

#include "core/services/backup/backup_restore_service.h"

#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class ChoiceCard;

// Confirms a backup that already opened with this device's identifier and
// asks merge or overwrite; its answer always carries the empty password.
class DeviceBoundImportConfirmDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMaxWidth = 420;

    DeviceBoundImportConfirmDialog(const QString &fileName, int recordCount, QWidget *parent = nullptr);

    static QCoro::Task<std::optional<ImportConfig>> show(QWidget *context, QString fileName, int recordCount);

private:
    std::shared_ptr<std::optional<ImportConfig>> m_result;
    ChoiceCard *m_merge = nullptr;
};
