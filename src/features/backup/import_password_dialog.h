#pragma once

#include "core/services/backup/backup_restore_service.h"

#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class ChoiceCard;
class PasswordField;

// Asks for a backup's password and whether to merge or overwrite. It does
// not try the password; the caller decrypts after it closes.
class ImportPasswordDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMaxWidth = 420;

    explicit ImportPasswordDialog(QWidget *parent = nullptr);

    static QCoro::Task<std::optional<ImportConfig>> show(QWidget *context);

    void submit();

private:
    std::shared_ptr<std::optional<ImportConfig>> m_result;
    ChoiceCard *m_merge = nullptr;
    PasswordField *m_password = nullptr;
};
