#pragma once

#include "core/services/backup/backup_restore_service.h"

#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class ChoiceCard;
class PasswordField;
class QPushButton;

// Chooses between a device-bound backup and a password backup. Device-bound
// closes at once; password mode checks both fields on submit.
class ExportPasswordDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMaxWidth = 420;

    explicit ExportPasswordDialog(QWidget *parent = nullptr);

    // The choice, or none when cancelled or dismissed.
    static QCoro::Task<std::optional<ExportConfig>> show(QWidget *context);

    bool isDeviceBound() const;
    void submit();

private:
    void updateMode();

    std::shared_ptr<std::optional<ExportConfig>> m_result;
    ChoiceCard *m_deviceOption = nullptr;
    ChoiceCard *m_passwordOption = nullptr;
    QWidget *m_passwordBox = nullptr;
    PasswordField *m_password = nullptr;
    PasswordField *m_confirmation = nullptr;
    QPushButton *m_confirm = nullptr;
};
